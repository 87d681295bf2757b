// Whole runs of the built program with redirected input and output, compared
// byte for byte wherever the bytes do not depend on the secret.

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

#include "support/test_support.h"
#include "terminal/stop_report.h"

namespace kalvoren {
namespace {

using testing::ProgramRun;
using testing::runProgram;
using testing::ScratchDirectory;

// The empty line, the title and the shortcut keys.
const std::string kStartUp = testing::fixtureLines("startup_screen.txt");

constexpr char kExact = '\xFB';
constexpr char kMisplaced = '\xEC';
constexpr char kAbsent = '\xF9';

// Reads a transcript from the front, failing the test at the first byte that
// differs from what is expected.
class Transcript {
 public:
  explicit Transcript(std::string bytes) : bytes_(std::move(bytes)) {}

  void expectText(std::string_view text) {
    EXPECT_EQ(bytes_.substr(position_, text.size()), text)
        << "at byte " << position_;
    position_ += text.size();
  }

  // A feedback line of `length` glyphs in their fixed order; returns its
  // count of exact glyphs.
  int expectFeedback(std::size_t length) {
    const std::string line = bytes_.substr(position_, length);
    std::size_t exact = line.find_first_not_of(kExact);
    exact = exact == std::string::npos ? line.size() : exact;
    const std::size_t misplacedEnd = line.find_first_not_of(kMisplaced, exact);
    EXPECT_EQ(line.size(), length) << "at byte " << position_;
    if (misplacedEnd != std::string::npos) {
      EXPECT_EQ(line.find_first_not_of(kAbsent, misplacedEnd),
                std::string::npos)
          << "glyphs out of order at byte " << position_;
    }
    position_ += length;
    expectText("\r\n");
    return static_cast<int>(exact);
  }

  // "XXXX:XXXX" in upper-case hexadecimal digits.
  void expectStopPlace() {
    const std::string place = bytes_.substr(position_, 9);
    ASSERT_EQ(place.size(), 9u);
    for (std::size_t i = 0; i < place.size(); ++i) {
      const char digit = place[i];
      const bool valid =
          i == 4 ? digit == ':'
                 : (std::isdigit(static_cast<unsigned char>(digit)) != 0 ||
                    (digit >= 'A' && digit <= 'F'));
      EXPECT_TRUE(valid) << "stop place " << place;
    }
    position_ += place.size();
  }

  void expectEnd() const {
    EXPECT_EQ(bytes_.substr(position_), "") << "extra bytes at " << position_;
  }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

// The shipped default score file, so that the runs start as a player's would.
void writeScoreFile(const ScratchDirectory& directory) {
  directory.writeFile("kalvoren.hsc", testing::defaultScoreFile());
}

TEST(Transcript, RedirectedSessionEchoesLinesAndAnswersThem) {
  ScratchDirectory directory;
  writeScoreFile(directory);
  std::string input = "-abc\r";
  // One guess of each letter: their exact counts add up to the secret's
  // length when every letter of the secret lies in "A" to "Z".
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    input += "-" + std::string(10, letter) + "\n";
  }
  input += "-abcdefghij\r\n";
  input += "a,b\r";
  input += "-xyz";
  const ProgramRun run = runProgram(directory.path(), input);

  Transcript transcript(run.output);
  transcript.expectText(kStartUp);
  transcript.expectText("-> -abc\r\nNot a valid input\r\n");
  int exactTotal = 0;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    transcript.expectText("-> -" + std::string(10, letter) + "\r\n");
    exactTotal += transcript.expectFeedback(10);
  }
  EXPECT_EQ(exactTotal, 10);
  transcript.expectText("-> -abcdefghij\r\n");
  transcript.expectFeedback(10);
  transcript.expectText("-> a,b\r\n\r\nRedo from start\r\n");
  // The line typed so far shows, as on the screen, before the report.
  transcript.expectText(
      "-> -xyz\r\nInput past end of file in module KALVOREN at address ");
  transcript.expectStopPlace();
  transcript.expectText("\r\n");
  transcript.expectEnd();
  EXPECT_EQ(run.status, 1);
}

TEST(Transcript, ExitEndsTheRunWithStatusZero) {
  ScratchDirectory directory;
  writeScoreFile(directory);
  const ProgramRun run = runProgram(directory.path(), "!scores\r&exit\r");
  Transcript transcript(run.output);
  transcript.expectText(kStartUp);
  transcript.expectText("-> !scores\r\n  High scores\r\n");
  EXPECT_NE(run.output.find("-> &exit\r\n"), std::string::npos);
  EXPECT_EQ(run.output.find("Input past end of file"), std::string::npos);
  EXPECT_EQ(run.status, 0);
}

TEST(Transcript, MissingScoreFileStopsBeforeTheTitle) {
  ScratchDirectory directory;
  const ProgramRun run = runProgram(directory.path(), "&exit\r");
  Transcript transcript(run.output);
  transcript.expectText("\r\nFile not found in module KALVOREN at address ");
  transcript.expectStopPlace();
  transcript.expectText("\r\n");
  transcript.expectEnd();
  EXPECT_EQ(run.status, 1);
}

}  // namespace
}  // namespace kalvoren
