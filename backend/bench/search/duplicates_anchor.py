#!/usr/bin/env python3
"""The anchor of find_duplicates with the default rules: the items of a
tab-separated file (path, size, type, frames, width, height, duration; "-"
for a missing value) grouped by the keys the default rules compare, the way
one would write it in Python. Prints the grouping's milliseconds (the file's
reading is not counted)."""
import sys
import time

rows = []
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        path, size, ftype, frames, width, height, duration = line.rstrip("\n").split("\t")
        rows.append((path, int(size), ftype, frames, width, height, duration))

start = time.perf_counter()
groups = {}
for i, (path, size, ftype, frames, width, height, duration) in enumerate(rows):
    if "-" in (frames, width, height, duration):
        continue
    groups.setdefault((size, ftype.lower(), frames, width, height, duration), []).append(i)
found = sorted(
    (sorted(members, key=lambda m: rows[m][0]) for members in groups.values() if len(members) > 1),
    key=lambda members: rows[members[0]][0],
)
elapsed = (time.perf_counter() - start) * 1000
print("%.3f" % elapsed)
