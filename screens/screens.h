#pragma once

namespace kalvoren {

// The shortcut-key screen: shown after the title at start-up and on "!KEYS".
void showKeys();

// The help screen, on "!HELP".
void showHelp();

// The framed farewell box in light grey on blue, on "&EXIT".
void showFarewell();

}  // namespace kalvoren
