#!/usr/bin/python3
"""The yardsticks of bench_modelinfo: numpy.corrcoef of the 1,001 columns
(response and 1,000 variables) of 2,000 rows, and scipy.stats.describe of
the 1,001 columns of 10,000 rows, on the values of bench/WidePLSProject.h.
Best of three wall times, in milliseconds.

Run: /usr/bin/python3 bench/modelinfo_numpy.py
"""
import time

import numpy as np
from scipy import stats

K = 1000


def values(n):
    r = np.arange(1, n + 1, dtype=np.float64)[:, None]
    c = np.arange(1, K + 1, dtype=np.float64)[None, :]
    ci = np.arange(1, K + 1)[None, :]
    x = (np.sin(0.37 * r * (ci % 17 + 1) + 0.11 * c) + 0.01 * c).astype(np.float32)
    y = x[:, ::7].astype(np.float64).sum(axis=1).astype(np.float32)
    return np.column_stack([y, x])


def best(f):
    times = []
    for _ in range(3):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return 1000.0 * min(times)


def main():
    a = values(2000)
    print('numpy.corrcoef 2000 x 1001: %.1f ms' % best(lambda: np.corrcoef(a, rowvar=False)))
    b = values(10000)
    print('scipy.stats.describe 10000 x 1001: %.1f ms' % best(lambda: stats.describe(b, axis=0)))
    print('numpy median 10000 x 1001: %.1f ms' % best(lambda: np.median(b, axis=0)))


if __name__ == '__main__':
    main()
