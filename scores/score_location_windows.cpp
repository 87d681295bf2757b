// The score table's place on Windows and the file system's calls that
// score_location.cpp makes there: the installed default beside the program,
// the player's own table under %LOCALAPPDATA%.

#include <cerrno>
#include <string_view>

#include "scores/file_system.h"
#include "scores/score_file.h"
#include "scores/score_location.h"
#include "scores/windows_files.h"

namespace kalvoren {
namespace {

constexpr std::string_view kPlayerTableBelowLocalAppData =
    "\\kalvoren\\kalvoren.hsc";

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

}  // namespace

bool isRegularFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(widePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES &&
         (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

bool somethingAt(const std::string& path) {
  if (GetFileAttributesW(widePath(path).c_str()) != INVALID_FILE_ATTRIBUTES) {
    return true;
  }
  const DWORD error = GetLastError();
  return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool isSameFile(const std::string& first, const std::string& second) {
  BY_HANDLE_FILE_INFORMATION one{};
  BY_HANDLE_FILE_INFORMATION other{};
  return fileIdentity(first, one) && fileIdentity(second, other) &&
         one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
         one.nFileIndexHigh == other.nFileIndexHigh &&
         one.nFileIndexLow == other.nFileIndexLow;
}

// Past the drive's root or the share's name, which are never made.
std::size_t firstFolderEnd(const std::string& folder) {
  if (folder.starts_with("\\\\") || folder.starts_with("//")) {
    const std::size_t end =
        folder.find_first_of("\\/", folder.find_first_of("\\/", 2) + 1);
    return end == std::string::npos ? end
                                    : folder.find_first_of("\\/", end + 1);
  }
  return folder.find_first_of("\\/", 3);
}

// A new folder under %LOCALAPPDATA% inherits the player's own rights.
int makeFolder(const std::string& path) {
  const std::wstring wide = widePath(path);
  if (CreateDirectoryW(wide.c_str(), nullptr) != 0) {
    return 0;
  }
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return lastError();
  }
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return lastError();
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? 0 : ENOTDIR;
}

// The copy takes its rights from the player's own folder.
int keepPrivate(int) {
  return 0;
}

// A move without MOVEFILE_REPLACE_EXISTING, which leaves what is there.
int placeWithoutReplacing(const std::string& from, const std::string& to) {
  if (MoveFileExW(widePath(from).c_str(),
                  widePath(to).c_str(),
                  MOVEFILE_WRITE_THROUGH) != 0) {
    return 0;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS
             ? 0
             : errorNumberFor(error);
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk.
void flushNewName(const std::string&) {}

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

}  // namespace kalvoren
