#!/usr/bin/python3
"""scikit-learn timings beside bench_permutation: one PLSRegression fit and 20
fits on permuted y (what a permutation validation of 20 rounds refits), on
random data of the benchmark's shape (2,000 x 500, one response, 3 components,
centred, no scaling). Prints wall-clock and process CPU milliseconds, best of
three (on a loaded machine compare CPU times)."""
import time

import numpy as np
from sklearn.cross_decomposition import PLSRegression

N, K, A, P = 2000, 500, 3, 20
rng = np.random.default_rng(1)
L = rng.random((N, 3)) - 0.5
X = (L @ (rng.random((3, K)) - 0.5) + 0.1 * (rng.random((N, K)) - 0.5)).astype(np.float32)
y = (L @ np.array([2.0, -1.0, 0.5]) + 0.05 * (rng.random(N) - 0.5)).astype(np.float32)
X -= X.mean(0)
y -= y.mean()


def best(f):
    wall, cpu = [], []
    for _ in range(3):
        t0, c0 = time.perf_counter(), time.process_time()
        f()
        wall.append(time.perf_counter() - t0)
        cpu.append(time.process_time() - c0)
    return 1000 * min(wall), 1000 * min(cpu)


def fit(target):
    PLSRegression(n_components=A, scale=False).fit(X, target)


orders = [rng.permutation(N) for _ in range(P)]
print("fit          %8.2f ms wall %8.2f ms cpu" % best(lambda: fit(y)))
print("permutations %8.2f ms wall %8.2f ms cpu" % best(lambda: [fit(y[o]) for o in orders]))
