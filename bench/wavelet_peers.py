#!/usr/bin/python3
"""Wavelet compression (the forward transform of every row) of 1,000 x 2,048
and wavelet denoising of 10,000 x 1,024 by bench_wavelet beside pywt on the
same data (spectral_data.spectra makes bench_wavelet.cpp's values), in the
same run: for each work and thread count the library's benchmark (and, with
--before, an older build of it) and the peer alternate, each in a process of
its own, and the script prints the medians and the ratios (ours / peer).
Ours are the benchmark's real time per iteration (exactly that many threads,
dynamic teams off); the peer's is the call alone, timed inside its process
(pywt runs as it comes, on one thread):

* pywt.wavedec(X, "db3", mode="periodization", axis=1), all levels;
* pywt.wavedec(X, "db2", ...), all but the 64 coarsest coefficients zeroed,
  pywt.waverec.

Run: /usr/bin/python3 bench/wavelet_peers.py build/release/bench/bench_wavelet
         [--before OLD_BENCH] [--threads 1 8] [--runs 3] [--works wcs wds]
"""

import os
import subprocess
import sys

import spectral_peers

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
import pywt
import spectral_data
from wavelet_pywt import denoise

work = %r
if work == "wcs":
    X = spectral_data.spectra(1000, 2048)
    t = time.perf_counter()
    pywt.wavedec(X, "db3", mode="periodization", axis=1)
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


if __name__ == "__main__":
    spectral_peers.main(WORKS, peer_seconds, "bench_wavelet")
