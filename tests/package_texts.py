"""What check_zip.py and check_tarball.py hold every text of a package to,
and how they fail: with one line that says what is wrong, and status 1."""

import os
import re
import sys


def reject(message):
    """Ends the check with message, and status 1."""
    sys.exit(f"{os.path.basename(sys.argv[0])}: {message}")


# The line ends a text may have, by their names.
ENDINGS = {"CRLF": b"\r\n", "LF": b"\n"}


def lines_of(name, text, ending):
    """The lines of text, which must be plain ASCII, each ended by the line
    end named ending and holding no other CR or LF, and at most 80
    columns."""
    if any(byte >= 0x80 for byte in text):
        reject(f"{name}: not ASCII")
    *lines, rest = text.split(ENDINGS[ending])
    if rest or any(b"\r" in line or b"\n" in line for line in lines):
        reject(f"{name}: a line not ended by {ending} alone")
    for line in lines:
        if len(line) > 80:
            reject(f"{name}: a line of {len(line)} columns: {line.decode()}")
    return [line.decode("ascii") for line in lines]


def forbid(name, lines, patterns, why):
    """No line may match any of patterns."""
    for line in lines:
        for pattern in patterns:
            if re.search(pattern, line):
                reject(f"{name}: {why}: {line}")
