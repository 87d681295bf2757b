// The score store's Windows calls on real files in a scratch folder: the
// locked save, the move over a table another game is reading, the read-only
// attribute, new files left by killed programs, and the messages the errors
// become.
#include "scores/score_store.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ScratchDirectory;

// An empty piece marks the end of the file, so the loop must read once more after the last bytes.
// The expectations do not stop the test; a failure still returns what was gathered.
std::string readWhole(const std::string& path) {
  FileReader reader;
  EXPECT_TRUE(openRegularFile(path, reader).ok()) << path;
  std::string bytes;
  std::string piece;
  do {
    EXPECT_TRUE(readPiece(reader, piece).ok());
    bytes += piece;
  } while (!piece.empty());
  return bytes;
}

// Counts names such as "kalvoren.hsc.4242-0.tmp" and leaves out the table itself and its ".lock"
// file.
std::size_t newFilesBeside(const std::string& table) {
  std::size_t count = 0;
  // Looks in the current directory, against which the tests' relative table names are resolved
  // too.
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(table + ".") && name.ends_with(".tmp")) {
      ++count;
    }
  }
  return count;
}

TEST(WindowsStore, ReplacesTheTableWholeAndLeavesNoNewFile) {
  const ScratchDirectory scratch;
  // Bytes the C library's text mode would change: CR LF, a lone LF, 1Ah.
  const std::string table = "old\r\nrows\n\x1a end";
  scratch.writeFile("kalvoren.hsc", table);
  EXPECT_EQ(readWhole("kalvoren.hsc"), table);

  // Another game is reading the old table as the save moves its own over
  // it: the move waits for the moment that takes.
  auto reader = std::make_unique<FileReader>();
  ASSERT_TRUE(openRegularFile("kalvoren.hsc", *reader).ok());
  // Holds the table open for another 50 ms while the save goes on. The thread works on `reader`
  // through a reference, so this thread leaves it alone from here on.
  std::thread closer([&reader] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    reader.reset();
  });
  TableSave save;
  ASSERT_TRUE(beginSave("kalvoren.hsc", save).ok());
  // The lock file exists between beginSave and endSave; the last check of this test sees it gone.
  EXPECT_TRUE(std::filesystem::exists("kalvoren.hsc.lock"));
  const std::string replaced = "new\r\n\x1a\r\ntable";
  const StoreResult result = finishSave(save, replaced);
  // Waits until the reader is closed, so that the checks below see the folder with no other handle
  // of this test on the old table.
  closer.join();
  EXPECT_TRUE(result.ok()) << static_cast<int>(result.failedStep) << " "
                           << result.error;
  endSave(save);
  EXPECT_EQ(readWhole("kalvoren.hsc"), replaced);
  EXPECT_EQ(newFilesBeside("kalvoren.hsc"), 0u);
  EXPECT_FALSE(std::filesystem::exists("kalvoren.hsc.lock"));
}

// beginSave must refuse at its Check step, before any table bytes are handed over, and name the
// reason as an errno value.
TEST(WindowsStore, RefusesWhatCannotBeATable) {
  const ScratchDirectory scratch;
  scratch.writeFile("locked.hsc", "rows");
  ASSERT_NE(SetFileAttributesW(L"locked.hsc", FILE_ATTRIBUTE_READONLY), 0);
  std::filesystem::create_directory("folder.hsc");

  struct Case {
    const char* path;
    StoreStep step;
    int error;
  };

  const Case kCases[] = {
      {"missing.hsc", StoreStep::Check, ENOENT},
      {"locked.hsc", StoreStep::Check, EACCES},
      {"folder.hsc", StoreStep::Check, EISDIR},
  };
  // A fresh TableSave for each row keeps one refused save from affecting the next.
  for (const Case& testCase : kCases) {
    TableSave save;
    const StoreResult result = beginSave(testCase.path, save);
    EXPECT_EQ(result.failedStep, testCase.step) << testCase.path;
    EXPECT_EQ(result.error, testCase.error) << testCase.path;
  }
  // Reading refuses a missing file and a folder with the same error numbers as saving does.
  FileReader reader;
  EXPECT_EQ(openRegularFile("missing.hsc", reader).error, ENOENT);
  FileReader folder;
  EXPECT_EQ(openRegularFile("folder.hsc", folder).error, EISDIR);
  // Windows does not delete a file that is marked read-only, so the mark comes off before the test
  // ends.
  SetFileAttributesW(L"locked.hsc", FILE_ATTRIBUTE_NORMAL);
}

// `first` keeps the lock while `second` tries, so the second save must fail at the Lock step with
// EAGAIN. Once endSave lets `first` go, `third` gets the lock under the same short wait.
TEST(WindowsStore, WaitsForAnotherSaveAndGivesUpAfterTheWait) {
  const ScratchDirectory scratch;
  scratch.writeFile("kalvoren.hsc", "rows");
  // This setting is shared by the whole program and lasts until resetStoreCalls; without the
  // reset, later tests would run with the short wait.
  storeCalls().lockWaitMilliseconds = 100;
  TableSave first;
  ASSERT_TRUE(beginSave("kalvoren.hsc", first).ok());
  TableSave second;
  const StoreResult waited = beginSave("kalvoren.hsc", second);
  EXPECT_EQ(waited.failedStep, StoreStep::Lock);
  EXPECT_EQ(waited.error, EAGAIN);
  endSave(first);
  TableSave third;
  EXPECT_TRUE(beginSave("kalvoren.hsc", third).ok());
  resetStoreCalls();
}

// A lock file's presence alone does not block a save. The leftover is taken over at beginSave and,
// like a lock file of the save's own, is gone after endSave.
TEST(WindowsStore, TakesOverALockFileThatNoSaveHolds) {
  const ScratchDirectory scratch;
  scratch.writeFile("kalvoren.hsc", "rows");
  scratch.writeFile("kalvoren.hsc.lock", "");
  storeCalls().lockWaitMilliseconds = 100;
  TableSave save;
  EXPECT_TRUE(beginSave("kalvoren.hsc", save).ok());
  resetStoreCalls();
  endSave(save);
  EXPECT_FALSE(std::filesystem::exists("kalvoren.hsc.lock"));
}

// Both leftovers start with the table's name and end in ".tmp", so the part between decides:
// "4242-0" is removed and "notes" is kept. The clearing happens in beginSave, before any new table
// is written.
TEST(WindowsStore, RemovesOnlyTheNewFilesOfSavesThatDied) {
  const ScratchDirectory scratch;
  scratch.writeFile("kalvoren.hsc", "rows");
  scratch.writeFile("kalvoren.hsc.4242-0.tmp", "left by a killed save");
  scratch.writeFile("kalvoren.hsc.notes.tmp", "not a save's");
  TableSave save;
  ASSERT_TRUE(beginSave("kalvoren.hsc", save).ok());
  EXPECT_FALSE(std::filesystem::exists("kalvoren.hsc.4242-0.tmp"));
  EXPECT_TRUE(std::filesystem::exists("kalvoren.hsc.notes.tmp"));
}

TEST(WindowsStore, AFailedMoveLeavesTheOldTableAndNoNewFile) {
  const ScratchDirectory scratch;
  scratch.writeFile("kalvoren.hsc", "old");
  // Stands in for the system's move and fails as a C call does, with -1 and the reason in errno.
  // ENOSPC must come out unchanged in the result, together with the Rename step.
  storeCalls().rename = [](const char*, const char*) {
    errno = ENOSPC;
    return -1;
  };
  TableSave save;
  ASSERT_TRUE(beginSave("kalvoren.hsc", save).ok());
  const StoreResult result = finishSave(save, "new");
  EXPECT_EQ(result.failedStep, StoreStep::Rename);
  EXPECT_EQ(result.error, ENOSPC);
  // The failed save is still ended, and the checks on the folder come after that: the old bytes
  // are in place and no ".tmp" file is left.
  endSave(save);
  resetStoreCalls();
  EXPECT_EQ(readWhole("kalvoren.hsc"), "old");
  EXPECT_EQ(newFilesBeside("kalvoren.hsc"), 0u);
}

// A bare name gives "." and not an empty string. The root keeps its backslash because "C:" alone
// means the current directory of that drive. Both kinds of slash separate folders.
TEST(WindowsStore, FolderOfAPath) {
  struct Case {
    const char* path;
    const char* folder;
  };

  const Case kCases[] = {
      {"kalvoren.hsc", "."},
      {"C:\\kalvoren.hsc", "C:\\"},
      {"C:\\games\\kalvoren\\kalvoren.hsc", "C:\\games\\kalvoren"},
      {"C:/games/kalvoren.hsc", "C:/games"},
  };
  for (const Case& testCase : kCases) {
    EXPECT_EQ(directoryOf(testCase.path), testCase.folder) << testCase.path;
  }
}

}  // namespace
}  // namespace kalvoren
