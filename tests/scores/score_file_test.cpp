/*
 * Checks the high score file from its bytes up to several processes saving at once. Parsing and
 * formatting are tested on strings; loading and saving run on real files in a ScratchDirectory,
 * which must be in place first because loadScores gets no path. A game loads the table together
 * with a ScoreFile, sorts it, and passes both to saveWin with the new entry; the ScoreFile ties
 * the save to the earlier load. A lower score is better: sorted tables run from the highest score
 * down, and a win pushes out the first entry. Failures end in a stop report, whose message
 * endMessageOf returns.
 */
#include "scores/score_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "scores/score_store.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

using namespace std::string_literals;
using testing::ConsoleCapture;
using testing::endMessageOf;
using testing::ScratchDirectory;

// The spelling counts, capitals included: a file named in capitals is not found.
constexpr char kFileName[] = "kalvoren.hsc";

// Entries 2 to 10 of most hand-written files below, and how they read.
const std::string kTail =
    "Bo\r\n 9 \r\nCy\r\n 8 \r\nDi\r\n 7 \r\nEd\r\n 6 \r\nFy\r\n 5 \r\n"
    "Gus\r\n 4 \r\nHal\r\n 3 \r\nIva\r\n 2 \r\nJo\r\n 1 \r\n";
// The leading semicolon lets a test put any first entry in front, as "Ann=10" below.
const std::string kTailRead =
    ";Bo=9;Cy=8;Di=7;Ed=6;Fy=5;Gus=4;Hal=3;Iva=2;Jo=1";
// The scores run from 10 down to 1, so the table is already in sorted order, and Ann, with the
// worst score, is the first to go when a win comes in.
const std::string kFile = "Ann\r\n 10 \r\n" + kTail;
const std::string kFileRead = "Ann=10" + kTailRead;

// When the first entry yields one field too many, names and scores swap
// places from there on and the last score line is never read.
const std::string kShiftedTailRead = ";10=0;9=0;8=0;7=0;6=0;5=0;4=0;3=0;2=0";

// The first entry is recognised by its address, not its value, so equal entries still get their
// separators. Scores print with the stream's default six digits: 3.4028235E38 reads as
// 3.40282e+38.
std::string describe(const HighScoreTable& table) {
  std::ostringstream text;
  for (const ScoreEntry& entry : table) {
    text << (&entry == &table.front() ? "" : ";") << entry.name << '='
         << entry.score;
  }
  return text.str();
}

// The entries as "name=score;..." or the stop report's message.
std::string readingOf(std::string_view bytes) {
  std::string entries;
  // endMessageOf returns "(no stop)" when the parser finishes. The prefix put before a real
  // message keeps a stop apart from a table.
  const std::string message =
      endMessageOf([&] { entries = describe(parseScoreFile(bytes)); });
  return message == "(no stop)" ? entries : "stop: " + message;
}

std::vector<std::string> filesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    names.push_back(entry.path().filename().string());
  }
  // Directory order is unspecified, so the names are sorted before they are compared. The tests
  // use the list to show that a load or save leaves no extra file behind.
  std::sort(names.begin(), names.end());
  return names;
}

// The ScoreFile is new on each call, so this reads the disk as a fresh start of the game would,
// knowing nothing of earlier loads.
HighScoreTable loadedTable() {
  HighScoreTable table;
  ScoreFile file;
  loadScores(table, file);
  return table;
}

// The order is not the sorted one on purpose: formatting and loading must both keep the order they
// are given. The entries bring a comma, an empty name, fractions, a negative score and bytes
// outside printable ASCII.
HighScoreTable sampleTable() {
  return {{{"Smith, John", 40},
           {"", 12},
           {"Ann", 7},
           {"Bo", 2.5f},
           {"Cy", 0},
           {"Di", -3},
           {"\x82t\xe9 \x1b[1m", 10},
           {"Lee Ray", 1},
           {"O'Neill", 100},
           {"x", 0.5f}}};
}

// The reader takes fields, not lines: a name, then a score, ten times. In the unquoted "Smith,
// John" the comma ends the name, so John is read as its score and gives 0; then 10 is the next
// name and Bo its score, and so on until the twentieth field, Jo. The same shift follows "Ann"x,
// where x becomes a field.
TEST(ParseScoreFile, ReadsTwentyFieldsFromHandWrittenFiles) {
  struct Case {
    std::string bytes;
    std::string expected;
  };

  // Leading blanks and tabs are skipped, but at the end of a plain name blanks are trimmed and a
  // tab stays. A bare LF or LF CR inside an unquoted field vanishes, so a file with LF line ends
  // is one long field and runs out of input. A tab before the opening quote changes the reading:
  // an unclosed quote then ends with the line instead of running to the end of the file. The s
  // suffix keeps the bytes behind a NUL, and split literals keep a following digit or letter out
  // of the escape.
  const Case kCases[] = {
      {kFile, kFileRead},
      // Layout around the ten entries.
      {kFile + "Extra\r\n 1 \r\n", kFileRead},
      {kFile.substr(0, kFile.size() - 2), kFileRead},
      {kFile + "\x1a"
               "Extra\r\n",
       kFileRead},
      {"Ann,10,Bo,9,Cy,8,Di,7,Ed,6,Fy,5,Gus,4,Hal,3,Iva,2,Jo,1", kFileRead},
      {"  \"Ann\"  , 10\r\n" + kTail, kFileRead},
      // Names.
      {"  Ann  \r\n 10 \r\n" + kTail, kFileRead},
      {"\t Ann\t\r\n 10 \r\n" + kTail, "Ann\t=10" + kTailRead},
      {"\r\n 10 \r\n" + kTail, "=10" + kTailRead},
      {"\"Smith, John\"\r\n 10 \r\n" + kTail, "Smith, John=10" + kTailRead},
      {"Smith, John\r\n 10 \r\n" + kTail, "Smith=0" + kShiftedTailRead},
      {"\"Ann\"x\r\n 10 \r\n" + kTail, "Ann=0" + kShiftedTailRead},
      {"\"  Ann  \"\r\n 10 \r\n" + kTail, "  Ann  =10" + kTailRead},
      {"\"A\r\nn,n\"\r\n 10 \r\n" + kTail, "A\r\nn,n=10" + kTailRead},
      {"\t\"Ann\" Lee\r\n 10 \r\n" + kTail, kFileRead},
      {"\t\"Ann  \r\n 10 \r\n" + kTail, "Ann  =10" + kTailRead},
      {"A\0nn\r\n 1\0"
       "0 \r\n"s +
           kTail,
       kFileRead},
      {"\"A\0nn\"\r\n 10 \r\n"s + kTail, kFileRead},
      {"A\nn\nn\r\n 10 \r\n" + kTail, kFileRead},
      {"A\n\rnn\r\n 10 \r\n" + kTail, kFileRead},
      // Scores.
      {"Ann\r\n10\r\n" + kTail, kFileRead},
      {"Ann\r\n\r\n" + kTail, "Ann=0" + kTailRead},
      {"Ann\r\n   \r\n" + kTail, "Ann=0" + kTailRead},
      {"Ann\r\nseven\r\n" + kTail, "Ann=0" + kTailRead},
      {"Ann\r\n 10X \r\n" + kTail, kFileRead},
      {"Ann\r\n 2.5 \r\n" + kTail, "Ann=2.5" + kTailRead},
      {"Ann\r\n-3 \r\n" + kTail, "Ann=-3" + kTailRead},
      {"Ann\r\n 1\n0 \r\n" + kTail, kFileRead},
      {"Ann\r\n 1\n\r0 \r\n" + kTail, kFileRead},
      {"Ann\r\n 3.4028235E38 \r\n" + kTail, "Ann=3.40282e+38" + kTailRead},
      // Failures.
      {"", "stop: Input past end of file"},
      {"   ", "stop: Input past end of file"},
      {kTail, "stop: Input past end of file"},
      {"Ann\r\n 10 \r\n\x1a" + kTail, "stop: Input past end of file"},
      {"Ann\n 10 \nBo\n 9 \nCy\n 8 \n", "stop: Input past end of file"},
      {"\"Ann\r\n 10 \r\n" + kTail, "stop: Input past end of file"},
      {"Ann\r\n 5.5% \r\n" + kTail, "stop: Type mismatch"},
      {"Ann\r\n 1E39 \r\n" + kTail, "stop: Overflow"},
      {"Ann\r\n -3.5E38 \r\n" + kTail, "stop: Overflow"},
      {"Ann\r\n 1E400 \r\n" + kTail, "stop: Overflow"},
  };
  // The failing cases write a stop report, which the capture takes up.
  ConsoleCapture capture;
  for (const Case& test : kCases) {
    EXPECT_EQ(readingOf(test.bytes), test.expected) << '"' << test.bytes << '"';
  }
}

// A number has a place for its sign in front, blank or minus, and a blank behind it, so 40 is
// written " 40 " and -3 is written "-3 ". A fraction below 1 has no leading zero. An empty name is
// an empty line, which still counts as a field.
TEST(FormatScoreFile, WritesTwentyLinesInTableOrder) {
  EXPECT_EQ(formatScoreFile(sampleTable()),
            "\"Smith, John\"\r\n 40 \r\n"
            "\r\n 12 \r\n"
            "Ann\r\n 7 \r\n"
            "Bo\r\n 2.5 \r\n"
            "Cy\r\n 0 \r\n"
            "Di\r\n-3 \r\n"
            "\x82t\xe9 \x1b[1m\r\n 10 \r\n"
            "Lee Ray\r\n 1 \r\n"
            "O'Neill\r\n 100 \r\n"
            "x\r\n .5 \r\n");
}

// Every name reads back as it was written: quoted where the plain form would
// end it early or trim it, and a quoted field cannot hold a quote.
TEST(FormatScoreFile, WritesEveryNameSoThatItReadsBackWhole) {
  // field is the name as it must stand in the file; readBack differs from name when a character
  // had to be replaced.
  struct Case {
    std::string name;
    std::string field;
    std::string readBack;
  };

  // A leading tab forces quotes because the reader would skip it, while a trailing tab survives in
  // the plain form. A quote in a name may stay as long as the name needs no quotes around it, as
  // in O"Neill; with a line feed in the name it does, and the inner quote becomes an apostrophe.
  const Case kCases[] = {
      {"a,b", "\"a,b\"", "a,b"},
      {"A\r\nB", "\"A\r\nB\"", "A\r\nB"},
      {"Z\n", "\"Z\n\"", "Z\n"},
      {"\r", "\"\r\"", "\r"},
      {"  Ann  ", "\"  Ann  \"", "  Ann  "},
      {"\tAnn", "\"\tAnn\"", "\tAnn"},
      {"Ann\t", "Ann\t", "Ann\t"},
      {"Q\"\nZ", "\"Q'\nZ\"", "Q'\nZ"},
      {"O\"Neill", "O\"Neill", "O\"Neill"},
      {"\x82t\xe9\xfb\x07\x0c\x1b",
       "\x82t\xe9\xfb\x07\x0c\x1b",
       "\x82t\xe9\xfb\x07\x0c\x1b"},
  };
  ConsoleCapture capture;
  for (const Case& test : kCases) {
    HighScoreTable table = parseScoreFile(kFile);
    table[0].name = test.name;
    const std::string bytes = formatScoreFile(table);
    // The first entry keeps the score 10, so the text before the first " 10 " line is exactly its
    // name field.
    EXPECT_EQ(bytes.substr(0, bytes.find("\r\n 10 \r\n")), test.field)
        << test.name;
    // The whole table is compared, so a name that spilled into the next field would show in the
    // entries after it.
    table[0].name = test.readBack;
    EXPECT_EQ(parseScoreFile(bytes), table) << test.name;
  }
}

TEST(ScoreFile, ShippedTableIsInTheWrittenFormatAndEasyToEnter) {
  ConsoleCapture capture;
  const std::string bytes = testing::defaultScoreFile();
  const HighScoreTable table = parseScoreFile(bytes);
  EXPECT_EQ(formatScoreFile(table), bytes);
  HighScoreTable sorted = table;
  sortTable(sorted);
  EXPECT_EQ(sorted, table);
  // In sorted order the smallest score is last, so this bound holds for the whole table. Since
  // lower is better, a score below 20 gets in.
  EXPECT_GE(table.back().score, 20.0f) << describe(table);
}

// The first load must give the unsorted table back unchanged, because loading does not sort. For
// the save the table is sorted first, and afterwards the disk must hold what is in memory, with no
// second file beside it.
TEST(ScoreFile, SavedTableLoadsBackAsItWas) {
  ScratchDirectory directory;
  directory.writeFile(kFileName, formatScoreFile(sampleTable()));
  ConsoleCapture capture;
  EXPECT_EQ(loadedTable(), sampleTable());
  HighScoreTable table;
  ScoreFile file;
  loadScores(table, file);
  sortTable(table);
  saveWin(table, file, {"Zed", 1});
  EXPECT_EQ(loadedTable(), table);
  EXPECT_EQ(filesIn(directory.path()), std::vector<std::string>{kFileName});
}

// Loading must not ask for write access, which this file does not give its owner.
TEST(LoadScores, ReadOnlyFileLoads) {
  ScratchDirectory directory;
  directory.writeFile(kFileName, kFile);
  std::filesystem::permissions(directory.path() / kFileName,
                               std::filesystem::perms::owner_read);
  ConsoleCapture capture;
  EXPECT_EQ(describe(loadedTable()), kFileRead);
}

// filesAfter shows that a failed load creates nothing: a missing table stays missing.
TEST(LoadScores, StopsWhenTheFileCannotBeOpened) {
  struct Case {
    const char* what;
    std::function<void(const ScratchDirectory&)> prepare;
    std::vector<std::string> filesAfter;
    std::string_view message;
  };

  const Case kCases[] = {
      {"missing", [](const ScratchDirectory&) {}, {}, "File not found"},
      {"other spelling",
       [](const ScratchDirectory& directory) {
         directory.writeFile("KALVOREN.HSC", kFile);
       },
       {"KALVOREN.HSC"},
       "File not found"},
      {"a directory",
       [](const ScratchDirectory& directory) {
         std::filesystem::create_directory(directory.path() / kFileName);
       },
       {kFileName},
       "Path/File access error"},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    test.prepare(directory);
    ConsoleCapture capture;
    EXPECT_EQ(endMessageOf([&] { loadedTable(); }), test.message) << test.what;
    EXPECT_EQ(filesIn(directory.path()), test.filesAfter) << test.what;
  }
}

// The children wait in read until the last write end of the pipe closes, which happens when the
// parent closes its own after the last fork, so they start saving together. Their scores are the
// distinct numbers 0 down to -59, all better than the ten in the file. The ten lowest must remain,
// whatever the order of the saves; a save that overwrote another's win would leave a gap.
TEST(SaveWin, ProcessesSavingAtOnceLoseNoWin) {
  ScratchDirectory directory;
  directory.writeFile(kFileName, kFile);
  ConsoleCapture capture;
  constexpr int kProcesses = 3;
  constexpr int kSaves = 20;
  int start[2];
  ASSERT_EQ(::pipe(start), 0);
  std::vector<pid_t> children;
  for (int index = 0; index < kProcesses; ++index) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child closes its copy of the write end, since an open one would keep the pipe from
    // ending. It leaves through _exit, which runs no destructors or exit handlers, so the cleanup
    // of objects copied from the parent and the rest of the test stay with the parent.
    if (child == 0) {
      ::close(start[1]);
      char byte = 0;
      const ssize_t ignored =
          ::read(start[0], &byte, 1);  // all begin when the pipe closes
      static_cast<void>(ignored);
      HighScoreTable table;
      ScoreFile file;
      std::string message = endMessageOf([&] { loadScores(table, file); });
      // The first stop ends the loop and reaches the parent as exit status 1, since a failed
      // expectation in a child would not count there.
      for (int save = 0; save < kSaves && message == "(no stop)"; ++save) {
        // Scores of different children never meet: save 2 of child 1 gives -(2 * 3 + 1) = -7.
        const auto score = static_cast<float>(-(save * kProcesses + index));
        message = endMessageOf([&] {
          saveWin(table,
                  file,
                  {"p" + std::to_string(index) + "-" + std::to_string(save),
                   score});
        });
      }
      ::_exit(message == "(no stop)" ? 0 : 1);
    }
    children.push_back(child);
  }
  ::close(start[0]);
  ::close(start[1]);
  // The table is read after the last child has ended, so no save is still under way.
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The ten best of all the wins, whoever saved them.
  std::string expected;
  // The loop takes the name apart again: 50 is child 50 % 3 = 2 at its save 50 / 3 = 16, so the
  // first entry is "p2-16=-50". It runs from 50 to 59, from the worst of the ten to the best, as
  // the sorted table does.
  for (int score = kProcesses * kSaves - 10; score < kProcesses * kSaves;
       ++score) {
    expected += std::string(expected.empty() ? "" : ";") + "p" +
                std::to_string(score % kProcesses) + "-" +
                std::to_string(score / kProcesses) + "=-" +
                std::to_string(score);
  }
  EXPECT_EQ(describe(loadedTable()), expected);
  EXPECT_EQ(filesIn(directory.path()), std::vector<std::string>{kFileName});
}

// Returns an empty string on success, else the text of the error, so a caller may assert on it or
// ignore it. ftruncate extends the file with NUL bytes that need not be written, which makes a
// file of 1 GiB quick to set up.
std::string sizedFileOf(const std::filesystem::path& path,
                        std::string_view bytes, off_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) {
    return std::strerror(errno);
  }
  const bool written = ::write(fd, bytes.data(), bytes.size()) ==
                           static_cast<ssize_t>(bytes.size()) &&
                       ::ftruncate(fd, size) == 0;
  ::close(fd);
  return written ? "" : std::strerror(errno);
}

// ASSERT_EQ returns without a value, so it needs a void function around it.
void writeFileAt(const std::filesystem::path& path, std::string_view bytes) {
  ASSERT_EQ(sizedFileOf(path, bytes, static_cast<off_t>(bytes.size())), "");
}

// bind creates the socket's entry in the directory and the entry outlives the descriptor, so
// closing at once still leaves something to open. The address starts zeroed and the copy stops one
// byte short, which keeps the path terminated.
void bindSocketAt(const std::filesystem::path& path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): socket API
  const auto* generic = reinterpret_cast<const sockaddr*>(&address);
  static_cast<void>(::bind(fd, generic, sizeof address));
  ::close(fd);
}

// Only a regular file is a table; nothing else may block the start or fill
// the memory, however large it is.
TEST(LoadScores, TakesOnlyARegularFileAndOnlyItsTwentyFields) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> prepare;
    std::string_view message;
  };

  // Opening a FIFO for reading normally waits for a writer, and /dev/zero has no end, so these two
  // would hang a reader that did not look at the file type. In the 1 GiB file the NUL bytes behind
  // the x end no field, and the length limit has to stop it. With 16382 blanks in front, "An"
  // closes the first 16384 bytes and the last n opens the next piece.
  const Case kCases[] = {
      {"a FIFO without a writer",
       [](const auto& path) { ::mkfifo(path.c_str(), 0644); },
       "Path/File access error"},
      {"a link to /dev/zero",
       [](const auto& path) {
         std::filesystem::create_symlink("/dev/zero", path);
       },
       "Path/File access error"},
      {"a link to a directory",
       [](const auto& path) {
         std::filesystem::create_directory_symlink("/", path);
       },
       "Path/File access error"},
      {"a socket", bindSocketAt, "Device unavailable"},
      {"one field of 1 GiB",
       [](const auto& path) { sizedFileOf(path, "x", off_t{1} << 30); },
       "Device I/O error"},
      // The reader takes 16 KiB at a time.
      {"a name across two pieces of the reader",
       [](const auto& path) {
         writeFileAt(path, std::string(16382, ' ') + kFile);
       },
       "(no stop)"},
      {"ten entries and 100 MB behind them",
       [](const auto& path) { sizedFileOf(path, kFile, off_t{100} << 20); },
       "(no stop)"},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    const auto path = directory.path() / kFileName;
    test.prepare(path);
    ConsoleCapture capture;
    HighScoreTable table;
    EXPECT_EQ(endMessageOf([&] { table = loadedTable(); }), test.message)
        << test.what;
    if (test.message == "(no stop)") {
      EXPECT_EQ(describe(table), kFileRead) << test.what;
    }
  }
}

// A field, or a run of blanks, may be 64 KiB long; the quotes around a name
// and the line end behind a field are no part of it.
TEST(LoadScores, ReadsFieldsOf64KiBAndStopsAtALongerOne) {
  constexpr std::size_t kBound = 65536;
  const auto names = [](std::size_t size) { return std::string(size, 'N'); };
  // Builds a score of exactly size digits: size - 1 zeros and a 7, so the value is 7 at any
  // length. The blanks on either side are not counted in size.
  const auto score = [](std::size_t size) {
    return "Ann\r\n " + std::string(size - 1, '0') + "7 \r\n";
  };

  // nameSize and score matter for the cases that read; those that stop leave them at their
  // defaults.
  struct Case {
    const char* what;
    std::string firstEntry;
    std::string_view message;
    std::size_t nameSize = 0;  // of the first entry when it reads
    float score = 0;
  };

  // Each kind is tried at the limit of 65536 and one byte above it. Blanks before a name have a
  // limit of their own: 65536 of them and the three letters of Ann still read. The score made of
  // NUL bytes has no character to keep, yet it stops one byte past the limit.
  const Case kCases[] = {
      {"a name of 64 KiB less one byte",
       names(kBound - 1) + "\r\n 10 \r\n",
       "(no stop)",
       kBound - 1,
       10},
      {"a name of 64 KiB",
       names(kBound) + "\r\n 10 \r\n",
       "(no stop)",
       kBound,
       10},
      {"a name of 64 KiB and one byte",
       names(kBound + 1) + "\r\n 10 \r\n",
       "Device I/O error"},
      {"a quoted name of 64 KiB",
       "\"" + names(kBound) + "\"\r\n 10 \r\n",
       "(no stop)",
       kBound,
       10},
      {"a quoted name of 64 KiB and one byte",
       "\"" + names(kBound + 1) + "\"\r\n 10 \r\n",
       "Device I/O error"},
      {"a score of 64 KiB less one byte", score(kBound - 1), "(no stop)", 3, 7},
      {"a score of 64 KiB", score(kBound), "(no stop)", 3, 7},
      {"a score of 64 KiB and one byte", score(kBound + 1), "Device I/O error"},
      // NUL bytes are left out of a field but count in its length.
      {"a score of 64 KiB and one NUL byte",
       "Ann\r\n" + std::string(kBound + 1, '\0'),
       "Device I/O error"},
      {"blanks of 64 KiB before a name",
       std::string(kBound, ' ') + "Ann\r\n 10 \r\n",
       "(no stop)",
       3,
       10},
      {"blanks of 64 KiB and one byte before a name",
       std::string(kBound + 1, ' ') + "Ann\r\n 10 \r\n",
       "Device I/O error"},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    directory.writeFile(kFileName, test.firstEntry + kTail);
    ConsoleCapture capture;
    HighScoreTable table;
    EXPECT_EQ(endMessageOf([&] { table = loadedTable(); }), test.message)
        << test.what;
    if (test.message == "(no stop)") {
      EXPECT_EQ(table[0].name.size(), test.nameSize) << test.what;
      EXPECT_EQ(table[0].score, test.score) << test.what;
      // The rest of the table is compared from the first semicolon on, which shows that the reader
      // went on at the right place after the long field.
      const std::string read = describe(table);
      EXPECT_EQ(read.substr(read.find(';')), kTailRead) << test.what;
    }
  }
}

// Whatever follows the twentieth field is gone after the next save, which
// writes exactly ten entries.
TEST(SaveWin, WritesOnlyTwentyLinesOverAFileWithMoreBehindThem) {
  const std::string kExtraLines = kFile + "Extra\r\n 1 \r\n";
  // The second file is padded with NUL bytes to 100 MB, so a save that wrote over the start of the
  // old file without shortening it would leave them behind.
  const std::pair<std::string_view, off_t> kCases[] = {
      {kExtraLines, static_cast<off_t>(kExtraLines.size())},
      {kFile, off_t{100} << 20},
  };
  for (const auto& [bytes, size] : kCases) {
    ScratchDirectory directory;
    ASSERT_EQ(sizedFileOf(directory.path() / kFileName, bytes, size), "");
    ConsoleCapture capture;
    HighScoreTable table;
    ScoreFile file;
    loadScores(table, file);
    sortTable(table);
    saveWin(table, file, {"Zed", 10});
    // Zed has the same 10 as Ann and still replaces her: a win that equals the worst score gets
    // in.
    EXPECT_EQ(directory.readFile(kFileName), "Zed\r\n 10 \r\n" + kTail) << size;
  }
}

// A failed step of the store stops the program with the message of the
// host's error, at a place of the step's own in the report.
TEST(StopForStoreFailure, ReportsTheHostErrorsMessage) {
  // Several errors share a message: an access that is not allowed reads as a path error, while a
  // read-only file system or a busy file reads as a denied permission. EEXIST gets the same text
  // as EIO.
  const std::pair<int, std::string> kCases[] = {
      {ENOENT, "File not found"},
      {EACCES, "Path/File access error"},
      {EPERM, "Path/File access error"},
      {EISDIR, "Path/File access error"},
      {ENOTDIR, "Path/File access error"},
      {EROFS, "Permission denied"},
      {EBUSY, "Permission denied"},
      {ETXTBSY, "Permission denied"},
      {EAGAIN, "Permission denied"},
      {EMFILE, "Too many files"},
      {ENFILE, "Too many files"},
      {ENOSPC, "Disk full"},
      {EDQUOT, "Disk full"},
      {ENXIO, "Device unavailable"},
      {ENODEV, "Device unavailable"},
      {EIO, "Device I/O error"},
      {EEXIST, "Device I/O error"},
  };
  for (const auto& [error, message] : kCases) {
    ConsoleCapture capture;
    // The step is held fixed while the error varies; the next test does the reverse.
    const StoreResult failure{StoreStep::Check, error};
    EXPECT_EQ(endMessageOf([&] { stopForStoreFailure(failure); }), message);
    EXPECT_NE(
        capture.output().find(message + " in module KALVOREN at address "),
        std::string::npos)
        << message;
  }
}

TEST(StopForStoreFailure, GivesEachStepAPlaceOfItsOwn) {
  constexpr StoreStep kSteps[] = {StoreStep::Open,
                                  StoreStep::Read,
                                  StoreStep::Check,
                                  StoreStep::Lock,
                                  StoreStep::Create,
                                  StoreStep::Write,
                                  StoreStep::Sync,
                                  StoreStep::Close,
                                  StoreStep::Rename};
  // A set drops duplicates, so two steps that reported the same place would make it smaller than
  // the list of steps. A step added to StoreStep has to be added to kSteps as well to be covered.
  std::set<std::string> places;
  for (const StoreStep step : kSteps) {
    ConsoleCapture capture;
    endMessageOf([&] { stopForStoreFailure({step, EIO}); });
    const std::string output = capture.output();
    const std::size_t at = output.find(" at address ");
    ASSERT_NE(at, std::string::npos) << output;
    // Cuts out the report from " at address " up to the CR, leaving out the message, which is the
    // same for each step here.
    places.insert(output.substr(at, output.find('\r', at) - at));
  }
  EXPECT_EQ(places.size(), std::size(kSteps));
}

// With ten scores of 4, a win of 5.5 is worse than all of them and finds no place.
std::string tenFours() {
  std::string bytes;
  for (int row = 0; row < 10; ++row) {
    bytes += "K" + std::to_string(row) + "\r\n 4 \r\n";
  }
  return bytes;
}

// What the save finds on disk decides where the win goes; the table left in
// memory, and shown, is the one saved.
TEST(SaveWin, EntersTheWinIntoTheTableOnDiskWhenItChanged) {
  struct Case {
    const char* what;
    std::string onDisk;  // written after the game read kFile
    std::string saved;
  };

  // Eight entries, which with Old and Kim make the ten that a table needs.
  const std::string kCyToJo = kTail.substr(kTail.find("Cy"));
  // Unchanged, the file loses Ann with 10 to Zed's 5.5. Changed by hand, it loses Old with 50, and
  // Kim with .5 moves from second place to the last, since the save also sorts what it found. In
  // the third case Zed would fit the table in memory but not the one on disk, and the disk
  // decides.
  const Case kCases[] = {
      {"unchanged",
       kFile,
       "Bo=9;Cy=8;Di=7;Ed=6;Zed=5.5;Fy=5;Gus=4;Hal=3;Iva=2;Jo=1"},
      {"changed by hand",
       "Old\r\n 50 \r\nKim\r\n .5 \r\n" + kCyToJo,
       "Cy=8;Di=7;Ed=6;Zed=5.5;Fy=5;Gus=4;Hal=3;Iva=2;Jo=1;Kim=0.5"},
      {"no longer qualifying there",
       tenFours(),
       "K0=4;K1=4;K2=4;K3=4;K4=4;K5=4;K6=4;K7=4;K8=4;K9=4"},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    directory.writeFile(kFileName, kFile);
    ConsoleCapture capture;
    HighScoreTable table;
    ScoreFile file;
    loadScores(table, file);
    sortTable(table);
    // Comes between load and save, as a change by another program during the game would.
    directory.writeFile(kFileName, test.onDisk);
    saveWin(table, file, {"Zed", 5.5f});
    EXPECT_EQ(describe(loadedTable()), test.saved) << test.what;
    // The caller's table must follow the disk even when the win was not entered.
    EXPECT_EQ(describe(table), test.saved) << test.what;
  }
}

// A table changed during the run into one that cannot be read: the save
// stops with the report a start on it would give, and leaves it in place.
TEST(SaveWin, StopsAsAStartWouldWhenTheChangedTableCannotBeRead) {
  // The first table ends after three fields, the second has a score that is no number, and the
  // third a score of 70000 digits, above the limit of 65536.
  const std::pair<std::string, std::string_view> kCases[] = {
      {"Ann\r\n 10 \r\nBo\r\n", "Input past end of file"},
      {"Ann\r\n 5.5% \r\n" + kTail, "Type mismatch"},
      {"Ann\r\n " + std::string(70000, '1') + " \r\n" + kTail,
       "Device I/O error"},
  };
  for (const auto& [onDisk, message] : kCases) {
    ScratchDirectory directory;
    directory.writeFile(kFileName, kFile);
    ConsoleCapture capture;
    HighScoreTable table;
    ScoreFile file;
    loadScores(table, file);
    directory.writeFile(kFileName, onDisk);
    EXPECT_EQ(endMessageOf([&] {
                saveWin(table, file, {"Zed", 5.5f});
              }),
              message);
    // Taken before the load below writes its own report, so that the two can be compared.
    const std::string saveReport = capture.output();
    EXPECT_EQ(endMessageOf([] { loadedTable(); }), message);
    EXPECT_EQ(saveReport, capture.output()) << message;
    // The unreadable table must survive byte for byte; replacing it with the one in memory would
    // destroy what someone else wrote.
    EXPECT_EQ(directory.readFile(kFileName), onDisk) << message;
    EXPECT_EQ(filesIn(directory.path()), std::vector<std::string>{kFileName})
        << message;
  }
}

// Two games started on the same table: the second to save keeps the first
// one's win, and a third save by the first sees the second's.
TEST(SaveWin, OverlappingSessionsKeepEachOthersWins) {
  // Both sessions load before either saves, so the second holds a table without the first one's
  // win. The first save pushes out Ann with 10. The second still has Ann in memory but must work
  // from the disk, where Bo with 9 is now the worst, and the third pushes out Cy with 8.
  ScratchDirectory directory;
  directory.writeFile(kFileName, kFile);
  ConsoleCapture capture;
  HighScoreTable first;
  ScoreFile firstFile;
  loadScores(first, firstFile);
  sortTable(first);
  HighScoreTable second;
  ScoreFile secondFile;
  loadScores(second, secondFile);
  sortTable(second);
  saveWin(first, firstFile, {"One", 5.5f});
  saveWin(second, secondFile, {"Two", 4.5f});
  // The first session's ScoreFile dates from its own save, and the file has changed since, so this
  // save has to read the disk again to keep "Two".
  saveWin(first, firstFile, {"Three", 3.5f});
  EXPECT_EQ(describe(loadedTable()),
            "Di=7;Ed=6;One=5.5;Fy=5;Two=4.5;Gus=4;Three=3.5;Hal=3;Iva=2;Jo=1");
  // The first session's table now holds the other session's win too, though it was never loaded
  // again by hand.
  EXPECT_EQ(first, loadedTable());
}

}  // namespace
}  // namespace kalvoren
