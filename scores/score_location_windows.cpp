// Where the score table is on Windows, the twin of score_location.cpp: the
// table in the working directory, or for an installed program (one with
// its default table beside it) the player's own under %LOCALAPPDATA%,
// copied from that default on first use.

#include <io.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "scores/score_file.h"
#include "scores/score_location.h"
#include "scores/windows_files.h"

namespace kalvoren {
namespace {

constexpr std::string_view kPlayerTableBelowLocalAppData =
    "\\kalvoren\\kalvoren.hsc";

StoreResult failure(int error) {
  return {StoreStep::Open, error};
}

std::string withoutTrailingSeparators(std::string path) {
  while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) {
    path.pop_back();
  }
  return path;
}

// The file's identity: its volume and its index there. False when it
// cannot be opened.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& info) {
  const HANDLE file =
      CreateFileW(widePath(path).c_str(),
                  0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr,
                  OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS,
                  nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return false;
  }
  const bool known = GetFileInformationByHandle(file, &info) != 0;
  CloseHandle(file);
  return known;
}

bool isRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

// Whether anything is at `path`; an error other than its absence counts as
// something there, for the load to report.
bool somethingAt(const std::string& path) {
  if (GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

// Every missing folder on the way to `folder`; folders already there are
// left as they are. A new folder under %LOCALAPPDATA% inherits the
// player's own rights.
StoreResult makeFolders(const std::string& folder) {
  // Past the drive's root or the share's name, which are never made.
  std::size_t end = folder.find_first_of("\\/", 3);
  if (folder.starts_with("\\\\") || folder.starts_with("//")) {
    end = folder.find_first_of("\\/", folder.find_first_of("\\/", 2) + 1);
    end = end == std::string::npos ? end : folder.find_first_of("\\/", end + 1);
  }
  for (;;) {
    const std::string part = folder.substr(0, end);
    if (CreateDirectoryW(widePath(part).c_str(), nullptr) == 0) {
      if (GetLastError() != ERROR_ALREADY_EXISTS) {
        return failure(lastError());
      }
      const DWORD attributes = GetFileAttributesW(widePath(part).c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) {
        return failure(lastError());
      }
      if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return failure(ENOTDIR);
      }
    }
    if (end == std::string::npos) {
      return {};
    }
    end = folder.find_first_of("\\/", end + 1);
  }
}

StoreResult copyInto(int fd, const std::string& source) {
  const HANDLE in =
      CreateFileW(widePath(source).c_str(),
                  GENERIC_READ,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr,
                  OPEN_EXISTING,
                  FILE_ATTRIBUTE_NORMAL,
                  nullptr);
  if (in == INVALID_HANDLE_VALUE) {
    return failure(lastError());
  }
  std::array<char, 4096> buffer{};
  StoreResult result;
  for (;;) {
    DWORD count = 0;
    if (ReadFile(in,
                 buffer.data(),
                 static_cast<DWORD>(buffer.size()),
                 &count,
                 nullptr) == 0) {
      result = failure(lastError());
      break;
    }
    if (count == 0) {
      break;
    }
    if (const int error = writeAll(fd, std::string_view(buffer.data(), count));
        error != 0) {
      result = failure(error);
      break;
    }
  }
  CloseHandle(in);
  return result;
}

// The copy is written whole under a new name, the one a save's new file
// has, and then moved in place without replacing anything: the table never
// exists half written, and of two first starts at once one copy wins.
StoreResult copyDefaultTable(const std::string& source,
                             const std::string& target) {
  std::string temporary;
  const int fd = createNewFile(target, temporary);
  if (fd < 0) {
    return failure(errno);
  }
  StoreResult result = copyInto(fd, source);
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C library's own handle
  if (result.ok() &&
      FlushFileBuffers(reinterpret_cast<HANDLE>(::_get_osfhandle(fd))) == 0) {
    result = failure(lastError());
  }
  if (::_close(fd) != 0 && result.ok()) {
    result = failure(errno);
  }
  if (result.ok() && MoveFileExW(widePath(temporary).c_str(),
                                 widePath(target).c_str(),
                                 MOVEFILE_WRITE_THROUGH) == 0) {
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      result = failure(errorNumberFor(error));
    }
  }
  DeleteFileW(widePath(temporary).c_str());
  return result;
}

}  // namespace

ScoreLocationFacts readScoreLocationFacts() {
  ScoreLocationFacts facts;
  std::wstring executable(32768, L'\0');
  const DWORD length = GetModuleFileNameW(
      nullptr, executable.data(), static_cast<DWORD>(executable.size()));
  if (length > 0 && length < executable.size()) {
    executable.resize(length);
    facts.executable = narrowPath(executable);
  }
  if (const wchar_t* folder = _wgetenv(L"LOCALAPPDATA")) {
    facts.home = narrowPath(folder);
  }
  return facts;
}

std::string installedDefaultTable(const std::string& executable) {
  if (!isAbsolutePath(executable)) {
    return {};
  }
  const std::string folder = directoryOf(executable);
  const bool root = folder.back() == '\\' || folder.back() == '/';
  return folder + (root ? "" : "\\") + std::string(kScoreFileName);
}

std::string playerTable(const ScoreLocationFacts& facts) {
  if (!isAbsolutePath(facts.home)) {
    return {};
  }
  std::string folder = withoutTrailingSeparators(facts.home);
  if (folder.back() == '\\' || folder.back() == '/') {
    folder.pop_back();
  }
  return folder + std::string(kPlayerTableBelowLocalAppData);
}

ScorePlan planScoreFile(const ScoreLocationFacts& facts) {
  ScorePlan plan;
  plan.path = std::string(kScoreFileName);
  const std::string installed = installedDefaultTable(facts.executable);
  if (!installed.empty() && isRegularFile(installed)) {
    plan.installedDefault = installed;
  }
  if (somethingAt(plan.path)) {
    // Started in the program's own folder, the table there is the
    // default, which is never written.
    BY_HANDLE_FILE_INFORMATION here{};
    BY_HANDLE_FILE_INFORMATION installedInfo{};
    const bool isInstalledDefault =
        !plan.installedDefault.empty() && fileIdentity(plan.path, here) &&
        fileIdentity(plan.installedDefault, installedInfo) &&
        here.dwVolumeSerialNumber == installedInfo.dwVolumeSerialNumber &&
        here.nFileIndexHigh == installedInfo.nFileIndexHigh &&
        here.nFileIndexLow == installedInfo.nFileIndexLow;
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
  if (plan.source != ScoreSource::PlayerTable || somethingAt(plan.path)) {
    return location;
  }
  location.result = makeFolders(directoryOf(plan.path));
  if (location.result.ok()) {
    location.result = copyDefaultTable(plan.installedDefault, plan.path);
  }
  return location;
}

}  // namespace kalvoren
