#!/usr/bin/python3
"""Yardsticks of bench_batchmodel and bench_batchaligned: 200 batches x 500
observations, 100 X variables, five components.

- numpy.interp of one score vector per batch onto a 500-point grid (the
  aligned scores of one component) and numpy.nanmean over the batches of the
  aligned matrix (the average batch);
- aligned X of every variable: numpy.interp of each batch's column onto the
  grid, 100 variables x 200 batches;
- the prediction set's T2 range over five components: the column mean and
  deviation (nanmean, nanstd ddof=1) of each component's aligned scores,
  interpolated at each observation's maturity, sum of (t - m)^2 / s^2;
- out-of-control sums of one aligned variable, two-sided: for each batch the
  area outside mean +- 3 sd over the area of the band, in double.
Best of five, in milliseconds.
"""
import time

import numpy as np

B, N, K, A = 200, 500, 100, 5
rng = np.random.default_rng(35103)
t = np.cumsum(0.75 + 0.5 * rng.random((B, N)), axis=1)
v = np.sin(t / 20.0) + 0.1 * rng.random((B, N))
grid = np.linspace(np.median(t[:, 0]), np.median(t[:, -1]), N)
X = (np.sin(t[:, :, None] / (20.0 + np.arange(1, K + 1))) + 0.1 * rng.random((B, N, K))).astype(np.float32)
T = rng.standard_normal((B, N, A)).astype(np.float32)


def align(values=v):
    return np.array([np.interp(grid, t[b], values[b]) for b in range(B)])


def aligned_x():
    return [align(X[:, :, k]) for k in range(K)]


def t2range_ps():
    flat_t = t.reshape(-1)
    out = np.zeros(flat_t.size)
    for a in range(A):
        aligned = align(T[:, :, a])
        m = np.interp(flat_t, grid, np.nanmean(aligned, axis=0))
        s = np.interp(flat_t, grid, np.nanstd(aligned, axis=0, ddof=1))
        out += (T[:, :, a].reshape(-1) - m) ** 2 / s ** 2
    return out


def ooc():
    x = align(X[:, :, 0]).astype(np.float64)
    avg = x.mean(axis=0)
    sd = x.std(axis=0, ddof=1)
    hi, lo = avg + 3 * sd, avg - 3 * sd
    e = np.clip(x - hi, 0, None).sum(axis=1) + np.clip(lo - x, 0, None).sum(axis=1)
    return e / (hi - lo).sum() * 100


def best(f):
    times = []
    for _ in range(5):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times) * 1e3


M = align()
print("numpy.interp per batch: %.3f ms" % best(align))
print("nanmean over the batches: %.3f ms" % best(lambda: np.nanmean(M, axis=0)))
print("aligned X of 100 variables: %.1f ms" % best(aligned_x))
print("prediction-set T2 range, 5 components: %.1f ms" % best(t2range_ps))
print("X out-of-control sums, one variable: %.2f ms" % best(ooc))
