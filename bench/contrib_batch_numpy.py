#!/usr/bin/python3
"""numpy beside bench_contrib_batch: the same batch points on the same layout
(B batches x 200 observations x 50 variables, maturity 0..199 in every
batch). Per call: the comparison point's row interpolated in its batch, the
average batch at the same maturity (every batch interpolated, then the
mean), their difference; kind 1 does it for 100 points; kind 2 adds the two
components' scores at the maturity in every batch and their spread.

Two forms: "loop" finds each batch's bracket with searchsorted, one batch at
a time, as the library does; "vectorised" uses that all batches share one
maturity grid (a floor the library cannot assume).

The model road (bench_contrib_batch_model, a fitted batch model through the
C interface) is timed against the same loop: numpy holds the preprocessed X,
the scores and the loadings in memory. Its kind 3, one DModX point after
two components, is the interpolated residual row of the point's batch
(x - t P' on the two bracketing rows) over the scale.

Run: /usr/bin/python3 bench/contrib_batch_numpy.py
"""
import time

import numpy as np

PER, K = 200, 50


def layout(nb):
    n = nb * PER
    r = np.arange(1, n + 1, dtype=np.float32)
    k = np.arange(1, K + 1, dtype=np.float32)
    X = np.sin(0.01 * np.outer(r, k)).astype(np.float32).reshape(nb, PER, K)
    T = np.stack([np.cos(0.001 * r), np.sin(0.002 * r)]).astype(np.float32).reshape(2, nb, PER)
    M = np.tile(np.arange(PER, dtype=np.float32), (nb, 1))
    return X, T, M


def at(values, m, mat):
    j = np.searchsorted(mat, m, side="right")
    i1, i2 = max(j - 1, 0), min(j, PER - 1)
    if i1 == i2:
        return values[i1]
    f = (m - mat[i1]) / (mat[i2] - mat[i1])
    return values[i1] + f * (values[i2] - values[i1])


def single_loop(X, M, b, m):
    avg = np.mean([at(X[i], m, M[i]) for i in range(X.shape[0])], axis=0)
    return at(X[b], m, M[b]) - avg


def single_vec(X, M, b, m):
    j = np.searchsorted(M[0], m, side="right")
    f = (m - M[0][j - 1]) / (M[0][j] - M[0][j - 1])
    grid = X[:, j - 1] + f * (X[:, j] - X[:, j - 1])
    return grid[b] - grid.mean(axis=0)


def multi_loop(X, T, M, b, m):
    d = single_loop(X, M, b, m)
    s = [at(T[a, i], m, M[i]) for a in range(2) for i in range(X.shape[0])]
    return d, np.std(np.array(s).reshape(2, -1), axis=1, ddof=1)


def best(f, n):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times) * 1e3


X, T, M = layout(500)
print("kind 0, B=500: loop %.3f ms, vectorised %.3f ms" %
      (best(lambda: single_loop(X, M, 6, 42.5), 20), best(lambda: single_vec(X, M, 6, 42.5), 50)))
print("kind 1, B=500, 100 points: loop %.1f ms" %
      best(lambda: [single_loop(X, M, p % 400, 0.5 + p) for p in range(100)], 3))
P = np.stack([0.1 * (np.arange(1, K + 1) % 7 + 1), 0.1 * (np.arange(1, K + 1) % 5 + 1)]).astype(np.float32)
scale = X.reshape(-1, K).std(axis=0, ddof=1)


def dmodx_loop(X, T, M, b, m):
    E = X[b] - T[:, b].T @ P
    return at(E, m, M[b]) / scale


print("kind 3, B=500, DModX: loop %.4f ms" % best(lambda: dmodx_loop(X, T, M, 6, 42.5), 200))
X, T, M = layout(50)
print("kind 2, B=50: loop %.3f ms" % best(lambda: multi_loop(X, T, M, 6, 42.5), 50))
