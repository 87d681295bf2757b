// The score file's calls to the POSIX file system, for the saves of
// score_store.cpp: every call reports the host's errno.
//
// A save's lock is an exclusive flock on the table's directory, and the new
// file's creator flocks it while it exists: one found unlocked under the
// directory's lock was left by a killed program. Signals that would end the
// program are held back for as long as the save lives, so that its new file
// is either renamed or removed before they act.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>

#include "scores/file_system.h"
#include "scores/score_store.h"

namespace kalvoren {
namespace {

constexpr std::size_t kPieceSize = 16384;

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

StoreResult failure(StoreStep step, int error) {
  return {step, error};
}

// Why a file with `status` cannot be a table: 0 for a regular file.
int errorForNonRegular(const struct stat& status) {
  if (S_ISDIR(status.st_mode)) {
    return EISDIR;
  }
  return S_ISREG(status.st_mode) ? 0 : EACCES;
}

}  // namespace

struct SaveHold {
  sigset_t previousMask{};
  bool masked = false;
  int directoryFd = -1;

  struct stat status {};
};

void ReleaseHold::operator()(SaveHold* hold) const {
  if (hold->directoryFd >= 0) {
    ::close(hold->directoryFd);
  }
  if (hold->masked) {
    ::sigprocmask(SIG_SETMASK, &hold->previousMask, nullptr);
  }
  delete hold;  // NOLINT(cppcoreguidelines-owning-memory): the hold's owner
}

HeldSave newSaveHold() {
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): owned by the HeldSave
  HeldSave hold(new SaveHold);
  sigset_t endSignals;
  sigemptyset(&endSignals);
  for (const int signal : kSignalsHeldDuringSave) {
    sigaddset(&endSignals, signal);
  }
  if (::sigprocmask(SIG_BLOCK, &endSignals, &hold->previousMask) == 0) {
    hold->masked = true;
  }
  return hold;
}

int fullPathOf(const std::string& path, std::string& full) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return errno;
  }
  full = resolved;
  return 0;
}

int tryLock(SaveHold& hold, const std::string& target) {
  if (hold.directoryFd < 0) {
    hold.directoryFd =
        ::open(directoryOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (hold.directoryFd < 0) {
      return errno;
    }
  }
  if (::flock(hold.directoryFd, LOCK_EX | LOCK_NB) == 0) {
    return 0;
  }
  return errno == EWOULDBLOCK || errno == EINTR ? EAGAIN : errno;
}

int checkReplaceable(SaveHold& hold, const std::string& target) {
  if (::stat(target.c_str(), &hold.status) != 0) {
    return errno;
  }
  if (const int error = errorForNonRegular(hold.status); error != 0) {
    return error;
  }
  // Root may write any file, so access() alone would let a read-only table
  // be replaced; the owner-write bit is what marks it read-only.
  if ((hold.status.st_mode & S_IWUSR) == 0) {
    return EACCES;
  }
  return ::access(target.c_str(), W_OK) == 0 ? 0 : errno;
}

std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  DIR* listing = ::opendir(folder.c_str());
  if (listing == nullptr) {
    return names;
  }
  while (const dirent* entry = ::readdir(listing)) {
    names.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  return names;
}

void removeUnheld(const std::string& path) {
  const int fd =
      ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return;
  }

  struct stat status {};

  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
      ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    ::unlink(path.c_str());
  }
  ::close(fd);
}

unsigned long processNumber() {
  return static_cast<unsigned long>(::getpid());
}

int createExclusive(const std::string& path) {
  const int fd = ::open(
      path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd >= 0) {
    ::flock(fd, LOCK_EX | LOCK_NB);
  }
  return fd;
}

// The old file's group, and its owner where the user may set it; then its
// read, write and execute bits, which a change of owner may have cleared.
// A set-user-ID or sticky bit is no part of a table's permissions.
int keepOwnership(const SaveHold& hold, int fd) {
  if (::fchown(fd, hold.status.st_uid, hold.status.st_gid) != 0) {
    // Only the group then; a user outside it keeps the directory's.
    static_cast<void>(::fchown(fd, static_cast<uid_t>(-1), hold.status.st_gid));
  }
  return ::fchmod(fd, hold.status.st_mode & 0777) == 0 ? 0 : errno;
}

int flushFile(int fd) {
  return ::fsync(fd);
}

int replaceFile(const char* from, const char* to) {
  return ::rename(from, to);
}

// The rename reaches the disk only with its directory.
void flushReplacement(const SaveHold& hold) {
  storeCalls().fsync(hold.directoryFd);
}

int closeFile(int fd) {
  return ::close(fd) == 0 ? 0 : errno;
}

void removeFile(const std::string& path) {
  ::unlink(path.c_str());
}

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

FileReader::~FileReader() {
  if (fd >= 0) {
    ::close(fd);
  }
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

}  // namespace kalvoren
