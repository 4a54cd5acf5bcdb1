/*
 * Probes the terminfo entry for TERM without starting a curses screen.
 */
#include "terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

bool terminalTypeKnown() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) {
    return false;
  }
  del_curterm(cur_term);
  return true;
}
