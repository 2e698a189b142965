#!/usr/bin/env python3
"""Makes the zip-bomb seeds of the update package fuzz target: a few kilobytes of bzip2 that inflate
to almost 2 GiB of zeros, once with an honest directory and once with a directory that declares
4 KiB. Run again only to change the seeds; they are committed."""
import os
import struct
import zipfile

here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "update_package")
honest = os.path.join(here, "bomb-by-directory.zip")
lying = os.path.join(here, "bomb-lying-directory.zip")
mib = 1 << 20
chunk = bytes(16 * mib)

with zipfile.ZipFile(honest, "w", compression=zipfile.ZIP_BZIP2) as archive:
    with archive.open("Korvel.exe", "w") as entry:
        for _ in range(2047 // 16):
            entry.write(chunk)

# The same bytes with both size fields of the entry (local header and directory) set to 4 KiB.
data = bytearray(open(honest, "rb").read())
local = data.index(b"PK\x03\x04")
struct.pack_into("<I", data, local + 22, 4096)
directory = data.index(b"PK\x01\x02")
struct.pack_into("<I", data, directory + 24, 4096)
open(lying, "wb").write(bytes(data))
