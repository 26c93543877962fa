#!/usr/bin/env python3
"""Writes roms/known.yaml: the sha256 of each built stand-in ROM, and one
empty entry per genuine Apple II image for a maintainer who owns dumps to
fill in (the project has no genuine images, so it cannot supply hashes).

usage: known_roms.py <output yaml> <stand-in .rom>...
"""
import hashlib
import os
import sys

GENUINE = ["apple2o", "apple2a", "apple2plus", "apple2e", "apple2e_enhanced_aw",
           "apple2c_orig", "diskii_aw", "diskii_13s", "diskii", "diskiip6a",
           "superserial", "parallel"]


def main():
    out, roms = sys.argv[1], sys.argv[2:]
    lines = ["# ROM images known by their sha256: kind stand-in is our own firmware",
             "# as built; kind genuine entries are left empty on purpose.",
             "roms:"]
    for path in roms:
        with open(path, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        lines += [f"  - asset: data/{os.path.basename(path)}",
                  f"    sha256: \"{digest}\"",
                  "    kind: stand-in"]
    for name in GENUINE:
        lines += [f"  - asset: data/{name}.rom", "    sha256: \"\"", "    kind: genuine"]
    os.makedirs(os.path.dirname(out), exist_ok=True)
    with open(out, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
