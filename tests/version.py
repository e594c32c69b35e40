#!/usr/bin/env python3
"""Prints the version that a build of the tree shows, from the newest entry
of packaging/changelog: X.Y.Z once released, X.Y.Z~dev while UNRELEASED."""

import argparse

import changelog


def main():
    argparse.ArgumentParser(description=__doc__).parse_args()
    print(changelog.shown_version(changelog.entries(changelog.CHANGELOG)[0]))


if __name__ == "__main__":
    main()
