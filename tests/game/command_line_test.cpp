/*
 * Checks how the program's arguments become one action and what the help text says about the score
 * table. The first test runs readCommandLine over argument lists that leave out the program name,
 * comparing the action and the exact refusal text. The second builds a ScorePlan for three
 * situations and searches the text usageText makes from each.
 */
#include "game/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace kalvoren {
namespace {

TEST(ReadCommandLine, TakesTheFirstArgumentThatDecides) {
  struct Case {
    std::vector<const char*> arguments;
    CommandLineAction action;
    std::string_view refusal;
  };

  // An option must match whole, so '--hel' is refused, and the first argument settles the outcome:
  // '--help' before '--bogus' shows help, the reverse is refused. A leading '-' gives the wording
  // 'unknown option'; other text, even an empty argument, is an 'unexpected argument'.
  const Case kCases[] = {
      {{}, CommandLineAction::Play, ""},
      {{"--help"}, CommandLineAction::ShowHelp, ""},
      {{"--version"}, CommandLineAction::ShowVersion, ""},
      {{"--help", "--bogus"}, CommandLineAction::ShowHelp, ""},
      {{"--bogus", "--help"},
       CommandLineAction::Refuse,
       "kalvoren: unknown option '--bogus' (try 'kalvoren --help')\n"},
      {{"-h"},
       CommandLineAction::Refuse,
       "kalvoren: unknown option '-h' (try 'kalvoren --help')\n"},
      {{"--hel"},
       CommandLineAction::Refuse,
       "kalvoren: unknown option '--hel' (try 'kalvoren --help')\n"},
      {{"scores.hsc"},
       CommandLineAction::Refuse,
       "kalvoren: unexpected argument 'scores.hsc' (try 'kalvoren --help')\n"},
      {{""},
       CommandLineAction::Refuse,
       "kalvoren: unexpected argument '' (try 'kalvoren --help')\n"},
      // Still one line, whatever the argument holds.
      {{"-\n\x1b[2J"},
       CommandLineAction::Refuse,
       "kalvoren: unknown option '-??[2J' (try 'kalvoren --help')\n"},
  };
  for (const Case& test : kCases) {
    const CommandLine line = readCommandLine(test.arguments);
    EXPECT_EQ(line.action, test.action) << test.refusal;
    EXPECT_EQ(line.refusal, test.refusal);
  }
}

TEST(UsageText, NamesTheTableAStartHereWouldUse) {
  EXPECT_EQ(versionText(), "kalvoren 0.1b\n");

  const ScorePlan notInstalled{
      ScoreSource::WorkingDirectory, "kalvoren.hsc", ""};
  const std::string plain =
      usageText(notInstalled, "/h/.local/share/kalvoren/kalvoren.hsc");
  // Searching back from position 0, rfind can match only at index 0, so this tests for a prefix.
  EXPECT_EQ(plain.rfind("Usage: kalvoren [--help | --version]\n", 0), 0u);
  EXPECT_NE(
      plain.find("uses\n    ./kalvoren.hsc (this program is not installed)\n"),
      std::string::npos);
  EXPECT_NE(plain.find("man 6 kalvoren"), std::string::npos);

  const ScorePlan own{ScoreSource::PlayerTable,
                      "/h/.local/share/kalvoren/kalvoren.hsc",
                      "/usr/share/games/kalvoren/kalvoren.hsc"};
  EXPECT_NE(usageText(own, own.path)
                .find("uses\n    /h/.local/share/kalvoren/kalvoren.hsc\n"
                      "  made on first use as a copy of\n"
                      "    /usr/share/games/kalvoren/kalvoren.hsc\n"),
            std::string::npos);

  // Source and path are those of notInstalled, but the installed default is filled in: the remark
  // about installation gives way to the player's own table, passed as the second argument, as the
  // fallback.
  const ScorePlan here{
      ScoreSource::WorkingDirectory, "kalvoren.hsc", own.installedDefault};
  EXPECT_NE(usageText(here, own.path)
                .find("uses\n    ./kalvoren.hsc\n"
                      "  and where there is none\n"
                      "    /h/.local/share/kalvoren/kalvoren.hsc\n"),
            std::string::npos);
}

}  // namespace
}  // namespace kalvoren
