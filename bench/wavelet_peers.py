#!/usr/bin/python3
"""Wavelet compression (the forward transform of every row, and the filter
keeping 64 coefficients) of 1,000 x 2,048,
wavelet denoising of 10,000 x 1,024 and one OSC component of 500 x 2,000
against one response by bench_wavelet beside pywt and numpy on the same data (spectral_data.spectra makes bench_wavelet.cpp's values), in the
same run: for each work and thread count the library's benchmark (and, with
--before, an older build of it) and the peer alternate, each in a process of
its own, and the script prints the medians and the ratios (ours / peer).
Ours are the benchmark's real time per iteration (exactly that many threads,
dynamic teams off); the peer's is the call alone, timed inside its process
(pywt runs as it comes, on one thread):

* pywt.wavedec(X, "db3", mode="periodization", axis=1), all levels;
* the compression filter (WCSModel::Transform, the 64 coarsest coefficients
  kept): the same wavedec, then the first 64 coefficients of the
  concatenation (of the leading arrays that hold them);
* pywt.wavedec(X, "db2", ...), all but the 64 coarsest coefficients zeroed,
  pywt.waverec;
* numpy: one NIPALS component of the centred X (float32) as in
  wavelet_pywt.nipals_component, its score made orthogonal to the centred
  response y = X[:, 399] + 0.5 * X[:, 1499], the loading and the deflation
  (the centring is outside the timing, as the filter's fit is outside ours;
  the score is made orthogonal once at the end, since held orthogonal in
  each round the float32 iteration stalls near 3e-6 and runs all 20 rounds).

With --works osc alone, each round also times BM_OSCFloor/<threads>/0 of
the same binary (the exact sums of one component over rows that stay in
cache, on one team, see bench_wavelet.cpp) and the table gives ours / floor
beside ours / peer.

Run: /usr/bin/python3 bench/wavelet_peers.py build/release/bench/bench_wavelet
         [--before OLD_BENCH] [--threads 1 8] [--runs 3] [--works wcs wcsf wds osc]
"""

import argparse
import statistics

import os
import subprocess
import sys

import spectral_peers

HERE = os.path.dirname(os.path.abspath(__file__))

# (key, name, benchmark)
WORKS = [
    ("wcs", "wavelet compression, 1,000 x 2,048", "BM_ForwardTransform"),
    ("wcsf", "wavelet compression filter, 64 kept, 1,000 x 2,048", "BM_WCSTransform"),
    ("wds", "wavelet denoising, 10,000 x 1,024", "BM_WDS"),
    ("osc", "one OSC component, 500 x 2,000", "BM_OSCNextComponent"),
]

PEER = """
import sys
sys.path.insert(0, %r)
import time
import numpy as np
import pywt
import spectral_data
from wavelet_pywt import denoise, nipals_score


def osc_component(X, y):
    t = nipals_score(X)
    t -= y * ((y @ t) / (y @ y))
    p = X.T @ t / (t @ t)
    return X - np.outer(t, p)


work = %r
if work == "wcs":
    X = spectral_data.spectra(1000, 2048)
    t = time.perf_counter()
    pywt.wavedec(X, "db3", mode="periodization", axis=1)
elif work == "wcsf":
    X = spectral_data.spectra(1000, 2048)
    t = time.perf_counter()
    c = pywt.wavedec(X, "db3", mode="periodization", axis=1)
    k = n = 0
    while n < 64:
        n += c[k].shape[1]
        k += 1
    np.concatenate(c[:k], axis=1)[:, :64]
elif work == "osc":
    X = spectral_data.spectra(500, 2000)
    y = X[:, 399] + 0.5 * X[:, 1499]
    X = X - X.mean(axis=0)
    y = y - y.mean()
    t = time.perf_counter()
    osc_component(X, y)
else:
    X = spectral_data.spectra(10000, 1024)
    t = time.perf_counter()
    denoise(X)
print(time.perf_counter() - t)
"""


def peer_seconds(work):
    out = subprocess.run([sys.executable, "-c", PEER % (HERE, work)], check=True, capture_output=True,
                         text=True).stdout
    return float(out.split()[-1])


def osc_rounds():
    """One OSC component: before (with --before), ours, the floor and numpy
    in turn, each in a process of its own, medians of the rounds."""
    parser = argparse.ArgumentParser()
    parser.add_argument("bench")
    parser.add_argument("--before")
    parser.add_argument("--threads", type=int, nargs="+", default=[1, 8])
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--works", nargs="+")
    args = parser.parse_args()
    print("| threads | before (s) | ours (s) | floor (s) | numpy (s) | ours / floor | ours / numpy "
          "| before / numpy | load before |")
    print("|---|---|---|---|---|---|---|---|---|")
    for threads in args.threads:
        start = spectral_peers.load()
        old, ours, floor, theirs = [], [], [], []
        for _ in range(args.runs):
            if args.before:
                old.append(spectral_peers.ours_seconds(args.before, "BM_OSCNextComponent", threads))
            ours.append(spectral_peers.ours_seconds(args.bench, "BM_OSCNextComponent", threads))
            floor.append(spectral_peers.ours_seconds(args.bench, "BM_OSCFloor", threads, "/0"))
            theirs.append(peer_seconds("osc"))
        o, f, s = statistics.median(ours), statistics.median(floor), statistics.median(theirs)
        b = statistics.median(old) if old else float("nan")
        print("| %d | %.4f | %.4f | %.4f | %.4f | %.2f | %.2f | %.2f | %s |" % (threads, b, o, f, s, o / f, o / s, b / s,
                                                                          start))
        sys.stdout.flush()


if __name__ == "__main__":
    pre = argparse.ArgumentParser(add_help=False)
    pre.add_argument("--works", nargs="+")
    if pre.parse_known_args()[0].works == ["osc"]:
        osc_rounds()
    else:
        spectral_peers.main(WORKS, peer_seconds, "bench_wavelet")
