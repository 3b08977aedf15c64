// A view redrawn in place on the terminal, for the live commands (monitor,
// scan): the alternate screen without a cursor while it runs.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace corvala {

void EnterView();
// Restores the screen and the cursor as they were.
void LeaveView();
// Draws the lines that `lines` makes for the terminal's size over the last
// ones.
void DrawView(const std::function<std::vector<std::string>(int columns,
                                                           int rows)> &lines);

} // namespace corvala
