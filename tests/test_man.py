"""The man page, as the build made it, reads clean: groff warns of nothing
in it, and man shows each message that it quotes whole, at the widths of
the usual terminals.

    pytest-3 tests/test_man.py --texts-build BUILD --texts-groff GROFF"""

import os
import re
import shutil
import subprocess

import pytest

import check_texts

# A terminal's width, and those around it that a window is often given.
WIDTHS = [60, 70, 80, 90, 100, 132]


def page(request):
    path = os.path.join(request.config.getoption("texts_build"), "cubes.1")
    if not os.path.exists(path):
        pytest.fail(f"{path}: no such file: the build makes the man page")
    return path


def groff_says(groff, path):
    """What groff says of the page at path, warning of everything, and its
    status.  groff ends with status 0 even when it warns."""
    try:
        done = subprocess.run([groff, "-ww", "-man", "-z", path], capture_output=True, text=True)
    except OSError as fault:
        pytest.fail(f"cannot run {groff}, which checks the man page: {fault.strerror}")
    return done.returncode, (done.stdout + done.stderr).strip()


def test_no_warnings(request):
    status, said = groff_says(request.config.getoption("texts_groff"), page(request))
    assert (status, said) == (0, ""), f"groff, status {status}:\n{said}"


def test_an_undefined_character_warns(request, tmp_path):
    bad = tmp_path / "bad.1"
    bad.write_text(".TH BAD 1\n.SH NAME\nbad \\(zz\n")
    status, said = groff_says(request.config.getoption("texts_groff"), str(bad))
    assert "warning" in said, f"groff, status {status}, said nothing of bad.1's \\(zz"


def quotes(text):
    """The messages that a man page quotes, as man shows them."""
    shape = check_texts.quote_shape("cubes.1.in")
    return [m[1] + (" reason" if m[2] else "") for m in re.finditer(shape, text)]


def broken_quotes(path, width):
    """The quotes of the page at path that man, at width columns, does not
    show whole on its lines, read as a line ends and the next begins."""
    if not shutil.which("man"):
        pytest.skip("no man here (Debian's man-db), to show the page")
    env = dict(os.environ, MANWIDTH=str(width), MANPAGER="cat", PAGER="cat")
    shown = subprocess.run(
        ["man", "-l", path], env=env, capture_output=True, text=True, check=True
    ).stdout
    # Lines joined as a reader reads them: a line's end is a space.
    read = re.sub(r"\s*\n\s*", " ", shown)
    with open(path, encoding="utf-8") as f:
        quoted = quotes(f.read())
    assert quoted, f"{path} quotes no message"
    return [quote for quote in quoted if f'"{quote}"' not in read]


@pytest.mark.parametrize("width", WIDTHS, ids=[f"{w} columns" for w in WIDTHS])
def test_quotes_whole(width, request):
    # Hyphenated, or spaced out to fill its line, a message reads as one
    # that cubes does not print.
    broken = broken_quotes(page(request), width)
    assert not broken, f"at {width} columns man breaks the quotes {broken}"


def test_quote_hyphenated_fails(request, tmp_path):
    # The page with hyphenation left on: at 80 columns man hyphenates
    # "cubes: write error: reason".
    with open(page(request), encoding="utf-8") as f:
        text = f.read()
    bad = tmp_path / "cubes.1"
    bad.write_text(text.replace("\n.nh\n", "\n", 1))
    assert broken_quotes(str(bad), 80) == ["cubes: write error: reason"]
