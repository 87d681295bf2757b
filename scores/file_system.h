#pragma once

// The file system's own calls, on which score_store.cpp and
// score_location.cpp build the same saves and the same first copy on every
// platform. score_store_posix.cpp and score_location_posix.cpp define them
// for POSIX, score_store_windows.cpp and score_location_windows.cpp for
// Windows. Unless it says otherwise, each returns 0 or the errno of its
// failure.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kalvoren {

// The characters that end a folder's name in a path, the usual one first.
#ifdef _WIN32
constexpr std::string_view kPathSeparators = "\\/";
#else
constexpr std::string_view kPathSeparators = "/";
#endif

// What a save holds while it lives: the lock against every other game's
// save and what the platform keeps of the old table. Releasing it lets the
// lock go (and on POSIX the end signals held back through the save).
struct SaveHold;

struct ReleaseHold {
  void operator()(SaveHold* hold) const;
};

using HeldSave = std::unique_ptr<SaveHold, ReleaseHold>;

// A new hold, not yet locked; on POSIX the end signals are held back from
// here on.
HeldSave newSaveHold();

// The absolute path of `path`, with every link followed where the system
// has them.
int fullPathOf(const std::string& path, std::string& full);

// One try at the lock for a save of `target`: EAGAIN while another save
// holds it.
int tryLock(SaveHold& hold, const std::string& target);

// Whether `target` is a table the running user may replace: a regular file,
// not marked read-only, that the system lets the user write. Keeps what the
// save needs of the old file in `hold`.
int checkReplaceable(SaveHold& hold, const std::string& target);

// The names in `folder`, or none when it cannot be read.
std::vector<std::string> namesIn(const std::string& folder);

// Removes the save's new file at `path` when no living save holds it.
void removeUnheld(const std::string& path);

// A number of the running program's own, to keep its new files apart from
// those of other games.
unsigned long processNumber();

// Creates `path`, which must not exist yet, for writing, readable and
// writable by its owner alone, and held for as long as it is open, so that
// removeUnheld() leaves it. Its descriptor, or -1 with errno set.
int createExclusive(const std::string& path);

// Gives the new file at `fd` the old table's owner, group and permissions,
// where the system has them.
int keepOwnership(const SaveHold& hold, int fd);

// Flushes the file at `fd` to the disk; -1 with errno set on failure.
int flushFile(int fd);

// Puts the file `from` in the place of `to`, replacing it; -1 with errno
// set on failure.
int replaceFile(const char* from, const char* to);

// Flushes the replacement of the table to the disk where the system needs
// it done apart from the file's own flush.
void flushReplacement(const SaveHold& hold);

int closeFile(int fd);

void removeFile(const std::string& path);

// Whether `path` is a regular file.
bool isRegularFile(const std::string& path);

// Whether anything is at `path`, even a link; an error other than its
// absence counts as something there, for the load to report.
bool somethingAt(const std::string& path);

// Whether the two paths name one file.
bool isSameFile(const std::string& first, const std::string& second);

// Where the first folder of the absolute `folder` that may need making ends:
// past its root (and on Windows past a share's name).
std::size_t firstFolderEnd(const std::string& folder);

// Makes the folder at `path` when it is missing (on POSIX with mode 0700
// whatever the umask); 0 too when a folder is there already, ENOTDIR when
// something else is.
int makeFolder(const std::string& path);

// Makes the file at `fd` readable and writable by its owner alone, where
// the system has such bits.
int keepPrivate(int fd);

// Puts the file `from` at `to` when nothing is there yet; 0 too when
// something is, which is then left as it is.
int placeWithoutReplacing(const std::string& from, const std::string& to);

// Flushes the new name `path` to the disk where the system needs it done
// apart from the file's own flush.
void flushNewName(const std::string& path);

}  // namespace kalvoren
