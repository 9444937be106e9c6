#!/usr/bin/python3
"""Savitzky-Golay (window 15, quadratic), SNV and MSC of 10,000 x 2,000 and
AsLS of 1,000 rows of 2,000 by bench_spectral beside their Python peers on
the same data (spectral_data.py makes bench_spectral.cpp's values), in the
same run: for each work and thread count the library's benchmark (and, with
--before, an older build of it) and the peer alternate, each in a process of
its own, and the script prints the medians and the ratios (ours / peer).
Ours are the benchmark's real time per iteration (exactly that many threads,
dynamic teams off); the peer's is the call alone, timed inside its process
(scipy and numpy run as they come):

* scipy.signal.savgol_filter(X, 15, 2, mode="interp", axis=1);
* numpy: (X - mean) / std(ddof=1) by rows;
* numpy: MSC against the column means formed beforehand (the filter's fit),
  the correction timed;
* scipy.linalg.solveh_banded: 11 weighted solves a row, the weights as the
  filter forms them (lambda 1e5, p 0.01).

Run: /usr/bin/python3 bench/spectral_peers.py build/release/bench/bench_spectral
         [--before OLD_BENCH] [--threads 1 8] [--runs 3] [--works sg snv msc asls]
"""

import argparse
import json
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# (key, name, benchmark)
WORKS = [
    ("sg", "Savitzky-Golay, window 15, 10,000 x 2,000", "BM_SavitzkyGolay15"),
    ("snv", "SNV, 10,000 x 2,000", "BM_SNV"),
    ("msc", "MSC, 10,000 x 2,000", "BM_MSC"),
    ("asls", "AsLS correction, 1,000 rows of 2,000", "BM_AsLS1000Rows"),
]

PEER = """
import sys
sys.path.insert(0, %r)
import time
import numpy as np
from scipy.linalg import solveh_banded
from scipy.signal import savgol_filter
import spectral_data

work = %r
X = spectral_data.spectra(1000 if work == "asls" else spectral_data.ROWS)


def asls(X, lam=1e5, p=0.01):
    n = X.shape[1]
    d = np.zeros((3, n))
    main = np.full(n, 6.0)
    main[[0, -1]] = 1.0
    main[[1, -2]] = 5.0
    off1 = np.full(n - 1, -4.0)
    off1[[0, -1]] = -2.0
    d[2] = lam * main
    d[1, 1:] = lam * off1
    d[0, 2:] = lam
    out = np.empty(X.shape)
    for i, y in enumerate(X.astype(np.float64)):
        z = np.zeros(n)
        for _ in range(11):
            w = np.where(y > z, p, np.where(y < z, 1 - p, 0.0))
            ab = d.copy()
            ab[2] += w
            z = solveh_banded(ab, w * y)
        out[i] = y - z
    return out


m = X.mean(axis=0)
mc = m - m.mean()
t = time.perf_counter()
if work == "sg":
    savgol_filter(X, 15, 2, mode="interp", axis=1)
elif work == "snv":
    (X - X.mean(axis=1, keepdims=True)) / X.std(axis=1, ddof=1, keepdims=True)
elif work == "msc":
    b = ((X - X.mean(axis=1, keepdims=True)) @ mc) / (mc @ mc)
    a = X.mean(axis=1) - b * m.mean()
    (X - a[:, None]) / b[:, None]
else:
    asls(X)
print(time.perf_counter() - t)
"""


def ours_seconds(bench, name, threads, rest=""):
    """The real time of benchmark name/threads (then rest, the arguments
    after the thread count, e.g. "/0") in seconds."""
    full = "%s/%d%s" % (name, threads, rest)
    out = subprocess.run(
        [bench, "--benchmark_filter=^%s/real_time$" % full, "--benchmark_min_time=0.5", "--benchmark_format=json"],
        check=True, capture_output=True, text=True).stdout
    runs = [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"] if out else []
    if not runs:
        sys.exit("%s has no benchmark %s" % (bench, full))
    unit = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[runs[0]["time_unit"]]
    return runs[0]["real_time"] * unit


def peer_seconds(work):
    out = subprocess.run([sys.executable, "-c", PEER % (HERE, work)], check=True, capture_output=True,
                         text=True).stdout
    return float(out.split()[-1])


def load():
    return "%.1f %.1f %.1f" % os.getloadavg()


def main(works=None, peer=None, executable="bench_spectral"):
    """The table of the works (key, name, benchmark), the peer's seconds of a
    work from peer(key); wavelet_peers.py runs it with its own."""
    works = WORKS if works is None else works
    peer = peer_seconds if peer is None else peer
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the %s executable" % executable)
    parser.add_argument("--before", help="an older %s, timed in the same rounds" % executable)
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--before-runs", type=int, default=None,
                        help="runs of the older build (default: --runs)")
    parser.add_argument("--works", nargs="+", default=[w[0] for w in works])
    args = parser.parse_args()
    before_runs = args.runs if args.before_runs is None else args.before_runs
    if args.before:
        print("| work | threads | before (s) | ours (s) | peer (s) | before / peer | ours / peer | load before |")
        print("|---|---|---|---|---|---|---|---|")
    else:
        print("| work | threads | ours (s) | peer (s) | ratio | load before |")
        print("|---|---|---|---|---|---|")
    for key, name, bench in works:
        if key not in args.works:
            continue
        for threads in args.threads:
            start = load()
            old, ours, theirs = [], [], []
            for r in range(args.runs):
                if args.before and r < before_runs:
                    old.append(ours_seconds(args.before, bench, threads))
                ours.append(ours_seconds(args.bench, bench, threads))
                theirs.append(peer(key))
            o = statistics.median(ours)
            s = statistics.median(theirs)
            if args.before:
                b = statistics.median(old)
                print("| %s | %d | %.3f | %.3f | %.3f | %.2f | %.2f | %s |" % (name, threads, b, o, s, b / s, o / s,
                                                                           start))
            else:
                print("| %s | %d | %.3f | %.3f | %.2f | %s |" % (name, threads, o, s, o / s, start))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
