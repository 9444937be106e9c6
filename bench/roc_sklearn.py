#!/usr/bin/python3
"""Yardstick of bench_roc: sklearn.metrics.roc_curve(drop_intermediate=False)
and roc_auc_score of the same 1,000,000 scores with ties (1 % missing,
left out as the library leaves out -99).

Run: /usr/bin/python3 bench/roc_sklearn.py
"""
import time

import numpy as np
from sklearn.metrics import roc_auc_score, roc_curve


def scores():
    n = 1000000
    x = 12345
    mask = (1 << 64) - 1
    u = np.empty(n, dtype=np.uint64)
    for i in range(n):
        x = (x * 6364136223846793005 + 1442695040888963407) & mask
        u[i] = x >> 33
    member = (u & 1) != 0
    grid = ((u >> 1) % 1000).astype(np.int64) + np.where(member, 150, 0)
    s = (grid / 1000.0).astype(np.float32)
    keep = (u >> 12) % 100 != 0
    return s[keep], member[keep]


def main():
    s, y = scores()
    best = 1e30
    for _ in range(5):
        t0 = time.perf_counter()
        fpr, tpr, _ = roc_curve(y, s, drop_intermediate=False)
        auc = roc_auc_score(y, s)
        best = min(best, time.perf_counter() - t0)
    print('roc_curve + roc_auc_score of %d scores (%d points): %.1f ms, auc %.6f' % (s.size, fpr.size, best * 1e3, auc))


if __name__ == '__main__':
    main()
