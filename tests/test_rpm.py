"""The .rpm that the build's cpack makes passes check_rpm.py (its listing,
its changelog, then rpmlint), installs with rpm into an empty root, where
its cubes writes on its own architecture what the build's writes, and each
bad one made from it is refused, saying why."""

import glob
import os
import re
import shutil
import subprocess
import tempfile

import pytest

from harness import replaced
from packages import (
    EPOCH,
    OTHER_OWNER,
    PACKAGE_FAULTS,
    LISTING_FAULTS,
    QUIET,
    UPDATING,
    VERSION,
    Package,
    cannot_make,
    given,
    listing_faults,
    naming_faults,
    passed,
    refused,
    run_check,
    tree_copy,
)

# A bound whose list ends in a cube's neighbours, which single precision
# cannot tell from it, as well as the cubes.
BOUND = b"9261001\n"


class Rpm(Package):
    """The .rpm and the bad ones made from it, each by rpmbuild run again
    on the spec and the files that cpack left, edited: the files (names
    relative to /), their entries in the spec's %files and its version."""

    GENERATOR = "RPM"
    EXPECTED = "rpm.txt"
    ARCH = (r"\.[^.]+\.rpm$", ".m68k.rpm")
    ENTRIES = {
        "dropped": "usr/share/man/man1/cubes.1.gz",
        "extra": "usr/LICENSE",
        "program": "usr/bin/cubes",
        "link": "usr/share/man/man1/cube.1.gz",
        "target": "cubes.1.gz",
        "retarget": "cubes.1",
    }

    def __init__(self, request, folder):
        super().__init__(request, folder)
        # Where cpack ran rpmbuild: its spec, and the files it packed, in
        # the build root that the spec names.
        found = glob.glob(os.path.join(folder, "_CPack_Packages", "*", "RPM", "SPECS", "*.spec"))
        if len(found) != 1:
            cannot_make(f"cpack left no one spec of the .rpm in {folder}: {found}")
        self.spec = found[0]
        self.top = os.path.dirname(os.path.dirname(self.spec))
        with open(self.spec) as f:
            self.spec_text = f.read()
        root = re.search(r"^BuildRoot: *%_topdir/(\S+)$", self.spec_text, re.M)
        self.root = root[1] if root else cannot_make(f"{self.spec} names no build root")

    def check(self, path, tree=None, env=None):
        return run_check("check_rpm.py", path, tree=tree, env=env)

    def variant(self, folder, files={}, dropped=(), links={}, modes={}, owners={}, version=VERSION):
        """The .rpm with files replaced or added, files dropped, symlinks
        added, files given other modes or owners (OTHER_OWNER's names: an
        .rpm keeps no ids), and made as version; gives its path."""
        spec, found = re.subn(r"^Version: *\S+$", f"Version: {version}", self.spec_text, flags=re.M)
        if found != 1:
            cannot_make(f"{self.spec} gives {found} versions, not one")
        listed = {}
        for name in {*dropped, *modes, *owners}:
            line = re.search(rf'^"/{re.escape(name)}\*?"$', spec, re.M)
            listed[name] = line[0] if line else cannot_make(f"the spec lists no /{name}")
        try:
            for name in dropped:
                spec = replaced(spec, f"{listed[name]}\n", "", "spec")
            for name, mode in modes.items():
                spec = replaced(spec, listed[name], f"%attr({mode:o},-,-) {listed[name]}", "spec")
            for name, (_, _, user, group) in owners.items():
                spec = replaced(
                    spec, listed[name], f"%attr(-,{user},{group}) {listed[name]}", "spec"
                )
        except ValueError as fault:
            cannot_make(fault)
        added = "".join(f'"/{name}"\n' for name in {**files, **links})
        defattr = "%defattr(-,root,root,-)\n"
        spec = spec.replace(defattr, defattr + added, 1)

        def edit(root):
            for name in dropped:
                os.remove(os.path.join(root, name))
            for name, data in files.items():
                with open(os.path.join(root, name), "wb") as f:
                    f.write(data)
            for name, target in links.items():
                os.symlink(target, os.path.join(root, name))

        return self.rpmbuild(folder, spec, edit)

    def rpmbuild(self, folder, spec, edit=lambda root: None):
        """The .rpm that rpmbuild makes, as cpack runs it, from the text
        spec and cpack's build root, which edit(its path) changes, in a copy
        of cpack's folder (where no path holds a space, which the spec's
        commands would split), moved to folder; gives its path."""
        folder = str(folder)
        os.makedirs(folder, exist_ok=True)
        place = "/tmp" if " " in folder else folder
        with tempfile.TemporaryDirectory(prefix="rpmbuild-", dir=place) as work:
            top = os.path.join(work, "top")
            shutil.copytree(self.top, top, symlinks=True)
            shutil.rmtree(os.path.join(top, "RPMS"))
            edit(os.path.join(top, self.root))
            path = os.path.join(top, "SPECS", os.path.basename(self.spec))
            with open(path, "w") as f:
                f.write(spec)
            arch = re.search(r"\.([^.]+)\.rpm$", self.package)[1]
            argv = ["rpmbuild", "-bb", "--define", f"_topdir {top}"]
            argv += ["--buildroot", f"%_topdir/{self.root}", "--target", arch, path]
            env = {**QUIET, "SOURCE_DATE_EPOCH": str(EPOCH)}
            done = subprocess.run(argv, capture_output=True, text=True, env=env)
            made = glob.glob(os.path.join(top, "RPMS", "*", "*.rpm"))
            if done.returncode != 0 or len(made) != 1:
                cannot_make(f"rpmbuild made {made}:\n{done.stdout}{done.stderr}")
            return shutil.move(made[0], folder)


@pytest.fixture(scope="session")
def rpm(request, tmp_path_factory):
    return Rpm(request, tmp_path_factory.mktemp("good"))


def test_good(rpm):
    passed(rpm.check(rpm.package, env=UPDATING))


def run(argv, data=b""):
    """What argv writes for data, which it must take without a fault."""
    done = subprocess.run(argv, input=data, capture_output=True)
    assert done.returncode == 0, f"{argv}: status {done.returncode}: {done.stderr.decode()}"
    return done.stdout


def test_installed(request, rpm, tmp_path):
    """rpm installs it into an empty root (with no database of the host's,
    for an architecture that may not be the host's), and its cubes, run
    there on its own architecture (through the build's run-target, the
    emulator of a cross build), writes what the build's cubes writes."""
    root = tmp_path / "root"
    root.mkdir()
    into = ["rpm", "--root", str(root), "--dbpath", "/var/lib/rpm"]
    run([*into, "--nodeps", "--ignorearch", "-i", rpm.package])
    installed = run([*into, "-qa"]).decode()
    assert installed.startswith(f"cubes-{VERSION}-"), installed
    program = root / "usr" / "bin" / "cubes"
    written = run([given(request, "--rpm-run-target"), str(program)], BOUND)
    assert written == run([given(request, "--rpm-run-cubes")], BOUND)


def test_named_for_its_machine(request, rpm):
    """The .rpm is named for the machine its program runs on: a native
    build's as rpm names this machine, a cross build's not so, as
    rpmbuild would name it unless told otherwise."""
    host = run(["rpm", "--eval", "%{_target_cpu}"]).decode().strip()
    named = re.search(r"\.([^.]+)\.rpm$", rpm.package)[1]
    assert (named != host) == request.config.getoption("rpm_cross"), (named, host)


def variant_faults():
    """The listing's faults, an owner being given by its names alone."""
    faults = [f for f in LISTING_FAULTS + PACKAGE_FAULTS if f[0] != "another owner"]
    owner = (
        "another owner",
        lambda k, f: k.check(k.variant(f, owners={k.ENTRIES["program"]: OTHER_OWNER})),
        [("+", r"-\S+ {}/{} .*(?<![^ /]){{program}}".format(*OTHER_OWNER[2:]))],
    )
    return listing_faults(Rpm, faults + [owner])


def without_filters(kind, folder):
    """The check, in a copy of the tree whose rpmlint filters are none:
    rpmlint must then see the statically linked program."""
    tree = tree_copy(os.path.join(folder, "tree"))
    with open(os.path.join(tree, "packaging", "rpmlintrc"), "w"):
        pass
    return kind.check(kind.package, tree=tree)


def changelog_dropped(kind, folder):
    """The .rpm with a %changelog of one entry, of no change of cubes, as
    CPack writes where it is given none."""
    at = kind.spec_text.index("\n%changelog\n") + len("\n%changelog\n")
    cpacks = f"* Sun Jul 4 2010 Someone <someone@example.org> - {VERSION}-1\n  Generated\n"
    return kind.check(kind.rpmbuild(folder, kind.spec_text[:at] + cpacks))


@pytest.mark.parametrize(
    "make, says",
    [
        *variant_faults(),
        *naming_faults(Rpm, "rpm"),
        pytest.param(
            changelog_dropped, r"its changelog is not packaging/changelog's", id="no changelog"
        ),
        pytest.param(without_filters, r"E: statically-linked-binary", id="an rpmlint error"),
    ],
)
def test_bad(rpm, tmp_path, make, says):
    refused(make(rpm, tmp_path), says)
