// The score table's lock in the page. A save holds an exclusive flock on the
// table's directory until it closes it, but Emscripten's flock always
// succeeds, and every tab holds its own copy of the files in memory: two
// tabs saving at once would each merge into the table as they last read it.
// Here the directory's flock takes the browser's lock of the table (Web
// Locks) and then brings this tab's files up to date from IndexedDB, so the
// save reads the table as the other tab left it; closing the directory (or
// LOCK_UN) lets go. Locks on files need nothing more: within a tab nothing
// else holds them, and between tabs the directory's lock orders the saves.
//
// The link wraps flock and close (--wrap=flock, --wrap=close): the C
// library's flock comes in one object with stubs the game needs, such as
// getpwuid, so it cannot simply be replaced.
#include <emscripten.h>
#include <sys/file.h>
#include <sys/stat.h>

namespace {

EM_ASYNC_JS(void, takeSaveLock, (), { await Module.page.takeSaveLock(); });

EM_JS(void, releaseSaveLock, (), { Module.page.releaseSaveLock(); });

// The descriptor whose flock holds the browser's lock; -1: none.
int lockHolder = -1;

bool isDirectory(int fd) {
  struct stat status {};

  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

void letGo(int fd) {
  if (fd == lockHolder) {
    lockHolder = -1;
    releaseSaveLock();
  }
}

}  // namespace

extern "C" int __real_close(int fd);

extern "C" int __wrap_flock(int fd, int operation) {
  if ((operation & LOCK_UN) != 0) {
    letGo(fd);
  } else if ((operation & LOCK_EX) != 0 && lockHolder < 0 && isDirectory(fd)) {
    takeSaveLock();
    lockHolder = fd;
  }
  return 0;
}

extern "C" int __wrap_close(int fd) {
  letGo(fd);
  return __real_close(fd);
}
