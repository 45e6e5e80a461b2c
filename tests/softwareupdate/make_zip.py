"""Writes a ZIP archive from a JSON list of entries.

Usage: make_zip.py ENTRIES.json OUT.zip

Each entry: {"name": text, "data": text, "mode": int or null}. A null mode
stores no POSIX bits (an archive made on a system without them); names are
written exactly as given.
"""
import json
import sys
import zipfile


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        entries = json.load(f)
    with zipfile.ZipFile(sys.argv[2], "w") as archive:
        for entry in entries:
            info = zipfile.ZipInfo()
            info.filename = entry["name"]
            info.date_time = (2020, 1, 1, 0, 0, 0)
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, entry.get("data", "").encode("utf-8"))
            # Set after writing: zipfile gives an entry without attributes
            # 0600, and only the central directory, written at the end,
            # holds them.
            mode = entry.get("mode")
            info.create_system = 0 if mode is None else 3
            info.external_attr = 0 if mode is None else (0o100000 | mode) << 16


main()
