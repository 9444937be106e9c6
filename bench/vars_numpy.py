#!/usr/bin/python3
"""numpy beside bench_vars' BM_R2VX: the R2VX table of an OPLS model with one
predictive and two orthogonal components on 1,000 x 2,000, computed from
the residual matrices the table needs (float32, as the library keeps them):
the scaled X (SS0), the residual after the orthogonal components alone and
the residual after the predictive component. Per column k:
    R2VX(1, k) = (SS(E_o)_k - SS(E_1)_k) / SS0_k  (0 where SS0_k is 0)
The residuals are made once; only the table is timed, best of five, and the
time of rebuilding the residual after the orthogonal components (two
rank-one deflations of X) is printed beside it.

Run: /usr/bin/python3 bench/vars_numpy.py
"""
import time

import numpy as np

N, K = 1000, 2000
rng = np.random.default_rng(7)
X = rng.standard_normal((N, K)).astype(np.float32)
X -= X.mean(axis=0)
X /= X.std(axis=0, ddof=1)
T = rng.standard_normal((N, 3)).astype(np.float32)
P = rng.standard_normal((K, 3)).astype(np.float32) * 0.1


def deflate(M, cols):
    return M - T[:, cols] @ P[:, cols].T


def table(X0, Eo, E1):
    ss0 = np.einsum("ij,ij->j", X0, X0, dtype=np.float64)
    sso = np.einsum("ij,ij->j", Eo, Eo, dtype=np.float64)
    ss1 = np.einsum("ij,ij->j", E1, E1, dtype=np.float64)
    out = np.zeros(K)
    nz = ss0 != 0
    out[nz] = (sso[nz] - ss1[nz]) / ss0[nz]
    return out


def best(f, n=5):
    t = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return min(t)


Eo = deflate(X, [1, 2])
E1 = deflate(Eo, [0])
print("R2VX table from the residuals: %.2f ms" % (1e3 * best(lambda: table(X, Eo, E1))))
print("residual after the orthogonal components: %.2f ms" % (1e3 * best(lambda: deflate(X, [1, 2]))))
