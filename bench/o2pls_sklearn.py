#!/usr/bin/python3
"""Times scikit-learn's PLSRegression on the data of bench/bench_o2pls.cpp.

The data are made value for value with the counter-based generator of
bench_o2pls.cpp (splitmix64 of an index, a float in [-0.5, 0.5)): four
latent scores times fixed directions plus noise, y from the first two latent
scores, both centred. An OPLS model with one predictive and Ao orthogonal
components predicts as PLS with 1 + Ao components, so PLSRegression(1 + Ao,
scale=False) is the yardstick of the automatic OPLS fit (whose
cross-validation also fits 7 rounds: compare the fit alone and the fit with
7 round fits, as the ratio ours / scikit-learn).

Usage: o2pls_sklearn.py [Ao] (default 2, the counter bench_o2pls reports).
Thread count: 1 thread (threadpoolctl limit) and all threads.
"""
import sys
import time

import numpy as np
from sklearn.cross_decomposition import PLSRegression
from threadpoolctl import threadpool_limits

LATENT = 4
SCORE, BASIS, NOISE = 1000000000, 2000000000, 3000000000


def value(i):
    i = np.asarray(i, dtype=np.uint64)
    with np.errstate(over="ignore"):
        z = (i + np.uint64(1)) * np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        z = z ^ (z >> np.uint64(31))
    return ((z >> np.uint64(40)).astype(np.float64) / 16777216.0 - 0.5).astype(np.float32)


def make(n, k):
    i = np.arange(1, n + 1, dtype=np.uint64)[:, None]
    a = np.arange(LATENT, dtype=np.uint64)[None, :]
    t = value(SCORE + i * np.uint64(LATENT) + a).astype(np.float64)
    j = np.arange(1, k + 1, dtype=np.uint64)[None, :]
    basis = value(BASIS + a.T * np.uint64(k) + j).astype(np.float64)
    x = 0.3 * value(NOISE + i * np.uint64(k) + j).astype(np.float64) + t @ basis
    y = t[:, 0] - 0.5 * t[:, 1] + 0.1 * value(NOISE - 1 - i[:, 0]).astype(np.float64)
    x = x.astype(np.float32)
    y = y.astype(np.float32)
    return x - x.mean(axis=0), y - y.mean()


def main():
    ao = int(sys.argv[1]) if len(sys.argv) > 1 else 2
    for n, k in ((1000, 100), (1000, 2000), (10000, 2000)):
        x, y = make(n, k)
        for threads in (1, None):
            with threadpool_limits(limits=threads):
                t0 = time.perf_counter()
                PLSRegression(n_components=1 + ao, scale=False).fit(x, y)
                fit = time.perf_counter() - t0
            print("%6d x %5d  %s  PLSRegression(%d): %.1f ms; with 7 round fits: %.1f ms"
                  % (n, k, "1 thread   " if threads == 1 else "all threads", 1 + ao, fit * 1e3, fit * 8e3))


if __name__ == "__main__":
    main()
