// The live view's terminal escapes; what the terminal is and its size come
// from terminal_posix.cpp and terminal_win32.cpp.
#include "cli/terminal_view.h"

#include <cstdio>

namespace corvala {

void EnterView() { std::fputs("\x1b[?1049h\x1b[?25l\x1b[H\x1b[2J", stdout); }

void LeaveView() {
  std::fputs("\x1b[?25h\x1b[?1049l", stdout);
  std::fflush(stdout);
}

void DrawView(const std::function<std::vector<std::string>(int columns, int rows)> &makeLines) {
  int columns = 80, rows = 24;
  if (!TerminalSize(&columns, &rows)) {
    columns = 80;
    rows = 24;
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
