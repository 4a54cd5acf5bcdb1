// SPDX-License-Identifier: BSD-2-Clause-Patent
// --browse: the setup form set on the terminal, as the board's setup
// screen shows it, driven by a person's keys (sim/browser/form_screen_control.h)
// and drawn with ncurses from the screen's text layout (sim/browser/form_screen.h).
#pragma once

#include <optional>
#include <string>

#include "sim/browser/form_browser_session.h"
#include "sim/platform.h"

// Why the screen cannot be shown here (TERM unset, of a type the terminal
// database lacks or without cursor addressing and the screen's keys, or
// standard input or output not a terminal), or nothing when it can.
std::optional<std::string> terminalMissing();

// Opens the setup form set, runs the screen until the user leaves, and
// closes the form: the session's "form" and "form_details" as --form
// gives them, a failure when saving could not submit, a refusal when the
// form or the terminal could not be used or a stop signal (Ctrl-C,
// SIGTERM, SIGHUP) closed the screen (nothing changed or saved then).
sim::FormSession runTerminalBrowser(sim::Platform &platform);
// The stop signal that closed the screen, or 0.
int terminalBrowserStopSignal();
