#!/usr/bin/env python3
"""The anchor of find_duplicates: the items of a tab-separated file (path,
name, size, type, frames, width, height, duration; "-" for a missing value)
grouped the way one would write it in Python, by the keys the default rules
compare ("keys", the default) or by equal name keys ("names": the stem's
alphanumeric words lower-cased, trailing "copy", "duplicate" and number
words dropped; the similar-name rule without its distance). Prints the
grouping's milliseconds (the file's reading is not counted)."""
import re
import sys
import time

rows = []
with open(sys.argv[1], encoding="utf-8") as f:
    for line in f:
        path, name, size, ftype, frames, width, height, duration = line.rstrip("\n").split("\t")
        rows.append((path, name, int(size), ftype, frames, width, height, duration))
mode = sys.argv[2] if len(sys.argv) > 2 else "keys"

WORD = re.compile(r"[^\W_]+")


def name_key(name):
    dot = name.rfind(".")
    words = [w.lower() for w in WORD.findall(name if dot < 0 else name[:dot])]
    while words and (words[-1] in ("copy", "duplicate") or words[-1].isdigit()):
        words.pop()
    return "".join(words)


start = time.perf_counter()
groups = {}
for i, (path, name, size, ftype, frames, width, height, duration) in enumerate(rows):
    if mode == "names":
        key = name_key(name)
        if not key:
            continue
    else:
        if "-" in (frames, width, height, duration):
            continue
        key = (size, ftype.lower(), frames, width, height, duration)
    groups.setdefault(key, []).append(i)
found = sorted(
    (sorted(members, key=lambda m: rows[m][0]) for members in groups.values() if len(members) > 1),
    key=lambda members: rows[members[0]][0],
)
elapsed = (time.perf_counter() - start) * 1000
print("%.3f" % elapsed)
