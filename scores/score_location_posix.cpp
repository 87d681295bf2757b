// The score table's place on POSIX and the file system's calls that
// score_location.cpp makes there: the installed default under the program's
// prefix, the player's own table under $XDG_DATA_HOME.

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "scores/file_system.h"
#include "scores/score_file.h"
#include "scores/score_location.h"

namespace kalvoren {
namespace {

// The folders that hold a table named kScoreFileName.
constexpr std::string_view kDefaultFolderBelowPrefix = "/share/games/kalvoren/";
constexpr std::string_view kPlayerFolderBelowDataHome = "/kalvoren/";
constexpr std::string_view kDataHomeBelowHome = "/.local/share";
constexpr mode_t kNewFolderMode = 0700;
constexpr mode_t kPlayerTableMode = 0600;

using FileStatus = struct stat;

bool isAbsolute(std::string_view path) {
  return !path.empty() && path.front() == '/';
}

// Stops at one character, so "/data//" becomes "/data" while "///" keeps its root as "/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

// A new name in a folder reaches the disk only with the folder itself. This is best effort: a
// folder that cannot be opened is passed over and a failed fsync is not reported.
void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool isRegularFile(const std::string& path) {
  FileStatus status{};
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

bool somethingAt(const std::string& path) {
  FileStatus status{};
  // lstat sees a link even when its target is gone. An error other than ENOENT also counts as
  // something there, so that locateScoreFile makes no copy at a path it could not examine.
  return ::lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Two paths name one file when device and inode both match, links followed; false when either
// cannot be examined.
bool isSameFile(const std::string& first, const std::string& second) {
  FileStatus one{};
  FileStatus other{};
  return ::stat(first.c_str(), &one) == 0 &&
         ::stat(second.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
         one.st_ino == other.st_ino;
}

std::size_t firstFolderEnd(const std::string& folder) {
  // The search starts past the root's slash: "/home/ann" gives 5, so makeFolders begins with
  // "/home" and never with an empty name.
  return folder.find('/', 1);
}

int makeFolder(const std::string& path) {
  if (::mkdir(path.c_str(), kNewFolderMode) == 0) {
    // The umask may have taken bits away.
    if (::chmod(path.c_str(), kNewFolderMode) != 0) {
      return errno;
    }
    syncFolder(directoryOf(path));
    return 0;
  }
  if (errno != EEXIST) {
    return errno;
  }
  // EEXIST comes for any kind of file. stat follows links, so a link to a folder will do, while a
  // plain file ends the walk with ENOTDIR.
  FileStatus status{};
  if (::stat(path.c_str(), &status) != 0) {
    return errno;
  }
  return S_ISDIR(status.st_mode) ? 0 : ENOTDIR;
}

int keepPrivate(int fd) {
  return ::fchmod(fd, kPlayerTableMode) == 0 ? 0 : errno;
}

// A link of the new name: it never follows or replaces what is there.
int placeWithoutReplacing(const std::string& from, const std::string& to) {
  // EEXIST is a success here: another start has placed its table first, and that one stays. The
  // old name remains after a link, so copyDefaultTable removes it either way.
  if (::link(from.c_str(), to.c_str()) != 0 && errno != EEXIST) {
    return errno;
  }
  return 0;
}

void flushNewName(const std::string& path) {
  syncFolder(directoryOf(path));
}

ScoreLocationFacts readScoreLocationFacts() {
  ScoreLocationFacts facts;
  std::vector<char> buffer(4096);
  const ssize_t length =
      ::readlink("/proc/self/exe", buffer.data(), buffer.size());
  // readlink cuts a long path without an error and adds no terminator. A full buffer may hold a
  // cut path, so it leaves `executable` empty, which counts as not installed.
  if (length > 0 && static_cast<std::size_t>(length) < buffer.size()) {
    facts.executable.assign(buffer.data(), static_cast<std::size_t>(length));
  }
  if (const char* dataHome = std::getenv("XDG_DATA_HOME")) {
    facts.xdgDataHome = dataHome;
  }
  if (const char* home = std::getenv("HOME"); home && isAbsolute(home)) {
    facts.home = home;
  } else {
    // Without a usable HOME the account's home directory stands in.
    struct passwd entry {};
    struct passwd* found = nullptr;
    std::vector<char> strings(16384);
    // A user without an entry gives 0 with `found` null, so both are checked. pw_dir points into
    // `strings` and is copied before that goes.
    if (::getpwuid_r(
            ::getuid(), &entry, strings.data(), strings.size(), &found) == 0 &&
        found != nullptr && found->pw_dir != nullptr) {
      facts.home = found->pw_dir;
    }
  }
  return facts;
}

std::string installedDefaultTable(const std::string& executable) {
  if (!isAbsolute(executable)) {
    return {};
  }
  const std::string folder = directoryOf(executable);
  if (folder == "/") {
    return {};
  }
  const std::string prefix = directoryOf(folder);
  // "/usr/games/kalvoren" has the prefix "/usr"; for "/games/kalvoren" the prefix "/" is dropped,
  // as the part below it brings its own slash.
  return (prefix == "/" ? std::string() : prefix) +
         std::string(kDefaultFolderBelowPrefix) + std::string(kScoreFileName);
}

std::string playerTable(const ScoreLocationFacts& facts) {
  std::string dataHome;
  if (isAbsolute(facts.xdgDataHome)) {
    dataHome = withoutTrailingSlashes(facts.xdgDataHome);
  } else if (isAbsolute(facts.home)) {
    dataHome = withoutTrailingSlashes(facts.home);
    if (dataHome == "/") {
      dataHome.clear();
    }
    dataHome += kDataHomeBelowHome;
  } else {
    return {};
  }
  // Likewise for a data home of "/", which gives "/kalvoren/kalvoren.hsc" without a doubled slash.
  if (dataHome == "/") {
    dataHome.clear();
  }
  return dataHome + std::string(kPlayerFolderBelowDataHome) +
         std::string(kScoreFileName);
}

}  // namespace kalvoren
