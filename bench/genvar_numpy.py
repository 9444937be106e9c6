#!/usr/bin/python3
"""Yardstick of bench_genvar's ten columns: the same ten generated columns
on 100,000 x 100 float32 values ((r * 37 + c * 11) % 101 / 10, every 17th
cell missing) with numpy: a sum, a difference, a lag, a first difference,
nanmean, nansum, nanmax and nanmin over ten columns, log10 and the square
root of an absolute difference. Best of five.

Run: /usr/bin/python3 bench/genvar_numpy.py
"""
import time

import numpy as np

ROWS, COLS = 100000, 100
r = np.arange(1, ROWS + 1)[:, None]
c = np.arange(1, COLS + 1)[None, :]
X = (((r * 37 + c * 11) % 101) / 10.0).astype(np.float32)
X[(((r - 1) * COLS + c - 1) % 17) == 0] = np.nan


def shift(v, k):
    out = np.empty_like(v)
    out[:k] = np.nan
    out[k:] = v[:-k]
    return out


def ten():
    v = lambda k: X[:, k - 1]
    return [
        v(1) + v(2),
        v(3) * 2 - v(4),
        shift(v(5), 3),
        v(6) - shift(v(6), 1),
        np.nanmean(X[:, 0:10], axis=1),
        np.nansum(X[:, 10:20], axis=1),
        np.nanmax(X[:, 20:30], axis=1),
        np.nanmin(X[:, 30:40], axis=1),
        np.log10(v(41) + 1),
        np.sqrt(np.abs(v(42) - v(43))),
    ]


best = float("inf")
for _ in range(5):
    t0 = time.perf_counter()
    ten()
    best = min(best, time.perf_counter() - t0)
print("ten columns, 100000 x 100: %.1f ms" % (best * 1000.0))
