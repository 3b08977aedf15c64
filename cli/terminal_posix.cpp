// The terminal on POSIX systems: standard output's descriptor.
#include "cli/terminal_view.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace corvala {

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

bool TerminalSize(int *columns, int *rows) {
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_col == 0 || size.ws_row == 0) return false;
  *columns = size.ws_col;
  *rows = size.ws_row;
  return true;
}

} // namespace corvala
