#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvoren::testing {

// The game's question where the cursor stands; the terminal answers it.
inline constexpr std::string_view kCursorRequest = "\x1b[6n";

struct PtyOptions {
  int rows = 25;
  int columns = 80;
  // Sent back for each cursor-position request; empty: never answered.
  std::string cursorReply = "\x1b[1;1R";
  // The game runs under a small job-control shell, in its own foreground
  // process group, so that a stop signal really stops it (a process group
  // whose leader's parent is outside the session would be orphaned, and
  // the kernel discards stop signals there).
  bool jobControl = false;
  // Job control: the game starts in the background, as after "&".
  bool startInBackground = false;
};

struct Ending {
  bool ended = false;  // false: still running after the time limit (killed)
  int exitCode = -1;
  int signal = 0;
};

// A real pseudo-terminal with a child on it; the test plays the terminal.
class PseudoTerminal {
 public:
  // The child runs `game` and ends with its result.
  PseudoTerminal(const PtyOptions& options, const std::function<int()>& game);
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  bool started() const {
    return master_ >= 0 && child_ > 0;
  }

  // Reads what the child sends until `text` has come after the last match
  // (10 seconds at most). Everything read stays in output().
  bool waitFor(std::string_view text);
  // Reads for `milliseconds`, whatever comes.
  void drain(int milliseconds);

  // Everything the child has sent, in order.
  const std::string& output() const {
    return output_;
  }

  // Forgets what came so far: the next waitFor looks at new output only.
  void markSeen() {
    seen_ = output_.size();
  }

  std::string sinceMark() const {
    return output_.substr(seen_);
  }

  // Types `bytes`, reading what the child sends meanwhile, so that neither
  // side waits for the other however much is typed.
  void type(std::string_view bytes);
  // The terminal changes size: SIGWINCH to its foreground process group.
  void resize(int rows, int columns) const;
  // A signal to the game itself.
  void signalGame(int signal) const;
  // Job control: waits until the shell reports the game stopped.
  bool waitForStop();
  // Job control: the shell brings the game back to the foreground.
  void continueGame() const;

  // The terminal goes away: its side is closed, the child gets SIGHUP.
  void hangUp();

  termios settings() const;
  // The line discipline is as a shell leaves it: echo and canonical input.
  bool cooked() const;

  Ending finish();

 private:
  void readSome(int milliseconds);

  int master_ = -1;
  pid_t child_ = -1;
  pid_t game_ = -1;
  int control_ = -1;  // job control: a byte here continues the game
  std::string output_;
  std::size_t seen_ = 0;
  std::size_t answered_ = 0;  // cursor requests looked at so far
  std::string cursorReply_;
  bool finished_ = false;
  Ending ending_;
};

// The built program in the working directory, as a PseudoTerminal's game;
// `environment` entries are set first: "TERM=dumb" sets, "-TERM" unsets.
std::function<int()> theProgram(std::vector<std::string> environment = {});

}  // namespace kalvoren::testing
