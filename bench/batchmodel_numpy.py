#!/usr/bin/python3
"""Yardsticks of bench_batchmodel: 200 batches x 500 observations.

numpy.interp of one score vector per batch onto a 500-point grid (the aligned
scores of one component) and numpy.nanmean over the batches of the aligned
matrix (the average batch); best of five, in milliseconds.
"""
import time

import numpy as np

B, N = 200, 500
rng = np.random.default_rng(35103)
t = np.cumsum(0.75 + 0.5 * rng.random((B, N)), axis=1)
v = np.sin(t / 20.0) + 0.1 * rng.random((B, N))
grid = np.linspace(np.median(t[:, 0]), np.median(t[:, -1]), N)


def align():
    return np.array([np.interp(grid, t[b], v[b]) for b in range(B)])


def best(f):
    times = []
    for _ in range(5):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times) * 1e3


A = align()
print("numpy.interp per batch: %.3f ms" % best(align))
print("nanmean over the batches: %.3f ms" % best(lambda: np.nanmean(A, axis=0)))
