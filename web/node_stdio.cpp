// The program for Node: Emscripten's isatty says yes for standard input and
// output whatever they are, so the game would never see a redirection. The
// link wraps isatty (--wrap=isatty) to ask Node about the host's descriptor.
#include <emscripten.h>

namespace {

EM_JS(int, isHostTerminal, (int fd),
      { return require('tty').isatty(fd) ? 1 : 0; });

}  // namespace

extern "C" int __wrap_isatty(int fd) {
  return isHostTerminal(fd);
}
