#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Instructions executed by the driver's own code in a callgrind profile.

Sums the self cost (Ir) of every function that belongs to the driver's
host image: the driver's instructions only, none of the emulator's
services that it calls. The emulator maps the image from a memory file,
from which valgrind reads no symbols, so the image's code is told by its
mapped address range (printed by marlowbeck_boot_metrics --boot-once) and
named from the symbol table of the image file. Prints the total, then the
N costliest driver functions.

usage: driver_instructions.py CALLGRIND_OUT LOW HIGH IMAGE_SO [N]
"""
import bisect
import re
import subprocess
import sys

IMAGE_MARK = "marlowbeck-image"


def image_symbols(image):
    """Sorted (offset, name) of the image's code symbols."""
    listing = subprocess.run(["nm", "-C", "--defined-only", image], capture_output=True, text=True,
                             check=True).stdout
    symbols = []
    for line in listing.splitlines():
        fields = line.split(" ", 2)
        if len(fields) == 3 and fields[1] in "tTwW":
            symbols.append((int(fields[0], 16), fields[2]))
    symbols.sort()
    return symbols


def driver_costs(path, low, high):
    """Self cost per code address (or named function) inside [low, high)."""
    objects = {}  # compressed id -> name
    functions = {}
    current_object = ""
    current_function = ""
    skip_next_cost = False
    costs = {}
    name_re = re.compile(r"^\((\d+)\)(?: (.*))?$")

    def resolve(table, text):
        match = name_re.match(text)
        if not match:
            return text
        ident, name = match.groups()
        if name is not None:
            table[ident] = name
        return table.get(ident, "")

    def in_image(function):
        if not function.startswith("0x"):
            return False
        try:
            address = int(function, 16)
        except ValueError:
            return False
        return low <= address < high

    with open(path, encoding="utf-8", errors="replace") as profile:
        for line in profile:
            line = line.rstrip("\n")
            if line.startswith("ob="):
                current_object = resolve(objects, line[3:])
            elif line.startswith("fn="):
                current_function = resolve(functions, line[3:])
            elif line.startswith("cob="):
                resolve(objects, line[4:])
            elif line.startswith("cfn="):
                resolve(functions, line[4:])
            elif line.startswith("calls="):
                skip_next_cost = True
            elif line and (line[0].isdigit() or line[0] in "+-*"):
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                fields = line.split()
                if len(fields) >= 2 and current_object == "???" and in_image(current_function):
                    costs[current_function] = costs.get(current_function, 0) + int(fields[1])
    return costs


def main(argv):
    if len(argv) < 5:
        print(__doc__, file=sys.stderr)
        return 2
    low, high = int(argv[2], 16), int(argv[3], 16)
    costs = driver_costs(argv[1], low, high)
    if not costs:
        print("no code of the driver's image in " + argv[1], file=sys.stderr)
        return 1
    symbols = image_symbols(argv[4])
    offsets = [offset for offset, _ in symbols]
    named = {}
    for function, cost in costs.items():
        index = bisect.bisect_right(offsets, int(function, 16) - low) - 1
        name = symbols[index][1] if index >= 0 else function
        named[name] = named.get(name, 0) + cost
    print(sum(named.values()))
    top = int(argv[5]) if len(argv) > 5 else 10
    for name, cost in sorted(named.items(), key=lambda item: -item[1])[:top]:
        print(f"{cost:>10} {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
