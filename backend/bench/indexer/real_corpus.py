#!/usr/bin/env python3
"""A real-file corpus for the indexing benchmark, and the commands it times.

  backend/bench/indexer/real_corpus.py OUT [--gifs 300] [--webps 60] [--harness build/release/bin/lk-harness]

Copies GIF files that Debian packages install (the GIF conformance suite and
the other test images of gdk-pixbuf-tests, then any other GIF under /usr)
into OUT/files, under numbered names, repeating the set until there are
GIFS files; makes WEBPS animated WebP files from the animated ones among
them with gif2webp (Debian's webp package). Broken files of the suites are
kept: a real library has them too. Nothing here belongs in git: use a folder
under the build folder.

It then writes, next to the files:
  ours.sh       one index_new_gifs_only over OUT/files through lk-harness,
                with an empty data home each time (every preview is made);
  yardstick.sh  gifsicle --info over the GIFs, then one ImageMagick convert
                process writing the first frame of every file as PNG;
and prints both command lines. Time them side by side, for example with
backend/bench/compare.py.
"""
import argparse
import json
import os
import shlex
import shutil
import subprocess
import sys

SUITE = "/usr/libexec/installed-tests/gdk-pixbuf"
CONVERT = "/usr/bin/convert"  # ImageMagick itself


def debian_gifs():
    """GIF files owned by installed packages: the gdk-pixbuf test images
    first, then the rest of /usr, in a stable order."""
    found = []
    for top in (SUITE, "/usr/share", "/usr/lib"):
        for root, dirs, files in os.walk(top):
            dirs.sort()
            for f in sorted(files):
                if f.lower().endswith(".gif"):
                    p = os.path.join(root, f)
                    if os.path.isfile(p) and not os.path.islink(p) and p not in found:
                        found.append(p)
    if not found:
        sys.exit("no GIF files found: install gdk-pixbuf-tests (apt-get install gdk-pixbuf-tests)")
    return found


def frame_count(path):
    r = subprocess.run(["gifsicle", "--info", path], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    first = r.stdout.decode("utf-8", "replace").splitlines()[:1]
    if r.returncode != 0 or not first:
        return 0
    parts = first[0].split()
    return int(parts[-2]) if len(parts) >= 2 and parts[-2].isdigit() else 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--gifs", type=int, default=300)
    ap.add_argument("--webps", type=int, default=60)
    ap.add_argument("--harness", default="build/release/bin/lk-harness")
    args = ap.parse_args()

    for tool in ("gifsicle", "gif2webp", CONVERT):
        if not shutil.which(tool):
            sys.exit("%s is missing (apt-get install gifsicle webp imagemagick)" % tool)
    out = os.path.abspath(args.out)
    files = os.path.join(out, "files")
    shutil.rmtree(files, ignore_errors=True)
    os.makedirs(files)

    sources = debian_gifs()
    gifs = []
    for i in range(args.gifs):
        src = sources[i % len(sources)]
        dst = os.path.join(files, "%03d-%s" % (i, os.path.basename(src)))
        shutil.copyfile(src, dst)
        gifs.append(dst)
    animated = [g for g in gifs[:len(sources)] if frame_count(g) > 1]
    webps = []
    for i in range(args.webps if animated else 0):
        src = animated[i % len(animated)]
        dst = os.path.join(files, "w%03d-%s.webp" % (i, os.path.basename(src)[4:-4]))
        r = subprocess.run(["gif2webp", "-quiet", "-mixed", src, "-o", dst], stderr=subprocess.DEVNULL)
        if r.returncode == 0:
            webps.append(dst)
    size = sum(os.path.getsize(f) for f in gifs + webps)
    print("%s: %d GIF files from %d distinct ones (%d animated), %d WebP files, %.1f MB"
          % (files, len(gifs), len(sources), len(animated), len(webps), size / 1e6))

    harness = os.path.abspath(args.harness)
    home = os.path.join(out, "data-home")
    folder = {"id": "00000000-0000-4000-8000-000000000001", "path": files,
              "date_added": "2024-01-01T00:00:00Z", "last_scan": None, "error": None}
    request = {"id": 1, "cmd": "index_new_gifs_only", "args": {"folders": [folder], "existingItems": []}}
    with open(os.path.join(out, "request.jsonl"), "w") as f:
        f.write(json.dumps(request) + "\n")
    with open(os.path.join(out, "ours.sh"), "w") as f:
        f.write("#!/bin/sh\n# One indexing command over the corpus, every preview made afresh.\n")
        f.write("rm -rf %s && mkdir -p %s\n" % (shlex.quote(home), shlex.quote(home)))
        f.write("XDG_DATA_HOME=%s exec %s < %s > %s 2>&1\n"
                % (shlex.quote(home), shlex.quote(harness), shlex.quote(os.path.join(out, "request.jsonl")),
                   shlex.quote(os.path.join(out, "ours.out"))))
    pngs = os.path.join(out, "convert-out")
    with open(os.path.join(out, "yardstick.sh"), "w") as f:
        f.write("#!/bin/sh\n# gifsicle --info over the GIFs, then one convert writing every first frame as PNG.\n")
        f.write("rm -rf %s && mkdir -p %s\n" % (shlex.quote(pngs), shlex.quote(pngs)))
        f.write("gifsicle --info %s > /dev/null 2>&1\n" % " ".join(shlex.quote(g) for g in gifs))
        # The suites' broken files make convert end with a failure after it
        # wrote every PNG it could, as the indexing skips what it cannot read.
        f.write("%s %s +adjoin %s > /dev/null 2>&1\n"
                % (CONVERT, " ".join(shlex.quote(p + "[0]") for p in gifs + webps),
                   shlex.quote(os.path.join(pngs, "%d.png"))))
        f.write("test -s %s\n" % shlex.quote(os.path.join(pngs, "0.png")))
    for s in ("ours.sh", "yardstick.sh"):
        os.chmod(os.path.join(out, s), 0o755)
        print(os.path.join(out, s))


if __name__ == "__main__":
    main()
