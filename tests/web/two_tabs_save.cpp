// Stands in for the game in the page to show that two tabs saving the table
// at once keep each other's saves: each tab saves 15 times as the game does
// (lock the directory, read, write a new file, sync, rename, sync the
// directory, close it), adding a line of its own each time and taking its
// time in between.
#include <emscripten.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kSaves = 15;

EM_JS(int, tabNumber, (), { return Math.floor(Math.random() * 1000000); });

EM_JS(void, tellPageDone, (), { Module.page.gameEnded(); });

std::string readTable() {
  std::string bytes;
  if (std::FILE* file = std::fopen("kalvoren.hsc", "rb")) {
    char block[4096];
    std::size_t count = 0;
    while ((count = std::fread(block, 1, sizeof block, file)) > 0) {
      bytes.append(block, count);
    }
    std::fclose(file);
  }
  return bytes;
}

void replaceTable(const std::string& bytes) {
  const int file = ::open("kalvoren.new", O_WRONLY | O_CREAT | O_TRUNC, 0644);
  static_cast<void>(::write(file, bytes.data(), bytes.size()));
  ::fsync(file);
  ::close(file);
  ::rename("kalvoren.new", "kalvoren.hsc");
  const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
  ::fsync(directory);
  ::close(directory);
}

}  // namespace

int main() {
  const std::string tab = std::to_string(tabNumber());
  for (int save = 0; save < kSaves; ++save) {
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
    ::flock(directory, LOCK_EX | LOCK_NB);
    std::string bytes = readTable();
    bytes += "tab " + tab + " save " + std::to_string(save) + "\n";
    emscripten_sleep(60);  // a slow save: the other tab comes in between
    replaceTable(bytes);
    ::close(directory);  // which lets go of the lock
    emscripten_sleep(5);
  }
  tellPageDone();
}
