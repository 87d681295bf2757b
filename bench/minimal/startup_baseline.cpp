// The least a program can do for the start-up run: take its input and write
// the bytes the game writes from start-up to the farewell, in one write.
// measure.sh generates startup_bytes.inc from the game's own output.
#include <cstdio>

namespace {

constexpr unsigned char kStartupBytes[] = {
#include "startup_bytes.inc"
};

}  // namespace

int main() {
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof buffer, stdin) > 0) {
  }
  std::fwrite(kStartupBytes, 1, sizeof kStartupBytes, stdout);
  return 0;
}
