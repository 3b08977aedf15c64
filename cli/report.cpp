// Messages of the corvala commands on standard error; see report.h.
#include "cli/report.h"

#include <cstdio>

namespace corvala {

void PrintError(const std::string &message) { std::fprintf(stderr, "corvala: %s\n", message.c_str()); }

void ReportAssertionsToStderr(CHost &host) {
  host.mOnAssertion = [](const CAssertionReport &r) { PrintError("assertion failed: " + r.Describe()); };
}

size_t PrintHostNotes(const CHost &host) {
  for (const std::string &note : host.Notes()) PrintError("host: " + note);
  return host.Notes().size();
}

} // namespace corvala
