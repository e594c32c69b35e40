"""The line of one entry of the listings that the checks of the packages
and of the install compare whole with their expected copies."""

import stat


def entry(mode, name, *fields, link=None):
    """The line of one entry: its type and mode (mode as os.stat gives it,
    type and all), then fields (its owner, then its time, as the listing
    gives them), its name and, for a link, where it links to.  No listing
    gives sizes: the program's changes with its code."""
    words = [stat.filemode(mode), *fields, name]
    if link is not None:
        words += ["->", link]
    return " ".join(words) + "\n"
