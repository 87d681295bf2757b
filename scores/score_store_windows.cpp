// The score file's only contact with the Windows file system, the twin of
// score_store.cpp with the same promises. Every call reports an errno value
// to score_file.cpp, which turns it into a message.
//
// A save holds "<table>.lock" beside the table from before it looks at the
// table until after the move, so two games never interleave their saves.
// The lock file is created exclusively, shared with no one, and deleted by
// the system when its handle closes, however the save ends: a killed game
// leaves no lock behind, and nothing is left beside the table. One left by
// a system that went down mid-save is open nowhere, and the next save
// deletes it. The new
// table is written to "<table>.<pid>-<n>.tmp", flushed, and moved over the
// old one with MoveFileExW; its creator keeps it open without sharing its
// deletion while it exists, so a new file that another save can delete
// under the lock was left by a killed program. The read-only attribute is
// what the owner-write bit is on POSIX: a table marked read-only is never
// replaced.

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "scores/score_store.h"
#include "scores/windows_files.h"

namespace kalvoren {
namespace {

constexpr int kCreateAttempts = 100;
constexpr DWORD kPieceSize = 16384;
constexpr std::string_view kNewFileEnd = ".tmp";
constexpr std::string_view kLockFileEnd = ".lock";
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE handleOf(int fd) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): the C library's own handle
  return reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
}

int flushFile(int fd) {
  if (FlushFileBuffers(handleOf(fd)) == 0) {
    lastError();
    return -1;
  }
  return 0;
}

// A game that is reading the table keeps it from being replaced for the
// moment it takes; the move is tried again for up to this long.
constexpr int kMoveWaitMilliseconds = 1000;
constexpr int kMovePauseMilliseconds = 10;

int moveOver(const char* from, const char* to) {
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

StoreCalls theCalls{flushFile, moveOver, kLockWaitMilliseconds};

StoreResult failure(StoreStep step, int error) {
  return {step, error};
}

void closeQuietly(int fd) {
  if (fd >= 0) {
    ::_close(fd);
  }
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

std::size_t lastSeparator(const std::string& path) {
  return path.find_last_of("/\\");
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "<table>.<digits>-<digits>.tmp": the name of a save's new file.
bool isNewFileName(std::string_view name, std::string_view table) {
  if (name.size() <= table.size() + 1 || !name.starts_with(table) ||
      name[table.size()] != '.' || !name.ends_with(kNewFileEnd)) {
    return false;
  }
  name.remove_prefix(table.size() + 1);
  name.remove_suffix(kNewFileEnd.size());
  const std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || dash + 1 == name.size()) {
    return false;
  }
  for (std::size_t index = 0; index < name.size(); ++index) {
    if (index != dash && (name[index] < '0' || name[index] > '9')) {
      return false;
    }
  }
  return true;
}

std::string inDirectory(const std::string& directory, const std::string& name) {
  if (directory.empty() || directory.back() == '\\' ||
      directory.back() == '/') {
    return directory + name;
  }
  return directory + "\\" + name;
}

// The new file beside the old one; removed again unless it has been put in
// the old one's place.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  NewFile(NewFile&&) = delete;
  NewFile& operator=(NewFile&&) = delete;

  ~NewFile() {
    closeQuietly(fd_);
    if (!name_.empty() && !moved_) {
      DeleteFileW(widePath(name_).c_str());
    }
  }

  StoreResult create(const std::string& oldName) {
    fd_ = createNewFile(oldName, name_);
    if (fd_ < 0) {
      return failure(StoreStep::Create, errno);
    }
    return {};
  }

  // NOLINTNEXTLINE(readability-make-member-function-const): writes the file
  StoreResult write(std::string_view bytes) {
    if (const int error = writeAll(fd_, bytes); error != 0) {
      return failure(StoreStep::Write, error);
    }
    return {};
  }

  StoreResult syncAndClose() {
    if (theCalls.fsync(fd_) != 0) {
      return failure(StoreStep::Sync, errno);
    }
    const int fd = std::exchange(fd_, -1);
    if (::_close(fd) != 0) {
      return failure(StoreStep::Close, errno);
    }
    return {};
  }

  StoreResult moveOver(const std::string& oldName) {
    if (theCalls.rename(name_.c_str(), oldName.c_str()) != 0) {
      return failure(StoreStep::Rename, errno);
    }
    moved_ = true;
    return {};
  }

 private:
  int fd_ = -1;
  std::string name_;
  bool moved_ = false;
};

// Why the file with `attributes` cannot be a table: 0 for a plain file.
int errorForNonRegular(DWORD attributes) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return EISDIR;
  }
  return (attributes & FILE_ATTRIBUTE_DEVICE) != 0 ? EACCES : 0;
}

// Removes the new files of saves whose programs died before they could: a
// living save keeps its own from being deleted.
void removeLeftNewFiles(const std::string& directory,
                        const std::string& table) {
  WIN32_FIND_DATAW found{};
  const HANDLE listing = FindFirstFileW(
      widePath(inDirectory(directory, table + ".*" + std::string(kNewFileEnd)))
          .c_str(),
      &found);
  if (listing == INVALID_HANDLE_VALUE) {
    return;
  }
  do {
    const std::string name = narrowPath(found.cFileName);
    if (isNewFileName(name, table) &&
        (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      DeleteFileW(widePath(inDirectory(directory, name)).c_str());
    }
  } while (FindNextFileW(listing, &found) != 0);
  FindClose(listing);
}

// Creates the lock file, waiting in short sleeps while another save holds
// it, until the deadline. The handle, or INVALID_HANDLE_VALUE with the
// error number in `error`.
HANDLE takeLock(const std::string& path, int& error) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(theCalls.lockWaitMilliseconds);
  auto pause = std::chrono::microseconds(500);
  const std::wstring name = widePath(path);
  for (;;) {
    const HANDLE lock =
        CreateFileW(name.c_str(),
                    GENERIC_WRITE | DELETE,
                    0,
                    nullptr,
                    CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE,
                    nullptr);
    if (lock != INVALID_HANDLE_VALUE) {
      return lock;
    }
    // Held: the file is there, or is going away as its save ends.
    const DWORD failure = GetLastError();
    if (failure != ERROR_FILE_EXISTS && failure != ERROR_ALREADY_EXISTS &&
        failure != ERROR_ACCESS_DENIED && failure != ERROR_SHARING_VIOLATION) {
      error = errorNumberFor(failure);
      return INVALID_HANDLE_VALUE;
    }
    // A lock file that no save holds open (the system went down during a
    // save) can be deleted; one a living save holds cannot, as it shares
    // nothing.
    if (failure != ERROR_ACCESS_DENIED && DeleteFileW(name.c_str()) != 0) {
      continue;
    }
    if (Clock::now() >= deadline) {
      error = EAGAIN;
      return INVALID_HANDLE_VALUE;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

}  // namespace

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

struct SaveState {
  HANDLE lock = INVALID_HANDLE_VALUE;
  std::string target;
  std::string directory;
  std::optional<NewFile> newFile;

  SaveState() = default;
  SaveState(const SaveState&) = delete;
  SaveState& operator=(const SaveState&) = delete;
  SaveState(SaveState&&) = delete;
  SaveState& operator=(SaveState&&) = delete;

  ~SaveState() {
    // The new file goes first, then the lock.
    newFile.reset();
    if (lock != INVALID_HANDLE_VALUE) {
      CloseHandle(lock);
    }
  }
};

std::string directoryOf(const std::string& path) {
  const std::size_t slash = lastSeparator(path);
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

int createNewFile(const std::string& target, std::string& name) {
  const std::string stem =
      target + "." + std::to_string(GetCurrentProcessId()) + "-";
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string candidate =
        stem + std::to_string(attempt) + std::string(kNewFileEnd);
    // Shared for reading only: while it is open, no other save deletes it.
    const HANDLE file = CreateFileW(widePath(candidate).c_str(),
                                    GENERIC_WRITE,
                                    FILE_SHARE_READ,
                                    nullptr,
                                    CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      name = std::move(candidate);
      return descriptorFor(file, _O_WRONLY | _O_BINARY);
    }
    if (lastError() != EEXIST) {
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

StoreCalls& storeCalls() {
  return theCalls;
}

void resetStoreCalls() {
  theCalls = StoreCalls{flushFile, moveOver, kLockWaitMilliseconds};
}

FileReader::~FileReader() {
  closeQuietly(fd);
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
  const HANDLE handle = CreateFileW(wide.c_str(),
                                    GENERIC_READ,
                                    kShareAll,
                                    nullptr,
                                    OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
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

TableSave::TableSave() : state(std::make_unique<SaveState>()) {}

TableSave::~TableSave() = default;

StoreResult beginSave(const std::string& path, TableSave& save) {
  SaveState& state = *save.state;
  std::wstring full(MAX_PATH, L'\0');
  const std::wstring wide = widePath(path);
  DWORD length = GetFullPathNameW(
      wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  if (length >= full.size()) {
    full.resize(length);
    length = GetFullPathNameW(
        wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
  }
  if (length == 0) {
    return failure(StoreStep::Check, lastError());
  }
  full.resize(length);
  state.target = narrowPath(full);
  state.directory = directoryOf(state.target);

  int lockError = 0;
  state.lock = takeLock(state.target + std::string(kLockFileEnd), lockError);
  if (state.lock == INVALID_HANDLE_VALUE) {
    return failure(StoreStep::Lock, lockError);
  }

  const std::wstring target = widePath(state.target);
  const DWORD attributes = GetFileAttributesW(target.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return failure(StoreStep::Check, lastError());
  }
  if (const int error = errorForNonRegular(attributes); error != 0) {
    return failure(StoreStep::Check, error);
  }
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    return failure(StoreStep::Check, EACCES);
  }
  // The rights the system gives this user, as access(W_OK) asks them.
  const HANDLE probe = CreateFileW(target.c_str(),
                                   GENERIC_WRITE,
                                   kShareAll,
                                   nullptr,
                                   OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL,
                                   nullptr);
  if (probe == INVALID_HANDLE_VALUE) {
    return failure(StoreStep::Check, lastError());
  }
  CloseHandle(probe);
  removeLeftNewFiles(state.directory, baseNameOf(state.target));
  return {};
}

void endSave(TableSave& save) {
  save.state.reset();
}

const std::string& saveTarget(const TableSave& save) {
  return save.state->target;
}

StoreResult finishSave(TableSave& save, std::string_view bytes) {
  SaveState& state = *save.state;
  NewFile& newFile = state.newFile.emplace();
  if (StoreResult result = newFile.create(state.target); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.write(bytes); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.syncAndClose(); !result.ok()) {
    return result;
  }
  // MOVEFILE_WRITE_THROUGH returns once the move is on the disk: there is
  // no directory to flush after it.
  return newFile.moveOver(state.target);
}

}  // namespace kalvoren
