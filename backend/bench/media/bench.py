#!/usr/bin/env python3
"""Media benchmark: files per second for metadata and previews next to
gifsicle --info, identify and convert on one generated corpus, and a check
that frame counts and summed delays agree with gifsicle on every GIF.

  backend/bench/media/bench.py [--gifs 300] [--webps 60] [--build build/media]

The corpus is generated under the build folder (never in git): GIFs from our
own writer, copies re-encoded by gifsicle (another LZW encoder) and GIFs made
by ImageMagick, plus animated WebPs from libwebp.
"""
import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

CONVERT = "/usr/bin/convert"  # ImageMagick itself


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def best_of(n, fn):
    best = None
    for _ in range(n):
        t0 = time.perf_counter()
        fn()
        dt = time.perf_counter() - t0
        best = dt if best is None else min(best, dt)
    return best


def chunks(items, n=200):
    for i in range(0, len(items), n):
        yield items[i:i + n]


def build_corpus(tool, corpus, gifs, webps):
    marker = os.path.join(corpus, ".complete-%d-%d" % (gifs, webps))
    if os.path.exists(marker):
        return
    shutil.rmtree(corpus, ignore_errors=True)
    own = max(1, gifs * 8 // 10)
    print("generating corpus in %s ..." % corpus, flush=True)
    run([tool, "generate", corpus, str(own), str(webps), "7"])
    rng = random.Random(7)
    # Another encoder's LZW streams: gifsicle re-encodes some of ours.
    sources = sorted(f for f in os.listdir(corpus) if f.endswith(".gif"))
    foreign = gifs - own
    for i in range(foreign // 2):
        src = os.path.join(corpus, rng.choice(sources))
        run(["gifsicle", "-O2", "--colors", "128", src, "-o", os.path.join(corpus, "gs%d.gif" % i)])
    # And ImageMagick's own encoder, small clips with transparency.
    for i in range(foreign - foreign // 2):
        w, h = rng.choice([(128, 128), (200, 150), (320, 240)])
        frames = rng.randint(1, 12)
        cmd = [CONVERT, "-delay", str(rng.randint(0, 9)), "-size", "%dx%d" % (w, h)]
        for k in range(frames):
            cmd += ["xc:none", "-fill", "rgb(%d,%d,%d)" % (rng.randrange(256), rng.randrange(256), 90),
                    "-draw", "circle %d,%d %d,%d" % (w // 2, h // 2, w // 2 + 5 + 3 * k, h // 2)]
        cmd += ["-loop", "0", os.path.join(corpus, "im%d.gif" % i)]
        run(cmd)
    open(marker, "w").close()


def gifsicle_info(files):
    """path -> (frames, summed delay in ms) from gifsicle --info."""
    out = {}
    for part in chunks(files):
        text = run(["gifsicle", "--info"] + part).stdout.decode("utf-8", "replace")
        current = None
        for line in text.splitlines():
            m = re.match(r"^\* (.+) (\d+) images?$", line)
            if m:
                current = m.group(1)
                out[current] = [int(m.group(2)), 0]
                continue
            for d in re.findall(r"delay (\d+(?:\.\d+)?)s", line):
                out[current][1] += round(float(d) * 100) * 10
    return {k: tuple(v) for k, v in out.items()}


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--gifs", type=int, default=300)
    ap.add_argument("--webps", type=int, default=60)
    ap.add_argument("--build", default="build/media")
    ap.add_argument("--repeat", type=int, default=3)
    args = ap.parse_args()

    root = os.path.abspath(os.path.join(os.path.dirname(__file__), "../../.."))
    build = os.path.join(root, args.build)
    run(["cmake", "--build", build, "--target", "media_corpus_tool", "-j", "4"])
    tool = os.path.join(build, "bench/media/media_corpus_tool")
    corpus = os.path.join(build, "media-corpus")
    build_corpus(tool, corpus, args.gifs, args.webps)

    names = sorted(os.listdir(corpus))
    gifs = [os.path.join(corpus, f) for f in names if f.endswith(".gif")]
    webps = [os.path.join(corpus, f) for f in names if f.endswith(".webp")]
    files = gifs + webps
    size_mb = sum(os.path.getsize(f) for f in files) / 1e6
    print("corpus: %d GIF + %d WebP files, %.0f MB" % (len(gifs), len(webps), size_mb))

    # Warm the page cache so every tool reads from memory.
    for f in files:
        with open(f, "rb") as fh:
            while fh.read(1 << 20):
                pass

    # ---- metadata
    ours = {}

    def our_metadata(subset):
        for part in chunks(subset):
            for line in run([tool, "metadata"] + part).stdout.decode().splitlines():
                path, w, h, n, ms = line.rsplit(" ", 4)
                ours[path] = (w, h, n, ms)

    t_ours_gif = best_of(args.repeat, lambda: our_metadata(gifs))
    t_ours_all = best_of(args.repeat, lambda: our_metadata(files))
    t_gifsicle = best_of(args.repeat, lambda: gifsicle_info(gifs))

    def identify(subset):
        for part in chunks(subset, 50):
            run(["identify", "-format", "%w %h %n %T\n"] + part)

    t_identify = best_of(1, lambda: identify(files))

    # ---- agreement with gifsicle on every GIF
    info = gifsicle_info(gifs)
    mismatches = []
    for g in gifs:
        w, h, n, ms = ours[g]
        if n == "-" or info.get(g) != (int(n), int(ms)):
            mismatches.append((g, ours[g], info.get(g)))

    # ---- previews
    out_dir = tempfile.mkdtemp(prefix="lk-media-previews-", dir=build)

    def our_previews():
        shutil.rmtree(out_dir)
        os.mkdir(out_dir)
        for part in chunks(files):
            run([tool, "preview", out_dir] + part)

    t_prev = best_of(args.repeat, our_previews)
    conv_dir = tempfile.mkdtemp(prefix="lk-media-convert-", dir=build)

    def convert_all():
        for i, f in enumerate(files):
            run([CONVERT, f + "[0]", "png32:" + os.path.join(conv_dir, "%d.png" % i)])

    t_conv = best_of(1, convert_all)
    prev_bytes = sum(os.path.getsize(os.path.join(out_dir, p)) for p in os.listdir(out_dir)) / 1e6
    conv_bytes = sum(os.path.getsize(os.path.join(conv_dir, p)) for p in os.listdir(conv_dir)) / 1e6
    shutil.rmtree(out_dir)
    shutil.rmtree(conv_dir)

    def rate(n, t):
        return n / t

    print()
    print("%-44s %10s %12s" % ("run", "seconds", "files/s"))
    rows = [
        ("metadata, ours (GIF only)", len(gifs), t_ours_gif),
        ("metadata, ours (GIF + WebP)", len(files), t_ours_all),
        ("gifsicle --info (GIF only)", len(gifs), t_gifsicle),
        ("identify -format '%w %h %n %T' (GIF + WebP)", len(files), t_identify),
        ("previews, ours (GIF + WebP)", len(files), t_prev),
        ("convert 'f[0]' png32: (GIF + WebP)", len(files), t_conv),
    ]
    for name, n, t in rows:
        print("%-44s %10.3f %12.1f" % (name, t, rate(n, t)))
    print()
    r_identify = t_identify / t_ours_all
    r_gifsicle = t_ours_gif / t_gifsicle
    r_convert = t_conv / t_prev
    print("metadata vs identify: %.1fx faster (goal >= 10x)" % r_identify)
    print("metadata vs gifsicle: %.2fx gifsicle's time (goal <= 3x)" % r_gifsicle)
    print("previews vs convert:  %.1fx faster (goal >= 2x); PNG bytes ours %.0f MB, convert %.0f MB"
          % (r_convert, prev_bytes, conv_bytes))
    if mismatches:
        print("\n%d GIF files disagree with gifsicle:" % len(mismatches))
        for m in mismatches[:20]:
            print("  %s ours=%s gifsicle=%s" % m)
    else:
        print("frame counts and summed delays agree with gifsicle on all %d GIF files" % len(gifs))
    ok = not mismatches and r_identify >= 10 and r_gifsicle <= 3 and r_convert >= 2
    print("\nall goals met" if ok else "\nSOME GOALS MISSED")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
