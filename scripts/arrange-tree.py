#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Arranges sim/ and tests/ into folders that show what each file is for.

Every file directly in sim/ (but the front header platform.h and its
sources) goes to a folder of the emulator by the table below, or, for a
name the table does not know, by the rules after it; every *_test.cpp
directly in tests/ goes to the folder of what it tests. The script then
rewrites every #include of the repository's C++ sources whose spelling no
longer reaches the file it reached, and every mention of a moved file's
path (sim/x.cpp, tests/x_test.cpp) in the build files, scripts, sources
and documents, gives the README's layout section a line for each folder,
and runs clang-format over the sources it changed, whose include order
follows the new spellings. It stages everything and commits nothing.

It checks everything before it changes anything: a file it cannot place,
a file git does not track, a destination taken, an include it cannot
spell, a build file that names a source by a variable path or globs
sim/ or tests/ without recursing: any of these, and it lists them all and
stops with nothing moved. Run twice, the second run finds nothing to do.

  scripts/arrange-tree.py            arrange the tree (git mv, rewrites)
  scripts/arrange-tree.py --dry-run  print what it would do, change nothing
  scripts/arrange-tree.py --readme   print the README layout lines of the folders
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import textwrap

# ---- Where each file goes --------------------------------------------------

# The emulator's folders, in the order the README lists them.
SIM_FOLDERS = [
    ("firmware", "the firmware core the images run on: memory, the image table, events and the TPL, "
     "the protocol database, the system and service tables, PCDs, the variable store and the language "
     "variables, firmware volumes, the fault log, and the slot every service keeps its protocol in "
     "(`firmware_protocol.h`)"),
    ("services", "the firmware's protocol services, each a class of the shape `platform.h` describes: "
     "SMM, the lock box, the S3 save-state protocol and its table (on boards that offer it), ACPI support and "
     "the ACPI table protocol, the LPC bridge's PCI handle, the standard serial driver"),
    ("hardware", "the board's hardware models: the port bus and its trace, the F81216A, the PM timer and "
     "PCI Express configuration space, the chip's UARTs as 16550s"),
    ("images", "loading the driver: the host image (a fresh copy of the shared object per boot), the "
     "PE32+ loader, and the trap that performs a PE image's port and time-stamp instructions on the models"),
    ("hii", "the HII database, package lists, string service and configuration routing, with the "
     "emulator's own reading of configuration strings (`config_text.h`), of IFR (`ifr_parser.h`) and of "
     "the HII byte formats (`hii_wire.h`)"),
    ("browser", "the form browser (`form_browser.h`; its form model, condition evaluator, value store, "
     "texts, session and report in the other `form_browser_*` files) and the setup screen's text layout "
     "(`form_screen.h`) and keys (`form_screen_control.h`)"),
    ("formats", "the byte formats the emulator checks the driver's bytes against, written out on their "
     "own and never taken from the driver's headers (`wire_formats.h`, `standard_sio_wire.h`), their "
     "readers (boot-script table, resource lists, setup variable), little-endian fields and hex text "
     "(`bytes.h`) and GUIDs (`guid_util.h`)"),
    ("boot", "a simulated boot (`boot.h`) and what the tool runs after the driver's entry: the protocol "
     "calls, the configuration access calls, S3 resume by replay"),
    ("report", "the boot report as text and JSON (`report.h`) and its ACPI, boot-script and standard "
     "Super I/O parts, and the port trace read as the chip's configuration protocol (`config_decoder.h`)"),
    ("inputs", "what a user hands the emulator: board files (JSON or raw bytes) and the tool's default "
     "board, every file it reads or writes, with their limits, and the stop signals held while something "
     "it made is still on disk"),
]

# Files that stay in sim/ itself: the front, what it declares, and what a
# board is made of, which the front and most units take.
SIM_FRONT = {"platform", "status_names", "board_config"}

# Every unit of the emulator by name (a .cpp and its .h go together).
SIM_UNITS = {
    "boot_services_table": "firmware", "event_queue": "firmware", "fault_log": "firmware",
    "firmware_protocol": "firmware", "firmware_tables": "firmware", "firmware_volume": "firmware",
    "image_table": "firmware", "memory": "firmware", "nv_store": "firmware", "pcd_database": "firmware",
    "platform_language": "firmware", "protocol_database": "firmware", "runtime_services_table": "firmware",
    "system_tables": "firmware",
    "acpi_support": "services", "acpi_table_service": "services", "lock_box_service": "services",
    "pci_lpc_bridge": "services", "s3_save_state": "services", "save_state_table": "services",
    "smm_services": "services", "standard_serial_driver": "services",
    "board_hardware": "hardware", "chip_f81216a": "hardware", "chipset": "hardware", "io_bus": "hardware",
    "uart_16550": "hardware",
    "host_image": "images", "pe_loader": "images", "port_trap": "images",
    "config_text": "hii", "config_transfer": "hii", "hii_config_routing": "hii", "hii_database": "hii",
    "hii_package_list": "hii", "hii_string": "hii", "hii_wire": "hii", "ifr_parser": "hii",
    "form_browser": "browser", "form_browser_expression": "browser", "form_browser_model": "browser",
    "form_browser_session": "browser", "form_browser_texts": "browser", "form_browser_values": "browser",
    "form_screen": "browser", "form_screen_control": "browser",
    "acpi_resources": "formats", "boot_script_view": "formats", "bytes": "formats", "guid_util": "formats",
    "setup_variable_view": "formats", "standard_sio_wire": "formats", "wire_formats": "formats",
    "boot": "boot", "config_access_calls": "boot", "protocol_calls": "boot", "s3_resume": "boot",
    "acpi_report": "report", "boot_script_report": "report", "config_decoder": "report",
    "form_browser_report": "browser", "report": "report", "standard_sio_report": "report",
    "board_file": "inputs", "file_io": "inputs", "stop_signals": "inputs",
}

# For a name the table does not know: by its end, then by its start. The
# first rule that matches places the file.
SIM_SUFFIX_RULES = [("_report", "report"), ("_view", "formats"), ("_wire", "formats"), ("_calls", "boot")]
SIM_PREFIX_RULES = [
    ("form_browser", "browser"), ("form_screen", "browser"),
    ("hii_", "hii"), ("ifr_", "hii"), ("config_", "hii"),
    ("acpi_", "services"), ("smm_", "services"), ("lock_box", "services"), ("s3_", "services"),
    ("save_state", "services"), ("standard_serial", "services"), ("pci_", "services"),
    ("chip_", "hardware"), ("uart_", "hardware"), ("io_", "hardware"),
    ("pe_", "images"), ("host_", "images"),
    ("board_", "inputs"), ("file_", "inputs"),
    ("boot_script", "formats"),
    ("firmware_", "firmware"), ("memory", "firmware"), ("event_", "firmware"), ("protocol_database", "firmware"),
]

# The tests' folders: a driver folder's tests under its name, then the
# emulator's and the tool's, then the tree's own rules.
TEST_FOLDERS = [
    ("core", "the chip layer and the spine: board table, detection, initialization, device programming"),
    ("devices", "the serial-port, watchdog and standard Super I/O protocols"),
    ("setup", "the setup page: its resources, variable and configuration access"),
    ("acpi", "SSDT location, patching and publication through either ACPI protocol"),
    ("hii", "the HII support library"),
    ("platform", "boot-script writer, lock-box client, SMM, primitives, text formatting, constructors"),
    ("sim", "the emulated platform's own units and services"),
    ("tool", "marlowbeck-sim end to end: its options, input files, board files, protocol calls and the "
     "terminal browser"),
    ("tree", "rules over the tree and the build: include layering, image budgets and version, the licence "
     "line of every file (`licence_check.py`)"),
]

# Every test file by name, without its _test suffix.
TEST_UNITS = {
    "board_table": "core", "detection": "core", "device_programming": "core", "generated_boards": "core",
    "initialization": "core",
    "serial_protocol": "devices", "standard_sio": "devices", "watchdog_protocol": "devices",
    "setup_access": "setup", "setup_front_page": "setup", "setup_resources": "setup", "setup_variable": "setup",
    "acpi_location": "acpi", "acpi_patch": "acpi", "acpi_protocols": "acpi", "acpi_publication": "acpi",
    "config_blocks": "hii", "config_string": "hii", "form_update": "hii", "hii_emulated_strings": "hii",
    "hii_strings_on_emulator": "hii",
    "hii_strings": "hii", "ifr_builder": "hii", "ifr_validate": "hii", "language_select": "hii",
    "settings": "hii", "settings_e2e": "hii", "variable_read": "hii",
    "boot_script": "platform", "constructors": "platform", "hii_protocols": "platform", "lock_box": "platform",
    "primitives": "platform", "smm": "platform", "text_format": "platform",
    "config_decoder": "sim", "config_routing": "sim", "form_browser": "sim", "form_browser_engine": "sim",
    "form_screen": "sim", "form_screen_control": "sim", "hii_database": "sim", "hii_string": "sim",
    "hii_emulated_string_protocol": "sim",
    "ifr_parser": "sim", "pe_boot": "sim", "s3_resume": "sim", "s3_save_state": "sim", "sim_platform": "sim",
    "board_file": "tool", "browse_screen": "tool", "form_browser_e2e": "tool", "protocol_calls": "tool",
    "setup_tool": "tool", "sim_inputs": "tool", "standard_sio_tool": "tool", "tool_integrator": "tool",
    "budgets": "tree", "image_version": "tree", "layering": "tree",
}

TEST_SUFFIX_RULES = [("_tool", "tool"), ("_e2e", "tool")]
TEST_PREFIX_RULES = [
    ("acpi_", "acpi"), ("ssdt_", "acpi"),
    ("setup_", "setup"),
    ("serial_", "devices"), ("watchdog_", "devices"), ("standard_sio", "devices"),
    ("board_", "core"), ("chip_", "core"), ("detection", "core"), ("device_", "core"),
    ("boot_script", "platform"), ("lock_box", "platform"), ("smm_", "platform"), ("text_", "platform"),
    ("form_update", "hii"), ("ifr_builder", "hii"), ("ifr_validate", "hii"), ("config_blocks", "hii"),
    ("config_string", "hii"), ("settings", "hii"), ("hii_strings", "hii"),
    ("sim_", "sim"), ("form_", "sim"), ("hii_", "sim"), ("ifr_", "sim"), ("config_", "sim"), ("s3_", "sim"),
    ("pe_", "sim"),
    ("tool_", "tool"),
]

# What else lives directly in sim/ and tests/ and stays there.
STAYS = {"sim/CMakeLists.txt", "tests/CMakeLists.txt"}

# ---- The repository --------------------------------------------------------

CXX_SUFFIXES = (".cpp", ".h")
TEXT_NAMES = ("CMakeLists.txt",)
TEXT_SUFFIXES = (".cpp", ".h", ".cmake", ".py", ".sh", ".md", ".in")
SKIPPED = {".git", ".cache", "corpus"}

INCLUDE = re.compile(r'^(\s*#\s*include\s*)(["<])([^">]+)([">])(.*)$')
# A moved file's path in text: sim/x.h, tests/x_test.cpp, also after a
# variable (${CMAKE_SOURCE_DIR}/sim/x.cpp) or ../.
MENTION = re.compile(r'(?<![\w.-])((?:sim|tests)/[A-Za-z0-9_]+\.(?:cpp|h))\b')
CURRENT_DIR_MENTION = re.compile(r'(\$\{CMAKE_CURRENT_SOURCE_DIR\}/)([A-Za-z0-9_]+\.(?:cpp|h))\b')
# A build file that names a source of sim/ or tests/ through a variable.
VARIABLE_PATH = re.compile(r'(?<![\w.-])(?:sim|tests)/\$\{')


def placement(stem, units, suffix_rules, prefix_rules):
    if stem in units:
        return units[stem]
    for suffix, folder in suffix_rules:
        if stem.endswith(suffix):
            return folder
    for prefix, folder in prefix_rules:
        if stem.startswith(prefix):
            return folder
    return None


def destination(path):
    """Where a file directly in sim/ or tests/ belongs: a repository path,
    the path itself for a file that stays, or None when nothing places it."""
    top, name = path.split("/", 1)
    if path in STAYS:
        return path
    stem, suffix = os.path.splitext(name)
    if top == "sim":
        if suffix not in CXX_SUFFIXES:
            return None
        if stem in SIM_FRONT:
            return path
        folder = placement(stem, SIM_UNITS, SIM_SUFFIX_RULES, SIM_PREFIX_RULES)
    else:
        if suffix != ".cpp" or not stem.endswith("_test"):
            return None
        folder = placement(stem[:-len("_test")], TEST_UNITS, TEST_SUFFIX_RULES, TEST_PREFIX_RULES)
    return f"{top}/{folder}/{name}" if folder else None


def include_dirs(path):
    """The build's include directories for a source, in the compiler's
    order (each target's own first, then what its libraries give)."""
    top = path.split("/", 1)[0]
    if top == "tests" and not path.startswith(("tests/qemu/", "tests/fixtures/")):
        return ["tests", ""]
    if top == "fuzz":
        return ["", "fuzz"]
    if top == "bench":
        return ["tools/marlowbeck-sim", ""]
    return [""]


def walk(root):
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories if d not in SKIPPED and not d.startswith("build"))
        for name in sorted(files):
            yield os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")


def join(directory, spelled):
    path = os.path.normpath(os.path.join(directory, spelled)).replace(os.sep, "/")
    return None if path.startswith("../") or path == ".." else path


def resolve(files, path, spelled, quoted):
    """The repository file an include names, as the compiler finds it: beside
    the including file first (quoted form), then the include directories."""
    directories = ([os.path.dirname(path)] if quoted else []) + include_dirs(path)
    for directory in directories:
        candidate = join(directory, spelled)
        if candidate in files:
            return candidate
    return None


def stale_target(new_files, path, spelled, quoted):
    """For an include that names no file: the arranged file it meant, when
    it names a file of sim/ or tests/ by the path it had before."""
    directories = ([os.path.dirname(path)] if quoted else []) + include_dirs(path)
    for directory in directories:
        candidate = join(directory, spelled)
        if candidate and candidate.count("/") == 1 and candidate.startswith(("sim/", "tests/")):
            target = destination(candidate)
            if target and target in new_files:
                return target
    return None


def spellings(path, target):
    """Ways to spell an include of target from path, best first: its bare
    name beside it, from each include directory, then relative."""
    directory = os.path.dirname(path)
    if os.path.dirname(target) == directory:
        yield os.path.basename(target)
    for base in include_dirs(path):
        if base == "" or target.startswith(base + "/"):
            yield os.path.relpath(target, base or ".").replace(os.sep, "/")
    yield os.path.relpath(target, directory or ".").replace(os.sep, "/")


class Plan:
    def __init__(self, root):
        self.root = root
        self.moves = {}       # old path -> new path
        self.contents = {}    # new path -> new text (changed files only)
        self.errors = []
        self.notes = []

    def read(self, path):
        with open(os.path.join(self.root, path), encoding="utf-8", newline="") as f:
            return f.read()


def tracked(root):
    out = subprocess.run(["git", "ls-files", "-z", "sim", "tests"], cwd=root, check=True,
                         capture_output=True).stdout.decode()
    return set(p for p in out.split("\0") if p)


def plan(root):
    p = Plan(root)
    old_files = set(walk(root))
    git_files = tracked(root)

    # The files directly in sim/ and tests/ and where each goes.
    unplaced = []
    for path in sorted(old_files):
        top = path.split("/", 1)[0]
        if top not in ("sim", "tests") or path.count("/") != 1:
            continue
        target = destination(path)
        if target is None:
            unplaced.append(path)
        elif target != path:
            p.moves[path] = target
    if unplaced:
        p.errors.append("no folder for these files (add them to the tables of scripts/arrange-tree.py):\n" +
                        "".join(f"  {path}\n" for path in unplaced))
    untracked = [path for path in sorted(p.moves) if path not in git_files]
    if untracked:
        p.errors.append("not tracked by git (commit or remove them first):\n" +
                        "".join(f"  {path}\n" for path in untracked))
    taken = [f"{old} -> {new}" for old, new in sorted(p.moves.items()) if new in old_files]
    if taken:
        p.errors.append("destination already exists:\n" + "".join(f"  {m}\n" for m in taken))

    new_files = (old_files - set(p.moves)) | set(p.moves.values())

    def arranged(path):
        return p.moves.get(path, path)

    # Every text file: includes and mentions of moved paths.
    unspellable = []
    variable_paths = []
    for path in sorted(old_files):
        name = os.path.basename(path)
        if not (name in TEXT_NAMES or path.endswith(TEXT_SUFFIXES)):
            continue
        try:
            text = p.read(path)
        except UnicodeDecodeError:
            continue
        new_path = arranged(path)
        is_cxx = path.endswith(CXX_SUFFIXES)
        is_cmake = name == "CMakeLists.txt" or path.endswith(".cmake")
        lines = text.splitlines(keepends=True)
        changed = False
        for number, line in enumerate(lines):
            body = line.rstrip("\r\n")
            ending = line[len(body):]
            match = INCLUDE.match(body) if is_cxx else None
            if match:
                lead, open_, spelled, close, rest = match.groups()
                quoted = open_ == '"'
                target = resolve(old_files, path, spelled, quoted)
                if target is not None:
                    target = arranged(target)
                else:
                    target = stale_target(new_files, path, spelled, quoted)
                    if target is None:
                        continue  # a system or generated header
                if resolve(new_files, new_path, spelled, quoted) == target:
                    continue
                for candidate in spellings(new_path, target):
                    if resolve(new_files, new_path, candidate, quoted) == target:
                        lines[number] = f"{lead}{open_}{candidate}{close}{rest}{ending}"
                        changed = True
                        break
                else:
                    unspellable.append(f"  {path}:{number + 1}: {spelled} (now {target})")
                continue
            if is_cmake and VARIABLE_PATH.search(line):
                variable_paths.append(f"  {path}:{number + 1}: {line.strip()}")

            def mention(m):
                old = m.group(1)
                new = p.moves.get(old)
                if new is None and old not in new_files:
                    new = destination(old)
                    new = new if new in new_files else None
                return new or old

            updated = MENTION.sub(mention, line)
            if is_cmake:
                here = os.path.dirname(path)

                def current(m):
                    old = f"{here}/{m.group(2)}" if here else m.group(2)
                    new = p.moves.get(old)
                    return m.group(1) + os.path.relpath(new, here or ".") if new else m.group(0)

                updated = CURRENT_DIR_MENTION.sub(current, updated)
            if updated != line:
                lines[number] = updated
                changed = True
        if changed:
            p.contents[new_path] = "".join(lines)
    # The README's layout section names the folders.
    if p.moves and "README.md" in old_files:
        text = p.contents.get("README.md", None) or p.read("README.md")
        arranged_text = with_layout(text)
        if arranged_text is None:
            p.notes.append("README.md: no sim/ and tests/ bullets in its layout section; paste the lines of "
                           "scripts/arrange-tree.py --readme there")
        elif arranged_text != p.read("README.md"):
            p.contents["README.md"] = arranged_text
    if unspellable:
        p.errors.append("includes no spelling reaches after the move:\n" + "\n".join(unspellable) + "\n")
    if variable_paths:
        p.errors.append("build files that name sources of sim/ or tests/ by a variable path (name them by "
                        "file, or look them up by name as fuzz/CMakeLists.txt does):\n" +
                        "\n".join(variable_paths) + "\n")

    # The build must find the sources in their folders.
    for build_file, pattern, what in (
            ("sim/CMakeLists.txt", r"file\(\s*GLOB\s[^)]*\*\.cpp", "the emulator's sources"),
            ("tests/CMakeLists.txt", r"file\(\s*GLOB\s[^)]*\*_test\.cpp", "the test sources")):
        if build_file in old_files and re.search(pattern, p.read(build_file)):
            p.errors.append(f"{build_file} globs {what} without GLOB_RECURSE\n")
    return p


def clang_format():
    for name in ("clang-format", "clang-format-14"):
        found = shutil.which(name)
        if found:
            return found
    return None


def act(p, formatter):
    done = []
    originals = {}
    try:
        for old, new in sorted(p.moves.items()):
            os.makedirs(os.path.join(p.root, os.path.dirname(new)), exist_ok=True)
            subprocess.run(["git", "mv", old, new], cwd=p.root, check=True)
            done.append((old, new))
        for path, text in sorted(p.contents.items()):
            full = os.path.join(p.root, path)
            originals[path] = p.read(path)
            with open(full, "w", encoding="utf-8", newline="") as f:
                f.write(text)
        sources = [path for path in sorted(p.contents) if path.endswith(CXX_SUFFIXES)]
        if sources:
            subprocess.run([formatter, "-i", *sources], cwd=p.root, check=True)
        subprocess.run(["git", "add", "-A", "--", *sorted(p.contents)], cwd=p.root, check=True)
    except (OSError, subprocess.CalledProcessError) as failure:
        print(f"arrange-tree: {failure}; putting everything back", file=sys.stderr)
        for path, text in originals.items():
            with open(os.path.join(p.root, path), "w", encoding="utf-8", newline="") as f:
                f.write(text)
        for old, new in reversed(done):
            subprocess.run(["git", "mv", new, old], cwd=p.root)
        raise SystemExit(1)


def readme():
    """The layout lines, wrapped as the README wraps them."""
    out = []
    for line in readme_lines():
        indent = len(line) - len(line.lstrip(" ")) + 2
        out.append(textwrap.fill(line, width=78, subsequent_indent=" " * indent, break_on_hyphens=False,
                                 break_long_words=False))
    return "\n".join(out)


def readme_lines():
    lines = ["- `sim/` the emulated platform: `platform.h` is the front over its units and says the one "
             "shape of a firmware service, `board_config.h` what an emulated board is made of; its folders:"]
    lines += [f"  - `sim/{folder}/` {text}" for folder, text in SIM_FOLDERS]
    lines.append("- `tests/` the tests, one program, in folders that mirror the source:")
    lines += [f"  - `tests/{folder}/` {text}" for folder, text in TEST_FOLDERS]
    lines.append("  - `tests/support/` what several tests share, `tests/fixtures/` the test images' hooks, "
                 "`tests/browse/` the expected setup screens, `tests/qemu/` the tests in real firmware")
    lines.append("- `fuzz/` the fuzz targets")
    return lines


# The README's layout bullets of sim/ and of tests/ (with fuzz/), up to the
# bullets that follow them.
README_SIM = re.compile(r"^- `sim/` .*?(?=^- `tools/)", re.M | re.S)
README_TESTS = re.compile(r"^- `tests/` .*?(?=^- `bench/)", re.M | re.S)


def with_layout(text):
    """The README with the folders' layout lines, or None when its layout
    section does not have the bullets where they go."""
    start = text.find("\n## Layout\n")
    if start < 0:
        return None
    end = text.find("\n## ", start + 1)
    end = len(text) if end < 0 else end
    section = text[start:end]
    sim_lines, _, tests_lines = readme().partition("\n- `tests/`")
    tests_lines = "- `tests/`" + tests_lines
    if not README_SIM.search(section) or not README_TESTS.search(section):
        return None
    section = README_SIM.sub(lambda m: sim_lines + "\n", section, count=1)
    section = README_TESTS.sub(lambda m: tests_lines + "\n", section, count=1)
    return text[:start] + section + text[end:]


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--dry-run", action="store_true", help="print what would change, change nothing")
    parser.add_argument("--readme", action="store_true", help="print the README layout lines and stop")
    args = parser.parse_args()
    if args.readme:
        print(readme())
        return 0

    root = subprocess.run(["git", "rev-parse", "--show-toplevel"], cwd=os.path.dirname(os.path.abspath(__file__)),
                          check=True, capture_output=True, text=True).stdout.strip()
    p = plan(root)
    formatter = clang_format()
    if formatter is None and p.contents:
        p.errors.append("clang-format is not installed (the rewritten includes must be sorted)\n")
    if p.errors:
        print("arrange-tree: nothing changed:", file=sys.stderr)
        for error in p.errors:
            print(error, end="", file=sys.stderr)
        return 1
    if not p.moves and not p.contents:
        print("arrange-tree: the tree is arranged; nothing to do")
        return 0

    if not args.dry_run:
        dirty = subprocess.run(["git", "status", "--porcelain", "--untracked-files=no"], cwd=root, check=True,
                               capture_output=True, text=True).stdout
        if dirty:
            print("arrange-tree: nothing changed: commit or stash these changes first, so that the arrangement "
                  "is a change of its own:\n" + dirty, end="", file=sys.stderr)
            return 1
    for old, new in sorted(p.moves.items()):
        print(f"move {old} -> {new}")
    for path in sorted(p.contents):
        print(f"rewrite {path}")
    if args.dry_run:
        print(f"arrange-tree: would move {len(p.moves)} files and rewrite {len(p.contents)} (dry run)")
        return 0
    act(p, formatter)
    for note in p.notes:
        print(f"arrange-tree: {note}")
    print(f"arrange-tree: moved {len(p.moves)} files and rewrote {len(p.contents)}; staged, not committed "
          "(git commit, or git reset --hard to undo)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
