#!/usr/bin/python3
"""Ward linkage of 2,000 x 50 and single linkage of 5,000 x 50 by bench_cluster
beside scipy.cluster.hierarchy.linkage on the same data (the linear
congruential sequence of bench_cluster.cpp, made by cluster_scipy.lcg), in
the same run: for each work and thread count the library's benchmark and
scipy alternate, each in a process of its own, and the script prints the
medians and their ratio (ours / scipy). Ours are whole benchmark processes
timed from outside (start, data and clustering); scipy's are the linkage
call alone, timed inside its process (the interpreter's start, the imports
and the pure-Python generator left out). scipy runs as it comes. Beside the
wall times the CPU times (user and system) are printed: ours of the whole
process, scipy's of the linkage call; on a loaded machine they are the
steadier figure.

Run: /usr/bin/python3 bench/cluster_peers.py build/release/bench/bench_cluster [--threads 1 8] [--runs 3]
     [--works ward single]
"""

import argparse
import os
import resource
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
import time
X = lcg(5000 * 50).reshape(5000, 50).astype(np.float32)[:%d]
t = time.perf_counter()
c = time.process_time()
linkage(X, %r)
print(time.process_time() - c, time.perf_counter() - t)
"""


def children_cpu():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return r.ru_utime + r.ru_stime


def whole_process(argv):
    """Wall and CPU seconds of one process."""
    c = children_cpu()
    t = time.perf_counter()
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t, children_cpu() - c


def peer_seconds(argv):
    """Wall and CPU seconds of the peer's call."""
    out = subprocess.run(argv, check=True, capture_output=True, text=True).stdout.split()
    return float(out[-1]), float(out[-2])


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the bench_cluster executable")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--works", nargs="+", default=["ward", "single"], help="the methods to run")
    args = parser.parse_args()
    print("| work | threads | ours (s) | scipy (s) | ratio | ours CPU (s) | scipy CPU (s) | load before |")
    print("|---|---|---|---|---|---|---|---|")
    for name, bench, rows, method in WORKS:
        if method not in args.works:
            continue
        peer = [sys.executable, "-c", PEER % (HERE, rows, method)]
        for threads in args.threads:
            before = load()
            ours, theirs = [], []
            for _ in range(args.runs):
                ours.append(whole_process([args.bench, "--benchmark_filter=%s/%d/" % (bench, threads)]))
                theirs.append(peer_seconds(peer))
            o = statistics.median(w for w, _ in ours)
            s = statistics.median(w for w, _ in theirs)
            oc = statistics.median(c for _, c in ours)
            sc = statistics.median(c for _, c in theirs)
            print("| %s | %d | %.3f | %.3f | %.2f | %.3f | %.3f | %s |" % (name, threads, o, s, o / s, oc, sc, before))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
