/*
 * Checks saving a high score table to disk: a save either puts the whole new table in place or
 * reports the step that failed and keeps the old one. Most tests set up a directory, run beginSave
 * and finishSave through replaceTable, then compare the result as text, the table's bytes and the
 * sorted list of files, so a leftover temporary file shows up too. Tables are named relative to
 * the working directory, so the directory under test has to be the current one. Failures come from
 * real permissions, a tiny mounted tmpfs, held locks and replaced system calls. The replaced calls
 * are state shared by the whole process and are reset within the test that changes them.
 */
#include "scores/score_store.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/test_support.h"

namespace kalvoren {
namespace {

using testing::ScratchDirectory;

constexpr char kFileName[] = "kalvoren.hsc";

// The store never looks inside a table: any bytes stand for one.
constexpr std::string_view kOldTable = "the old table\r\n";
constexpr std::string_view kNewTable = "the new table\r\n";

// "ok", or the failed step and the host's message for its errno.
std::string describe(const StoreResult& result) {
  // A step missing from this list is shown as "?", so a new StoreStep needs a row here to be
  // readable in test output.
  constexpr std::pair<StoreStep, std::string_view> kStepNames[] = {
      {StoreStep::None, "ok"},
      {StoreStep::Open, "Open"},
      {StoreStep::Read, "Read"},
      {StoreStep::Check, "Check"},
      {StoreStep::Lock, "Lock"},
      {StoreStep::Create, "Create"},
      {StoreStep::Write, "Write"},
      {StoreStep::Sync, "Sync"},
      {StoreStep::Close, "Close"},
      {StoreStep::Rename, "Rename"},
  };
  std::string text = "?";
  for (const auto& [step, name] : kStepNames) {
    if (step == result.failedStep) {
      text = name;
    }
  }
  // The errno is turned into text only on failure: {Check, ENOENT} becomes "Check: " plus the
  // host's words for ENOENT, while a good result is just "ok".
  return result.ok() ? text : text + ": " + std::strerror(result.error);
}

// Expected failures go through the same strerror as actual ones, so the comparisons hold whatever
// wording the host uses.
std::string describe(StoreStep step, int error) {
  return describe(StoreResult{step, error});
}

// Replaces the table at `path` with `bytes`, as a save does.
StoreResult replaceTable(const std::string& path, std::string_view bytes) {
  TableSave save;
  // finishSave runs only on a save that beginSave has opened; a failure to begin is returned as it
  // is, with its own step.
  if (StoreResult result = beginSave(path, save); !result.ok()) {
    return result;
  }
  return finishSave(save, bytes);
}

std::vector<std::string> filesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives entries in no fixed order. Sorting makes lists comparable with ==, so
  // every expected list must be sorted as well.
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> kOnlyTheTable = {kFileName};

// Returns void because the ASSERT macros need it. A failed assertion leaves this helper alone; the
// calling test carries on with its failure recorded.
void writeFileAt(const std::filesystem::path& path, std::string_view bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, bytes.data(), bytes.size()),
            static_cast<ssize_t>(bytes.size()));
  ::close(fd);
}

// Runs `action` in a child process and returns what it gave.
std::string inChild(const std::function<std::string()>& action) {
  int channel[2];
  if (::pipe(channel) != 0) {
    return "(no pipe)";
  }
  // Running the action in a fork lets it give up root for good while the test process keeps its
  // own user and can still inspect the files.
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    // The text is all that comes back: an EXPECT failing inside the action would be recorded in
    // the child's copy of the test state and lost.
    const std::string text = action();
    const ssize_t ignored = ::write(channel[1], text.data(), text.size());
    // Leaving with _exit skips the exit handlers and static destructors, which belong to the
    // parent's copy of the program.
    static_cast<void>(ignored);
    ::_exit(0);
  }
  ::close(channel[1]);
  std::string text;
  char buffer[256];
  // read returns 0 only when no write end is open any more. That is why the parent closes its own
  // copy first; otherwise this loop would wait forever after the child had gone.
  for (ssize_t count = 0;
       (count = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
    text.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(channel[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return text;
}

struct Ownership {
  uid_t owner = 0;
  gid_t group = 0;
  mode_t mode = 0;

  bool operator==(const Ownership&) const = default;
};

Ownership ownershipOf(const std::filesystem::path& path) {
  // The word struct is needed because stat is also the name of a function.
  struct stat status {};

  ::stat(path.c_str(), &status);
  // The mask drops the file type and keeps the permission, set-ID and sticky bits: a regular
  // file's 0100640 becomes 0640.
  return {status.st_uid, status.st_gid, status.st_mode & 07777};
}

// The new table takes the old one's read, write and execute bits, whatever
// the umask; a set-user-ID or sticky bit is no part of a table's permissions.
TEST(TableSave, ReplacesTheTableKeepingItsPermissionBits) {
  // Pairs of mode before and mode after. 0666 shows that the umask has no say: under umask 022, a
  // file merely created with 0666 would end up 0644. In the last two, 04755 & 0777 is 0755 and
  // 01644 & 0777 is 0644.
  constexpr std::pair<mode_t, mode_t> kCases[] = {
      {0640, 0640},
      {0666, 0666},
      {0600, 0600},
      {04755, 0755},
      {01644, 0644},
  };
  for (const auto& [before, after] : kCases) {
    ScratchDirectory directory;
    directory.writeFile(kFileName, kOldTable);
    const auto path = directory.path() / kFileName;
    ASSERT_EQ(::chmod(path.c_str(), before), 0);
    // The mode is streamed as a decimal number, so a failure in the 0640 case is labelled 416.
    EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)), "ok") << before;
    EXPECT_EQ(directory.readFile(kFileName), kNewTable) << before;
    EXPECT_EQ(ownershipOf(path).mode, after) << before;
    EXPECT_EQ(filesIn(directory.path()), kOnlyTheTable) << before;
  }
}

// A table shared by a group, and one in a set-group-ID directory, stay
// shared: the next player of the group can still save.
TEST(TableSave, KeepsOwnerGroupAndModeOfASharedTable) {
  if (::geteuid() != 0) {
    GTEST_SKIP() << "giving the table another owner and group needs root";
  }
  // Both ids differ from root's 0, so a new file that simply kept its creator's owner could not
  // pass.
  constexpr uid_t kPlayer = 65534;
  constexpr gid_t kGames = 65534;
  for (const bool setGroupDirectory : {false, true}) {
    ScratchDirectory directory;
    directory.writeFile(kFileName, kOldTable);
    const auto path = directory.path() / kFileName;
    // In a set-group-ID directory a new file takes the directory's group instead of the creating
    // process's, so the two rounds start the new file from different groups.
    if (setGroupDirectory) {
      ASSERT_EQ(::chown(directory.path().c_str(), 0, kGames), 0);
      ASSERT_EQ(::chmod(directory.path().c_str(), 02775), 0);
    }
    ASSERT_EQ(::chown(path.c_str(), kPlayer, kGames), 0);
    ASSERT_EQ(::chmod(path.c_str(), 0664), 0);
    EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)), "ok");
    EXPECT_EQ(ownershipOf(path), (Ownership{kPlayer, kGames, 0664}))
        << setGroupDirectory;
    EXPECT_EQ(directory.readFile(kFileName), kNewTable);
  }
}

TEST(TableSave, ReplacesTheTargetOfALinkInItsOwnDirectory) {
  ScratchDirectory directory;
  std::filesystem::create_directory(directory.path() / "shared");
  const auto target = directory.path() / "shared" / kFileName;
  writeFileAt(target, kOldTable);
  // The link's text is relative and is resolved from the directory holding the link, so it leads
  // to shared/kalvoren.hsc.
  std::filesystem::create_symlink(std::filesystem::path("shared") / kFileName,
                                  directory.path() / kFileName);
  {
    TableSave save;
    ASSERT_EQ(describe(beginSave(kFileName, save)), "ok");
    // The save works on the resolved file. Renaming over the link's own name would replace the
    // link and leave the shared table old.
    EXPECT_EQ(saveTarget(save), std::filesystem::canonical(target).string());
    EXPECT_EQ(describe(finishSave(save, kNewTable)), "ok");
  }
  EXPECT_EQ(std::filesystem::read_symlink(directory.path() / kFileName),
            std::filesystem::path("shared") / kFileName);
  EXPECT_EQ(directory.readFile(kFileName), kNewTable);
  EXPECT_EQ(filesIn(directory.path() / "shared"), kOnlyTheTable);
  // Neither directory may keep a temporary file: "shared" was listed above, the link's directory
  // is listed here.
  EXPECT_EQ(filesIn(directory.path()),
            (std::vector<std::string>{kFileName, "shared"}));
}

// A name already there is never taken over, and the new file stays its
// creator's alone, locked, while it is open.
TEST(CreateNewFile, MakesAFreshLockedFileOnlyItsOwnerMayRead) {
  ScratchDirectory directory;
  // New files are named after the table, the process id and a counter. Occupying number 0 forces
  // createNewFile on to 1: for process 4242 that is kalvoren.hsc.4242-1.tmp.
  const std::string stem =
      std::string(kFileName) + "." + std::to_string(::getpid()) + "-";
  directory.writeFile(stem + "0.tmp", "already there");
  std::string name;
  const int fd = createNewFile(kFileName, name);
  ASSERT_GE(fd, 0) << std::strerror(errno);
  EXPECT_EQ(name, stem + "1.tmp");
  EXPECT_EQ(directory.readFile(stem + "0.tmp"), "already there");
  EXPECT_EQ(ownershipOf(directory.path() / name).mode, 0600u);
  // flock locks belong to an open file description, so a second open conflicts with the first even
  // within one process; a dup of fd would share the lock. LOCK_NB makes the attempt fail at once
  // instead of blocking the test.
  const int other = ::open(name.c_str(), O_RDONLY);
  ASSERT_GE(other, 0);
  EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
  ::close(other);
  ::close(fd);
}

// New files left by killed programs go with the next save; a save still
// running holds its file's lock, and files of other names are not ours.
TEST(TableSave, RemovesTheNewFilesKilledProgramsLeft) {
  ScratchDirectory directory;
  directory.writeFile(kFileName, kOldTable);
  const std::vector<std::string> kLeft = {"kalvoren.hsc.4242-0.tmp",
                                          "kalvoren.hsc.7-13.tmp"};
  // Each name misses the pattern in one way: text after .tmp, a letter where the process id goes,
  // no numbers at all, or another table's name.
  const std::vector<std::string> kOthers = {"kalvoren.hsc.4242-0.tmp.bak",
                                            "kalvoren.hsc.a-0.tmp",
                                            "kalvoren.hsc.bak",
                                            "other.hsc.1-0.tmp"};
  for (const auto& name : kLeft) {
    directory.writeFile(name, "half a table");
  }
  for (const auto& name : kOthers) {
    directory.writeFile(name, "not ours");
  }
  directory.writeFile("kalvoren.hsc.99-1.tmp", "a save still running");
  // This descriptor plays the running save: its lock, not the file's name or age, is what must
  // spare the file.
  const int held =
      ::open((directory.path() / "kalvoren.hsc.99-1.tmp").c_str(), O_RDONLY);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)), "ok");
  ::close(held);
  // What should remain is the foreign names, the table and the locked file; the two names in kLeft
  // are absent.
  std::vector<std::string> expected = kOthers;
  expected.emplace_back(kFileName);
  expected.emplace_back("kalvoren.hsc.99-1.tmp");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesIn(directory.path()), expected);
}

// Root may write to any file; the missing owner-write bit still makes the
// table read-only.
TEST(TableSave, RefusesATableItMayNotReplaceAndLeavesItAsItWas) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string failure;
  };

  const Case kCases[] = {
      {"removed",
       [](const auto& path) { std::filesystem::remove(path); },
       describe(StoreStep::Check, ENOENT)},
      {"read-only",
       [](const auto& path) { ::chmod(path.c_str(), 0444); },
       describe(StoreStep::Check, EACCES)},
      {"read-only for its owner",
       [](const auto& path) { ::chmod(path.c_str(), 0066); },
       describe(StoreStep::Check, EACCES)},
      {"a directory",
       [](const auto& path) {
         // The file has to go first, since a directory cannot be created over it.
         std::filesystem::remove(path);
         std::filesystem::create_directory(path);
       },
       describe(StoreStep::Check, EISDIR)},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    directory.writeFile(kFileName, kOldTable);
    const auto path = directory.path() / kFileName;
    test.prepare(path);
    // Taken before the save, and true for the two chmod cases only: the removed table and the
    // directory have no old bytes to compare.
    const bool existed = std::filesystem::is_regular_file(path);
    EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)), test.failure)
        << test.what;
    if (existed) {
      EXPECT_EQ(directory.readFile(kFileName), kOldTable) << test.what;
    }
    // The directory case still lists one entry, because the directory bears the table's name; the
    // removed case must stay empty, so a refused save creates nothing.
    const auto expectedFiles = std::filesystem::exists(path)
                                   ? kOnlyTheTable
                                   : std::vector<std::string>{};
    EXPECT_EQ(filesIn(directory.path()), expectedFiles) << test.what;
  }
}

TEST(TableSave, ReadOnlyDirectoryKeepsTheOldTable) {
  ScratchDirectory directory;
  directory.writeFile(kFileName, kOldTable);
  // Root may create files in any directory, so as root the save runs as an
  // ordinary user who owns the directory and the file.
  constexpr uid_t kOrdinaryUser = 65534;
  const bool asRoot = ::geteuid() == 0;
  // Owning both lets the child pass the checks on the table itself, so the save gets as far as
  // creating its new file and fails there.
  if (asRoot) {
    ASSERT_EQ(::chown(directory.path().c_str(), kOrdinaryUser, kOrdinaryUser),
              0);
    ASSERT_EQ(::chown((directory.path() / kFileName).c_str(),
                      kOrdinaryUser,
                      kOrdinaryUser),
              0);
  }
  ASSERT_EQ(::chmod(directory.path().c_str(), 0555), 0);
  const std::string result = inChild([&] {
    // The group goes first: after setuid the process no longer has the right to change its group.
    if (asRoot &&
        (::setgid(kOrdinaryUser) != 0 || ::setuid(kOrdinaryUser) != 0)) {
      // Spelled as std::string because both returns of the lambda must deduce the same type.
      return std::string("(still root)");
    }
    return describe(replaceTable(kFileName, kNewTable));
  });
  EXPECT_EQ(result, describe(StoreStep::Create, EACCES));
  EXPECT_EQ(directory.readFile(kFileName), kOldTable);
  EXPECT_EQ(filesIn(directory.path()), kOnlyTheTable);
}

// A small tmpfs mounted inside a scratch directory, made the working
// directory while it lives.
class SmallMedium {
 public:
  SmallMedium() : mountPoint_(directory_.path() / "medium") {
    std::filesystem::create_directory(mountPoint_);
    // A failed mount leaves mounted_ false and the working directory unchanged; the reason is kept
    // for the skip message.
    if (::mount("tmpfs", mountPoint_.c_str(), "tmpfs", 0, "size=64k") != 0) {
      failure_ = std::strerror(errno);
      return;
    }
    mounted_ = true;
    std::filesystem::current_path(mountPoint_);
  }

  ~SmallMedium() {
    if (mounted_) {
      // The process steps out of the mount before detaching it, so its working directory is not
      // left on a detached file system.
      std::filesystem::current_path(directory_.path());
      ::umount2(mountPoint_.c_str(), MNT_DETACH);
    }
  }

  // Each object owns one mount, and a copy would detach it a second time.
  SmallMedium(const SmallMedium&) = delete;
  SmallMedium& operator=(const SmallMedium&) = delete;
  SmallMedium(SmallMedium&&) = delete;
  SmallMedium& operator=(SmallMedium&&) = delete;

  bool mounted() const {
    return mounted_;
  }

  const std::string& failure() const {
    return failure_;
  }

  const std::filesystem::path& path() const {
    return mountPoint_;
  }

  // A remount changes the flags of the existing mount and keeps its files. Linux refuses it while
  // a file there is open for writing, so writers must have closed theirs. On false, errno holds
  // the reason.
  bool makeReadOnly() const {
    return ::mount("tmpfs",
                   mountPoint_.c_str(),
                   "tmpfs",
                   MS_REMOUNT | MS_RDONLY,
                   "size=64k") == 0;
  }

 private:
  // Declared before mountPoint_, which is built from its path, and so destroyed after it, once the
  // destructor body has detached the mount.
  ScratchDirectory directory_;
  std::filesystem::path mountPoint_;
  bool mounted_ = false;
  std::string failure_;
};

// Writes until the medium refuses another byte.
void fillMedium(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  // Whole blocks fill the medium quickly; the single bytes that follow use up any room too small
  // for a block.
  while (::write(fd, block.data(), block.size()) > 0) {
  }
  while (::write(fd, block.data(), 1) > 0) {
  }
  ::close(fd);
}

TEST(TableSave, FullOrWriteProtectedMediumKeepsTheOldTable) {
  struct Case {
    const char* what;
    std::function<void(const SmallMedium&)> prepare;
    std::string failure;
    std::vector<std::string> filesAfter;
  };

  // A full tmpfs can still create an empty file, so that case fails at Write and the new file must
  // be removed again. The write-protected one is refused at Check, before anything is created.
  const Case kCases[] = {
      {"full",
       [](const SmallMedium& medium) { fillMedium(medium.path() / "filler"); },
       describe(StoreStep::Write, ENOSPC),
       {"filler", kFileName}},
      {"write-protected",
       [](const SmallMedium& medium) {
         ASSERT_TRUE(medium.makeReadOnly()) << std::strerror(errno);
       },
       describe(StoreStep::Check, EROFS),
       kOnlyTheTable},
  };
  for (const Case& test : kCases) {
    SmallMedium medium;
    if (!medium.mounted()) {
      GTEST_SKIP() << "cannot mount a small tmpfs here (" << medium.failure()
                   << "); needs root with the right to mount";
    }
    // The table is written before prepare runs, since afterwards the medium takes no more data.
    writeFileAt(medium.path() / kFileName, kOldTable);
    test.prepare(medium);
    EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)), test.failure)
        << test.what;
    EXPECT_EQ(filesIn(medium.path()), test.filesAfter) << test.what;
    std::ifstream file(medium.path() / kFileName, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), kOldTable)
        << test.what;
  }
}

// Stands in for fsync and keeps the system call convention: -1 with the reason in errno.
int failWithInputOutputError(int) {
  errno = EIO;
  return -1;
}

int failToRename(const char*, const char*) {
  errno = EIO;
  return -1;
}

// The disk's own failures, which no real file can be made to show on demand.
TEST(TableSave, FailingSyncOrRenameKeepsTheOldTableAndNoNewFile) {
  struct Case {
    StoreCalls calls;
    std::string failure;
  };

  // Each case replaces one call and leaves the other real, so the reported step can be told apart.
  // The rename case fails last, with the new file already written and synced, and that file must
  // still go.
  const Case kCases[] = {
      {{failWithInputOutputError, ::rename, kLockWaitMilliseconds},
       describe(StoreStep::Sync, EIO)},
      {{::fsync, failToRename, kLockWaitMilliseconds},
       describe(StoreStep::Rename, EIO)},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    directory.writeFile(kFileName, kOldTable);
    storeCalls() = test.calls;
    // EXPECT rather than ASSERT matters here: an early return would skip the reset below and leave
    // the failing call in place for later tests.
    EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)), test.failure);
    resetStoreCalls();
    EXPECT_EQ(directory.readFile(kFileName), kOldTable) << test.failure;
    EXPECT_EQ(filesIn(directory.path()), kOnlyTheTable) << test.failure;
  }
}

// Another game's save that never ends: the wait for it is bounded, and
// failing to get the lock is a save failure with the old table kept. The
// lock is free again once that save has ended.
TEST(TableSave, GivesUpWaitingForAStuckSave) {
  ScratchDirectory directory;
  directory.writeFile(kFileName, kOldTable);
  TableSave stuck;
  ASSERT_EQ(describe(beginSave(kFileName, stuck)), "ok");
  // Shortens the wait to a tenth of a second, so the bounded wait is tested without slowing the
  // run.
  storeCalls().lockWaitMilliseconds = 100;
  EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)),
            describe(StoreStep::Lock, EAGAIN));
  resetStoreCalls();
  EXPECT_EQ(directory.readFile(kFileName), kOldTable);
  // Ends the stuck save without finishing it, so nothing is replaced; the same call that just
  // failed at Lock then succeeds.
  endSave(stuck);
  EXPECT_EQ(describe(replaceTable(kFileName, kNewTable)), "ok");
  EXPECT_EQ(directory.readFile(kFileName), kNewTable);
}

}  // namespace
}  // namespace kalvoren
