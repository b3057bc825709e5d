#!/usr/bin/python3
"""The stand-in for the update manager. generate.py fills in the values between at signs and signs it.

It runs from the staging directory, where only this one file of it is copied, so it imports none of its
neighbours.
"""

import sys

VERSION = "@VERSION@"
WEB_DOMAIN = "@WEB_DOMAIN@"

BAD_PARAMETER = 254


def main(arguments):
    if arguments == ["-v"]:
        print(f"Brelo {VERSION}")
        return 0
    print(f"unknown arguments: {' '.join(arguments)}", file=sys.stderr)
    return BAD_PARAMETER


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
