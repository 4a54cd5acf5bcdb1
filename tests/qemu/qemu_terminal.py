# SPDX-License-Identifier: BSD-2-Clause-Patent
"""QEMU's serial console in a terminal of its own: QEMU runs in a private
tmux server (80x25, as the firmware's terminal assumes), keys go in as the
bytes a VT100 terminal sends, and the screen is read back as tmux drew it,
with the highlighted text found from its colours.

Every wait is bounded, and bounded again by the terminal's deadline;
QEMU itself runs under coreutils' timeout, so it cannot outlive its bound
even when the test is killed. Every screen read is kept, so that a failed
test can print the screens it saw. QEMU is stopped by the PID it wrote, the
tmux server by its own socket and PID.
"""
import os
import re
import signal
import subprocess
import time

COLUMNS, ROWS = 80, 25

# The bytes a VT100 terminal sends for each key. On this terminal F9 and F10
# are ESC [ U and ESC [ V.
KEYS = {
    "up": b"\x1b[A",
    "down": b"\x1b[B",
    "enter": b"\r",
    "esc": b"\x1b",
    "f9": b"\x1b[U",
    "f10": b"\x1b[V",
}

SGR = re.compile(r"\x1b\[([0-9;]*)m")


# The backgrounds the firmware's browser marks the selected item with:
# black on its white page, cyan in a pop-up list.
SELECTED_BACKGROUNDS = (40, 46)


class Screen:
    """One capture: the rows as text, and per row the text drawn on a
    selection background."""

    def __init__(self, raw):
        self.rows = []
        self.highlighted = []
        for line in raw.split("\n")[:ROWS]:
            text, marked, background = [], [], None
            at = 0
            for match in SGR.finditer(line):
                text.append(line[at:match.start()])
                if background in SELECTED_BACKGROUNDS:
                    marked.append(line[at:match.start()])
                for code in (match.group(1) or "0").split(";"):
                    number = int(code) if code else 0
                    if number == 0 or number == 49:
                        background = None
                    elif 40 <= number <= 47:
                        background = number
                at = match.end()
            text.append(line[at:])
            if background in SELECTED_BACKGROUNDS:
                marked.append(line[at:])
            self.rows.append("".join(text).rstrip())
            self.highlighted.append("".join(marked).strip())

    def text(self):
        return "\n".join(self.rows)

    def contains(self, needle):
        return any(needle in row for row in self.rows)

    def selected(self):
        """The selected texts, top to bottom."""
        return [h for h in self.highlighted if h]

    def selected_rows(self):
        """The rows that hold a selected text, whole."""
        return [row for row, h in zip(self.rows, self.highlighted) if h]

    def log(self):
        return f"{self.text()}\n(selected: {self.selected()})"


class Terminal:
    """A QEMU process attached to a tmux pane, killed after `limit` seconds
    at the latest."""

    def __init__(self, work, command, name, limit):
        self.work = work
        self.name = name
        self.socket = os.path.join(work, f"{name}.tmux")
        self.pidfile = os.path.join(work, f"{name}.pid")
        self.screens = []
        config = os.path.join(work, f"{name}.tmux.conf")
        with open(config, "w", encoding="ascii") as f:
            # The pane stays after QEMU exits, so its last screen can be read.
            f.write("set -g remain-on-exit on\nset -g history-limit 5000\nset -g status off\n")
        self.began = time.monotonic()
        self.deadline = self.began + limit
        self._tmux("-f", config, "new-session", "-d", "-s", name, "-x", str(COLUMNS), "-y", str(ROWS),
                   "timeout", "-s", "KILL", f"{limit:.0f}", *command, "-pidfile", self.pidfile)
        # Keeps the terminal at its size when a client attaches to watch.
        self._tmux("set-option", "-g", "window-size", "manual", check=False)
        self.server_pid = None
        answer = self._tmux("display-message", "-p", "-t", name, "#{pid}", check=False)
        if answer.returncode == 0 and answer.stdout.strip().isdigit():
            self.server_pid = int(answer.stdout.strip())

    def _tmux(self, *arguments, check=True):
        # A test run from inside a tmux session still talks to its own server.
        environment = {key: value for key, value in os.environ.items() if key != "TMUX"}
        return subprocess.run(["tmux", "-S", self.socket, *arguments], capture_output=True, text=True, timeout=20,
                              check=check, env=environment)

    def watch_command(self):
        """A command that shows the terminal in another one, read-only."""
        return f"tmux -S {self.socket} attach -r"

    def qemu_pid(self):
        try:
            with open(self.pidfile, encoding="ascii") as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    def qemu_running(self):
        answer = self._tmux("display-message", "-p", "-t", self.name, "#{pane_dead}", check=False)
        return answer.returncode == 0 and answer.stdout.strip() == "0"

    def send(self, *keys):
        """Sends each key (a name of KEYS, or literal text) with a pause after
        it, so the firmware's terminal reads each escape sequence whole."""
        for key in keys:
            data = KEYS.get(key, key.encode("ascii") if isinstance(key, str) else key)
            self._tmux("send-keys", "-t", self.name, "-H", *(f"{b:02x}" for b in data))
            time.sleep(0.4)

    def capture(self, step):
        raw = self._tmux("capture-pane", "-p", "-e", "-t", self.name, check=False).stdout
        screen = Screen(raw)
        if not self.screens or self.screens[-1][1].log() != screen.log():
            self.screens.append((f"{step} (+{time.monotonic() - self.began:.1f} s)", screen))
        return screen

    def wait_for(self, step, predicate, timeout):
        """The first screen for which predicate holds, or None after timeout
        seconds (or once QEMU has exited and the screen no longer changes)."""
        deadline = min(time.monotonic() + timeout, self.deadline)
        while True:
            screen = self.capture(step)
            if predicate(screen):
                return screen
            if time.monotonic() >= deadline or not self.qemu_running():
                return None
            time.sleep(0.3)

    def wait_exit(self, timeout):
        deadline = min(time.monotonic() + timeout, self.deadline)
        while time.monotonic() < deadline:
            if not self.qemu_running():
                return True
            time.sleep(0.3)
        return False

    def close(self):
        self.capture("last screen")
        pid = self.qemu_pid()
        if pid is not None and self.qemu_running():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._tmux("kill-server", check=False)
        if self.server_pid is not None:
            try:
                os.kill(self.server_pid, signal.SIGKILL)
            except ProcessLookupError:
                pass

    def screen_log(self):
        return "\n".join(f"---- screen: {self.name}, {step} ----\n{screen.log()}" for step, screen in self.screens)
