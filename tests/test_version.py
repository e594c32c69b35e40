"""The version resource of the cubes.exe built, read back by windres, passes
pe_version.py; and the resource that cubes.rc.in makes for the made-up
version 3.5.7~dev, whose numbers all differ, passes it too, but with one
field wrong, which the check names."""

import os
import re
import subprocess

import pytest

from harness import ROOT
from packages import cannot_make, given, passed, refused, run_check

# What CMake fills cubes.rc.in in with for the made-up version.
FIELDS = {
    "CUBES_VERSION": "3.5.7~dev",
    "PROJECT_VERSION": "3.5.7",
    "PROJECT_VERSION_MAJOR": "3",
    "PROJECT_VERSION_MINOR": "5",
    "PROJECT_VERSION_PATCH": "7",
}


class Resource:
    """The resources made from cubes.rc.in for the build's description and
    bits, compiled by the build's windres."""

    def __init__(self, request):
        self.windres = given(request, "--version-windres")
        description = given(request, "--version-description")
        bits = given(request, "--version-bits")
        self.described = f"{description} ({bits}-bit)"
        with open(os.path.join(ROOT, "cubes.rc.in")) as f:
            self.template = f.read()
        fields = {**FIELDS, "PROJECT_DESCRIPTION": description, "CUBES_BITS": bits}
        for name, value in fields.items():
            self.template = self.template.replace(f"@{name}@", value)

    def check(self, exe, version):
        return run_check("pe_version.py", self.windres, exe, version, self.described)

    def made(self, folder, old="", new=""):
        """The check's run on the resource with the text old made new."""
        if old and self.template.count(old) != 1:
            cannot_make(f"cubes.rc.in holds {old!r} {self.template.count(old)} times, not once")
        rc, res = folder / "cubes.rc", folder / "cubes.res"
        rc.write_text(self.template.replace(old, new))
        done = subprocess.run([self.windres, "-i", rc, "-o", res], capture_output=True, text=True)
        if done.returncode != 0:
            cannot_make(f"{self.windres} cannot compile it: {done.stderr}")
        return self.check(res, FIELDS["CUBES_VERSION"])

    def value(self, folder, key, wrong):
        """The check's run on the resource whose VALUE key is wrong."""
        line = re.search(rf'VALUE "{key}", "[^"]*"', self.template)
        if not line:
            cannot_make(f"cubes.rc.in gives no {key}")
        return self.made(folder, line[0], f'VALUE "{key}", "{wrong}"')


@pytest.fixture(scope="session")
def resource(request):
    return Resource(request)


def test_built(resource, request):
    exe = given(request, "--built-exe")
    passed(resource.check(exe, given(request, "--version-shown")))


def test_made_up(resource, tmp_path):
    passed(resource.made(tmp_path))


# Each field of the resource made wrong, and what the check must say.
WRONG = [
    pytest.param(
        lambda r, f, key=key, wrong=wrong: r.value(f, key, wrong),
        re.escape(f"{key} is {wrong!r}"),
        id=f"{key} {wrong}",
    )
    for key, wrong in [
        ("FileVersion", "3.5.7~dev"),
        ("ProductVersion", "3.5.7"),
        ("ProductName", "cube"),
        ("OriginalFilename", "cube.exe"),
        ("FileDescription", "cubes"),
        ("LegalCopyright", "Copyright (c) the cubes authors"),
    ]
] + [
    pytest.param(
        lambda r, f: r.made(f, "FILEVERSION 3,5,7,0", "FILEVERSION 3,5,0,0"),
        "FILEVERSION is 3, 5, 0, 0",
        id="FILEVERSION",
    ),
    pytest.param(
        lambda r, f: r.made(f, "PRODUCTVERSION 3,5,7,0", "PRODUCTVERSION 3,5,7,1"),
        "PRODUCTVERSION is 3, 5, 7, 1",
        id="PRODUCTVERSION",
    ),
]


@pytest.mark.parametrize("make, says", WRONG)
def test_wrong(resource, tmp_path, make, says):
    refused(make(resource, tmp_path), says)
