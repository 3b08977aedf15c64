/*
 * Turns one line of `corvala send` input into frame hex text. A line holding any '=' is read as
 * CHANNEL=LEVEL pairs that fill a table of 512 levels, and the table is written out as uppercase
 * hex up to the highest channel named. Any other line is taken as hex digits with blanks dropped,
 * kept in the case typed. On failure the reason goes to outError and outHex is left untouched.
 */
#include "cli/send/frame_text.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace corvala {

namespace {

constexpr int kChannels = 512;

bool ParseInt(const std::string &text, int low, int high, int *out) {
  // Six digits at most keeps atoi within int. Signs and blanks fail the digit check, while leading
  // zeros pass ("007" is 7).
  if (text.empty() || text.size() > 6) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  int v = std::atoi(text.c_str());
  if (v < low || v > high) return false;
  *out = v;
  return true;
}

bool PairsToHex(const std::string &line, std::string *outHex, std::string *outError) {
  std::vector<uint8_t> levels(kChannels, 0);
  int highest = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (std::isspace(static_cast<unsigned char>(line[i])) || line[i] == ',')) ++i;
    if (i >= line.size()) break;
    size_t end = i;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])) && line[end] != ',') ++end;
    std::string pair = line.substr(i, end - i);
    i = end;
    size_t eq = pair.find('=');
    if (eq == std::string::npos) {
      *outError = "'" + pair + "' is not CHANNEL=LEVEL";
      return false;
    }
    std::string channels = pair.substr(0, eq);
    size_t dash = channels.find('-');
    int first = 0;
    int last = 0;
    int level = 0;
    // A lone channel sets last to first through the comma expression. A range bounds its high end
    // below by first, so "12-10" and "5-" both fail.
    bool ok = dash == std::string::npos ? ParseInt(channels, 1, kChannels, &first) && (last = first, true)
                                        : ParseInt(channels.substr(0, dash), 1, kChannels, &first) &&
                                              ParseInt(channels.substr(dash + 1), first, kChannels, &last);
    if (!ok) {
      *outError = "'" + pair + "': channels are 1 to 512 (a range as LOW-HIGH)";
      return false;
    }
    if (!ParseInt(pair.substr(eq + 1), 0, 255, &level)) {
      *outError = "'" + pair + "': levels are 0 to 255";
      return false;
    }
    for (int c = first; c <= last; ++c) levels[size_t(c - 1)] = uint8_t(level);
    if (last > highest) highest = last;
  }
  static const char kDigits[] = "0123456789ABCDEF";
  outHex->clear();
  // Example: "1=255 10-12=128" gives highest 12 and 24 digits: FF, then sixteen zeros, then
  // 808080.
  for (int c = 0; c < highest; ++c) {
    outHex->push_back(kDigits[levels[size_t(c)] >> 4]);
    outHex->push_back(kDigits[levels[size_t(c)] & 0x0F]);
  }
  return true;
}

} // namespace

bool FrameTextFromLine(const std::string &line, std::string *outHex, std::string *outError) {
  // Any '=' anywhere picks the pair form, so a stray one in hex text is reported as a bad pair.
  if (line.find('=') != std::string::npos) return PairsToHex(line, outHex, outError);
  std::string hex;
  for (char c : line) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) {
      *outError = std::string("'") + c + "' is not a hexadecimal digit";
      return false;
    }
    hex.push_back(c);
  }
  if (hex.size() % 2 != 0) {
    *outError = "an odd number of hexadecimal digits";
    return false;
  }
  if (hex.size() > 2 * kChannels) {
    *outError = "more than 512 channels";
    return false;
  }
  *outHex = hex;
  return true;
}

} // namespace corvala
