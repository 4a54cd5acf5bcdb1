// SPDX-License-Identifier: BSD-2-Clause-Patent
// What the terminal database says of TERM for the setup screen; apart from
// the rest of the terminal front, since the database's header defines
// macros named like common words (lines, columns).
#pragma once

#include <optional>
#include <string>

// Why the screen cannot run on a terminal of this type ("is not known",
// or "lacks" and the capabilities missing: cursor addressing, the Up and
// Down keys, F9 and F10), or nothing when it can.
std::optional<std::string> terminalTypeUnfit();
