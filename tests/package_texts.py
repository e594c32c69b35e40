"""What check_zip.py and check_tarball.py hold every text of a package to,
and how they fail: with one line that says what is wrong, and status 1."""

import os
import re
import sys


def reject(message):
    """Ends the checker with message."""
    sys.exit(f"{os.path.basename(sys.argv[0])}: {message}")


def crlf_lines(name, text):
    """The lines of a text whose every line ends in CRLF."""
    if not (text.count(b"\n") > 10 and text.count(b"\n") == text.count(b"\r\n")):
        reject(f"{name}: not CRLF")
    return text.decode("ascii").split("\r\n")


def lf_lines(name, text):
    """The lines of a text with no CR at all."""
    if b"\r" in text:
        reject(f"{name}: a CR")
    return text.decode("ascii").split("\n")


def lines_of(name, text, crlf):
    """The lines of text, which must be plain ASCII, with CRLF line ends or
    none at all, and at most 80 columns."""
    if any(byte >= 0x80 for byte in text):
        reject(f"{name}: not ASCII")
    lines = (crlf_lines if crlf else lf_lines)(name, text)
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
