// SPDX-License-Identifier: BSD-2-Clause-Patent
#include "terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace {

// What the screen needs of a terminal: it draws at addressed positions and
// is driven by these keys.
struct Capability {
  const char *name;
  const char *what;
};
constexpr Capability kNeeded[] = {
    {"cup", "cursor addressing"}, {"kcuu1", "the Up key"}, {"kcud1", "the Down key"},
    {"kf9", "the F9 key"},        {"kf10", "the F10 key"},
};

}  // namespace

std::optional<std::string> terminalTypeUnfit() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    return "is not known";
  }
  std::string missing;
  for (const Capability &capability : kNeeded) {
    const char *value = tigetstr(capability.name);
    if (value == nullptr || value == reinterpret_cast<const char *>(-1) || *value == '\0') {
      missing += std::string(missing.empty() ? "" : ", ") + capability.what + " (" + capability.name + ")";
    }
  }
  del_curterm(cur_term);
  if (!missing.empty()) {
    return "lacks " + missing + ", which the screen needs";
  }
  return std::nullopt;
}
