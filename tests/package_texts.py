"""What check_zip.py and check_tarball.py hold every text of a package to,
and how they fail: with one line that says what is wrong, and status 1."""

import os
import re
import sys


def reject(message):
    """Ends the checker with message."""
    sys.exit(f"{os.path.basename(sys.argv[0])}: {message}")


def lines_of(name, text, crlf):
    """The lines of text, which must be plain ASCII, with CRLF line ends or
    none at all, and at most 80 columns."""
    if any(byte >= 0x80 for byte in text):
        reject(f"{name}: not ASCII")
    if crlf and not (text.count(b"\n") > 10 and text.count(b"\n") == text.count(b"\r\n")):
        reject(f"{name}: not CRLF")
    if not crlf and b"\r" in text:
        reject(f"{name}: a CR")
    lines = text.decode("ascii").split("\r\n" if crlf else "\n")
    for line in lines:
        if len(line) > 80:
            reject(f"{name}: a line of {len(line)} columns: {line}")
    return lines


def forbid(name, lines, patterns, why):
    """No line may match any of patterns."""
    for line in lines:
        for pattern in patterns:
            if re.search(pattern, line):
                reject(f"{name}: {why}: {line}")
