#!/usr/bin/python3
"""Yardstick of bench_formula: "Avg(V[1:100]) + Lag(V1,3)*2" on the same
100,000 x 100 float32 values (every 17th cell missing) with numpy nanmean by
row and a shift of column 1. Best of five.

Run: /usr/bin/python3 bench/formula_numpy.py
"""
import time

import numpy as np

ROWS, COLS = 100000, 100
r = np.arange(1, ROWS + 1)[:, None]
c = np.arange(1, COLS + 1)[None, :]
X = (((r * 37 + c * 11) % 101) / 10.0).astype(np.float32)
X[(((r - 1) * COLS + c - 1) % 17) == 0] = np.nan


def formula():
    avg = np.nanmean(X, axis=1)
    lag = np.empty(ROWS, dtype=np.float32)
    lag[:3] = np.nan
    lag[3:] = X[:-3, 0]
    return avg + lag * 2


best = float("inf")
for _ in range(5):
    t0 = time.perf_counter()
    formula()
    best = min(best, time.perf_counter() - t0)
print("numpy nanmean + shift, 100000 x 100: %.2f ms" % (best * 1e3))
