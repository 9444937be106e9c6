#!/usr/bin/python3
"""Ward linkage of 2,000 x 50 and single linkage of 5,000 x 50 by bench_cluster
beside scipy.cluster.hierarchy.linkage on the same data (the linear
congruential sequence of bench_cluster.cpp, made by cluster_scipy.lcg), in
the same run: for each work and thread count the library's benchmark and
scipy alternate, each as a whole process timed from outside, and the script
prints the medians and their ratio (ours / scipy). scipy runs as it comes;
its times leave out the interpreter's start, the imports and the
pure-Python generator (a run of those alone, taken off), ours hold the
whole benchmark process.

Run: /usr/bin/python3 bench/cluster_peers.py build/release/bench/bench_cluster [--threads 1 8] [--runs 3]
"""

import argparse
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))

# (name, benchmark, rows, method)
WORKS = [
    ("Ward linkage, 2,000 x 50", "BM_Ward", 2000, "ward"),
    ("single linkage, 5,000 x 50", "BM_SingleLinkage", 5000, "single"),
]

PEER = """
import sys
sys.path.insert(0, %r)
import numpy as np
from scipy.cluster.hierarchy import linkage
from cluster_scipy import lcg
X = lcg(5000 * 50).reshape(5000, 50).astype(np.float32)[:%d]
linkage(X, %r)
"""


def whole_process(argv):
    t = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL)
    return time.perf_counter() - t


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the bench_cluster executable")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    # The peer's data generation alone, taken off its times.
    setup = [sys.executable, "-c", PEER.split("linkage(X")[0]]
    print("| work | threads | ours (s) | scipy (s) | ratio | load before |")
    print("|---|---|---|---|---|---|")
    for name, bench, rows, method in WORKS:
        peer = [sys.executable, "-c", PEER % (HERE, rows, method)]
        base = statistics.median(whole_process(setup) for _ in range(args.runs))
        for threads in args.threads:
            before = load()
            ours, theirs = [], []
            for _ in range(args.runs):
                ours.append(whole_process([args.bench, "--benchmark_filter=%s/%d/" % (bench, threads)]))
                theirs.append(whole_process(peer) - base)
            o = statistics.median(ours)
            s = statistics.median(theirs)
            print("| %s | %d | %.3f | %.3f | %.2f | %s |" % (name, threads, o, s, o / s, before))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
