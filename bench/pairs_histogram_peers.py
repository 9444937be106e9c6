#!/usr/bin/python3
"""The pair values of 5,000 x 50 (BM_PairValues) beside
scipy.spatial.distance.pdist, and the class counts of 10,000,000 values
(BM_Histogram) beside numpy.histogram with the same number of classes, on the
data bench_cluster makes (its linear congruential sequence, the one
spectral_data.lcg repeats), in the same run:
for each work and thread count the library's benchmark and the peer
alternate, each in a process of its own, and the script prints the medians
and their ratio (ours / peer). Ours is the benchmark's own real time of the
work (the data made beforehand left out), the peer's the call alone timed
inside its process. The peers run as they come. With --floor the line of
BM_PairSumFloor (the extended-precision additions of the pair values without
their loads) follows, taken in the same run.

Run: /usr/bin/python3 bench/pairs_histogram_peers.py build/release/bench/bench_cluster [--threads 1 8] [--runs 3]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

PEER = r"""
import sys, time
import numpy as np
sys.path.insert(0, %(here)r)
from spectral_data import lcg
work = %(work)r
if work == "pdist":
    from scipy.spatial.distance import pdist
    X = lcg(5000 * 50).reshape(5000, 50).astype(np.float32)
    t = time.perf_counter()
    pdist(X)
else:
    v = (100.0 * lcg(10000000)).astype(np.float32).astype(np.float64)
    t = time.perf_counter()
    np.histogram(v, bins=%(bins)d)
print(time.perf_counter() - t)
"""


def ours(bench, name, threads):
    out = subprocess.run(
        [bench, "--benchmark_filter=^%s/%d/" % (name, threads), "--benchmark_format=json"],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    b = json.loads(out)["benchmarks"][0]
    return b["real_time"] / 1000.0, b.get("classes", 0)


def peer(work, bins):
    here = os.path.dirname(os.path.abspath(__file__))
    code = PEER % {"here": here, "work": work, "bins": bins}
    out = subprocess.run([sys.executable, "-c", code], check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the bench_cluster executable")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--floor", action="store_true")
    args = parser.parse_args()
    works = [
        ("pair distances, 5,000 x 50", "BM_PairValues", "pdist", "pdist"),
        ("histogram of 10,000,000 values", "BM_Histogram", "histogram", "numpy.histogram"),
    ]
    print("| work | threads | ours (ms) | peer | peer (ms) | ratio | load before |")
    print("|---|---|---|---|---|---|---|")
    for name, bench, work, label in works:
        for threads in args.threads:
            before = load()
            mine, theirs = [], []
            for _ in range(args.runs):
                t, bins = ours(args.bench, bench, threads)
                mine.append(t)
                theirs.append(peer(work, int(bins)))
            o = statistics.median(mine)
            s = statistics.median(theirs)
            print("| %s | %d | %.1f | %s | %.1f | %.2f | %s |" % (name, threads, o * 1000, label, s * 1000, o / s, before))
            sys.stdout.flush()
    if args.floor:
        before = load()
        out = subprocess.run(
            [args.bench, "--benchmark_filter=^BM_PairSumFloor", "--benchmark_format=json"],
            check=True,
            capture_output=True,
            text=True,
        ).stdout
        t = json.loads(out)["benchmarks"][0]["real_time"]
        print("\nBM_PairSumFloor (one thread): %.1f ms, load before %s" % (t, before))


if __name__ == "__main__":
    main()
