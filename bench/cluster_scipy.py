#!/usr/bin/python3
"""Yardsticks of bench_cluster: scipy's linkage (single on 5,000 x 50, ward on
2,000 x 50) and pdist (5,000 x 50), scipy.signal.welch of 1,000,000 values
(segments of 256, half overlap, Hann window, mean detrending) and
numpy.histogram of 10,000,000 values, on the data bench_cluster makes (the
same linear congruential sequence). Best of three (one run for the linkages).

Run: /usr/bin/python3 bench/cluster_scipy.py
"""

import time

import numpy as np
from scipy.cluster.hierarchy import linkage
from scipy.signal import welch
from scipy.spatial.distance import pdist

M = (1 << 64) - 1


def lcg(n):
    x = 12345
    out = np.empty(n)
    for i in range(n):
        x = (x * 6364136223846793005 + 1442695040888963407) & M
        out[i] = (x >> 11) / 9007199254740992.0
    return out


def best(f, runs):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times) * 1000


def main():
    X5 = lcg(5000 * 50).reshape(5000, 50).astype(np.float32)
    X2 = X5[:2000]
    print("pdist 5000x50: %.0f ms" % best(lambda: pdist(X5), 3))
    print("linkage single 5000x50: %.0f ms" % best(lambda: linkage(X5, "single"), 1))
    print("linkage ward 2000x50: %.0f ms" % best(lambda: linkage(X2, "ward"), 1))
    s = (np.sin(np.arange(1, 1000001) * 0.01) + lcg(1000000)).astype(np.float32)
    print("welch 1e6: %.0f ms" % best(lambda: welch(s, window="hann", nperseg=256, noverlap=128, detrend="constant"), 3))
    rng = np.random.default_rng(1)
    v = (100 * rng.random(10000000)).astype(np.float32)
    print("histogram 1e7: %.0f ms" % best(lambda: np.histogram(v, bins=31), 3))


if __name__ == "__main__":
    main()
