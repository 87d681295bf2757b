/*
 * Turns the program's arguments into one action and builds the texts that go with it.
 * readCommandLine only classifies: it prints nothing and ends nothing, so main picks the stream
 * and the exit status from the action it gets back. The help text is a fixed head and tail around
 * a middle that depends on the score plan for this start.
 */
#include "game/command_line.h"

#include <string_view>

#include "game/version.h"

namespace kalvoren {
namespace {

constexpr std::string_view kHelpOption = "--help";
constexpr std::string_view kVersionOption = "--version";
constexpr std::string_view kTryHelp = " (try 'kalvoren --help')\n";

constexpr std::string_view kUsageHead =
    "Usage: kalvoren [--help | --version]\n"
    "\n"
    "A code-breaking game for the text console: find the secret string of\n"
    "letters in as few guesses as you can. Every guess is answered with one\n"
    "glyph per letter: right place, wrong place or no match. The ten best\n"
    "results are kept with the players' names.\n"
    "\n"
    "The game itself takes no arguments; everything is typed at its prompt\n"
    "'-> ' (type !help there for the rules, !keys for the commands).\n"
    "\n"
    "Options:\n"
    "  --help     show this help and exit\n"
    "  --version  show the version and exit\n"
    "\n"
    "Score file:\n"
    "  kalvoren.hsc in the current directory when there is one. Otherwise an\n"
    "  installed program uses the player's own table,\n"
    "  $XDG_DATA_HOME/kalvoren/kalvoren.hsc (~/.local/share/kalvoren/ when\n"
    "  XDG_DATA_HOME is unset), made on first use as a copy of the installed\n"
    "  default. A program that is not installed stops with \"File not "
    "found\"\n"
    "  when the current directory has no kalvoren.hsc.\n";

constexpr std::string_view kUsageTail =
    "\n"
    "Manual page: man 6 kalvoren\n";

// One line on standard error, whatever bytes the argument holds.
std::string printable(std::string_view argument) {
  std::string text;
  for (const char byte : argument) {
    // Where char is signed, a byte such as 0xC3 is negative and would pass the test for control
    // codes; as unsigned it is 195, so UTF-8 text stays readable.
    const auto code = static_cast<unsigned char>(byte);
    text.push_back(code < 0x20 || code == 0x7F ? '?' : byte);
  }
  return text;
}

}  // namespace

CommandLine readCommandLine(std::span<const char* const> arguments) {
  // The default action is Play, so a start without arguments goes on to the game.
  if (arguments.empty()) {
    return {};
  }
  const std::string_view text = arguments.front();
  if (text == kHelpOption) {
    return {CommandLineAction::ShowHelp, {}};
  }
  if (text == kVersionOption) {
    return {CommandLineAction::ShowVersion, {}};
  }
  // A lone "-" counts as an argument, not an option. The size test comes first because front()
  // must not be called on an empty argument, which is refused as ''.
  const bool isOption = text.size() > 1 && text.front() == '-';
  std::string refusal = "kalvoren: ";
  refusal += isOption ? "unknown option '" : "unexpected argument '";
  refusal += printable(text);
  refusal += "'";
  // Brings the line end, the only one in the refusal, since printable has replaced those in the
  // argument.
  refusal += kTryHelp;
  return {CommandLineAction::Refuse, refusal};
}

std::string usageText(const ScorePlan& plan, const std::string& playerTable) {
  std::string text(kUsageHead);
  // Paths on lines of their own: they can be long.
  text += "\n  Started here, this program uses\n    ";
  if (plan.source == ScoreSource::PlayerTable) {
    text += plan.path + "\n  made on first use as a copy of\n    " +
            plan.installedDefault + "\n";
  } else if (!plan.installedDefault.empty()) {
    text += "./" + plan.path + "\n";
    // An empty playerTable leaves out the fallback lines.
    if (!playerTable.empty()) {
      text += "  and where there is none\n    " + playerTable + "\n";
    }
  } else {
    text += "./" + plan.path + " (this program is not installed)\n";
  }
  text += kUsageTail;
  return text;
}

std::string versionText() {
  return "kalvoren " + std::string(kVersion) + "\n";
}

}  // namespace kalvoren
