// The frame lines of `corvala send`: hexadecimal text, or channel=level
// pairs, turned into the hexadecimal text that the sender actor takes.
#pragma once

#include <string>

namespace corvala {

// "1080FF" and "10 80 ff" stay hexadecimal (blanks dropped, checked for
// pairs of hex digits); "1=255 10-12=128" sets channels 1..512 to levels
// 0..255, later pairs overriding earlier ones, the rest zero, and gives the
// hex text up to the highest channel set. False, with a reason, otherwise.
bool FrameTextFromLine(const std::string &line, std::string *outHex, std::string *outError);

} // namespace corvala
