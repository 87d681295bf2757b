/*
 * Checks which path is chosen for the score table and when the installed default is copied for the
 * player. The path test passes strings alone and touches no disk. The others build an
 * InstalledLayout first, alter the disk or the facts, then call locateScoreFile and examine both
 * its answer and the files it left. Building the layout changes the working directory of the whole
 * process, so the relative name kalvoren.hsc resolves inside the scratch directory and the result
 * depends on what stands there at the call.
 */
#include "scores/score_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "scores/score_file.h"
#include "support/test_support.h"

namespace kalvoren {
namespace {

namespace fs = std::filesystem;
using testing::endMessageOf;
using testing::ScratchDirectory;

// Marks where a file came from. It need not parse as a table: the copy test overwrites it with
// formatted scores before calling loadScores.
constexpr std::string_view kDefaultBytes = "from the installed default";

// An installed layout in the scratch directory: prefix/games/kalvoren with
// its default table, a home folder, and an empty folder to start the game in
// (the working directory while the fixture lives).
class InstalledLayout {
 public:
  InstalledLayout() {
    fs::create_directories(defaultTable().parent_path());
    fs::create_directories(home());
    scratch_.writeFile("prefix/share/games/kalvoren/kalvoren.hsc",
                       std::string(kDefaultBytes));
    fs::create_directories(scratch_.path() / "here");
    // The folder must exist by now, because current_path throws when it cannot enter one.
    fs::current_path(scratch_.path() / "here");
  }

  fs::path root() const {
    return scratch_.path();
  }

  fs::path home() const {
    return root() / "home";
  }

  // Has to agree with what installedDefaultTable derives from the program path in facts():
  // prefix/games/kalvoren gives prefix/share/games/kalvoren/kalvoren.hsc.
  fs::path defaultTable() const {
    return root() / "prefix/share/games/kalvoren/kalvoren.hsc";
  }

  // The layout does not create this file, so finding it later shows that locateScoreFile or the
  // test itself put it there.
  fs::path homeTable() const {
    return home() / ".local/share/kalvoren/kalvoren.hsc";
  }

  // With no argument the data home is empty, which sends the player's table below home(). The
  // program file named here is not created; the tests need just its path.
  ScoreLocationFacts facts(const std::string& xdgDataHome = {}) const {
    return {(root() / "prefix/games/kalvoren").string(),
            xdgDataHome,
            home().string()};
  }

 private:
  ScratchDirectory scratch_;
};

// A file that cannot be opened reads as an empty string, so comparing with kDefaultBytes fails
// instead of throwing. Binary mode keeps CR LF pairs intact.
std::string contentsOf(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// Uses lstat so that a link reports its own mode and not its target's. The mask drops the file
// type bits. If the call fails, the zeroed status yields 0 and the test goes on with the failure
// recorded.
mode_t modeOf(const fs::path& path) {
  struct stat status {};

  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return status.st_mode & 07777;
}

TEST(ScoreLocationPaths, FollowTheProgramAndTheDataHome) {
  EXPECT_EQ(installedDefaultTable("/usr/games/kalvoren"),
            "/usr/share/games/kalvoren/kalvoren.hsc");
  EXPECT_EQ(installedDefaultTable("/home/pat/.local/games/kalvoren"),
            "/home/pat/.local/share/games/kalvoren/kalvoren.hsc");
  // Dropping the last two parts leaves an empty prefix here, which still counts as the root. A
  // program directly in the root has no second folder to drop, and a relative path is refused, so
  // those give an empty answer.
  EXPECT_EQ(installedDefaultTable("/games/kalvoren"),
            "/share/games/kalvoren/kalvoren.hsc");
  EXPECT_EQ(installedDefaultTable("/kalvoren"), "");
  EXPECT_EQ(installedDefaultTable("games/kalvoren"), "");
  EXPECT_EQ(installedDefaultTable(""), "");

  struct Case {
    std::string_view xdgDataHome;
    std::string_view home;
    std::string_view table;
  };

  // A data home counts only when it is absolute: "data" and "./data" fall back to the home folder.
  // Trailing slashes do not double up, and "/" works as either folder. With neither path absolute
  // the answer is empty.
  constexpr Case kCases[] = {
      {"/data", "/home/pat", "/data/kalvoren/kalvoren.hsc"},
      {"/data//", "/home/pat", "/data/kalvoren/kalvoren.hsc"},
      {"", "/home/pat", "/home/pat/.local/share/kalvoren/kalvoren.hsc"},
      {"data", "/home/pat/", "/home/pat/.local/share/kalvoren/kalvoren.hsc"},
      {"./data", "/", "/.local/share/kalvoren/kalvoren.hsc"},
      {"/", "/home/pat", "/kalvoren/kalvoren.hsc"},
      {"", "", ""},
      {"data", "home/pat", ""},
  };
  for (const Case& test : kCases) {
    const ScoreLocationFacts facts{"/usr/games/kalvoren",
                                   std::string(test.xdgDataHome),
                                   std::string(test.home)};
    EXPECT_EQ(playerTable(facts), test.table)
        << "XDG_DATA_HOME=" << test.xdgDataHome << " HOME=" << test.home;
  }
}

TEST(LocateScoreFile, KeepsTheWorkingDirectoryTableAndTheUninstalledRule) {
  InstalledLayout layout;
  {
    // Not installed: no table here is "File not found", and nothing is made.
    ScoreLocationFacts facts = layout.facts();
    // Its default would be build/share/games/kalvoren/kalvoren.hsc, which nobody made, so this
    // program counts as not installed.
    facts.executable = (layout.root() / "build/game/kalvoren").string();
    const ScoreLocation location = locateScoreFile(facts);
    EXPECT_TRUE(location.result.ok());
    EXPECT_EQ(location.path, "kalvoren.hsc");
    HighScoreTable table;
    ScoreFile file;
    file.path = location.path;
    EXPECT_EQ(endMessageOf([&] { loadScores(table, file); }), "File not found");
  }
  {
    // Installed, with a table here: that one, even as a dangling link.
    fs::create_symlink("nowhere.hsc", "kalvoren.hsc");
    const ScoreLocation location = locateScoreFile(layout.facts());
    EXPECT_TRUE(location.result.ok());
    EXPECT_EQ(location.path, "kalvoren.hsc");
  }
  // Checked after both blocks: neither the uninstalled run nor the table in the working directory
  // leads to a copy for the player.
  EXPECT_FALSE(fs::exists(layout.home() / ".local"));
}

TEST(LocateScoreFile, CopiesTheInstalledDefaultForThePlayerOnce) {
  InstalledLayout layout;
  // Neither data nor data/new exists yet, so the call has to make three folders, whose modes are
  // checked below.
  const std::string dataHome = (layout.root() / "data/new").string();
  const ScoreLocation first = locateScoreFile(layout.facts(dataHome));
  ASSERT_TRUE(first.result.ok()) << first.result.error;
  EXPECT_EQ(first.path, dataHome + "/kalvoren/kalvoren.hsc");
  // symlink_status does not follow links, so a link to a regular file would fail here.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(first.path)));
  EXPECT_EQ(contentsOf(first.path), kDefaultBytes);
  EXPECT_EQ(modeOf(first.path), 0600u);
  for (const char* folder : {"data", "data/new", "data/new/kalvoren"}) {
    EXPECT_EQ(modeOf(layout.root() / folder), 0700u) << folder;
  }
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dataHome + "/kalvoren"),
                          fs::directory_iterator()),
            1);

  // Saved, the player's table keeps its wins; the default is never written.
  HighScoreTable table{};
  // The temporary stream closes at the end of this statement, so the bytes are on disk before
  // loadScores reads them.
  std::ofstream(first.path, std::ios::binary | std::ios::trunc)
      << formatScoreFile(table);
  ScoreFile file;
  file.path = first.path;
  loadScores(table, file);
  saveWin(table, file, {"Ann", 0.0f});
  const ScoreLocation second = locateScoreFile(layout.facts(dataHome));
  EXPECT_EQ(second.path, first.path);
  // A second copy of the default would have replaced the saved win.
  EXPECT_EQ(contentsOf(second.path), formatScoreFile(table));
  EXPECT_EQ(contentsOf(layout.defaultTable()), kDefaultBytes);

  // Without XDG_DATA_HOME the table is below the home folder.
  const ScoreLocation inHome = locateScoreFile(layout.facts("relative"));
  EXPECT_EQ(inHome.path, layout.homeTable().string());
  EXPECT_EQ(contentsOf(layout.homeTable()), kDefaultBytes);
}

TEST(LocateScoreFile, NeverTakesTheInstalledDefaultAsThePlayersTable) {
  InstalledLayout layout;
  // Now kalvoren.hsc does exist in the working directory, but it is the default itself, so the
  // rule for a table found there must not apply.
  fs::current_path(layout.defaultTable().parent_path());
  const ScoreLocation location = locateScoreFile(layout.facts());
  EXPECT_EQ(location.path, layout.homeTable().string());
  EXPECT_EQ(contentsOf(layout.homeTable()), kDefaultBytes);
}

TEST(LocateScoreFile, LeavesAPlantedLinkAndReportsFoldersItCannotMake) {
  InstalledLayout layout;
  // A link where the player's table would be is never written through.
  fs::create_directories(layout.homeTable().parent_path());
  // The target does not exist, so opening the link for writing would create target.hsc; its
  // absence below shows that nothing followed the link.
  fs::create_symlink(layout.root() / "target.hsc", layout.homeTable());
  const ScoreLocation linked = locateScoreFile(layout.facts());
  EXPECT_TRUE(linked.result.ok());
  EXPECT_EQ(linked.path, layout.homeTable().string());
  EXPECT_FALSE(fs::exists(layout.root() / "target.hsc"));

  // A file where a folder should be stops the program as an access error.
  const std::string blocked = (layout.root() / "file").string();
  std::ofstream(blocked) << "x";
  const ScoreLocation failed = locateScoreFile(layout.facts(blocked));
  HighScoreTable table;
  ScoreFile file;
  file.path = failed.path;
  // Hands a failed result to stopForStoreFailure before loadScores is reached, so the message
  // comes from the folder failure and not from reading the table.
  EXPECT_EQ(endMessageOf([&] {
              if (!failed.result.ok()) {
                stopForStoreFailure(failed.result);
              }
              loadScores(table, file);
            }),
            "Path/File access error");
}

}  // namespace
}  // namespace kalvoren
