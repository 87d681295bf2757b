// The score file's only contact with the host's file system. Every call
// reports the host's errno to score_file.cpp, which turns it into a message.

#include "scores/score_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace kalvoren {
namespace {

constexpr int kCreateAttempts = 100;

StoreResult failure(StoreStep step, int error) {
  return {step, error};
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
    if (fd_ >= 0) {
      ::close(fd_);
    }
    if (!name_.empty() && !renamed_) {
      ::unlink(name_.c_str());
    }
  }

  StoreResult create(const std::string& oldName, mode_t mode) {
    const std::string stem = oldName + "." + std::to_string(::getpid()) + "-";
    for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
      const std::string candidate = stem + std::to_string(attempt) + ".tmp";
      const int fd = ::open(candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY,
                            mode);
      if (fd >= 0) {
        fd_ = fd;
        name_ = candidate;
        // The umask may have taken bits away; the new file gets the old one's.
        if (::fchmod(fd_, mode) != 0) {
          return failure(StoreStep::Create, errno);
        }
        return {};
      }
      if (errno != EEXIST) {
        return failure(StoreStep::Create, errno);
      }
    }
    return failure(StoreStep::Create, EEXIST);
  }

  // Not const: it changes the file the object owns.
  // NOLINTNEXTLINE(readability-make-member-function-const)
  StoreResult write(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
      if (written < 0 && errno == EINTR) {
        continue;
      }
      if (written < 0) {
        return failure(StoreStep::Write, errno);
      }
      if (written == 0) {
        return failure(StoreStep::Write, ENOSPC);
      }
      bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
  }

  StoreResult syncAndClose() {
    if (::fsync(fd_) != 0) {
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
    if (::rename(name_.c_str(), oldName.c_str()) != 0) {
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

// The rename itself reaches the disk only with the table's own directory; a
// failure here no longer endangers the table, which is complete under either
// name.
void syncDirectoryOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  std::string directory = ".";
  if (slash != std::string::npos) {
    directory = slash == 0 ? std::string("/") : name.substr(0, slash);
  }
  const int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

FileContents readWholeFile(const std::string& name) {
  FileContents contents;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    contents.result = failure(StoreStep::Open, errno);
    return contents;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) {
      continue;
    }
    if (count < 0) {
      contents.result = failure(StoreStep::Read, errno);
      break;
    }
    if (count == 0) {
      break;
    }
    contents.bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fd);
  return contents;
}

StoreResult replaceFile(const std::string& name, std::string_view bytes) {
  struct stat status {};

  if (::stat(name.c_str(), &status) != 0) {
    return failure(StoreStep::Check, errno);
  }
  if (S_ISDIR(status.st_mode)) {
    return failure(StoreStep::Check, EISDIR);
  }
  // Root may write any file, so access() alone would let a read-only table
  // be replaced; the owner-write bit is what marks it read-only.
  if ((status.st_mode & S_IWUSR) == 0) {
    return failure(StoreStep::Check, EACCES);
  }
  if (::access(name.c_str(), W_OK) != 0) {
    return failure(StoreStep::Check, errno);
  }
  NewFile newFile;
  // The read, write and execute bits only: a set-user-ID or sticky bit is
  // no part of a table's permissions.
  if (StoreResult result = newFile.create(name, status.st_mode & 0777);
      !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.write(bytes); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.syncAndClose(); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.renameOver(name); !result.ok()) {
    return result;
  }
  syncDirectoryOf(name);
  return {};
}

}  // namespace kalvoren
