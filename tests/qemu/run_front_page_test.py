#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The setup page in the firmware's own front page: the firmware image with
the setup test image (built to list its form set among the platform's
setup pages) in its volume, booted under QEMU's q35 machine with SMM and
driven as a user drives it, over the serial console in a terminal.

Boot 1 (no variable; the dispatched driver creates it, and dmpstore shows
the emulator's first-boot variable): the shell exits to the front page;
Device Manager lists the form set's title; the page shows the questions
and values the emulator's browser shows for the same board; Serial Port A
set to Disable takes its three dependent questions off the page, leaving
what the emulator's browser shows; F10 saves, Y confirms, the front page
resets.

Boot 2: the driver dispatched on this boot has switched logical device 0
off, and the chip model's whole register file is the emulator's for the
same stored bytes; dmpstore shows the variable the emulator's browser
submitted for the same change, whose byte 5 (record 0's mode) is 0. Back
in the page, F9 and Y load the defaults (the page then shows what the
emulator shows after its defaults), F10 and Y save, the front page resets.

Boot 3: dmpstore shows the variable the emulator leaves after loading the
defaults over the changed one, which is also the one the first boot
created, and the chip is the emulator's for it.

Every wait is bounded; a failure prints every screen the test saw, the
console and the debug-port log of each boot.
"""
import os
import re
import shutil
import sys
import tempfile

import qemu_harness
import qemu_terminal
import run_setup_page_test as setup_page

# What the user changes: the first question, to its first option.
PORT_A, DISABLE = "Serial Port A", "Disable"
DEVICE_MANAGER = "Device Manager"
CONFIRM = "Press 'Y' to confirm"
# A one-of question row of the browser's page: prompt, then <value>, in the
# page's left part (the help text takes the columns from HELP_COLUMN on).
HELP_COLUMN = 57
QUESTION_ROW = re.compile(r"^\s+(\S.*?)\s+<([^>]*)>\s*$")
UI_WAIT = 30.0
# How long a key may take to move the selection (at the end of a list it
# does not move).
KEY_WAIT = 5.0
# The boot manager's line when it starts the front page application.
FRONT_PAGE_START = '"UiApp" from'


class Failure(Exception):
    pass


def page_questions(screen):
    """[(prompt, value)] of the one-of rows the page shows."""
    questions = []
    for row in screen.rows[3:]:
        if "F9=" in row:
            break
        m = QUESTION_ROW.match(row[:HELP_COLUMN])
        if m:
            questions.append((m.group(1), m.group(2)))
    return questions


def emulated_questions(emulated):
    return [(q["prompt"].strip(), q["value"]) for q in emulated["form"]["questions"] if q["shown"]]


def selected_prompt(screen):
    for row in screen.selected_rows():
        m = QUESTION_ROW.match(row[:HELP_COLUMN])
        if m:
            return m.group(1)
        return row.strip()
    return None


def expect(screen, what):
    if screen is None:
        raise Failure(f"the firmware did not show {what} within {UI_WAIT:.0f} s")
    return screen


def select(terminal, step, wanted, limit=12):
    """Moves the selection until a selected text holds wanted: down, and
    up once the selection no longer moves (lists need not wrap around), at
    most limit keys each way. After each key it waits for the selection to
    move, so a slow firmware is not overrun."""
    screen = terminal.capture(step)
    for key in ("down", "up"):
        for _ in range(limit):
            if any(wanted in text for text in screen.selected()):
                return screen
            before = screen.selected()
            terminal.send(key)
            moved = terminal.wait_for(step, lambda s: s.selected() and s.selected() != before, KEY_WAIT)
            if moved is None:
                break
            screen = moved
    if any(wanted in text for text in screen.selected()):
        return screen
    raise Failure(f"{step}: no selection holding \"{wanted}\" moving down, then up")


def open_page(terminal, title, name):
    """From the shell's exit: the front page, Device Manager, the page."""
    expect(terminal.wait_for(f"{name}: front page", lambda s: s.contains(DEVICE_MANAGER) and s.contains("Reset"),
                             120), "the front page")
    select(terminal, f"{name}: front page", DEVICE_MANAGER)
    terminal.send("enter")
    devices = expect(terminal.wait_for(f"{name}: Device Manager", lambda s: s.contains("Devices List"), UI_WAIT),
                     "Device Manager")
    if not devices.contains(title):
        raise Failure(f"{name}: Device Manager does not list \"{title}\"")
    select(terminal, f"{name}: Device Manager", title)
    terminal.send("enter")
    return expect(terminal.wait_for(f"{name}: the page", lambda s: s.rows[1].strip() == title and page_questions(s),
                                    UI_WAIT), f"the page \"{title}\"")


def check_page(screen, emulated, what, problems):
    shown, expected = page_questions(screen), emulated_questions(emulated)
    if shown != expected:
        problems.append(f"{what}: the page shows {shown}, the emulator's browser {expected}")


def confirm(terminal, key, step):
    """The key, then Y to the browser's question it brings up."""
    terminal.send(key)
    expect(terminal.wait_for(f"{step}: {key}", lambda s: s.contains(CONFIRM), UI_WAIT), f"a question after {key}")
    terminal.send("Y")
    return expect(terminal.wait_for(f"{step}: {key}, Y", lambda s: not s.contains(CONFIRM), UI_WAIT),
                  f"the page after {key} and Y")


def save_and_reset(terminal, name):
    confirm(terminal, "f10", name)
    terminal.send("esc")
    expect(terminal.wait_for(f"{name}: back", lambda s: s.contains("Devices List"), UI_WAIT), "Device Manager again")
    terminal.send("esc")
    expect(terminal.wait_for(f"{name}: front page", lambda s: s.contains(DEVICE_MANAGER) and s.contains("Continue"),
                             UI_WAIT), "the front page again")
    select(terminal, f"{name}: front page", "Reset")
    terminal.send("enter")
    if not terminal.wait_exit(UI_WAIT):
        raise Failure(f"{name}: the machine did not reset within {UI_WAIT:.0f} s of choosing Reset")


def change_port_a(terminal, emulated_before, emulated_after, problems):
    page = open_page(terminal, emulated_before["form"]["title"], "boot 1")
    check_page(page, emulated_before, "boot 1, the page opened", problems)
    if selected_prompt(page) != PORT_A:
        raise Failure(f"boot 1: the page opened with {selected_prompt(page)} selected, not {PORT_A}")
    terminal.send("enter")
    select(terminal, "boot 1: options", DISABLE, limit=4)
    terminal.send("enter")
    changed = expect(terminal.wait_for("boot 1: changed", lambda s: (PORT_A, DISABLE) in page_questions(s), UI_WAIT),
                     f"{PORT_A} as {DISABLE}")
    check_page(changed, emulated_after, f"boot 1, {PORT_A} set to {DISABLE}", problems)
    # The port's base, interrupt and COM type questions go with it.
    gone = [prompt for prompt, _ in page_questions(page) if prompt not in dict(page_questions(changed))]
    if len(gone) != 3:
        problems.append(f"boot 1: disabling {PORT_A} took {gone} off the page; expected its three questions")
    save_and_reset(terminal, "boot 1")


def load_defaults(terminal, emulated_before, emulated_after, problems):
    page = open_page(terminal, emulated_before["form"]["title"], "boot 2")
    check_page(page, emulated_before, "boot 2, the page opened", problems)
    confirm(terminal, "f9", "boot 2")
    expected = emulated_questions(emulated_after)
    loaded = terminal.wait_for("boot 2: defaults", lambda s: page_questions(s) == expected, UI_WAIT)
    check_page(loaded or terminal.capture("boot 2: defaults"), emulated_after, "boot 2, after F9", problems)
    save_and_reset(terminal, "boot 2")


def stored(console):
    found = setup_page.stored_variable(console, "MARLOWBECK-FOUND", "MARLOWBECK-SHOWN")
    return found[1] if found else None


def boot_script(then):
    return qemu_harness.shell_script(["@echo -off", "fs0:", "echo MARLOWBECK-FOUND", setup_page.SHOW_VARIABLE,
                                      "echo MARLOWBECK-SHOWN", then])


def machine_command(tools, store, volume, console_log, debug_log):
    """The standard machine with its console on the terminal (and in
    console_log) and its debug port in debug_log."""
    serial = ("-chardev", f"stdio,id=console,signal=off,logfile={console_log}", "-serial", "chardev:console")
    return qemu_harness.machine_command(tools[0], tools[1], store, volume, qemu_harness.STANDARD_MACHINE,
                                        serial=serial) + qemu_harness.debug_console(debug_log)


def main():
    parser = qemu_harness.argument_parser(__doc__, qemu_harness.STANDARD_INPUTS, 300.0, "all QEMU runs",
                                          show=("screens", "the screens"))
    parser.add_argument("--watch", action="store_true",
                        help="print, for each boot, the tmux command that shows its terminal as the test drives it")
    args = parser.parse_args()

    tools = qemu_harness.standard_firmware(args.firmware, args.qemu, (args.emulator, args.setup_image))
    if tools is None:
        return 1
    if shutil.which("tmux") is None:
        print("tmux is not installed (scripts/ensure-packages.sh installs it)")
        return 1

    problems = []
    found = {}
    terminals = []
    logs = []
    deadline = qemu_harness.Deadline(args.timeout)
    with tempfile.TemporaryDirectory(prefix="marlowbeck-qemu-front-page-") as work:
        emulate = qemu_harness.Emulator(args.emulator, args.setup_image, work).boot

        # The emulator's browser on the same board: the page as first shown,
        # Port A disabled, the next boot's page, and the defaults loaded.
        first = emulate(None, "--form")
        disabled = emulate(None, "--answer", f"{PORT_A}={DISABLE}")
        if disabled["setup_variable"]["records"][0]["mode"] != 0:
            print(f"the emulator's browser did not store {PORT_A} as {DISABLE}: {disabled['setup_variable']}")
            return 1
        created = bytes.fromhex(first["setup_variable_hex"])
        changed = bytes.fromhex(disabled["setup_variable_hex"])
        reopened = emulate(changed, "--form")
        defaults = emulate(changed, "--defaults")
        restored = bytes.fromhex(defaults["setup_variable_hex"])

        volume, store = qemu_harness.work_files(work, tools)

        # (name, the script's last line, the user's part, (the variable the
        # boot leaves to the shell, the emulator's boot that leaves it))
        steps = [
            ("boot 1", "exit", lambda t: change_port_a(t, first, disabled, problems), (created, first)),
            ("boot 2", "exit", lambda t: load_defaults(t, reopened, defaults, problems), (changed, reopened)),
            ("boot 3", "reset -s", lambda t: t.wait_exit(120) or problems.append("boot 3: no power-off in 120 s"),
             (restored, emulate(restored))),
        ]
        for name, then, drive, expected in steps:
            qemu_harness.write_startup(volume, boot_script(then))
            console_log = os.path.join(work, f"{name}.console")
            debug_log = os.path.join(work, f"{name}.debug")
            terminal = qemu_terminal.Terminal(work, machine_command(tools, store, volume, console_log, debug_log),
                                              name.replace(" ", "-"), deadline.left())
            terminals.append(terminal)
            if args.watch:
                print(f"{name}: {terminal.watch_command()}", flush=True)
            try:
                drive(terminal)
            except Failure as failure:
                problems.append(str(failure))
            finally:
                terminal.close()
            console = qemu_harness.strip_escapes(qemu_harness.read_text(console_log).encode("latin-1"))
            # The front page's drawing follows the shell's exit: the screens show it.
            front_page = console.find(FRONT_PAGE_START)
            if front_page >= 0:
                console = console[:console.rfind("\n", 0, front_page) + 1] + "(the front page: see the screens)\n"
            debug = qemu_harness.read_text(debug_log)
            logs += [(f"{name}: console", console), (f"{name}: debug port {qemu_harness.DEBUG_PORT}", debug)]
            if problems:
                break
            reports = qemu_harness.driver_reports(debug)
            variable, emulated = expected
            found[name] = stored(console)
            if found[name] != variable:
                problems.append(f"{name}: dmpstore shows {found[name].hex() if found[name] else None}, the "
                                f"emulator's variable is {variable.hex()}")
            problems += qemu_harness.check_registers(name, reports, emulated)
            if name == "boot 2" and reports and reports[0]["chip"].get("0.30") != "00":
                problems.append(f"boot 2: logical device 0 is not switched off (its activation register reads "
                                f"{reports[0]['chip'].get('0.30')})")

    # Record 0's mode byte in the variable's layout holds the choice.
    if not problems and found["boot 2"][setup_page.MODE] != 0:
        problems.append(f"boot 2: the variable's byte {setup_page.MODE} (Serial Port A's mode) is "
                        f"{found['boot 2'][setup_page.MODE]}, not 0 (Disable)")
    # The defaults restore the variable the driver created on the first boot.
    if not problems and found["boot 3"] != found["boot 1"]:
        problems.append(f"boot 3: F9 and F10 left {found['boot 3'].hex()}, the first boot created "
                        f"{found['boot 1'].hex()}")
    if problems or args.show_screens:
        for terminal in terminals:
            print(terminal.screen_log())
    return qemu_harness.conclude(
        "Front page test", problems, logs, False,
        f"Front page test passed: Device Manager lists the page, {PORT_A} disabled and saved, the next boot's driver "
        f"switched its device off, F9 restored the defaults ({deadline.elapsed():.1f} s)")


if __name__ == "__main__":
    sys.exit(main())
