/*
 * Drives a GameSession inside the test process through its whole life: starting, drawing a secret,
 * handling typed lines, recording a win and the prompt loop around these steps. ConsoleCapture
 * supplies the typed input and collects the output, the score file lives in a ScratchDirectory set
 * up before any scores are loaded, and a stop arrives as a ProgramEnd or as the text from
 * endMessageOf. Draws come from one shared generator, so a test that expects a particular secret
 * first sets its state or fixes the clock that seeds it. Row 0 of a table is the worst score and
 * row 9 the best; files keep that order, while the shown list reverses it.
 */
#include "game/game.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

#include "game/random.h"
#include "screen/console.h"
#include "support/test_support.h"
#include "terminal/stop_report.h"

namespace kalvoren {
namespace {

using testing::ConsoleCapture;
using testing::endMessageOf;
using testing::ScratchDirectory;

constexpr std::string_view kNotValid = "Not a valid input\r\n";

// A score file of ten entries; entry i (from 0) scores `first + i * step`.
std::string scoreFileBytes(int first, int step) {
  std::string bytes;
  // A positive step gives a file with the best score first, the reverse of the sorted order: (1,
  // 1) runs from Player0 with 1 to Player9 with 10. A step of 0 makes ten ties, as (12, 0) does.
  for (int i = 0; i < 10; ++i) {
    bytes += "Player" + std::to_string(i) + "\r\n " +
             std::to_string(first + i * step) + " \r\n";
  }
  return bytes;
}

HighScoreTable tableOfScores(float score) {
  HighScoreTable table;
  for (auto& entry : table) {
    entry = {"Bob", score};
  }
  return table;
}

// A game in progress with a known secret, as after drawSecret.
GameSession sessionWithSecret(std::string secret, float length = 10.0f) {
  GameSession session;
  session.secretLength = length;
  setSecret(session, std::move(secret));
  // A win scores at least 1 and must be no greater than the worst row to enter the table. Against
  // rows of 0 it never qualifies, so these sessions can win without a name being asked or a score
  // file being present.
  session.highScoreTable = tableOfScores(0.0f);
  return session;
}

// The first bytes of `output`, as many as `expected` has.
std::string beginningOf(const std::string& output, std::string_view expected) {
  // When the output is shorter than `expected`, substr returns what there is, so the comparison
  // fails and prints the short output instead of throwing.
  return output.substr(0, expected.size());
}

// Makes every new game start from the same state: with this clock startNewGame leaves 0x58F500 in
// the generator. The reset comes first, so the replaced clock is the last thing set.
void useFixedClock() {
  resetRandomGenerator();
  randomGenerator().timeOfDay = [] { return 43200.5f; };
}

TEST(DrawSecret, FollowsTheGeneratorFromAKnownState) {
  struct Case {
    std::uint32_t state;
    std::string_view pieceSet;
    float length;
    std::string_view secret;
  };

  // Each state is the one before the first draw, and each character advances it once. The second
  // case starts from the state that useFixedClock leads to, so its secret is also the one that
  // later tests expect after startNewGame.
  constexpr Case kCases[] = {
      // From 0 the first state is 0xC39EC3: 12820163 / 2^24 * 26 = 19.87, so
      // "A" + 19 = "T"; the next, 0x5B8E7A, gives 9.30 and "J".
      {0x000000, "AZ", 10.0f, "TJCSBNSQGK"},
      {0x58F500, "AZ", 10.0f, "UAVKGYLPVX"},
      // Same draws over three letters: 0xF038C2 / 2^24 * 3 = 2.82 gives "C".
      {0x3FF0AB, "AC", 5.0f, "CCAAC"},
      // The counter runs while it is at most the length: 5.5 draws five.
      {0x3FF0AB, "AC", 5.5f, "CCAAC"},
      // The largest state, 0xFFFFFF, gives 25.9999985: still "Z".
      {0xC4C4EC, "AZ", 1.0f, "Z"},
  };
  for (const auto& testCase : kCases) {
    resetRandomGenerator();
    randomGenerator().state = testCase.state;
    GameSession session;
    session.pieceSet = testCase.pieceSet;
    session.secretLength = testCase.length;
    // The pending flag and the old secret are set so that the checks below can see both change:
    // the drawn text must replace "old", not follow it, and the flag must be cleared.
    session.newSecretPending = true;
    session.secret = "old";
    drawSecret(session);
    EXPECT_EQ(session.secret, testCase.secret) << testCase.state;
    EXPECT_FALSE(session.newSecretPending);
  }
}

TEST(DrawSecret, HasTheWholeNumberOfCharactersAndStaysInTheSet) {
  // The fraction is cut off, not rounded: 59.9 gives 59 characters. The set "WY" names the two
  // ends of a range, so X is a valid piece as well.
  constexpr std::pair<float, std::size_t> kLengths[] = {
      {2.0f, 2}, {10.0f, 10}, {59.9f, 59}, {60.0f, 60}};
  // Reset once, not per length, so each secret continues the sequence of the one before; the
  // checks below hold for whichever letters are drawn.
  resetRandomGenerator();
  for (auto [length, characters] : kLengths) {
    GameSession session;
    session.pieceSet = "WY";
    session.secretLength = length;
    drawSecret(session);
    ASSERT_EQ(session.secret.size(), characters) << length;
    EXPECT_EQ(session.secret.find_first_not_of("WXY"), std::string::npos)
        << session.secret;
  }
}

TEST(StartNewGame, ReseedsFromTheClockAndDropsTheGameInProgress) {
  useFixedClock();
  GameSession session = sessionWithSecret("ABCDEFGHIJ");
  session.guessCount = 4.0f;
  startNewGame(session);
  EXPECT_TRUE(session.newSecretPending);
  EXPECT_EQ(session.guessCount, 0.0f);
  // 43200.5 puts 0x58F5 into bits 8-23; the start state's low byte is 0.
  EXPECT_EQ(randomGenerator().state, 0x58F500u);
  // startNewGame only marks the secret as pending; this call replaces the old one. The result
  // equals the 0x58F500 case of the DrawSecret test, which shows that nothing was drawn between
  // the seeding and this call.
  drawSecret(session);
  EXPECT_EQ(session.secret, "UAVKGYLPVX");
}

TEST(HandleLine, AppliesTheGuessRules) {
  struct Case {
    float length;
    std::string_view secret;
    std::string_view line;
    std::string_view output;
    float guessCount;
  };

  // A guess must have exactly one character more than the length, for the minus. In the output
  // 0xFB marks a piece in its place, 0xEC one that is elsewhere in the secret and 0xF9 one that is
  // not in it. For AAB and the guess ABA, the first A is in place, B belongs third and the last A
  // is found earlier, giving FB EC EC. With length 5.5 a line would need 6.5 characters, so
  // neither 6 nor 7 will do.
  constexpr Case kCases[] = {
      {10.0f, "ABCDEFGHIJ", "", kNotValid, 0.0f},
      {10.0f, "ABCDEFGHIJ", "-ABC", kNotValid, 0.0f},
      {10.0f, "ABCDEFGHIJ", "ABCDEFGHIJ", kNotValid, 0.0f},
      {10.0f, "ABCDEFGHIJ", "-ABCDEFGHIJK", kNotValid, 0.0f},
      // Not commands: they fall to the guess rules.
      {10.0f, "ABCDEFGHIJ", "&QUIT", kNotValid, 0.0f},
      {10.0f, "ABCDEFGHIJ", "!FOO", kNotValid, 0.0f},
      {10.0f, "ABCDEFGHIJ", "&NEWGAME", kNotValid, 0.0f},
      // The right length without the leading minus: silence, no count.
      {10.0f, "ABCDEFGHIJ", "XABCDEFGHIJ", "", 0.0f},
      {10.0f,
       "ABCDEFGHIJ",
       "-ABCDEFGHIZ",
       "\xFB\xFB\xFB\xFB\xFB\xFB\xFB\xFB\xFB\xF9\r\n",
       1.0f},
      {10.0f,
       "ABCDEFGHIJ",
       "-BADCFEHGJI",
       "\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\xEC\r\n",
       1.0f},
      {10.0f,
       "ABCDEFGHIJ",
       "-0123456789",
       "\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\xF9\r\n",
       1.0f},
      {3.0f, "AAB", "-ABA", "\xFB\xEC\xEC\r\n", 1.0f},
      // A fractional length lets no line through the length test.
      {5.5f, "ABCDE", "-ABCDE", kNotValid, 0.0f},
      {5.5f, "ABCDE", "-ABCDEF", kNotValid, 0.0f},
  };
  for (const auto& testCase : kCases) {
    ConsoleCapture capture;
    GameSession session =
        sessionWithSecret(std::string(testCase.secret), testCase.length);
    handleLine(session, testCase.line);
    EXPECT_EQ(capture.output(), testCase.output) << testCase.line;
    EXPECT_EQ(session.guessCount, testCase.guessCount) << testCase.line;
    EXPECT_EQ(session.secret, testCase.secret);
    EXPECT_FALSE(session.newSecretPending);
  }
}

// Lines of every length near the secret's: none passes the length test.
void expectNoLinePasses(GameSession& session, const std::string& context) {
  // The count includes the minus. The longest secret used here is under 60, so 62 reaches beyond
  // any line that rounding the length up could let through, which is 61 characters for 60.
  for (std::size_t characters = 1; characters <= 62; ++characters) {
    ConsoleCapture capture;
    handleLine(session, "-" + std::string(characters - 1, 'A'));
    EXPECT_EQ(capture.output(), kNotValid) << context << ", " << characters;
  }
  EXPECT_EQ(session.guessCount, 0.0f) << context;
}

// The float below 4 is 4 - 2^-22. Adding 1 gives 5 - 2^-22, halfway between two floats, and the
// tie goes to 5. A length test done in single precision would then accept five characters, a guess
// of four pieces, while the secret drawn for 3.9999998 has three. The comparison must therefore
// keep more precision than a float.
TEST(HandleLine, ALengthJustBelowAWholeNumberLetsNoLineThrough) {
  // In single precision 3.9999998 + 1 rounds to 5, and so on.
  constexpr std::string_view kTyped[] = {
      "#3.9999998", "#7.9999995", "#15.999999", "#31.9999981", "#59.999996"};
  useFixedClock();
  for (std::string_view command : kTyped) {
    GameSession session = sessionWithSecret("");
    {
      // Holds the command's own reply, and ends with the block before expectNoLinePasses opens a
      // capture for each line.
      ConsoleCapture capture;
      handleLine(session, command);
    }
    // The # command starts a new game and leaves its secret pending, so it is drawn here, as the
    // prompt loop would do before reading a line.
    drawSecret(session);
    expectNoLinePasses(session, std::string(command));
  }
  for (int whole = 3; whole <= 60; ++whole) {
    // Sets the length directly, without the parsing of a typed number, so these cases test the
    // length comparison alone.
    const float below = std::nextafter(static_cast<float>(whole), 0.0f);
    GameSession session = sessionWithSecret("", below);
    drawSecret(session);
    expectNoLinePasses(session, std::to_string(whole));
  }
}

TEST(HandleLine, CountsGuessesWithinOneGame) {
  ConsoleCapture capture;
  GameSession session = sessionWithSecret("ABCDEFGHIJ");
  handleLine(session, "-AAAAAAAAAA");
  // Has the right length but no minus, so it must leave the count alone; that is why three lines
  // end in a count of 2.
  handleLine(session, "XAAAAAAAAAA");
  handleLine(session, "-BBBBBBBBBB");
  EXPECT_EQ(session.guessCount, 2.0f);
}

TEST(HandleLine, DispatchesCommandsBeforeTheGuessRules) {
  struct Case {
    std::string_view line;
    std::string_view outputStart;
    bool newGame;
  };

  // With length 6 a guess line has seven characters, as !SCORES has. Under the guess rules it
  // would be silent for want of a minus, so the list appearing proves that commands are looked up
  // first. "$CA" also shows that the two ends of the range are put in order.
  constexpr Case kCases[] = {
      {"&NEW", "New game set\r\n", true},
      {"!KEYS", "  Shortcut keys\r\n", false},
      {"!HELP", "  How to play\r\n", false},
      // Seven characters, one more than the length: a command all the same.
      {"!SCORES", "  High scores\r\n", false},
      {"$CA", "Set to: AC\r\n", true},
      {"#6", "set to 6 \r\n", true},
  };
  useFixedClock();
  for (const auto& testCase : kCases) {
    ConsoleCapture capture;
    GameSession session = sessionWithSecret("ABCDEF", 6.0f);
    // A count other than 0 tells the two kinds of command apart: those that start a game reset it,
    // the others must keep 3.
    session.guessCount = 3.0f;
    handleLine(session, testCase.line);
    EXPECT_EQ(beginningOf(capture.output(), testCase.outputStart),
              testCase.outputStart)
        << testCase.line;
    EXPECT_EQ(session.newSecretPending, testCase.newGame) << testCase.line;
    EXPECT_EQ(session.guessCount, testCase.newGame ? 0.0f : 3.0f)
        << testCase.line;
  }
}

TEST(HandleLine, ExitShowsTheFarewellAndEndsWithStatusZero) {
  ConsoleCapture capture;
  GameSession session = sessionWithSecret("ABCDEFGHIJ");
  try {
    handleLine(session, "&EXIT");
    // Reached only if handleLine returns, since the command has to leave by throwing ProgramEnd.
    // The failure does not end the test, so the output is still checked.
    ADD_FAILURE() << "&EXIT returned";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.status, 0);
    EXPECT_EQ(end.message, "");
  }
  EXPECT_NE(capture.output(), "");
}

TEST(HandleLine, AWinThatEntersTheTableAsksTheNameAndStartsANewGame) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", scoreFileBytes(12, 0));
  useFixedClock();
  ConsoleCapture capture(OutputKind::Stream, "Ann\r");
  GameSession session = sessionWithSecret("ABCDEFGHIJ");
  session.highScoreTable = tableOfScores(12.0f);
  handleLine(session, "-ABCDEFGHIZ");
  // Reading the output also empties it. Without this call the marks of the first guess would stand
  // before "You won" in the comparison below.
  capture.output();
  handleLine(session, "-ABCDEFGHIJ");
  constexpr std::string_view kExpected =
      "You won\r\n"
      "What is your name? Ann\r\n"
      "  High scores\r\n"
      "   Ann ---------- 2 \r\n";
  EXPECT_EQ(beginningOf(capture.output(), kExpected), kExpected);
  // The wrong guess counts too, so the score is 2. It beats the rows of 12 and sorts to the last
  // row, which is the first one shown.
  EXPECT_EQ(session.highScoreTable[9], (ScoreEntry{"Ann", 2.0f}));
  EXPECT_TRUE(session.newSecretPending);
  EXPECT_EQ(session.guessCount, 0.0f);
}

TEST(HandleLine, AWinOnTheFirstGuessThatMissesTheTableOnlyShowsIt) {
  useFixedClock();
  ConsoleCapture capture;
  GameSession session = sessionWithSecret("ABCDEFGHIJ");
  handleLine(session, "-ABCDEFGHIJ");
  constexpr std::string_view kExpected = "You won\r\n  High scores\r\n";
  EXPECT_EQ(beginningOf(capture.output(), kExpected), kExpected);
  EXPECT_EQ(session.highScoreTable, tableOfScores(0.0f));
  EXPECT_TRUE(session.newSecretPending);
}

// Worst score 12; row 10, the best, is Cas with 2.
constexpr std::string_view kWorstTwelve =
    "Lio\r\n 12 \r\n"
    "Kit\r\n 11 \r\n"
    "Jem\r\n 10 \r\n"
    "Ivo\r\n 9 \r\n"
    "Hana\r\n 8 \r\n"
    "Gil\r\n 6 \r\n"
    "Fen\r\n 5 \r\n"
    "Eda\r\n 4 \r\n"
    "Dov\r\n 3 \r\n"
    "Cas\r\n 2 \r\n";

constexpr std::string_view kTenFives =
    "A\r\n 5 \r\nB\r\n 5 \r\nC\r\n 5 \r\nD\r\n 5 \r\nE\r\n 5 \r\n"
    "F\r\n 5 \r\nG\r\n 5 \r\nH\r\n 5 \r\nI\r\n 5 \r\nJ\r\n 5 \r\n";

constexpr std::string_view kNamePrompt = "What is your name? ";

// Reads the file afresh and does not sort it, so comparing the result with a session's table also
// checks the order in which the rows were saved.
HighScoreTable tableOnDisk() {
  HighScoreTable table;
  ScoreFile file;
  loadScores(table, file);
  return table;
}

// A game won in `guessCount` guesses, its table loaded and sorted at start
// from the file in the working directory.
GameSession sessionWonIn(float guessCount) {
  // Needs a scratch directory with a score file to be in place already. No secret is set, because
  // recordWin is called directly and no guess is judged.
  GameSession session;
  loadScores(session.highScoreTable, session.scoreFile);
  sortTable(session.highScoreTable);
  session.guessCount = guessCount;
  return session;
}

// 7 is no worse than Lio's 12, so Ann takes row 0 from Lio, and sorting moves her between Hana
// with 8 and Gil with 6, to row 4. The file lists the rows worst first and the screen best first.
TEST(RecordWin, QualifyingWinAsksNameSavesSortedTableAndShowsIt) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", kWorstTwelve);
  ConsoleCapture capture(OutputKind::Stream, "Ann\r");
  GameSession session = sessionWonIn(7);
  recordWin(session);
  const HighScoreTable& table = session.highScoreTable;
  EXPECT_EQ(directory.readFile("kalvoren.hsc"),
            "Kit\r\n 11 \r\n"
            "Jem\r\n 10 \r\n"
            "Ivo\r\n 9 \r\n"
            "Hana\r\n 8 \r\n"
            "\x41\x6E\x6E\x0D\x0A\x20\x37\x20\x0D\x0A"
            "Gil\r\n 6 \r\n"
            "Fen\r\n 5 \r\n"
            "Eda\r\n 4 \r\n"
            "Dov\r\n 3 \r\n"
            "Cas\r\n 2 \r\n");
  EXPECT_EQ(tableOnDisk(), table);
  EXPECT_EQ(capture.output(),
            "What is your name? Ann\r\n"
            "  High scores\r\n"
            "   Cas ---------- 2 \r\n"
            "   Dov ---------- 3 \r\n"
            "   Eda ---------- 4 \r\n"
            "   Fen ---------- 5 \r\n"
            "   Gil ---------- 6 \r\n"
            "   Ann ---------- 7 \r\n"
            "   Hana ---------- 8 \r\n"
            "   Ivo ---------- 9 \r\n"
            "   Jem ---------- 10 \r\n"
            "   Kit ---------- 11 \r\n");
}

TEST(RecordWin, EntersOnlyResultsNoWorseThanTheWorstRow) {
  struct Case {
    std::string_view file;
    float guessCount;
    std::string input;  // empty: asking the name would stop at the end of input
    std::string_view expectedFile;
  };

  // Equal to the worst score still enters: 12 against 12 does, 13 does not. Among ten fives the
  // new entry replaces the first row, A, and stays there, as the sort finds nothing to move.
  const Case kCases[] = {
      {kWorstTwelve,
       12,
       "Eve\r",
       "Eve\r\n 12 \r\nKit\r\n 11 \r\nJem\r\n 10 \r\nIvo\r\n 9 \r\nHana\r\n 8 "
       "\r\n"
       "Gil\r\n 6 \r\nFen\r\n 5 \r\nEda\r\n 4 \r\nDov\r\n 3 \r\nCas\r\n 2 "
       "\r\n"},
      {kWorstTwelve, 13, "", kWorstTwelve},
      {kTenFives,
       5,
       "Eve\r",
       "Eve\r\n 5 \r\nB\r\n 5 \r\nC\r\n 5 \r\nD\r\n 5 \r\nE\r\n 5 \r\n"
       "F\r\n 5 \r\nG\r\n 5 \r\nH\r\n 5 \r\nI\r\n 5 \r\nJ\r\n 5 \r\n"},
      {kTenFives, 6, "", kTenFives},
  };
  for (const Case& test : kCases) {
    ScratchDirectory directory;
    directory.writeFile("kalvoren.hsc", test.file);
    ConsoleCapture capture(OutputKind::Stream, test.input);
    GameSession session = sessionWonIn(test.guessCount);
    // "(no stop)" means that recordWin returned normally. In the cases without input this proves
    // that no name was asked, since reading one would have stopped at the end of input.
    EXPECT_EQ(endMessageOf([&] { recordWin(session); }), "(no stop)")
        << test.guessCount;
    EXPECT_EQ(directory.readFile("kalvoren.hsc"), test.expectedFile)
        << test.guessCount;
    const std::string output = capture.output();
    EXPECT_EQ(output.starts_with(kNamePrompt), !test.input.empty()) << output;
    const std::string list = output.substr(output.find("  High scores\r\n"));
    std::size_t rows = 0;
    // Counts rows by their separator; the search resumes one past the last match, or it would find
    // the same one for ever. The full list must appear whether or not the win was entered.
    for (std::size_t at = list.find(" ---------- "); at != std::string::npos;
         at = list.find(" ---------- ", at + 1)) {
      ++rows;
    }
    EXPECT_EQ(rows, kScoreRows) << output;
  }
}

TEST(RecordWin, NamePromptRefusesTheEndOfFileByte) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", kWorstTwelve);
  ConsoleCapture capture(OutputKind::Stream,
                         "An\x1a"
                         "n\r");
  GameSession session = sessionWonIn(1);
  recordWin(session);
  // The 0x1A byte is dropped and typing goes on, so the name is Ann and not cut to An. A score of
  // 1 beats Cas with 2 and takes the last row.
  EXPECT_EQ(tableOnDisk()[9], (ScoreEntry{"Ann", 1}));
}

TEST(RecordWin, BlanksAroundAQuotedNameAreWrittenQuotedAndReadBack) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", kWorstTwelve);
  ConsoleCapture capture(OutputKind::Stream, "\"  Ann Lee  \"\r");
  GameSession session = sessionWonIn(7);
  recordWin(session);
  // The leading line break in the searched text makes the quote the first character of its line.
  // Without quotes in the file the outer blanks could not be told from padding.
  EXPECT_NE(
      directory.readFile("kalvoren.hsc").find("\r\n\"  Ann Lee  \"\r\n 7 \r\n"),
      std::string::npos);
  EXPECT_EQ(tableOnDisk()[4], (ScoreEntry{"  Ann Lee  ", 7}));
}

TEST(RecordWin, FileRemovedDuringTheRunStopsAfterTheNameIsAsked) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", kWorstTwelve);
  ConsoleCapture capture(OutputKind::Stream, "Ann\r");
  GameSession session = sessionWonIn(7);
  // Removed only after sessionWonIn has loaded it, so the session still holds a table that 7
  // qualifies for; the missing file is met when the win is saved. The directory must stay empty:
  // neither the table nor a temporary file may be created.
  std::filesystem::remove(directory.path() / "kalvoren.hsc");
  EXPECT_EQ(endMessageOf([&] { recordWin(session); }), "File not found");
  const std::string output = capture.output();
  EXPECT_TRUE(output.starts_with(kNamePrompt)) << output;
  EXPECT_EQ(output.find("High scores"), std::string::npos) << output;
  EXPECT_TRUE(std::filesystem::is_empty(directory.path()));
}

// The echo keeps the letters as typed, while the command and the guess work only because the line
// is upper-cased afterwards. The last "-> " in the expected text is the third prompt, which finds
// no input left and stops the loop.
TEST(RunPromptLoop, UpperCasesEachLineAndEndsWhenInputRunsOut) {
  useFixedClock();
  ConsoleCapture capture(OutputKind::Stream, "!keys\r-abcdefghiz\r");
  GameSession session = sessionWithSecret("ABCDEFGHIJ");
  EXPECT_EQ(endMessageOf([&] { runPromptLoop(session); }),
            "Input past end of file");
  const std::string output = capture.output();
  constexpr std::string_view kExpected = "-> !keys\r\n  Shortcut keys\r\n";
  EXPECT_EQ(beginningOf(output, kExpected), kExpected);
  EXPECT_NE(
      output.find(
          "-> -abcdefghiz\r\n\xFB\xFB\xFB\xFB\xFB\xFB\xFB\xFB\xFB\xF9\r\n-> "),
      std::string::npos);
  EXPECT_EQ(session.secret, "ABCDEFGHIJ");
  EXPECT_EQ(session.guessCount, 1.0f);
}

TEST(RunPromptLoop, DrawsAPendingSecretBeforeThePrompt) {
  useFixedClock();
  ConsoleCapture capture(OutputKind::Stream, "-uavkgylpvx\r");
  GameSession session = sessionWithSecret("");
  // Marks a secret as pending and seeds the generator, so the loop must draw UAVKGYLPVX before it
  // reads the line. If it drew later, the guess would be judged against the empty secret.
  startNewGame(session);
  EXPECT_EQ(endMessageOf([&] { runPromptLoop(session); }),
            "Input past end of file");
  constexpr std::string_view kExpected = "-> -uavkgylpvx\r\nYou won\r\n";
  EXPECT_EQ(beginningOf(capture.output(), kExpected), kExpected);
}

TEST(StartSession, WritesTheTitleAndKeysAndStartsAGame) {
  ScratchDirectory directory;
  directory.writeFile("kalvoren.hsc", scoreFileBytes(1, 1));
  useFixedClock();
  ConsoleCapture capture;
  GameSession session;
  // Values other than the defaults, so the checks for "AZ" and 10 show that startSession sets them
  // itself.
  session.pieceSet = "AC";
  session.secretLength = 6.0f;
  startSession(session);
  constexpr std::string_view kExpected =
      "\r\n"
      "       Kalvoren 0.1b\r\n"
      "  Shortcut keys\r\n";
  EXPECT_EQ(beginningOf(capture.output(), kExpected), kExpected);
  EXPECT_EQ(session.pieceSet, "AZ");
  EXPECT_EQ(session.secretLength, 10.0f);
  EXPECT_EQ(session.highScoreTable[0], (ScoreEntry{"Player9", 10.0f}));
  EXPECT_EQ(session.highScoreTable[9], (ScoreEntry{"Player0", 1.0f}));
  EXPECT_TRUE(session.newSecretPending);
  // Still the seed itself, so no character has been drawn yet; that is left to the prompt loop.
  EXPECT_EQ(randomGenerator().state, 0x58F500u);
}

TEST(StartSession, StopsBeforeTheTitleWithoutAScoreFile) {
  ScratchDirectory directory;
  ConsoleCapture capture;
  GameSession session;
  // The scores are loaded before anything of the title is written, so a missing file leaves no
  // title on the screen.
  EXPECT_EQ(endMessageOf([&] { startSession(session); }), "File not found");
  EXPECT_EQ(capture.output().find("Kalvoren 0.1b"), std::string::npos);
}

}  // namespace
}  // namespace kalvoren
