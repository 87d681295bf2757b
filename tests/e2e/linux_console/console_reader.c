// Runs inside the test machine as root. For each byte the host sends on the
// serial port named first, it answers with one line that shows the first
// virtual console as a player sees it:
//
//   screen BYTE HEX crtc MAX START END status STATUS
//
// BYTE is the byte received, so that the host knows which request a line
// answers. HEX is /dev/vcsa1 in hexadecimal: rows, columns, the cursor's column and
// row (from 0), then a glyph code and a colour byte for every cell. MAX,
// START and END are the VGA card's maximum scan line and cursor start and
// end registers in hexadecimal, which give the cursor's shape. STATUS is the
// first line of the file named second (the game's exit status), or "-"
// while it does not exist.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/io.h>
#include <termios.h>
#include <unistd.h>

enum { kCrtcIndex = 0x3d4, kCrtcData = 0x3d5 };

static unsigned crtcRegister(unsigned index) {
  outb((unsigned char)index, kCrtcIndex);
  return inb(kCrtcData);
}

// The console's driver writes these registers too, and may do so between
// the index and the read: a value counts once two reads agree.
static unsigned steadyCrtcRegister(unsigned index) {
  unsigned value = crtcRegister(index);
  for (;;) {
    const unsigned again = crtcRegister(index);
    if (again == value) {
      return value;
    }
    value = again;
  }
}

static void writeAll(int fd, const char* text, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, text, size);
    if (written <= 0) {
      return;
    }
    text += written;
    size -= (size_t)written;
  }
}

int main(int argc, char** argv) {
  if (argc != 3 || ioperm(kCrtcIndex, 2, 1) != 0) {
    perror("console_reader");
    return 1;
  }
  const int port = open(argv[1], O_RDWR | O_NOCTTY);
  struct termios settings;
  if (port < 0 || tcgetattr(port, &settings) != 0) {
    perror(argv[1]);
    return 1;
  }
  cfmakeraw(&settings);
  cfsetspeed(&settings, B115200);
  tcsetattr(port, TCSANOW, &settings);

  static unsigned char screen[4 + 2 * 256 * 256];
  static char line[2 * sizeof screen + 64];
  char request;
  while (read(port, &request, 1) == 1) {
    size_t size = 0;
    const int vcsa = open("/dev/vcsa1", O_RDONLY);
    if (vcsa >= 0) {
      const ssize_t got = read(vcsa, screen, sizeof screen);
      size = got > 0 ? (size_t)got : 0;
      close(vcsa);
    }
    char status[16] = "-";
    FILE* file = fopen(argv[2], "r");
    if (file != NULL) {
      if (fscanf(file, "%15s", status) != 1) {
        strcpy(status, "-");
      }
      fclose(file);
    }
    size_t used = (size_t)sprintf(line, "screen %c ", request);
    for (size_t at = 0; at < size; ++at) {
      used += (size_t)sprintf(line + used, "%02x", screen[at]);
    }
    used += (size_t)sprintf(line + used,
                            " crtc %02x %02x %02x status %s\n",
                            steadyCrtcRegister(0x09),
                            steadyCrtcRegister(0x0a),
                            steadyCrtcRegister(0x0b),
                            status);
    writeAll(port, line, used);
  }
  return 0;
}
