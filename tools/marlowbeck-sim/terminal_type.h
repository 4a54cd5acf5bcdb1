// Whether the terminal database describes TERM; apart from the rest of
// the terminal front, since the database's header defines macros named
// like common words (lines, columns).
#pragma once

bool terminalTypeKnown();
