"""Prints what libmsiecf (Debian's python3-libmsiecf) reads from an index.dat
file, as JSON: the items of allocated blocks in file order (an item whose
values it cannot read with its error), the recovered items and the cache
folders. Run by ie_oracle_test.py under a time limit,
with the Python that has pymsiecf."""

import json
import sys

import pymsiecf


def text(value):
    """Bytes or text as a string of code points 0 to 255 (latin-1)."""
    if value is None:
        return None
    if isinstance(value, bytes):
        return value.decode("latin-1")
    return value


def item(entry):
    """The values of an item; "error" when libmsiecf cannot read them."""
    kind = type(entry).__name__
    out = {"type": kind, "offset": entry.offset}
    try:
        out.update(values(kind, entry))
    except OSError as error:
        out["error"] = str(error)
    return out


def values(kind, entry):
    out = {}
    if kind == "url":
        out.update(
            url=text(entry.location), file_name=text(entry.filename),
            folder_index=entry.cache_directory_index,
            accessed=entry.get_primary_time_as_integer(),
            modified=entry.get_secondary_time_as_integer(),
            file_size=entry.cached_file_size, headers=text(entry.data))
    elif kind == "redirected":
        out.update(url=text(entry.location))
    return out


def main():
    f = pymsiecf.file()
    f.open(sys.argv[1])
    print(json.dumps({
        "version": f.format_version,
        "folders": [text(f.get_cache_directory(i))
                    for i in range(f.number_of_cache_directories)],
        "items": [item(f.get_item(i)) for i in range(f.number_of_items)],
        "recovered": [type(f.get_recovered_item(i)).__name__
                      for i in range(f.number_of_recovered_items)],
    }))


if __name__ == "__main__":
    main()
