#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Fails when a source, script or build file of the tree does not name the
project's licence in its first lines."""
import os
import sys

IDENTIFIER = "SPDX-License-Identifier: BSD-2-Clause-Patent"
SUFFIXES = {".cpp", ".h", ".py", ".sh", ".cmake", ".asl", ".in", ".inf", ".nsh"}
NAMES = {"CMakeLists.txt", ".clang-format"}
# Files without a suffix that are scripts: the CI entry and the tool wrapper.
SCRIPTS = {os.path.join(".ci", "run")}
SKIPPED_DIRECTORIES = {".git", ".cache", "corpus"}
HEAD_LINES = 3


def wanted(relative):
    name = os.path.basename(relative)
    return relative in SCRIPTS or name in NAMES or os.path.splitext(name)[1] in SUFFIXES


def names_licence(path):
    with open(path, "rb") as source:
        head = [source.readline() for _ in range(HEAD_LINES)]
    return any(IDENTIFIER.encode() in line for line in head)


def missing(root):
    found = []
    for directory, subdirectories, files in os.walk(root):
        subdirectories[:] = sorted(d for d in subdirectories
                                   if d not in SKIPPED_DIRECTORIES and not d.startswith("build"))
        for name in sorted(files):
            path = os.path.join(directory, name)
            relative = os.path.relpath(path, root)
            if wanted(relative) and not names_licence(path):
                found.append(relative)
    return found


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.getcwd()
    lacking = missing(root)
    for relative in lacking:
        print(f"{relative}: no '{IDENTIFIER}' line in its first {HEAD_LINES} lines")
    return 1 if lacking else 0


if __name__ == "__main__":
    sys.exit(main())
