#!/usr/bin/python3
# numpy on the shape of bench_obsres: DModX of components 0..5 of N
# observations on K = 1,000 variables from the X residuals, one N x K float32
# matrix per component (E_a = E_(a-1) - t_a p_a'), sqrt(sum e^2 / DF) per row.
# The residuals are made before the timing; prints the best of five runs in
# milliseconds for N = 10,000 and 100,000 (the larger needs about 2.4 GB).
import numpy as np

from bench_numpy import A, K, best, matrices

for N, rng, X in matrices():
    E = [X]
    for a in range(1, A + 1):
        t = rng.standard_normal(N).astype(np.float32)
        p = rng.standard_normal(K).astype(np.float32) / np.float32(K)
        E.append(E[-1] - np.outer(t, p))

    def dmodx():
        return [np.sqrt((e * e).sum(axis=1) / ((K - a) * (N - a - 1) / N)) for a, e in enumerate(E)]

    print("N = %d: DModX of components 0..%d from the residuals: %.1f ms" % (N, A, best(dmodx)))
    del E, X
