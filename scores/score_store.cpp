// The score file's saves, the same on every platform; each step calls the
// platform's own in file_system.h, which reports the errno that
// score_file.cpp turns into a message.
//
// A save holds the lock against every other game's save from before it
// looks at the table until after the new file has taken the table's place,
// so two games never interleave their saves. Its new file is named
// "<table>.<pid>-<n>.tmp" and held by its creator while it exists; one that
// another save may remove under the lock was left by a killed program.

#include "scores/score_store.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>
#include <thread>
#include <utility>

#include "scores/file_system.h"

namespace kalvoren {
namespace {

constexpr int kCreateAttempts = 100;
constexpr std::string_view kNewFileEnd = ".tmp";

StoreCalls theCalls{flushFile, replaceFile, kLockWaitMilliseconds};

StoreResult failure(StoreStep step, int error) {
  return {step, error};
}

std::string baseNameOf(const std::string& path) {
  const std::size_t separator = path.find_last_of(kPathSeparators);
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string inFolder(const std::string& folder, const std::string& name) {
  if (folder.empty() ||
      kPathSeparators.find(folder.back()) != std::string_view::npos) {
    return folder + name;
  }
  return folder + kPathSeparators.front() + name;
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
// the old one's place.
class NewFile {
 public:
  NewFile() = default;
  NewFile(const NewFile&) = delete;
  NewFile& operator=(const NewFile&) = delete;
  NewFile(NewFile&&) = delete;
  NewFile& operator=(NewFile&&) = delete;

  ~NewFile() {
    // Closed first: Windows deletes no file its creator holds open.
    if (fd_ >= 0) {
      closeFile(fd_);
    }
    if (!name_.empty() && !replaced_) {
      removeFile(name_);
    }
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

  // NOLINTNEXTLINE(readability-make-member-function-const): as write()
  StoreResult takeOwnership(const SaveHold& hold) {
    if (const int error = keepOwnership(hold, fd_); error != 0) {
      return failure(StoreStep::Create, error);
    }
    return {};
  }

  StoreResult syncAndClose() {
    if (theCalls.fsync(fd_) != 0) {
      return failure(StoreStep::Sync, errno);
    }
    if (const int error = closeFile(std::exchange(fd_, -1)); error != 0) {
      return failure(StoreStep::Close, error);
    }
    return {};
  }

  StoreResult replace(const std::string& oldName) {
    if (theCalls.rename(name_.c_str(), oldName.c_str()) != 0) {
      return failure(StoreStep::Rename, errno);
    }
    replaced_ = true;
    return {};
  }

 private:
  int fd_ = -1;
  std::string name_;
  bool replaced_ = false;
};

// Removes the new files of saves whose programs died before they could: by
// name, and only when no living save holds them.
void removeLeftNewFiles(const std::string& directory,
                        const std::string& table) {
  for (const std::string& name : namesIn(directory)) {
    if (isNewFileName(name, table)) {
      removeUnheld(inFolder(directory, name));
    }
  }
}

// Waits for the lock, in short sleeps, until the deadline.
int lock(SaveHold& hold, const std::string& target) {
  using Clock = std::chrono::steady_clock;
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(theCalls.lockWaitMilliseconds);
  auto pause = std::chrono::microseconds(500);
  for (;;) {
    if (const int error = tryLock(hold, target); error != EAGAIN) {
      return error;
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
  std::string target;
  std::string directory;
  // In this order, so that a save's end removes its new file before it
  // lets the lock go.
  HeldSave hold;
  std::optional<NewFile> newFile;
};

int createNewFile(const std::string& target, std::string& name) {
  const std::string stem = target + "." + std::to_string(processNumber()) + "-";
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    std::string candidate =
        stem + std::to_string(attempt) + std::string(kNewFileEnd);
    const int fd = createExclusive(candidate);
    if (fd >= 0) {
      name = std::move(candidate);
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
  theCalls = StoreCalls{flushFile, replaceFile, kLockWaitMilliseconds};
}

TableSave::TableSave() : state(std::make_unique<SaveState>()) {}

TableSave::~TableSave() = default;

StoreResult beginSave(const std::string& path, TableSave& save) {
  SaveState& state = *save.state;
  // A link stays a link: its target is the file replaced, in its own
  // directory.
  if (const int error = fullPathOf(path, state.target); error != 0) {
    return failure(StoreStep::Check, error);
  }
  state.directory = directoryOf(state.target);
  state.hold = newSaveHold();
  if (const int error = lock(*state.hold, state.target); error != 0) {
    return failure(StoreStep::Lock, error);
  }
  if (const int error = checkReplaceable(*state.hold, state.target);
      error != 0) {
    return failure(StoreStep::Check, error);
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
  if (StoreResult result = newFile.takeOwnership(*state.hold); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.syncAndClose(); !result.ok()) {
    return result;
  }
  if (StoreResult result = newFile.replace(state.target); !result.ok()) {
    return result;
  }
  // A failure here no longer endangers the table, which is complete under
  // either name.
  flushReplacement(*state.hold);
  return {};
}

}  // namespace kalvoren
