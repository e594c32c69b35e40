#!/usr/bin/env python3
"""Checks the Windows .msi and unpacks its files.

Its tables, as msiinfo exports them, and its summary must be
tests/expected/msi.txt, with the version and the date of the changelog's
newest entry and the .msi's bits (win32 or win64 in its name), whose
platform and Program Files folder they are: the files cubes.exe, which
must be the very bytes of EXE, README.txt and LICENSE.txt in a folder
cubes, which goes on the system Path on install and off it on uninstall,
and one upgrade code, which every version keeps so that a newer one
replaces an older.  The ProductVersion is the version's numbers (Windows
Installer compares no other), and the product, package and component codes
are GUIDs, each its own; the listing names them by their roles, as the
product's and the package's change with the version.  No listing gives the
files' sizes or hashes, which change with their contents."""

import argparse
import os
import re
import subprocess
import sys

from changelog import package_fills
from harness import ROOT, same_as_expected
from package_texts import reject

EXPECTED = os.path.join(ROOT, "tests", "expected", "msi.txt")
# Each bits' platform, as the summary names it, and its Program Files.
PLATFORMS = {
    "32": {"platform": "Intel", "folder": "ProgramFilesFolder"},
    "64": {"platform": "x64", "folder": "ProgramFiles64Folder"},
}
GUID = re.compile(r"\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}")
# The summary's property of the package code, and the component attribute
# of a 64-bit one.
PACKAGE_CODE = "9"
COMPONENT_64BIT = 256


def msiinfo(*args):
    """msiinfo's output for args, its times in UTC."""
    done = subprocess.run(
        ["msiinfo", *args], capture_output=True, text=True, env={**os.environ, "TZ": "UTC"}
    )
    if done.returncode != 0:
        raise ValueError(f"msiinfo {' '.join(args[:1])}: {done.stderr.strip()}")
    return done.stdout.replace("\r\n", "\n")


def rows(path, table):
    """The column names of table and its rows, each a list of fields."""
    lines = msiinfo("export", path, table).splitlines()
    return lines[0].split("\t"), [line.split("\t") for line in lines[3:]]


class Codes:
    """The GUIDs the listing names by their roles, each found once."""

    def __init__(self):
        self.seen = {}

    def named(self, guid, role):
        if not GUID.fullmatch(guid):
            reject(f"the {role} {guid!r} is no GUID")
        if guid in self.seen:
            reject(f"the {role} {guid} is the {self.seen[guid]} too")
        self.seen[guid] = role
        return f"<{role}>"


def masked(table, columns, row, numeric, codes):
    """row of table as the listing gives it."""
    fields = dict(zip(columns, row))
    if table == "File":
        fields["FileSize"] = "-"
    elif table == "MsiFileHash":
        fields.update({c: "-" for c in columns if c.startswith("HashPart")})
    elif table == "Component":
        fields["ComponentId"] = codes.named(fields["ComponentId"], "component code")
        bits = 64 if int(fields["Attributes"]) & COMPONENT_64BIT else 32
        fields["Attributes"] = f"{bits}-bit"
    elif table == "Property" and fields["Property"] == "ProductCode":
        fields["Value"] = codes.named(fields["Value"], "product code")
    elif table == "_SummaryInformation" and fields["PropertyId"] == PACKAGE_CODE:
        fields["Value"] = codes.named(fields["Value"], "package code")
    for column in ("Value", "VersionMin", "VersionMax"):
        if fields.get(column) == numeric:
            fields[column] = "<numbers of the version>"
    return "\t".join(fields[c] for c in columns)


def listing(path, numeric):
    """Every table that has rows: its name and columns, then its rows,
    sorted."""
    codes = Codes()
    lines = []
    # _ForceCodepage is no table but the database's code page, which
    # msiinfo exports in a form of its own.
    for table in sorted(set(msiinfo("tables", path).split()) - {"_ForceCodepage"}):
        columns, found = rows(path, table)
        if found:
            lines.append(f"== {table}: {' '.join(columns)}\n")
            lines += sorted(masked(table, columns, r, numeric, codes) + "\n" for r in found)
    return "".join(lines)


def check_program(path, exe, out):
    """Unpacks the .msi into out; its cubes.exe must be exe."""
    done = subprocess.run(["msiextract", "-C", out, path], capture_output=True, text=True)
    if done.returncode != 0:
        reject(f"{path}: msiextract: {done.stderr.strip()}")
    found = [
        os.path.join(top, "cubes.exe") for top, _, names in os.walk(out) if "cubes.exe" in names
    ]
    if len(found) != 1:
        reject(f"{path}: {len(found)} cubes.exe, not one")
    with open(found[0], "rb") as f, open(exe, "rb") as g:
        if f.read() != g.read():
            reject(f"{path}: its cubes.exe is not {exe}, the one built")


def check(path, exe, out):
    fills = package_fills(path, r"cubes-[^-]+-(win(?:32|64))\.msi")
    bits = fills["arch"][-2:]
    numeric = re.match(r"\d+\.\d+\.\d+", fills["version"])[0]
    # Filled in as N-bit, as the number alone stands in GUIDs too.
    fills.update(PLATFORMS[bits], created=fills["date"].replace("-", "/"), bits=f"{bits}-bit")
    if not same_as_expected(listing(path, numeric), EXPECTED, fills):
        reject(f"{path}: its tables are not {os.path.relpath(EXPECTED, ROOT)}")
    check_program(path, exe, out)
    print(f"{path}: as {os.path.relpath(EXPECTED, ROOT)}; cubes.exe is {exe}")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.ArgumentDefaultsHelpFormatter
    )
    parser.add_argument("msi", help="the package")
    parser.add_argument("exe", help="the cubes.exe built, which the .msi must hold")
    parser.add_argument("out", help="the folder to unpack it in")
    args = parser.parse_args()
    if not os.path.isfile(args.msi):
        reject(f"{args.msi}: no such file")
    try:
        check(args.msi, args.exe, args.out)
    except (OSError, ValueError) as fault:
        reject(f"{args.msi}: {fault}")


if __name__ == "__main__":
    sys.exit(main())
