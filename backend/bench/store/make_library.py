#!/usr/bin/env python3
"""Writes a data home holding a large library for the load benchmarks.

  backend/bench/store/make_library.py DATA_HOME [--items 100000] [--previews all|half|none] [--seed 7]
                                      [--folders N] [--words 16] [--harness build/release/bin/lk-harness]

DATA_HOME/Loop Keep/gif-library-snapshot.json gets a snapshot of ITEMS
items of realistic size (about 750 bytes each in the file's pretty form,
so 100,000 items make about 75 MB), every item with a preview path. Each
name is three words of a small vocabulary (the first WORDS of 36) and the
item's number: with the default 16 words next to every name key is shared
by many items, with 36 most keys are held by one or two. With
--previews all (the default) the preview folder DATA_HOME/Loop Keep/previews
holds an (empty) file of the name the load's preview repair looks for, for
every item; with half for every other item; with none the folder is empty.
With --folders N the library has N folders instead of six named ones:
real (empty) folders DATA_HOME-folders/Folder 1 … N, the items spread over
them in turn, as a library of many small folders has them.
Nothing of this belongs in git: write it under the build folder.

It then writes, beside DATA_HOME:
  ours.sh       one load_snapshot of that library through lk-harness, the
                compact reply written to /dev/null;
  yardstick.sh  Python's json.load of the same file and json.dump of it,
                compact, to /dev/null;
and prints both. Time them side by side with backend/bench/compare.py.
"""
import argparse
import hashlib
import json
import os
import random
import shlex
import sys
import uuid

WORDS = ["cat", "dog", "party", "reaction", "happy", "dance", "fail", "wow", "meme", "sunset", "loop",
         "retro", "pixel", "glitch", "celebrate", "facepalm", "bird", "wave", "coffee", "monday", "space",
         "robot", "ocean", "pizza", "train", "smile", "thumbs", "clap", "sleepy", "ninja", "rocket", "jump",
         "spin", "rain", "snow", "laugh"]
FOLDERS = ["Reaction GIFs", "Animals", "Memes/2023", "Stickers", "Work chat", "Downloads"]
ROOT = "/home/alice/Pictures/GIF collection/"


def repaired_name(file_path):
    """The preview repair's file name: MD5 of the path, '-', the file name
    with every '.gif' removed, '.png'."""
    name = file_path.rsplit("/", 1)[-1] or "unknown"
    return hashlib.md5(file_path.encode()).hexdigest() + "-" + name.replace(".gif", "") + ".png"


def stamp(rng, base=1700000000):
    secs = base + rng.randrange(40000000)
    nanos = rng.randrange(1000000000)
    t = __import__("time").gmtime(secs)
    return "%04d-%02d-%02dT%02d:%02d:%02d.%09dZ" % (t.tm_year, t.tm_mon, t.tm_mday, t.tm_hour, t.tm_min,
                                                    t.tm_sec, nanos)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("data_home")
    ap.add_argument("--items", type=int, default=100000)
    ap.add_argument("--previews", choices=["all", "half", "none"], default="all")
    ap.add_argument("--seed", type=int, default=7)
    ap.add_argument("--folders", type=int, default=0)
    ap.add_argument("--words", type=int, default=16, choices=range(1, len(WORDS) + 1), metavar="1..%d" % len(WORDS))
    ap.add_argument("--harness", default="build/release/bin/lk-harness")
    args = ap.parse_args()
    words = WORDS[:args.words]

    rng = random.Random(args.seed)
    app = os.path.join(args.data_home, "Loop Keep")
    previews = os.path.join(app, "previews")
    os.makedirs(previews, exist_ok=True)
    preview_prefix = os.path.abspath(previews) + "/"

    if args.folders > 0:
        base = os.path.abspath(args.data_home).rstrip("/") + "-folders/"
        names = ["Folder %d" % (i + 1) for i in range(args.folders)]
        for n in names:
            os.makedirs(base + n, exist_ok=True)
        folder_paths = [base + n for n in names]
    else:
        folder_paths = [ROOT + f for f in FOLDERS]
    folders = []
    for i, path in enumerate(folder_paths):
        folders.append({"id": str(uuid.UUID(int=rng.getrandbits(128), version=4)), "path": path,
                        "date_added": "2024-01-0%dT09:30:00Z" % (i % 9 + 1), "last_scan": "2024-06-01T00:00:00Z",
                        "error": None})
    gifs = []
    for i in range(args.items):
        stem = "-".join(rng.choice(words) for _ in range(3)) + "-" + str(i)
        webp = rng.randrange(5) == 0
        name = stem + (".webp" if webp else ".gif")
        path = (folder_paths[i % len(folder_paths)] if args.folders > 0 else ROOT + rng.choice(FOLDERS)) + "/" + name
        item = {
            "id": str(uuid.UUID(int=rng.getrandbits(128), version=4)),
            "file_path": path,
            "file_name": name,
            "file_size": 50000 + rng.randrange(8000000),
            "date_added": stamp(rng),
            "title": stem,
            "tags": [rng.choice(words) for _ in range(rng.randrange(5))],
            "usage_count": rng.randrange(200),
            "file_type": "webp" if webp else "gif",
            "width": 200 + rng.randrange(600),
            "height": 150 + rng.randrange(450),
        }
        if not webp:
            item["frame_count"] = 5 + rng.randrange(200)
            item["duration_ms"] = 500 + rng.randrange(15000)
        item["preview_path"] = preview_prefix + repaired_name(path)
        item["has_transparency"] = rng.randrange(3) == 0
        item["is_sticker"] = rng.randrange(10) == 0
        item["indexed"] = True
        gifs.append(item)
        if args.previews == "all" or (args.previews == "half" and i % 2 == 0):
            open(preview_prefix + repaired_name(path), "w").close()

    snapshot = {
        "version": "V2",
        "indexed_folders": folders,
        "gifs": gifs,
        "sort_preference": "DateAddedDescending",
        "autoplay_enabled": True,
        "view_mode": "grid",
        "view_preferences": {"__library_default": {"view_mode": "grid", "list_columns": []},
                             "__tag_default": {"view_mode": "list", "list_columns": ["name", "size"]}},
        "query": "",
        "filter_mode": "All",
        "tag_colors": {w: "#a1b2c3" for w in words},
        "tag_sort_preference": "name",
    }
    target = os.path.join(app, "gif-library-snapshot.json")
    with open(target, "w", encoding="utf-8") as f:
        json.dump(snapshot, f, indent=2, ensure_ascii=False)
    print("%s: %d items, %.1f MB" % (target, len(gifs), os.path.getsize(target) / 1e6))

    home = os.path.abspath(args.data_home)
    out = os.path.dirname(home.rstrip("/"))
    base = os.path.basename(home.rstrip("/"))
    request = os.path.join(out, base + "-load.jsonl")
    with open(request, "w") as f:
        f.write(json.dumps({"id": 1, "cmd": "load_snapshot", "args": {}}) + "\n")
    ours = os.path.join(out, base + "-ours.sh")
    with open(ours, "w") as f:
        f.write("#!/bin/sh\n# One load_snapshot of the library, the reply to /dev/null.\n")
        f.write("XDG_DATA_HOME=%s exec %s < %s > /dev/null 2>&1\n"
                % (shlex.quote(home), shlex.quote(os.path.abspath(args.harness)), shlex.quote(request)))
    anchor = os.path.join(out, base + "-yardstick.sh")
    with open(anchor, "w") as f:
        f.write("#!/bin/sh\n# Python reads the same file and writes it compactly.\n")
        f.write("exec %s -c %s %s\n" % (
            shlex.quote(sys.executable),
            shlex.quote("import json, sys\n"
                        "with open(sys.argv[1], encoding='utf-8') as f: d = json.load(f)\n"
                        "with open('/dev/null', 'w', encoding='utf-8') as o: "
                        "json.dump(d, o, separators=(',', ':'), ensure_ascii=False)"),
            shlex.quote(os.path.abspath(target))))
    for s in (ours, anchor):
        os.chmod(s, 0o755)
        print(s)


if __name__ == "__main__":
    main()
