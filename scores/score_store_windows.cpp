// The score file's calls to the Windows file system, for the saves of
// score_store.cpp: every call reports an errno value, which score_file.cpp
// turns into a message.
//
// A save's lock is "<table>.lock" beside the table, created exclusively,
// shared with no one, and deleted by the system when its handle closes,
// however the save ends: a killed game leaves no lock behind, and nothing is
// left beside the table. One left by a system that went down mid-save is
// open nowhere, and the next save deletes it. The new table is moved over
// the old one with MoveFileExW; its creator keeps it open without sharing
// its deletion while it exists, so a new file that another save can delete
// under the lock was left by a killed program. The read-only attribute is
// what the owner-write bit is on POSIX: a table marked read-only is never
// replaced.

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>

#include "scores/file_system.h"
#include "scores/score_store.h"
#include "scores/windows_files.h"

namespace kalvoren {
namespace {

constexpr DWORD kPieceSize = 16384;
constexpr std::string_view kLockFileEnd = ".lock";
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A game that is reading the table keeps it from being replaced for the
// moment it takes; the move is tried again for up to this long.
constexpr int kMoveWaitMilliseconds = 1000;
constexpr int kMovePauseMilliseconds = 10;

HANDLE handleOf(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C library's own handle
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

StoreResult failure(StoreStep step, int error) {
  return {step, error};
}

// A C library descriptor for `handle`, which it then owns; -1 with errno
// set when the handle is not valid.
int descriptorFor(HANDLE handle, int flags) {
  if (handle == INVALID_HANDLE_VALUE) {
    lastError();
    return -1;
  }
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C library's own handle
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
  if (fd < 0) {
    CloseHandle(handle);
    errno = EMFILE;
  }
  return fd;
}

// An existing file opened for `access`, shared with every other use.
HANDLE openShared(const std::wstring& path, DWORD access) {
  return CreateFileW(path.c_str(),
                     access,
                     kShareAll,
                     nullptr,
                     OPEN_EXISTING,
                     FILE_ATTRIBUTE_NORMAL,
                     nullptr);
}

// Why the file with `attributes` cannot be a table: 0 for a plain file.
int errorForNonRegular(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EACCES : 0;
}

}  // namespace

struct SaveHold {
  HANDLE lock = INVALID_HANDLE_VALUE;
};

void ReleaseHold::operator()(SaveHold* hold) const {
  if (hold->lock != INVALID_HANDLE_VALUE) {
    CloseHandle(hold->lock);
  }
  delete hold;  // NOLINT(cppcoreguidelines-owning-memory): the hold's owner
}

HeldSave newSaveHold() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by the HeldSave
  return HeldSave(new SaveHold);
}

int fullPathOf(const std::string& path, std::string& full) {
  std::wstring wide(MAX_PATH, L'\0');
  const std::wstring name = widePath(path);
  DWORD length = GetFullPathNameW(
      name.c_str(), static_cast<DWORD>(wide.size()), wide.data(), nullptr);
  if (length >= wide.size()) {
    wide.resize(length);
    length = GetFullPathNameW(
        name.c_str(), static_cast<DWORD>(wide.size()), wide.data(), nullptr);
  }
  if (length == 0) {
    return lastError();
  }
  wide.resize(length);
  full = narrowPath(wide);
  return 0;
}

int tryLock(SaveHold& hold, const std::string& target) {
  const std::wstring name = widePath(target + std::string(kLockFileEnd));
  for (;;) {
    hold.lock = CreateFileW(name.c_str(),
                            GENERIC_WRITE | DELETE,
                            0,
                            nullptr,
                            CREATE_NEW,
                            FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                            nullptr);
    if (hold.lock != INVALID_HANDLE_VALUE) {
      return 0;
    }
    // Held: the file is there, or is going away as its save ends.
    const DWORD failure = GetLastError();
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS &&
        failure != ERROR_ACCESS_DENIED && failure != ERROR_SHARING_VIOLATION) {
      return errorNumberFor(failure);
    }
    // A lock file that no save holds open (the system went down during a
    // save) can be deleted; one a living save holds cannot, as it shares
    // nothing.
    if (failure == ERROR_ACCESS_DENIED || DeleteFileW(name.c_str()) == 0) {
      return EAGAIN;
    }
  }
}

int checkReplaceable(SaveHold&, const std::string& target) {
  const std::wstring wide = widePath(target);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return lastError();
  }
  if (const int error = errorForNonRegular(attributes); error != 0) {
    return error;
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return EACCES;
  }
  // The rights the system gives this user, as access(W_OK) asks them.
  const HANDLE probe = openShared(wide, GENERIC_WRITE);
  if (probe == INVALID_HANDLE_VALUE) {
    return lastError();
  }
  CloseHandle(probe);
  return 0;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  const bool root =
      !folder.empty() && (folder.back() == '\\' || folder.back() == '/');
  WIN32_FIND_DATAW found{};
  const HANDLE listing = FindFirstFileW(
      widePath(folder + (root || folder.empty() ? "*" : "\\*")).c_str(),
      &found);
  if (listing == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      names.push_back(narrowPath(found.cFileName));
    }
  } while (FindNextFileW(listing, &found) != 0);
  FindClose(listing);
  return names;
}

// A living save keeps its own new file from being deleted.
void removeUnheld(const std::string& path) {
  DeleteFileW(widePath(path).c_str());
}

unsigned long processNumber() {
  return GetCurrentProcessId();
}

int createExclusive(const std::string& path) {
  // Shared for reading only: while it is open, no other save deletes it.
  const HANDLE file = CreateFileW(widePath(path).c_str(),
                                  GENERIC_WRITE,
                                  FILE_SHARE_READ,
                                  nullptr,
                                  CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL,
                                  nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    lastError();
    return -1;
  }
  return descriptorFor(file, _O_WRONLY | _O_BINARY);
}

// The new file takes its rights from the table's folder, as the old one did.
int keepOwnership(const SaveHold&, int) {
  return 0;
}

int flushFile(int fd) {
  if (FlushFileBuffers(handleOf(fd)) == 0) {
    lastError();
    return -1;
  }
  return 0;
}

int replaceFile(const char* from, const char* to) {
  const std::wstring source = widePath(from);
  const std::wstring target = widePath(to);
  for (int waited = 0;; waited += kMovePauseMilliseconds) {
    if (MoveFileExW(source.c_str(),
                    target.c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0) {
      return 0;
    }
    const DWORD error = GetLastError();
    if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) ||
        waited >= kMoveWaitMilliseconds) {
      lastError();
      return -1;
    }
    Sleep(kMovePauseMilliseconds);
  }
}

// MOVEFILE_WRITE_THROUGH returns once the move is on the disk: there is no
// directory to flush after it.
void flushReplacement(const SaveHold&) {}

int closeFile(int fd) {
  return ::_close(fd) == 0 ? 0 : errno;
}

void removeFile(const std::string& path) {
  DeleteFileW(widePath(path).c_str());
}

std::wstring widePath(const std::string& path) {
  if (path.empty()) {
    return {};
  }
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, path.data(), static_cast<int>(path.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(std::max(size, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8,
                      0,
                      path.data(),
                      static_cast<int>(path.size()),
                      wide.data(),
                      size);
  return wide;
}

std::string narrowPath(const std::wstring& path) {
  if (path.empty()) {
    return {};
  }
  const int size = WideCharToMultiByte(CP_UTF8,
                                       0,
                                       path.data(),
                                       static_cast<int>(path.size()),
                                       nullptr,
                                       0,
                                       nullptr,
                                       nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_UTF8,
                      0,
                      path.data(),
                      static_cast<int>(path.size()),
                      narrow.data(),
                      size,
                      nullptr,
                      nullptr);
  return narrow;
}

int errorNumberFor(DWORD error) {
  struct ErrorNumber {
    DWORD error;
    int number;
  };

  static constexpr ErrorNumber kErrorNumbers[] = {
      {ERROR_FILE_NOT_FOUND, ENOENT},   {ERROR_PATH_NOT_FOUND, ENOENT},
      {ERROR_INVALID_DRIVE, ENOENT},    {ERROR_BAD_NETPATH, ENOENT},
      {ERROR_BAD_PATHNAME, ENOENT},     {ERROR_INVALID_NAME, ENOENT},
      {ERROR_ACCESS_DENIED, EACCES},    {ERROR_CURRENT_DIRECTORY, EACCES},
      {ERROR_SHARING_VIOLATION, EBUSY}, {ERROR_LOCK_VIOLATION, EBUSY},
      {ERROR_WRITE_PROTECT, EROFS},     {ERROR_DISK_FULL, ENOSPC},
      {ERROR_HANDLE_DISK_FULL, ENOSPC}, {ERROR_TOO_MANY_OPEN_FILES, EMFILE},
      {ERROR_NOT_READY, ENXIO},         {ERROR_DEV_NOT_EXIST, ENXIO},
      {ERROR_BAD_UNIT, ENODEV},         {ERROR_DIRECTORY, ENOTDIR},
      {ERROR_FILE_EXISTS, EEXIST},      {ERROR_ALREADY_EXISTS, EEXIST},
  };
  for (const ErrorNumber& entry : kErrorNumbers) {
    if (entry.error == error) {
      return entry.number;
    }
  }
  return EIO;
}

int lastError() {
  const int number = errorNumberFor(GetLastError());
  errno = number;
  return number;
}

bool isAbsolutePath(const std::string& path) {
  const bool drive =
      path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
  const bool share = path.size() >= 2 && (path[0] == '\\' || path[0] == '/') &&
                     (path[1] == '\\' || path[1] == '/');
  return drive || share;
}

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.find_last_of(kPathSeparators);
  if (slash == std::string::npos) {
    return ".";
  }
  // A drive's root keeps its separator: "C:\".
  if (slash == 0 || (slash == 2 && path[1] == ':')) {
    return path.substr(0, slash + 1);
  }
  return path.substr(0, slash);
}

int writeAll(int fd, std::string_view bytes) {
  const HANDLE file = handleOf(fd);
  while (!bytes.empty()) {
    DWORD written = 0;
    const auto size =
        static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (WriteFile(file, bytes.data(), size, &written, nullptr) == 0) {
      return lastError();
    }
    if (written == 0) {
      return ENOSPC;
    }
    bytes.remove_prefix(written);
  }
  return 0;
}

FileReader::~FileReader() {
  if (fd >= 0) {
    ::_close(fd);
  }
}

StoreResult openRegularFile(const std::string& path, FileReader& file) {
  const std::wstring wide = widePath(path);
  const DWORD attributes = GetFileAttributesW(wide.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return failure(StoreStep::Open, lastError());
  }
  if (const int error = errorForNonRegular(attributes); error != 0) {
    return failure(StoreStep::Open, error);
  }
  // Shared for deletion too, so that a save may move its table over this
  // one while it is read.
  const HANDLE handle = openShared(wide, GENERIC_READ);
  const int fd = descriptorFor(handle, _O_RDONLY | _O_BINARY);
  if (fd < 0) {
    return failure(StoreStep::Open, errno);
  }
  file.fd = fd;
  if (GetFileType(handle) != FILE_TYPE_DISK) {
    return failure(StoreStep::Open, EACCES);
  }
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) == 0) {
    return failure(StoreStep::Open, lastError());
  }
  file.size = static_cast<std::uint64_t>(size.QuadPart);
  return {};
}

StoreResult readPiece(FileReader& file, std::string& piece) {
  piece.resize(kPieceSize);
  DWORD count = 0;
  if (ReadFile(handleOf(file.fd), piece.data(), kPieceSize, &count, nullptr) ==
      0) {
    piece.clear();
    return failure(StoreStep::Read, lastError());
  }
  piece.resize(count);
  return {};
}

}  // namespace kalvoren
