// Where the score table is, the same on every platform: the table in the
// working directory, or for an installed program (one whose default table
// is where the platform keeps it) the player's own, copied from that
// default on first use. Every look at a file goes through file_system.h.

#include "scores/score_location.h"

#include <cerrno>
#include <string_view>

#include "scores/file_system.h"
#include "scores/score_file.h"

namespace kalvoren {
namespace {

StoreResult failure(int error) {
  return {StoreStep::Open, error};
}

// Every missing folder on the way to `folder`; folders already there are
// left as they are.
StoreResult makeFolders(const std::string& folder) {
  for (std::size_t end = firstFolderEnd(folder);;
       end = folder.find_first_of(kPathSeparators, end + 1)) {
    if (const int error = makeFolder(folder.substr(0, end)); error != 0) {
      return failure(error);
    }
    if (end == std::string::npos) {
      return {};
    }
  }
}

// Copies `source` to `fd` in pieces, so that a large default costs no memory.
StoreResult copyInto(int fd, const std::string& source) {
  FileReader in;
  if (const StoreResult result = openRegularFile(source, in); !result.ok()) {
    return failure(result.error);
  }
  std::string piece;
  for (;;) {
    if (const StoreResult result = readPiece(in, piece); !result.ok()) {
      return failure(result.error);
    }
    if (piece.empty()) {
      return {};
    }
    if (const int error = writeAll(fd, piece); error != 0) {
      return failure(error);
    }
  }
}

// The copy is written whole under a new name, the one a save's new file
// has, and then put in place without replacing anything: the table never
// exists half written, an existing file or link of that name is never
// followed or replaced, and of two first starts at once one copy wins.
StoreResult copyDefaultTable(const std::string& source,
                             const std::string& target) {
  std::string temporary;
  const int fd = createNewFile(target, temporary);
  if (fd < 0) {
    return failure(errno);
  }
  StoreResult result = copyInto(fd, source);
  // The umask may have taken bits away.
  if (const int error = result.ok() ? keepPrivate(fd) : 0; error != 0) {
    result = failure(error);
  }
  if (result.ok() && flushFile(fd) != 0) {
    result = failure(errno);
  }
  if (const int error = closeFile(fd); error != 0 && result.ok()) {
    result = failure(error);
  }
  if (const int error =
          result.ok() ? placeWithoutReplacing(temporary, target) : 0;
      error != 0) {
    result = failure(error);
  }
  removeFile(temporary);
  if (result.ok()) {
    flushNewName(target);
  }
  return result;
}

}  // namespace

ScorePlan planScoreFile(const ScoreLocationFacts& facts) {
  ScorePlan plan;
  plan.path = std::string(kScoreFileName);
  const std::string installed = installedDefaultTable(facts.executable);
  if (!installed.empty() && isRegularFile(installed)) {
    plan.installedDefault = installed;
  }
  if (somethingAt(plan.path)) {
    // Started in the installed data folder itself, the table there is the
    // default, which is never written.
    const bool isInstalledDefault =
        !plan.installedDefault.empty() &&
        isSameFile(plan.path, plan.installedDefault);
    if (!isInstalledDefault) {
      return plan;
    }
  }
  if (plan.installedDefault.empty()) {
    return plan;
  }
  const std::string own = playerTable(facts);
  if (own.empty()) {
    return plan;
  }
  plan.source = ScoreSource::PlayerTable;
  plan.path = own;
  return plan;
}

ScoreLocation locateScoreFile(const ScoreLocationFacts& facts) {
  const ScorePlan plan = planScoreFile(facts);
  ScoreLocation location{plan.path, {}};
  // Whatever is there already, even a link, is the player's own; any other
  // trouble with it is for the load to report.
  if (plan.source != ScoreSource::PlayerTable || somethingAt(plan.path)) {
    return location;
  }
  location.result = makeFolders(directoryOf(plan.path));
  if (location.result.ok()) {
    location.result = copyDefaultTable(plan.installedDefault, plan.path);
  }
  return location;
}

}  // namespace kalvoren
