#!/usr/bin/python3
# numpy on the shape of bench_obsres: DModX of components 0..5 of N
# observations on K = 1,000 variables from the X residuals, one N x K float32
# matrix per component (E_a = E_(a-1) - t_a p_a'), sqrt(sum e^2 / DF) per row.
# The residuals are made before the timing; prints the best of five runs in
# milliseconds for N = 10,000 and 100,000 (the larger needs about 2.4 GB).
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
    E = [rng.standard_normal((N, K), dtype=np.float32)]
    for a in range(1, A + 1):
        t = rng.standard_normal(N).astype(np.float32)
        p = rng.standard_normal(K).astype(np.float32) / np.float32(K)
        E.append(E[-1] - np.outer(t, p))

    def dmodx():
        return [np.sqrt((e * e).sum(axis=1) / ((K - a) * (N - a - 1) / N)) for a, e in enumerate(E)]

    print("N = %d: DModX of components 0..%d from the residuals: %.1f ms" % (N, A, best(dmodx)))
    del E
