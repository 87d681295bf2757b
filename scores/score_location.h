#pragma once

#include <string>

#include "scores/score_store.h"

namespace kalvoren {

// What decides where the table is: the program's own resolved location and
// the two environment variables, as found at start.
struct ScoreLocationFacts {
  std::string executable;   // resolved path of the running program, or empty
  std::string xdgDataHome;  // $XDG_DATA_HOME as set, or empty
  // The player's home directory, or empty; on Windows %LOCALAPPDATA%, the
  // player's own data folder.
  std::string home;
};

enum class ScoreSource {
  WorkingDirectory,  // kalvoren.hsc in the working directory
  PlayerTable,       // the player's own table beside the installed default
};

// Which table a start here would use, found without creating anything.
struct ScorePlan {
  ScoreSource source = ScoreSource::WorkingDirectory;
  std::string path;              // the table to load and save
  std::string installedDefault;  // empty when the program is not installed
};

struct ScoreLocation {
  std::string path;    // the table to load and save
  StoreResult result;  // a failure to make the player's own copy
};

ScoreLocationFacts readScoreLocationFacts();

// The installed default table for a program at `executable`
// (<prefix>/games/kalvoren gives <prefix>/share/games/kalvoren/kalvoren.hsc);
// empty when the path has no prefix above the program's folder.
std::string installedDefaultTable(const std::string& executable);

// On Windows: the default is kalvoren.hsc beside the program, and the
// player's own table home\kalvoren\kalvoren.hsc.
//
// $XDG_DATA_HOME/kalvoren/kalvoren.hsc, where an unset, empty or relative
// XDG_DATA_HOME counts as ~/.local/share; empty without an absolute home.
std::string playerTable(const ScoreLocationFacts& facts);

// "kalvoren.hsc" in the working directory when one is there (and is not the
// installed default itself), or when the program is not installed; otherwise
// the player's own table. Looks at files, never changes one.
ScorePlan planScoreFile(const ScoreLocationFacts& facts);

// The plan's table, the player's own first made as a copy of the installed
// default when it is not there yet (new folders mode 0700).
ScoreLocation locateScoreFile(const ScoreLocationFacts& facts);

}  // namespace kalvoren
