// The score table's lock in the page. Emscripten's own flock always
// succeeds, and every tab holds its own copy of the files in memory, so two
// tabs saving at once would each write the table as they last read it. Here
// an exclusive flock takes the browser's lock of the table (Web Locks) and
// then brings the files up to date from IndexedDB, so the save reads the
// table as the other tab left it; the lock ends with LOCK_UN, or at the
// latest when the game next waits for a key (web/page.js). The link wraps
// flock (--wrap=flock): the C library's own comes in one object with stubs
// the game needs, such as getpwuid, so it cannot simply be replaced.
#include <emscripten.h>
#include <sys/file.h>

namespace {

EM_ASYNC_JS(int, takeSaveLock, (), {
  await Module.page.takeSaveLock();
  return 0;
});

EM_JS(void, releaseSaveLock, (), { Module.page.releaseSaveLock(); });

}  // namespace

extern "C" int __wrap_flock(int, int operation) {
  if ((operation & LOCK_UN) != 0) {
    releaseSaveLock();
  } else if ((operation & LOCK_EX) != 0) {
    return takeSaveLock();
  }
  return 0;
}
