#!/usr/bin/env python3
"""Reads the version resource of a Windows program back and checks it.

    pe_version.py EXE VERSION

Walks the PE file's resource section to the VS_VERSIONINFO block and parses
its strings; FileVersion and ProductVersion must be VERSION, and the other
fields cubes.exe carries must be there."""

import struct
import sys

RT_VERSION = 16


def version_block(data):
    """The bytes of the first RT_VERSION resource in the PE image data."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE file"
    sections, optional = struct.unpack_from("<H12xH", data, pe + 6)
    table = pe + 24 + optional
    for s in range(sections):
        name, _, rva, _, raw = struct.unpack_from("<8sIIII", data, table + 40 * s)
        if name.rstrip(b"\0") == b".rsrc":
            break
    else:
        raise AssertionError("no .rsrc section")

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, raw + offset + 12)
        for e in range(named + ids):
            yield struct.unpack_from("<II", data, raw + offset + 16 + 8 * e)

    # type, then name, then language; the high bit marks a subdirectory
    offset = next(to for ident, to in entries(0) if ident == RT_VERSION) & 0x7FFFFFFF
    for _ in range(2):
        offset = next(entries(offset))[1] & 0x7FFFFFFF
    data_rva, size = struct.unpack_from("<II", data, raw + offset)
    start = raw + data_rva - rva
    return data[start:start + size]


def strings(block):
    """The key/value pairs of the text values in a VS_VERSIONINFO block."""
    found = {}

    def walk(offset, end):
        while offset < end:
            length, value_length, kind = struct.unpack_from("<HHH", block, offset)
            key_end = offset + 6
            while block[key_end:key_end + 2] != b"\0\0":
                key_end += 2
            key = block[offset + 6:key_end].decode("utf-16-le")
            value = (key_end + 2 + 3) & ~3
            size = value_length * 2 if kind == 1 else value_length
            if kind == 1 and value_length:
                found[key] = block[value:value + size].decode("utf-16-le").rstrip("\0")
            walk((value + size + 3) & ~3, offset + length)
            offset = (offset + length + 3) & ~3

    walk(0, len(block))
    return found


def main():
    exe, version = sys.argv[1:]
    found = strings(version_block(open(exe, "rb").read()))
    print(found)
    for key in ["FileDescription", "ProductName", "LegalCopyright"]:
        assert found.get(key), f"no {key}"
    assert found.get("OriginalFilename") == "cubes.exe", found
    assert found.get("FileVersion") == version, found
    assert found.get("ProductVersion") == version, found
    print(f"version {version}: good")


if __name__ == "__main__":
    main()
