#!/usr/bin/python3
# numpy on the shapes of bench_datablocks (N x K float32, K = 1,000, A = 5):
# the X of 1,000 listed columns turned round (X[:, cols].T.copy()), the
# reproduced X of A components (T @ P.T) and the matching of N identifiers
# (argsort of the row identifiers, then numpy.searchsorted of the N selected
# ones in a shuffled order). Prints the best of five runs in milliseconds for
# N = 10,000 and 100,000.
import numpy as np

from bench_numpy import A, K, best, matrices

for N, rng, X in matrices():
    cols = np.arange(K)
    T = rng.standard_normal((N, A), dtype=np.float32)
    P = rng.standard_normal((K, A), dtype=np.float32)
    ids = (7 * np.arange(1, N + 1) + 3).astype(np.uint32)
    selected = rng.permutation(ids)

    def match():
        order = np.argsort(ids, kind='stable')
        return order[np.searchsorted(ids[order], selected)]

    print("N = %d: X[:, cols].T.copy() %.1f ms, T @ P.T %.1f ms, searchsorted %.2f ms"
          % (N, best(lambda: X[:, cols].T.copy()), best(lambda: T @ P.T), best(match)))
    del X
