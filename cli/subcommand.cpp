// The registry of corvala's commands and their usage lines; see subcommand.h.
#include "cli/subcommand.h"

#include <algorithm>
#include <cstring>

namespace corvala {

namespace {

// A function-local static is built on first use, so registrations made by static objects in other
// files find it ready whatever their order of initialisation.
std::vector<const CSubcommand *> &Registry() {
  static std::vector<const CSubcommand *> sCommands;
  return sCommands;
}

} // namespace

void CSubcommandRegistry::Add(const CSubcommand &command) {
  auto &all = Registry();
  // Inserting at the lower bound keeps the list sorted by name. A repeated name goes before the
  // earlier one, so Find returns the one added last.
  auto at = std::lower_bound(all.begin(), all.end(), &command, [](const CSubcommand *a, const CSubcommand *b) {
    return std::strcmp(a->mName, b->mName) < 0;
  });
  all.insert(at, &command);
}

const CSubcommand *CSubcommandRegistry::Find(const std::string &name) {
  for (const CSubcommand *c : Registry()) {
    if (name == c->mName) return c;
  }
  return nullptr;
}

const std::vector<const CSubcommand *> &CSubcommandRegistry::All() { return Registry(); }

std::string UsageLine(const CSubcommand &command) {
  return std::string("usage: corvala ") + command.mName + " " + command.mArguments;
}

} // namespace corvala
