#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kalvoren {

// The steps of reading and replacing the score file, so that each failure
// can be reported with a place of its own.
enum class StoreStep {
  None,
  Open,
  Read,
  Check,
  Lock,
  Create,
  Write,
  Sync,
  Close,
  Rename,
};

struct StoreResult {
  StoreStep failedStep = StoreStep::None;
  int error = 0;  // the host's errno for the failed step

  [[nodiscard]] bool ok() const {
    return failedStep == StoreStep::None;
  }
};

// How long a save waits for another game's save to finish.
constexpr int kLockWaitMilliseconds = 5000;

// The host calls a save makes that a real file cannot be made to fail on
// demand, and its wait for the lock; tests replace them to show what a
// failing disk or a stuck game does.
struct StoreCalls {
  int (*fsync)(int fd);
  int (*rename)(const char* from, const char* to);
  int lockWaitMilliseconds;
};

StoreCalls& storeCalls();

// The host's own calls and the usual wait again.
void resetStoreCalls();

// An open regular file, read in pieces; closed with the object.
class FileReader {
 public:
  FileReader() = default;
  ~FileReader();
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;
  FileReader(FileReader&&) = delete;
  FileReader& operator=(FileReader&&) = delete;

  int fd = -1;
  std::uint64_t size = 0;  // the file's size when it was opened
};

// The folder that holds `path`: "." for a bare name, "/" for one in the root.
std::string directoryOf(const std::string& path);

// Writes all of `bytes` to `fd`, going on after interrupted and short
// writes; 0, or the errno of the failure.
int writeAll(int fd, std::string_view bytes);

// A new file beside `target`, "<target>.<pid>-<n>.tmp", created exclusively
// with mode 0600 and locked for as long as it is open, so that a save which
// finds it unlocked knows a killed program left it. Returns its descriptor
// and sets `name`, or returns -1 with errno set.
int createNewFile(const std::string& target, std::string& name);

// Opens `path` for reading without waiting on it; anything but a regular
// file is refused with EISDIR or EACCES once it is open.
StoreResult openRegularFile(const std::string& path, FileReader& file);

// The next piece of the file; empty at its end.
StoreResult readPiece(FileReader& file, std::string& piece);

struct SaveState;

// A save in progress. While it lives the end signals are held back and the
// table's directory is locked against every other game's save; when it ends
// they are released and a new file that never took the table's place is
// removed.
class TableSave {
 public:
  TableSave();
  ~TableSave();
  TableSave(const TableSave&) = delete;
  TableSave& operator=(const TableSave&) = delete;
  TableSave(TableSave&&) = delete;
  TableSave& operator=(TableSave&&) = delete;

  std::unique_ptr<SaveState> state;
};

// Starts the save of the table at `path` (a symbolic link stands for its
// target): holds the end signals back, locks the target's directory, waiting
// at most kLockWaitMilliseconds, checks that the target is a regular file
// with its owner-write bit set that the running user may write, and removes
// new files that killed programs left beside it.
StoreResult beginSave(const std::string& path, TableSave& save);

// Ends the save at once, as its end of life would: a new file that never
// took the table's place is removed, the lock released and the end signals
// let through. Nothing more may be asked of the save after it.
void endSave(TableSave& save);

// The file the save replaces, with every link followed.
const std::string& saveTarget(const TableSave& save);

// Replaces the target with `bytes`, never leaving it incomplete: a new file
// in the target's directory, created exclusively, with the old file's
// permission bits, group and (where the user may set it) owner, flushed to
// disk and renamed over the old one; the directory is flushed after it.
StoreResult finishSave(TableSave& save, std::string_view bytes);

}  // namespace kalvoren
