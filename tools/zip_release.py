#!/usr/bin/env python3
"""Zips a folder so that the same files give the same bytes: entries in
sorted order, each stamped with SOURCE_DATE_EPOCH (the commit's time),
with fixed attributes and compression.

    zip_release.py FOLDER OUTPUT.zip
"""
import argparse
import os
import time
import zipfile


def main():
    parser = argparse.ArgumentParser(description="Zips a folder so that the same files give the same bytes "
                                                 "(SOURCE_DATE_EPOCH: the entries' time).")
    parser.add_argument("folder", metavar="FOLDER")
    parser.add_argument("output", metavar="OUTPUT.zip")
    arguments = parser.parse_args()
    folder, output = arguments.folder, arguments.output
    stamp = time.gmtime(max(int(os.environ["SOURCE_DATE_EPOCH"]), 315532800))  # zip times start in 1980
    base = os.path.dirname(os.path.abspath(folder))
    paths = []
    for root, folders, files in os.walk(folder):
        folders.sort()
        paths += [os.path.join(root, name) for name in files]
    with zipfile.ZipFile(output, "w") as archive:
        for path in sorted(paths, key=lambda p: os.path.relpath(p, base).replace(os.sep, "/")):
            entry = zipfile.ZipInfo(os.path.relpath(path, base).replace(os.sep, "/"), stamp[:6])
            entry.create_system = 0  # MS-DOS: attributes as Windows reads them
            entry.external_attr = 0x20  # archive bit
            entry.compress_type = zipfile.ZIP_DEFLATED
            with open(path, "rb") as data:
                archive.writestr(entry, data.read(), compresslevel=9)


if __name__ == "__main__":
    main()
