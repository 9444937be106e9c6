#!/usr/bin/python3
"""Yardsticks of bench_batchlevel: 500 batches x 100 observations, 20 variables.

pandas groupby by batch of the 20 variables (min, max, mean, median, std with
ddof=1, the quartiles and a least-squares slope over the positions), and
numpy.interp of three score vectors per batch onto a 100-point grid (the
aligned scores of three components); best of five, in milliseconds.
"""
import time

import numpy as np
import pandas as pd

B, N, K, A = 500, 100, 20, 3
rng = np.random.default_rng(36102)
t = np.cumsum(0.75 + 0.5 * rng.random((B, N)), axis=1)
X = np.sin(t.reshape(-1, 1) / (10.0 + np.arange(1, K + 1))) + 0.1 * rng.random((B * N, K))
frame = pd.DataFrame(X, columns=["x%d" % k for k in range(1, K + 1)])
frame["batch"] = np.repeat(np.arange(B), N)
scores = rng.random((B, N, A))
grid = np.linspace(np.median(t[:, 0]), np.median(t[:, -1]), N)
columns = ["x%d" % k for k in range(1, K + 1)]
position = pd.Series(np.tile(np.arange(N, dtype=float), B))


def slope(g):
    # The least-squares slope over the positions from group sums (what
    # numpy.polyfit of degree 1 gives per batch), vectorised over batches.
    n = g.size()
    sp = position.groupby(frame["batch"], sort=False).sum()
    spp = (position * position).groupby(frame["batch"], sort=False).sum()
    spx = frame[columns].mul(position, axis=0).groupby(frame["batch"], sort=False).sum()
    sx = g[columns].sum()
    return spx.mul(n, axis=0).sub(sx.mul(sp, axis=0)).div(n * spp - sp * sp, axis=0)


def summaries():
    g = frame.groupby("batch", sort=False)
    out = [g.min(), g.max(), g.mean(), g.median(), g.std(ddof=1), g.quantile(0.25), g.quantile(0.75)]
    out.append(slope(g))
    return out


def align():
    return np.array([[np.interp(grid, t[b], scores[b, :, a]) for a in range(A)] for b in range(B)])


def best(f):
    times = []
    for _ in range(5):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times) * 1e3


s = best(summaries)
i = best(align)
print("pandas groupby summaries: %.3f ms" % s)
print("numpy.interp of the scores: %.3f ms" % i)
print("together: %.3f ms" % (s + i))
