#!/usr/bin/python3
"""Yardstick of bench_filterapi's BM_SetDataChecks: the value counts of
2,000 float32 columns over 1,000 and 10,000 rows (the benchmark's values),
as numpy counts them: the values that are not missing (-99) in each column;
then the same with each column's variance (ddof=1) of the present values.
Best of five runs, in ms."""
import time

import numpy as np

COLUMNS = 2000


def table(rows):
    r = np.arange(1, rows + 1, dtype=np.float64)[:, None]
    c = np.arange(1, COLUMNS + 1, dtype=np.float64)[None, :]
    return (np.sin(0.01 * c + 0.3 * r) + 0.001 * r * np.cos(0.002 * c) + 0.0005 * c).astype(np.float32)


def counts(X):
    return np.count_nonzero(X != -99.0, axis=0)


def counts_and_variances(X):
    present = X != -99.0
    return np.count_nonzero(present, axis=0), np.nanvar(np.where(present, X, np.nan), axis=0, ddof=1)


def best(f, X):
    t_best = float("inf")
    for _ in range(5):
        t = time.perf_counter()
        f(X)
        t_best = min(t_best, time.perf_counter() - t)
    return t_best * 1e3


for rows in (1000, 10000):
    X = table(rows)
    print("%d x %d: column counts %.2f ms, counts and variances %.2f ms"
          % (rows, COLUMNS, best(counts, X), best(counts_and_variances, X)))
