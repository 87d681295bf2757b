// Where the score table is. The only other file of the scores library that
// talks to the file system: it looks for the table in the working directory,
// recognises an installed program by the default table beside it, and makes
// the player's own copy of that default on first use.

#include "scores/score_location.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "scores/score_file.h"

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

std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

StoreResult failure(int error) {
  return {StoreStep::Open, error};
}

bool isRegularFile(const std::string& path, FileStatus& status) {
  return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

// Every missing folder on the way to `folder`, each made with mode 0700
// whatever the umask; folders already there are left as they are.
StoreResult makeFolders(const std::string& folder) {
  std::size_t end = 0;
  while (end != std::string::npos) {
    end = folder.find('/', end + 1);
    const std::string part = folder.substr(0, end);
    if (::mkdir(part.c_str(), kNewFolderMode) == 0) {
      if (::chmod(part.c_str(), kNewFolderMode) != 0) {
        return failure(errno);
      }
      syncFolder(directoryOf(part));
      continue;
    }
    if (errno != EEXIST) {
      return failure(errno);
    }
    FileStatus status{};
    if (::stat(part.c_str(), &status) != 0) {
      return failure(errno);
    }
    if (!S_ISDIR(status.st_mode)) {
      return failure(ENOTDIR);
    }
  }
  return {};
}

// Copies `source` to `fd` in pieces, so that a large default costs no memory.
StoreResult copyInto(int fd, const std::string& source) {
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (in < 0) {
    return failure(errno);
  }
  std::array<char, 4096> buffer{};
  StoreResult result;
  for (;;) {
    const ssize_t count = ::read(in, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      result = failure(errno);
      break;
    }
    if (count == 0) {
      break;
    }
    if (const int error = writeAll(
            fd,
            std::string_view(buffer.data(), static_cast<std::size_t>(count)));
        error != 0) {
      result = failure(error);
      break;
    }
  }
  ::close(in);
  return result;
}

// The copy is written whole under a new name, the one a save's new file
// has, and then linked in place: the table never exists half written, an
// existing file or link of that name is never followed or replaced, and of
// two first starts at once one copy wins.
StoreResult copyDefaultTable(const std::string& source,
                             const std::string& target) {
  std::string temporary;
  const int fd = createNewFile(target, temporary);
  if (fd < 0) {
    return failure(errno);
  }
  StoreResult result = copyInto(fd, source);
  // The umask may have taken bits away.
  if (result.ok() && ::fchmod(fd, kPlayerTableMode) != 0) {
    result = failure(errno);
  }
  if (result.ok() && ::fsync(fd) != 0) {
    result = failure(errno);
  }
  if (::close(fd) != 0 && result.ok()) {
    result = failure(errno);
  }
  if (result.ok() && ::link(temporary.c_str(), target.c_str()) != 0 &&
      errno != EEXIST) {
    result = failure(errno);
  }
  ::unlink(temporary.c_str());
  if (result.ok()) {
    syncFolder(directoryOf(target));
  }
  return result;
}

}  // namespace

ScoreLocationFacts readScoreLocationFacts() {
  ScoreLocationFacts facts;
  std::vector<char> buffer(4096);
  const ssize_t length =
      ::readlink("/proc/self/exe", buffer.data(), buffer.size());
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
  if (dataHome == "/") {
    dataHome.clear();
  }
  return dataHome + std::string(kPlayerFolderBelowDataHome) +
         std::string(kScoreFileName);
}

ScorePlan planScoreFile(const ScoreLocationFacts& facts) {
  ScorePlan plan;
  plan.path = std::string(kScoreFileName);
  const std::string installed = installedDefaultTable(facts.executable);
  FileStatus installedStatus{};
  if (!installed.empty() && isRegularFile(installed, installedStatus)) {
    plan.installedDefault = installed;
  }
  FileStatus here{};
  if (::lstat(plan.path.c_str(), &here) == 0 || errno != ENOENT) {
    // Started in the installed data folder itself, the table there is the
    // default, which is never written.
    FileStatus target{};
    const bool isInstalledDefault = !plan.installedDefault.empty() &&
                                    ::stat(plan.path.c_str(), &target) == 0 &&
                                    target.st_dev == installedStatus.st_dev &&
                                    target.st_ino == installedStatus.st_ino;
    if (!isInstalledDefault) {
      return plan;
    }
  }
  if (plan.installedDefault.empty()) {
    return plan;
  }
  const std::string own = playerTable(facts);
  if (own.empty()) {
    return plan;
  }
  plan.source = ScoreSource::PlayerTable;
  plan.path = own;
  return plan;
}

ScoreLocation locateScoreFile(const ScoreLocationFacts& facts) {
  const ScorePlan plan = planScoreFile(facts);
  ScoreLocation location{plan.path, {}};
  if (plan.source != ScoreSource::PlayerTable) {
    return location;
  }
  FileStatus status{};
  // Whatever is there already, even a link, is the player's own; any other
  // trouble with it is for the load to report.
  if (::lstat(plan.path.c_str(), &status) == 0 || errno != ENOENT) {
    return location;
  }
  location.result = makeFolders(directoryOf(plan.path));
  if (location.result.ok()) {
    location.result = copyDefaultTable(plan.installedDefault, plan.path);
  }
  return location;
}

}  // namespace kalvoren
