// The live view's terminal escapes and size.
#include "cli/terminal_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace corvala {

void EnterView() { std::fputs("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J", stdout); }

void LeaveView() {
  std::fputs("\x1b[?25h\x1b[?1049l", stdout);
  std::fflush(stdout);
}

void DrawView(const std::function<std::vector<std::string>(int columns, int rows)> &makeLines) {
  winsize size{};
  int columns = 80, rows = 24;
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
    columns = size.ws_col;
    rows = size.ws_row;
  }
  std::string screen = "\x1b[H";
  std::vector<std::string> lines = makeLines(columns, rows);
  for (size_t i = 0; i < lines.size(); ++i) {
    screen += lines[i];
    screen += "\x1b[K";
    if (i + 1 < lines.size()) screen += "\r\n";
  }
  screen += "\x1b[J";
  std::fwrite(screen.data(), 1, screen.size(), stdout);
  std::fflush(stdout);
}

} // namespace corvala
