#!/usr/bin/python3
"""The yardstick of BM_GetObsClasses: the class of each of 1,000,000 items
found by numpy.searchsorted in the sorted identifiers of 1,000,000
observations (the same sizes and identifier pattern as the benchmark).

Run: /usr/bin/python3 bench/obsclasses_numpy.py
"""
import time

import numpy as np


def main():
    n = 1000000
    ids = np.arange(1, n + 1, dtype=np.uint32) * 2 + 7
    classes = (np.arange(1, n + 1) % 7).astype(np.int32)
    items = ids.copy()
    best = 1e30
    for _ in range(5):
        t0 = time.perf_counter()
        pos = np.searchsorted(ids, items)
        found = (pos < n) & (ids[np.minimum(pos, n - 1)] == items)
        out = np.where(found, classes[np.minimum(pos, n - 1)], 0)
        best = min(best, time.perf_counter() - t0)
    assert out.shape == (n,)
    print('numpy.searchsorted of %d items: %.1f ms (%.1f ns per item)' % (n, best * 1e3, best * 1e9 / n))


if __name__ == '__main__':
    main()
