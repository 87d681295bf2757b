// The least a program can do for a scripted session: read the lines ended by
// CR (an LF right after it dropped) in big blocks, and for each write the
// line back, then filler up to its share of `bytes`, spread evenly over the
// `lines` lines, through one buffer.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: echo_baseline bytes lines < input\n", stderr);
    return 2;
  }
  const auto totalBytes =
      static_cast<std::size_t>(std::strtoull(argv[1], nullptr, 10));
  const auto totalLines =
      static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
  if (totalLines == 0) {
    return 2;
  }
  std::string line;
  std::string out;
  std::size_t lineCount = 0;
  std::size_t written = 0;
  bool afterCarriageReturn = false;
  const auto endLine = [&] {
    ++lineCount;
    const std::size_t quota = totalBytes * lineCount / totalLines - written;
    line += "\r\n";
    line.resize(quota, '.');
    out += line;
    written += quota;
    line.clear();
    if (out.size() >= 1 << 16) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  };
  char buffer[1 << 16];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
    for (std::size_t index = 0; index < got; ++index) {
      const char c = buffer[index];
      if (c == '\n' && afterCarriageReturn) {
        afterCarriageReturn = false;
        continue;
      }
      afterCarriageReturn = c == '\r';
      if (c == '\r' || c == '\n') {
        endLine();
      } else {
        line += c;
      }
    }
  }
  if (!line.empty()) {
    endLine();
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return 0;
}
