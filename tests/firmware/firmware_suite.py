# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What the firmware tests share: reading a file whole, and taking a
test's own options off the command line before unittest reads the rest."""
import argparse
import sys


def read(path):
    with open(path, "rb") as f:
        return f.read()


def options(flags):
    """The test's options, flags {flag: keywords of add_argument}, parsed
    and taken off sys.argv, which keeps unittest's own arguments."""
    parser = argparse.ArgumentParser()
    for flag, keywords in flags.items():
        parser.add_argument(flag, **keywords)
    parsed, rest = parser.parse_known_args()
    sys.argv[1:] = rest
    return parsed
