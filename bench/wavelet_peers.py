#!/usr/bin/python3
"""Wavelet compression (the forward transform of every row) of 1,000 x 2,048
and wavelet denoising of 10,000 x 1,024 by bench_wavelet beside pywt on the
same data (spectral_data.spectra makes bench_wavelet.cpp's values), in the
same run: for each work and thread count the library's benchmark and the
peer alternate, each in a process of
its own, and the script prints the medians and the ratios (ours / peer).
Ours are the benchmark's real time per iteration (exactly that many threads,
dynamic teams off); the peer's is the call alone, timed inside its process
(pywt runs as it comes, on one thread):

* pywt.wavedec(X, "db3", mode="periodization", axis=1), all levels;
* pywt.wavedec(X, "db2", ...), all but the 64 coarsest coefficients zeroed,
  pywt.waverec.

Run: /usr/bin/python3 bench/wavelet_peers.py build/release/bench/bench_wavelet
         [--threads 1 8] [--runs 3] [--works wcs wds]
"""

import argparse
import os
import statistics
import subprocess
import sys

from spectral_peers import load, ours_seconds

HERE = os.path.dirname(os.path.abspath(__file__))

# (key, name, benchmark)
WORKS = [
    ("wcs", "wavelet compression, 1,000 x 2,048", "BM_ForwardTransform"),
    ("wds", "wavelet denoising, 10,000 x 1,024", "BM_WDS"),
]

PEER = """
import sys
sys.path.insert(0, %r)
import time
import numpy as np
import pywt
import spectral_data

work = %r
if work == "wcs":
    X = spectral_data.spectra(1000, 2048)
    t = time.perf_counter()
    pywt.wavedec(X, "db3", mode="periodization", axis=1)
else:
    X = spectral_data.spectra(10000, 1024)
    t = time.perf_counter()
    coeffs = pywt.wavedec(X, "db2", mode="periodization", axis=1)
    kept, out = 0, []
    for c in coeffs:
        keep = max(0, min(c.shape[1], 64 - kept))
        d = np.zeros_like(c)
        d[:, :keep] = c[:, :keep]
        kept += keep
        out.append(d)
    pywt.waverec(out, "db2", mode="periodization", axis=1)
print(time.perf_counter() - t)
"""


def peer_seconds(work):
    out = subprocess.run([sys.executable, "-c", PEER % (HERE, work)], check=True, capture_output=True,
                         text=True).stdout
    return float(out.split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("bench", help="path of the bench_wavelet executable")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--works", nargs="+", default=[w[0] for w in WORKS])
    args = parser.parse_args()
    print("| work | threads | ours (s) | peer (s) | ratio | load before |")
    print("|---|---|---|---|---|---|")
    for key, name, bench in WORKS:
        if key not in args.works:
            continue
        for threads in args.threads:
            start = load()
            ours, theirs = [], []
            for _ in range(args.runs):
                ours.append(ours_seconds(args.bench, bench, threads))
                theirs.append(peer_seconds(key))
            o, s = statistics.median(ours), statistics.median(theirs)
            print("| %s | %d | %.4f | %.4f | %.2f | %s |" % (name, threads, o, s, o / s, start))


if __name__ == "__main__":
    main()
