#!/usr/bin/env python3
"""Checks the .rpm.

Its listing (its header's fields, what it requires and each of its files)
must be tests/expected/rpm.txt, with the version and the date of the
changelog's newest entry, and the architecture that the .rpm's name gives
(cubes-VERSION-RELEASE.ARCH.rpm); its %changelog must be
packaging/changelog's entries, each dated as there and with its version
and the release; and then rpmlint, with the filters of
packaging/rpmlintrc and no configuration of the user's, must find no error
or warning in it."""

import argparse
import datetime
import email.utils
import itertools
import os
import subprocess
import sys
import tempfile

import changelog
from changelog import package_fills, stamp
from harness import ROOT, same_as_expected
from listing import entry
from package_texts import reject

EXPECTED = os.path.join(ROOT, "tests", "expected", "rpm.txt")
RPMLINTRC = os.path.join(ROOT, "packaging", "rpmlintrc")
NAME = r"cubes-[^-]+-[^-.]+\.(\w+)\.rpm"
# The header's fields, as the listing gives them.
HEADER = """\
Name: %{NAME}
Version: %{VERSION}
Release: %{RELEASE}
Architecture: %{ARCH}
OS: %{OS}
Summary: %{SUMMARY}
License: %{LICENSE}
Group: %{GROUP}
URL: %{URL}
Vendor: %{VENDOR}
Packager: %{PACKAGER}
Build host: %{BUILDHOST}
Source RPM: %{SOURCERPM}
Prefixes: %{PREFIXES}
Payload: %{PAYLOADFORMAT} %{PAYLOADCOMPRESSOR} %{PAYLOADFLAGS}
Description:
%{DESCRIPTION}
"""
# Where one changelog entry of rpm's ends, in what query_rpm gives.
END = "\n--- end of entry ---\n"


def query(rpm, form):
    """What rpm's query of the package gives for the format form."""
    done = subprocess.run(["rpm", "-qp", "--qf", form, rpm], capture_output=True, text=True)
    if done.returncode != 0:
        reject(f"{rpm}: rpm cannot read it:\n{done.stderr}")
    return done.stdout


def rpm_listing(rpm):
    """The header's fields, then its build time, what it requires of other
    packages and its files, each as entry() gives it, by their owners'
    names: an .rpm keeps no ids."""
    lines = ["# header\n", query(rpm, HEADER)]
    lines.append(f"Build time: {stamp(int(query(rpm, '%{BUILDTIME}')))}\n")
    # Its requirements of rpm's own features (rpmlib(...)) are rpm's
    # choice, and one of them comes with a ~ in the version alone.
    required = query(rpm, "[%{REQUIRENEVRS}\n]").splitlines(True)
    lines += ["# requires\n", *[r for r in required if not r.startswith("rpmlib(")], "# files\n"]
    files = query(
        rpm,
        r"[%{FILEMODES}\t%{FILEUSERNAME}/%{FILEGROUPNAME}\t%{FILEMTIMES}\t"
        r"%{FILENAMES}\t%{FILELINKTOS}\n]",
    )
    for line in files.splitlines():
        mode, owner, time, name, link = line.split("\t")
        lines.append(entry(int(mode), name, owner, stamp(int(time)), link=link or None))
    return "".join(lines)


def rpm_changelog(rpm):
    """The entries of the package's %changelog, newest first: each the day
    it gives, its name line and its text's lines without their leading
    blanks."""
    form = r"[%{CHANGELOGTIME}\n%{CHANGELOGNAME}\n%{CHANGELOGTEXT}" + END.replace("\n", r"\n") + "]"
    found = []
    for block in query(rpm, form).split(END)[:-1]:
        time, name, *text = block.split("\n")
        day = datetime.datetime.fromtimestamp(int(time), datetime.timezone.utc).date()
        found.append((day.isoformat(), name, [line.strip() for line in text]))
    return found


def wanted_changelog(release):
    """The entries of packaging/changelog, as rpm_changelog gives them:
    each its day in its own zone, its maintainer, its version (the newest's
    as a build shows it) and the release, and its lines, each item's "* "
    rpm's "- "."""
    wanted = []
    for offset, e in enumerate(changelog.entries(changelog.CHANGELOG)):
        version = changelog.shown_version(e) if offset == 0 else e["Version"]
        day = email.utils.parsedate_to_datetime(e["Date"]).date().isoformat()
        lines = changelog.changes(changelog.CHANGELOG, offset)
        lines = ["- " + line[2:] if line.startswith("* ") else line for line in lines]
        wanted.append((day, f"{e['Maintainer']} - {version}-{release}", lines))
    return wanted


def rpmlint(rpm):
    """rpmlint's run on the package, with the filters and in a home of its
    own, where no configuration of the user's is."""
    with tempfile.TemporaryDirectory() as home:
        env = {**os.environ, "HOME": home, "XDG_CONFIG_HOME": home}
        return subprocess.run(
            ["rpmlint", "-r", RPMLINTRC, rpm], capture_output=True, text=True, env=env
        )


def check(rpm):
    name = os.path.relpath(EXPECTED, ROOT)
    fills = package_fills(rpm, NAME)
    if not same_as_expected(rpm_listing(rpm), EXPECTED, fills):
        reject(f"{rpm}: its listing is not {name}")
    got, wanted = rpm_changelog(rpm), wanted_changelog(query(rpm, "%{RELEASE}"))
    for g, w in itertools.zip_longest(got, wanted):
        if g != w:
            reject(f"{rpm}: its changelog is not packaging/changelog's: {g} where {w}")
    lint = rpmlint(rpm)
    out = lint.stdout + lint.stderr
    if lint.returncode != 0 or " 0 errors, 0 warnings," not in out:
        reject(f"{rpm}: rpmlint, status {lint.returncode}:\n{out}")
    print(f"{rpm}: as {name} lists, its changelog packaging/changelog's; rpmlint:\n{out}")


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.ArgumentDefaultsHelpFormatter
    )
    parser.add_argument("rpm", help="the package")
    args = parser.parse_args()
    if not os.path.isfile(args.rpm):
        sys.exit(f"check_rpm.py: {args.rpm}: no such file")
    try:
        check(args.rpm)
    except (OSError, ValueError, KeyError) as fault:
        sys.exit(f"check_rpm.py: {args.rpm}: {fault}")


if __name__ == "__main__":
    sys.exit(main())
