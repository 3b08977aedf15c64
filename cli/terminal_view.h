// A view redrawn in place on the terminal, for the live commands (monitor,
// scan): the alternate screen without a cursor while it runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvala {

// Whether standard output is a terminal that takes the view's escapes.
bool OutputIsTerminal();
// The terminal's columns and rows; false when it does not say.
bool TerminalSize(int *columns, int *rows);

void EnterView();
// Restores the screen and the cursor as they were.
void LeaveView();
// Draws what makeLines gives for the terminal's size over the last screen.
void DrawView(const std::function<std::vector<std::string>(int columns, int rows)> &makeLines);

} // namespace corvala
