#pragma once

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

struct FileContents {
  StoreResult result;
  std::string bytes;
};

// The whole file `name` (a path, or a bare name in the working directory).
FileContents readWholeFile(const std::string& name);

// Replaces the existing file `name` with `bytes` without ever leaving it
// incomplete: the file must exist, have its owner-write bit set and be
// writable by the running user; the bytes go to a new file in the same
// directory, created exclusively with the old file's permission bits,
// flushed to disk and renamed over the old one. On failure the old file is
// left as it was and the new one is removed.
StoreResult replaceFile(const std::string& name, std::string_view bytes);

}  // namespace kalvoren
