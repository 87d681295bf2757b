#pragma once

#include <span>
#include <string>

#include "scores/score_location.h"

namespace kalvoren {

enum class CommandLineAction {
  Play,
  ShowHelp,
  ShowVersion,
  Refuse,
};

struct CommandLine {
  CommandLineAction action = CommandLineAction::Play;
  std::string refusal;  // the one line for standard error when refused
};

// The arguments after the program's name, as GNU programs read them: the
// first one decides, --help or --version answers and anything else is
// refused, whatever follows it.
CommandLine readCommandLine(std::span<const char* const> arguments);

// The text of --help, naming the table that a start here would use.
std::string usageText(const ScorePlan& plan, const std::string& playerTable);

// "kalvoren <version>" and a line end.
std::string versionText();

}  // namespace kalvoren
