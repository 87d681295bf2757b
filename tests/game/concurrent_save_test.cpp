// Whole games saving one score table: many at once, overlapping sessions,
// and games ended by a signal in the middle of their save. Each game is the
// real program with its input and output on pipes, played to a win at the
// piece set "AC" and length 2, where one of nine guesses always wins.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "scores/score_file.h"
#include "scores/score_table.h"
#include "screen/console.h"
#include "support/test_support.h"
#include "text/number_format.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;
using testing::ScratchDirectory;

constexpr std::string_view kPrompt = "-> ";
constexpr std::string_view kNamePrompt = "What is your name? ";
constexpr std::string_view kListTitle = "  High scores\r\n";
constexpr std::string_view kRule = " ---------- ";
constexpr const char* kGuesses[] = {
    "-AA", "-AB", "-AC", "-BA", "-BB", "-BC", "-CA", "-CB", "-CC"};

// Five entries any win displaces and five it may not: the later of many
// wins at once may no longer qualify once the earlier ones are in.
constexpr std::string_view kMixedTable =
    "Old1\r\n 100 \r\nOld2\r\n 100 \r\nOld3\r\n 100 \r\nOld4\r\n 100 \r\n"
    "Old5\r\n 100 \r\nAnn\r\n 5 \r\nBo\r\n 4 \r\nCy\r\n 4 \r\nDi\r\n 3 \r\n"
    "Ed\r\n 2 \r\n";

std::chrono::steady_clock::time_point deadlineIn(int seconds) {
  return std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

// One running game: its pipes and everything it has written so far.
class Game {
 public:
  explicit Game(const std::filesystem::path& directory) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) {
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::signal(SIGPIPE, SIG_DFL);
      const int quiet = ::open("/dev/null", O_WRONLY);
      if (::chdir(directory.c_str()) != 0 || ::dup2(input[0], 0) < 0 ||
          ::dup2(output[1], 1) < 0 || ::dup2(quiet, 2) < 0) {
        ::_exit(127);
      }
      ::execl(KALVOREN_PROGRAM, "kalvoren", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    input_ = input[1];
    output_ = output[0];
  }

  ~Game() {
    if (pid_ > 0 && !ended_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    ::close(input_);
    ::close(output_);
  }

  Game(const Game&) = delete;
  Game& operator=(const Game&) = delete;
  Game(Game&&) = delete;
  Game& operator=(Game&&) = delete;

  void send(std::string_view line) const {
    const std::string bytes = std::string(line) + "\r";
    const ssize_t ignored = ::write(input_, bytes.data(), bytes.size());
    static_cast<void>(ignored);
  }

  // Waits until the game has written `after` and then stops at one of the
  // two prompts, waiting for a line; false when it does not within 20 s.
  bool waitForPrompt(std::string_view after = {}) {
    const std::size_t start = mark_;
    const auto deadline = deadlineIn(20);
    for (;;) {
      const std::string_view fresh = std::string_view(seen_).substr(start);
      const std::size_t found = fresh.find(after);
      if (found != std::string_view::npos &&
          found + after.size() <= fresh.size() &&
          (seen_.ends_with(kPrompt) || seen_.ends_with(kNamePrompt))) {
        mark_ = seen_.size();
        return true;
      }
      if (std::chrono::steady_clock::now() > deadline || !readMore()) {
        return false;
      }
    }
  }

  // Guesses in turn until one wins; the number of guesses, 0 if none did.
  int playToWin() {
    send("$ac");
    if (!waitForPrompt("Set to: AC\r\n")) {
      return 0;
    }
    send("#2");
    if (!waitForPrompt("set to 2 \r\n")) {
      return 0;
    }
    int guesses = 0;
    for (const char* guess : kGuesses) {
      ++guesses;
      const std::size_t start = seen_.size();
      send(guess);
      if (!waitForPrompt(std::string(guess) + "\r\n")) {
        return 0;
      }
      if (seen_.find("You won", start) != std::string::npos) {
        return guesses;
      }
    }
    return 0;
  }

  [[nodiscard]] bool asksName() const {
    return seen_.ends_with(kNamePrompt);
  }

  // The list shown after the last win, back in table order (row 1 first).
  [[nodiscard]] HighScoreTable shownTable() const {
    HighScoreTable table;
    std::size_t at = seen_.rfind(kListTitle);
    if (at == std::string::npos) {
      return table;
    }
    at += kListTitle.size();
    for (auto row = table.rbegin(); row != table.rend(); ++row) {
      const std::size_t end = seen_.find("\r\n", at);
      const std::string line = seen_.substr(at, end - at);
      const std::size_t rule = line.rfind(kRule);
      if (end == std::string::npos || rule == std::string::npos) {
        return {};
      }
      *row = {line.substr(3, rule - 3),
              std::stof(line.substr(rule + kRule.size()))};
      at = end + 2;
    }
    return table;
  }

  void endAndWait() {
    send("&exit");
    ::close(input_);
    input_ = -1;
    waitForEnd();
  }

  // The status as waitpid gives it.
  int waitForEnd() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ended_ = true;
    return status;
  }

  void signal(int number) const {
    ::kill(pid_, number);
  }

  [[nodiscard]] const std::string& seen() const {
    return seen_;
  }

  [[nodiscard]] bool started() const {
    return pid_ > 0;
  }

 private:
  bool readMore() {
    pollfd ready{output_, POLLIN, 0};
    if (::poll(&ready, 1, 100) <= 0) {
      return true;
    }
    char buffer[4096];
    const ssize_t count = ::read(output_, buffer, sizeof buffer);
    if (count <= 0) {
      return false;
    }
    seen_.append(buffer, static_cast<std::size_t>(count));
    return true;
  }

  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  bool ended_ = false;
  std::string seen_;
  std::size_t mark_ = 0;
};

HighScoreTable sortedTableOf(std::string_view bytes) {
  HighScoreTable table = parseScoreFile(bytes);
  sortTable(table);
  return table;
}

// The rules for one win saved into the table file `bytes`: the table as a
// game reads and sorts it, the win replacing row 1 if it qualifies, sorted
// again. The exchange sort moves ties even in a sorted table, so the table
// must be sorted from its file as every save that finds it changed does.
HighScoreTable withWin(std::string_view bytes, const ScoreEntry& win) {
  HighScoreTable table = sortedTableOf(bytes);
  if (win.score <= table.front().score) {
    table.front() = win;
    sortTable(table);
  }
  return table;
}

std::vector<std::string> newFilesIn(const std::filesystem::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(directory)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with("kalvoren.hsc.") && name.ends_with(".tmp")) {
      names.push_back(name);
    }
  }
  return names;
}

class IgnoredBrokenPipes {
 public:
  IgnoredBrokenPipes() : previous_(::signal(SIGPIPE, SIG_IGN)) {}

  ~IgnoredBrokenPipes() {
    ::signal(SIGPIPE, previous_);
  }

  IgnoredBrokenPipes(const IgnoredBrokenPipes&) = delete;
  IgnoredBrokenPipes& operator=(const IgnoredBrokenPipes&) = delete;
  IgnoredBrokenPipes(IgnoredBrokenPipes&&) = delete;
  IgnoredBrokenPipes& operator=(IgnoredBrokenPipes&&) = delete;

 private:
  void (*previous_)(int);
};

// Whether the wins not yet placed, entered one by one into `table` in some
// order, give each game's list as it was shown and `saved` at the end. Ties
// leave more than one order possible: a win equal to the worst score may be
// displaced by the next one.
// NOLINTNEXTLINE(misc-no-recursion): a search ten wins deep at most
bool followsInSomeOrder(const std::string& table,
                        const std::vector<ScoreEntry>& wins,
                        const std::vector<HighScoreTable>& shown,
                        std::vector<bool>& placed, const std::string& saved) {
  if (std::find(placed.begin(), placed.end(), false) == placed.end()) {
    return table == saved;
  }
  for (std::size_t index = 0; index < wins.size(); ++index) {
    if (placed[index]) {
      continue;
    }
    const HighScoreTable next = withWin(table, wins[index]);
    if (shown[index] == next) {
      placed[index] = true;
      if (followsInSomeOrder(
              formatScoreFile(next), wins, shown, placed, saved)) {
        return true;
      }
      placed[index] = false;
    }
  }
  return false;
}

// Ten games reach the name question, then all answer at once. Every list
// shown after a win is the table that game saved, so the lists tell the
// order of the saves; entering the wins in that order by the rules must
// give every list and the final file exactly.
TEST(ConcurrentSave, TenGamesWinningAtOnceLoseNoWin) {
  IgnoredBrokenPipes ignored;
  constexpr int kGames = 10;
  constexpr int kRepetitions = 2;
  ConsoleCapture capture;
  for (int repetition = 0; repetition < kRepetitions; ++repetition) {
    ScratchDirectory directory;
    directory.writeFile("kalvoren.hsc", std::string(kMixedTable));
    std::vector<std::unique_ptr<Game>> games;
    std::vector<ScoreEntry> wins;
    for (int index = 0; index < kGames; ++index) {
      games.push_back(std::make_unique<Game>(directory.path()));
      ASSERT_TRUE(games.back()->started());
      ASSERT_TRUE(games.back()->waitForPrompt());
      const int guesses = games.back()->playToWin();
      ASSERT_GT(guesses, 0) << games.back()->seen();
      ASSERT_TRUE(games.back()->asksName());
      wins.push_back(
          {"P" + std::to_string(index), static_cast<float>(guesses)});
    }
    for (int index = 0; index < kGames; ++index) {
      games[static_cast<std::size_t>(index)]->send(
          wins[static_cast<std::size_t>(index)].name);
    }
    std::vector<HighScoreTable> shown;
    for (auto& game : games) {
      ASSERT_TRUE(game->waitForPrompt(kListTitle));
      shown.push_back(game->shownTable());
      game->endAndWait();
    }

    const std::string saved = directory.readFile("kalvoren.hsc");
    std::vector<bool> placed(kGames, false);
    if (!followsInSomeOrder(
            std::string(kMixedTable), wins, shown, placed, saved)) {
      std::string lists;
      for (std::size_t index = 0; index < shown.size(); ++index) {
        lists += "\n" + wins[index].name + formatNumber(wins[index].score) +
                 ": " + formatScoreFile(shown[index]);
      }
      FAIL() << "no order of the saves gives every list and the file " << saved
             << lists;
    }
    EXPECT_TRUE(newFilesIn(directory.path()).empty());
  }
}

// The first game started is the last to save: its save finds the other's
// win on disk and keeps it.
TEST(ConcurrentSave, TwoOverlappingSessionsKeepBothWins) {
  IgnoredBrokenPipes ignored;
  ScratchDirectory directory;
  const std::string initial = testing::defaultScoreFile();
  directory.writeFile("kalvoren.hsc", initial);
  ConsoleCapture capture;
  Game first(directory.path());
  ASSERT_TRUE(first.waitForPrompt());
  Game second(directory.path());
  ASSERT_TRUE(second.waitForPrompt());
  const int secondGuesses = second.playToWin();
  ASSERT_TRUE(second.asksName());
  second.send("Second");
  ASSERT_TRUE(second.waitForPrompt(kListTitle));
  const int firstGuesses = first.playToWin();
  ASSERT_TRUE(first.asksName());
  first.send("First");
  ASSERT_TRUE(first.waitForPrompt(kListTitle));
  const HighScoreTable expected =
      withWin(formatScoreFile(withWin(
                  initial, {"Second", static_cast<float>(secondGuesses)})),
              {"First", static_cast<float>(firstGuesses)});
  EXPECT_EQ(first.shownTable(), expected);
  first.endAndWait();
  second.endAndWait();
  EXPECT_EQ(directory.readFile("kalvoren.hsc"), formatScoreFile(expected));
}

// Signals at many moments around the save: the table is always the old one
// or the new one, a catchable signal never leaves a new file behind, and
// the next save clears what SIGKILL left.
TEST(ConcurrentSave, SignalsDuringTheSaveLeaveTheOldOrTheNewTable) {
  IgnoredBrokenPipes ignored;
  constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGINT, SIGKILL};
  constexpr int kKillsEach = 12;
  const unsigned seed = std::random_device{}();
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, 3000);  // microseconds
  const std::string initial = testing::defaultScoreFile();
  ConsoleCapture capture;
  int oldTables = 0;
  int newTables = 0;
  int leftBySigkill = 0;
  for (const int signal : kSignals) {
    for (int kill = 0; kill < kKillsEach; ++kill) {
      ScratchDirectory directory;
      directory.writeFile("kalvoren.hsc", initial);
      Game game(directory.path());
      ASSERT_TRUE(game.waitForPrompt());
      const int guesses = game.playToWin();
      ASSERT_TRUE(game.asksName());
      const int wait = delay(random);
      game.send("Killed");
      const auto until =
          std::chrono::steady_clock::now() + std::chrono::microseconds(wait);
      while (std::chrono::steady_clock::now() < until) {
      }
      game.signal(signal);
      game.waitForEnd();

      const std::string after = directory.readFile("kalvoren.hsc");
      const std::string expectedNew = formatScoreFile(
          withWin(initial, {"Killed", static_cast<float>(guesses)}));
      EXPECT_TRUE(after == initial || after == expectedNew)
          << "signal " << signal << " after " << wait << " us (seed " << seed
          << "): " << after;
      oldTables += after == initial ? 1 : 0;
      newTables += after == expectedNew ? 1 : 0;
      const std::size_t left = newFilesIn(directory.path()).size();
      if (signal == SIGKILL) {
        leftBySigkill += static_cast<int>(left);
      } else {
        EXPECT_EQ(left, 0u) << "signal " << signal << " after " << wait
                            << " us (seed " << seed << ")";
      }

      HighScoreTable table;
      ScoreFile file;
      loadScores(table, file);
      saveWin(table, file, {"Next", 0});
      EXPECT_TRUE(newFilesIn(directory.path()).empty());
    }
  }
  std::cout << "old tables " << oldTables << ", new tables " << newTables
            << ", new files left by SIGKILL " << leftBySigkill << "\n";
}

}  // namespace
}  // namespace kalvoren
