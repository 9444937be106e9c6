#!/usr/bin/python3
"""Yardsticks of bench_projectfile's workset observations, on the same sizes:
100,000 class assignments into the classes of 1,000,000 observations (one
element assignment a call, and one vectorised assignment), numpy.searchsorted
of the same 100,000 identifiers among the 1,000,000, 1,000,000 lookups
of observations in the sorted list of 990,000 with numpy.searchsorted, and
numpy.union1d of that list with the 10,000 observations it lacks.

Run: /usr/bin/python3 bench/projectfile_numpy.py
"""
import time

import numpy as np


def best(f, runs=3):
    t = 1e30
    for _ in range(runs):
        t0 = time.perf_counter()
        f()
        t = min(t, time.perf_counter() - t0)
    return t


def main():
    n = 1000000
    calls = 100000
    classes = np.zeros(n, dtype=np.int32)
    k = np.arange(calls, dtype=np.int64)
    where = (k * 7919) % n
    values = (1 + k % 5).astype(np.int32)

    def per_call():
        for i, v in zip(where.tolist(), values.tolist()):
            classes[i] = v

    def vectorised():
        classes[where] = values

    print('class assignment, %d single calls: %.1f ms (%.1f ns per call)' %
          (calls, best(per_call) * 1e3, best(per_call) * 1e9 / calls))
    print('class assignment, one vectorised call of %d: %.3f ms' % (calls, best(vectorised) * 1e3))

    rows = np.arange(1, n + 1, dtype=np.int32)
    # The yardstick of the class calls: finding the same 100,000 identifiers
    # (row 1 + 7919 k mod n) among the n sorted ones, best of five.
    ids = (1 + where).astype(np.int32)
    t = best(lambda: np.searchsorted(rows, ids), runs=5)
    print('numpy.searchsorted of the %d class calls\' identifiers in %d: %.1f ms' % (calls, n, t * 1e3))

    kept = rows[rows % 100 != 0]
    missing = rows[rows % 100 == 0][::-1].copy()
    queries = (1 + (np.arange(n, dtype=np.int64) * 7919) % n).astype(np.int32)

    def lookups():
        pos = np.searchsorted(kept, queries)
        found = (pos < kept.size) & (kept[np.minimum(pos, kept.size - 1)] == queries)
        return np.where(found, pos + 1, 0)

    t = best(lookups)
    print('numpy.searchsorted of %d queries in %d: %.1f ms (%.1f ns per query)' % (n, kept.size, t * 1e3, t * 1e9 / n))
    t = best(lambda: np.union1d(kept, missing))
    print('numpy.union1d of %d and %d: %.1f ms' % (kept.size, missing.size, t * 1e3))


if __name__ == '__main__':
    main()
