#!/usr/bin/env python3
"""Times two whole programs side by side: ours against an anchor.

  backend/bench/compare.py [--runs 7] [--warmup 1] OURS ANCHOR

OURS and ANCHOR are executables (the ours.sh and yardstick.sh that
indexer/real_corpus.py and store/make_library.py write). Each round runs
both, in alternating order so that neither always finds the caches the
other left; a warm-up round is not counted. For each program it prints
the median wall time, the median processor time (user + system of the
process and its children) and the largest resident size of one process, then the ratio
of the medians, ours over anchor. The load average before and after is
printed too: on a shared machine a figure means little without it.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time


def run_once(path):
    start = time.perf_counter()
    p = subprocess.Popen([path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # wait4 gives this child's own usage (with the children it waited for).
    _, status, usage = os.wait4(p.pid, 0)
    wall = time.perf_counter() - start
    p.returncode = os.waitstatus_to_exitcode(status)
    if p.returncode != 0:
        sys.exit("%s failed with status %d" % (path, p.returncode))
    return wall, usage.ru_utime + usage.ru_stime, usage.ru_maxrss


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("ours")
    ap.add_argument("anchor")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--warmup", type=int, default=1)
    args = ap.parse_args()
    progs = [os.path.abspath(args.ours), os.path.abspath(args.anchor)]
    names = ["ours", "anchor"]
    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    for _ in range(args.warmup):
        for p in progs:
            run_once(p)
    walls = {n: [] for n in names}
    cpus = {n: [] for n in names}
    rss = {n: 0 for n in names}
    for i in range(args.runs):
        order = [0, 1] if i % 2 == 0 else [1, 0]
        for k in order:
            wall, cpu, maxrss = run_once(progs[k])
            walls[names[k]].append(wall)
            cpus[names[k]].append(cpu)
            rss[names[k]] = max(rss[names[k]], maxrss)
    for n, p in zip(names, progs):
        w = walls[n]
        print("%-6s %s\n       wall median %.3f s (min %.3f, max %.3f), cpu median %.3f s, peak resident %.0f MB"
              % (n, p, statistics.median(w), min(w), max(w), statistics.median(cpus[n]), rss[n] / 1024))
    ratio = statistics.median(walls["ours"]) / statistics.median(walls["anchor"])
    print("ratio of wall medians, ours / anchor: %.2f (%d runs each)" % (ratio, args.runs))
    print("load average after: %.2f %.2f %.2f" % os.getloadavg())


if __name__ == "__main__":
    main()
