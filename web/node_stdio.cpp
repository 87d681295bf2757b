// The program for Node: Emscripten's isatty says yes for standard input and
// output whatever they are, so the game would never see a redirection. The
// link wraps isatty (--wrap=isatty) to ask Node about the host's descriptor.
#include <emscripten.h>
#include <poll.h>

namespace {

EM_JS(int, isHostTerminal, (int fd),
      { return require('tty').isatty(fd) ? 1 : 0; });

}  // namespace

extern "C" int __wrap_isatty(int fd) {
  return isHostTerminal(fd);
}

// Emscripten's poll knows nothing of the host's descriptors, while a read or
// write on them waits until it is done. So the standard descriptors are
// always ready, and nothing else ever is (--wrap=poll).
extern "C" int __wrap_poll(pollfd* descriptors, nfds_t count, int) {
  int ready = 0;
  for (nfds_t index = 0; index < count; ++index) {
    pollfd& descriptor = descriptors[index];
    descriptor.revents = 0;
    if (descriptor.fd >= 0 && descriptor.fd <= 2) {
      descriptor.revents =
          static_cast<short>(descriptor.events & (POLLIN | POLLOUT));
    }
    ready += descriptor.revents != 0 ? 1 : 0;
  }
  return ready;
}
