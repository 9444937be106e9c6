#!/usr/bin/python3
"""Yardsticks of bench_batch: numpy.interp of 500 batches of 1,000
observations onto a grid of 1,000 points, scipy.signal.savgol_filter of
2,000 segments of 200 values (window 15, order 2), and the batch beginnings
of 10^6 observations named by their batch (10,000 batches of 50 to 150
rows, the last cut at 10^6) as pandas run ids. Best of three.

Usage: /usr/bin/python3 bench/batch_numpy.py"""
import time

import numpy as np
import scipy.signal

try:
    import pandas as pd
except ImportError:  # the run ids are skipped, the other yardsticks still run
    pd = None

rng = np.random.default_rng(34102)
t = np.cumsum(rng.uniform(0.5, 1.5, (500, 1000)), axis=1).astype(np.float32)
y = (np.sin(t / 50.0) + np.arange(500)[:, None] / 500).astype(np.float32)
grid = np.linspace(t[:, 0].min(), np.median(t[:, -1]), 1000)
segments = (np.arange(200) * 0.5 + rng.uniform(-0.8, 0.8, (2000, 200))).astype(np.float32)


def best(f):
    times = []
    for _ in range(3):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times) * 1000


interp = best(lambda: [np.interp(grid, t[b], y[b]) for b in range(500)])
savgol = best(lambda: [scipy.signal.savgol_filter(s, 15, 2) for s in segments])
print(f"np.interp 500 x 1000: {interp:.1f} ms")
print(f"savgol_filter 2000 x 200: {savgol:.1f} ms")


if pd is None:
    print("pandas run ids: skipped (no pandas)")
    raise SystemExit(0)

lengths = rng.integers(50, 151, 12000)
lengths = lengths[: np.searchsorted(np.cumsum(lengths), 1000000) + 1]
names = np.repeat([f"B{k + 1}" for k in range(len(lengths))], lengths)[:1000000]
batch = pd.Series(names, dtype=object)


def beginnings():
    runs = batch.ne(batch.shift()).cumsum()
    return np.flatnonzero(runs.diff().fillna(1).to_numpy() != 0) + 1


runs = best(beginnings)
print(f"pandas run ids, 10^6 rows: {runs:.1f} ms ({len(beginnings())} batches)")
