// The score file's only contact with the host's file system. Every call
// reports the host's errno to score_file.cpp, which turns it into a message.
//
// A save holds an exclusive flock on the table's directory from before it
// looks at the table until after the rename, so two games never interleave
// their saves. Its new file is named "<table>.<pid>-<n>.tmp" and flocked by
// its creator while it exists; one found unlocked under the directory's lock
// was left by a killed program and is removed.

#include "scores/score_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>

namespace kalvoren {
namespace {

constexpr int kCreateAttempts = 100;
constexpr std::size_t kPieceSize = 16384;
constexpr std::string_view kNewFileEnd = ".tmp";

// Signals whose default action ends the program; held back during a save so
// that its new file is either renamed or removed before they act. SIGXFSZ
// held back turns a write past the file-size limit into EFBIG.
constexpr int kSignalsHeldDuringSave[] = {SIGHUP,
                                          SIGINT,
                                          SIGQUIT,
                                          SIGTERM,
                                          SIGALRM,
                                          SIGUSR1,
                                          SIGUSR2,
                                          SIGXCPU,
                                          SIGXFSZ,
                                          SIGVTALRM,
                                          SIGPROF};

StoreCalls theCalls{::fsync, ::rename, kLockWaitMilliseconds};

StoreResult failure(StoreStep step, int error) {
  return {step, error};
}

void closeQuietly(int fd) {
  if (fd >= 0) {
    ::close(fd);
  }
}

std::string baseNameOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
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

// The new file beside the old one; removed again unless it has been put in
// the old one's place. Its creator holds a lock on it while it exists.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  NewFile(NewFile&&) = delete;
  NewFile& operator=(NewFile&&) = delete;

  ~NewFile() {
    if (!name_.empty() && !renamed_) {
      ::unlink(name_.c_str());
    }
    closeQuietly(fd_);
  }

  StoreResult create(const std::string& oldName) {
    fd_ = createNewFile(oldName, name_);
    if (fd_ < 0) {
      return failure(StoreStep::Create, errno);
    }
    return {};
  }

  // Not const: it changes the file the object owns.
  // NOLINTNEXTLINE(readability-make-member-function-const)
  StoreResult write(std::string_view bytes) {
    if (const int error = writeAll(fd_, bytes); error != 0) {
      return failure(StoreStep::Write, error);
    }
    return {};
  }

  // The old file's group, and its owner where the user may set it; then its
  // read, write and execute bits, which a change of owner may have cleared.
  // A set-user-ID or sticky bit is no part of a table's permissions.
  // NOLINTNEXTLINE(readability-make-member-function-const): as write()
  StoreResult takeOwnership(const struct stat& old) {
    if (::fchown(fd_, old.st_uid, old.st_gid) != 0) {
      // Only the group then; a user outside it keeps the directory's.
      static_cast<void>(::fchown(fd_, static_cast<uid_t>(-1), old.st_gid));
    }
    if (::fchmod(fd_, old.st_mode & 0777) != 0) {
      return failure(StoreStep::Create, errno);
    }
    return {};
  }

  StoreResult syncAndClose() {
    if (theCalls.fsync(fd_) != 0) {
      return failure(StoreStep::Sync, errno);
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
      return failure(StoreStep::Close, errno);
    }
    return {};
  }

  StoreResult renameOver(const std::string& oldName) {
    if (theCalls.rename(name_.c_str(), oldName.c_str()) != 0) {
      return failure(StoreStep::Rename, errno);
    }
    renamed_ = true;
    return {};
  }

 private:
  int fd_ = -1;
  std::string name_;
  bool renamed_ = false;
};

// Why a file with `status` cannot be a table: 0 for a regular file.
int errorForNonRegular(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    return EISDIR;
  }
  return S_ISREG(status.st_mode) ? 0 : EACCES;
}

// Removes the new files of saves whose programs died before they could: by
// name, and only when no living save holds their lock.
void removeLeftNewFiles(const std::string& directory,
                        const std::string& table) {
  DIR* listing = ::opendir(directory.c_str());
  if (listing == nullptr) {
    return;
  }
  const std::string prefix = directory == "/" ? "/" : directory + "/";
  while (const dirent* entry = ::readdir(listing)) {
    if (!isNewFileName(entry->d_name, table)) {
      continue;
    }
    const std::string path = prefix + entry->d_name;
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }

    struct stat status {};

    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      ::unlink(path.c_str());
    }
    ::close(fd);
  }
  ::closedir(listing);
}

// Waits for the directory's lock, in short sleeps, until the deadline.
int lockDirectory(int fd) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(theCalls.lockWaitMilliseconds);
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      return 0;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      return errno;
    }
    if (Clock::now() >= deadline) {
      return EAGAIN;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::microseconds(20000));
  }
}

}  // namespace

struct SaveState {
  sigset_t previousMask{};
  bool masked = false;
  int directoryFd = -1;
  std::string target;
  std::string directory;

  struct stat status {};

  std::optional<NewFile> newFile;

  SaveState() = default;
  SaveState(const SaveState&) = delete;
  SaveState& operator=(const SaveState&) = delete;
  SaveState(SaveState&&) = delete;
  SaveState& operator=(SaveState&&) = delete;

  ~SaveState() {
    // The new file goes first, then the lock, then the signals that were
    // held back.
    newFile.reset();
    closeQuietly(directoryFd);
    if (masked) {
      ::sigprocmask(SIG_SETMASK, &previousMask, nullptr);
    }
  }
};

std::string directoryOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

int writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0) {
      return errno;
    }
    if (written == 0) {
      return ENOSPC;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return 0;
}

int createNewFile(const std::string& target, std::string& name) {
  const std::string stem = target + "." + std::to_string(::getpid()) + "-";
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string candidate =
        stem + std::to_string(attempt) + std::string(kNewFileEnd);
    const int fd = ::open(candidate.c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                          0600);
    if (fd >= 0) {
      name = std::move(candidate);
      ::flock(fd, LOCK_EX | LOCK_NB);
      return fd;
    }
    if (errno != EEXIST) {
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
  theCalls = StoreCalls{::fsync, ::rename, kLockWaitMilliseconds};
}

FileReader::~FileReader() {
  closeQuietly(fd);
}

StoreResult openRegularFile(const std::string& path, FileReader& file) {
  // Without blocking: a FIFO with no writer would wait for one for ever.
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return failure(StoreStep::Open, errno);
  }
  file.fd = fd;

  struct stat status {};

  if (::fstat(fd, &status) != 0) {
    return failure(StoreStep::Open, errno);
  }
  if (const int error = errorForNonRegular(status); error != 0) {
    return failure(StoreStep::Open, error);
  }
  file.size = static_cast<std::uint64_t>(status.st_size);
  return {};
}

StoreResult readPiece(FileReader& file, std::string& piece) {
  piece.resize(kPieceSize);
  for (;;) {
    const ssize_t count = ::read(file.fd, piece.data(), piece.size());
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      piece.clear();
      return failure(StoreStep::Read, errno);
    }
    piece.resize(static_cast<std::size_t>(count));
    return {};
  }
}

TableSave::TableSave() : state(std::make_unique<SaveState>()) {}

TableSave::~TableSave() = default;

StoreResult beginSave(const std::string& path, TableSave& save) {
  SaveState& state = *save.state;
  // A link stays a link: its target is the file replaced, in its own
  // directory.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return failure(StoreStep::Check, errno);
  }
  state.target = resolved;
  state.directory = directoryOf(state.target);

  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (const int signal : kSignalsHeldDuringSave) {
    sigaddset(&endSignals, signal);
  }
  if (::sigprocmask(SIG_BLOCK, &endSignals, &state.previousMask) == 0) {
    state.masked = true;
  }

  state.directoryFd =
      ::open(state.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (state.directoryFd < 0) {
    return failure(StoreStep::Lock, errno);
  }
  if (const int error = lockDirectory(state.directoryFd); error != 0) {
    return failure(StoreStep::Lock, error);
  }

  if (::stat(state.target.c_str(), &state.status) != 0) {
    return failure(StoreStep::Check, errno);
  }
  if (const int error = errorForNonRegular(state.status); error != 0) {
    return failure(StoreStep::Check, error);
  }
  // Root may write any file, so access() alone would let a read-only table
  // be replaced; the owner-write bit is what marks it read-only.
  if ((state.status.st_mode & S_IWUSR) == 0) {
    return failure(StoreStep::Check, EACCES);
  }
  if (::access(state.target.c_str(), W_OK) != 0) {
    return failure(StoreStep::Check, errno);
  }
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
  if (StoreResult result = newFile.takeOwnership(state.status); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.syncAndClose(); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.renameOver(state.target); !result.ok()) {
    return result;
  }
  // The rename reaches the disk only with its directory; a failure here no
  // longer endangers the table, which is complete under either name.
  theCalls.fsync(state.directoryFd);
  return {};
}

}  // namespace kalvoren
