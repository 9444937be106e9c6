#!/usr/bin/python3
# numpy on the shapes of bench_datablocks (N x K float32, K = 1,000, A = 5):
# the X of 1,000 listed columns turned round (X[:, cols].T.copy()), the
# reproduced X of A components (T @ P.T) and the matching of N identifiers
# (argsort of the row identifiers, then numpy.searchsorted of the N selected
# ones in a shuffled order). Prints the best of five runs in milliseconds for
# N = 10,000 and 100,000.
import time

import numpy as np

K, A = 1000, 5


def best(f):
    t = []
    for _ in range(5):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return 1000 * min(t)


for N in (10000, 100000):
    rng = np.random.default_rng(5)
    X = rng.standard_normal((N, K), dtype=np.float32)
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
