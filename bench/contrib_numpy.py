#!/usr/bin/python3
"""numpy beside bench_contrib: the same shapes (N = 20,000 rows, K = 1,000
variables, A = 10 components) as float32, the model's parameters computed
once outside the timing (mean, standard deviation, loadings P, score
means and variances). Timed per call: the preprocessed rows of a group of
1 or 1,000 observations from the raw data, their mean, the p weight
(normalised, absolute, divided by the scale of each variable), and for the
multi-weight form the group's scores on every component and the mix of
the A weights. Prints milliseconds per call, best of five runs of 20."""
import time

import numpy as np

N, K, A = 20000, 1000, 10
r = np.arange(1, N + 1, dtype=np.float64)[:, None]
c = np.arange(1, K + 1, dtype=np.float64)[None, :]
X = (np.sin(0.37 * r * (c % 17 + 1) + 0.11 * c) + 0.01 * c).astype(np.float32)
mean, sd = X.mean(axis=0), X.std(axis=0, ddof=1)
Xs = (X - mean) / sd
_, _, Vt = np.linalg.svd(Xs[:2000], full_matrices=False)
P = Vt[:A].astype(np.float32)
T = Xs @ P.T
tmean, tsd = T.mean(axis=0), T.std(axis=0, ddof=1)


def weight(a):
    w = P[a]
    w = np.abs(w * np.sqrt(K / np.dot(w, w)))
    return w / 1.0  # unit variance after scaling


def single(rows):
    g = ((X[rows] - mean) / sd).mean(axis=0)
    return g * weight(0)


def multi(rows):
    g = ((X[rows] - mean) / sd)
    x = g.mean(axis=0)
    t = (g @ P.T).mean(axis=0)
    f = (tmean - t) / tsd
    W = np.sqrt(sum((f[a] * weight(a)) ** 2 for a in range(A)) / np.sum(f * f))
    return x * W


for name, fn in (("single", single), ("multi", multi)):
    for n in (1, 1000):
        rows = np.arange(6, 6 + n)
        runs = []
        for _ in range(5):
            t0 = time.perf_counter()
            for _ in range(20):
                fn(rows)
            runs.append((time.perf_counter() - t0) / 20)
        print("%s group %d: %.4f ms" % (name, n, min(runs) * 1000))
