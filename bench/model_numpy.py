#!/usr/bin/python3
"""numpy timings beside bench_model: DModX (plain and weighted), T2 and the
leverages on the shapes of the C++ benchmark (random data of the same size).
Prints milliseconds per call, best of five."""
import numpy as np

from bench_numpy import best

N, K, A, AL = 100000, 1000, 5, 10
rng = np.random.default_rng(1)
E = rng.random((N, K), dtype=np.float32) - 0.5
T = rng.random((N, A), dtype=np.float32) - 0.5
TL = rng.random((N, AL), dtype=np.float32) - 0.5
w = np.linspace(0.2, 1.0, K, dtype=np.float32)
df = (K - A) * (N - A - 1) / N



print("read      %8.2f ms" % best(lambda: E.sum()))
print("dmodx     %8.2f ms" % best(lambda: np.sqrt(np.einsum("ij,ij->i", E, E) / df)))
Ew = E * (w * np.sqrt(K / np.sum(w * w)))
print("dmodx_w   %8.2f ms" % best(lambda: np.sqrt(np.einsum("ij,ij->i", E * w, E * w) * (K / np.sum(w * w)) / df)))
var = T.var(axis=0, ddof=1)
print("t2        %8.2f ms" % best(lambda: ((T - T.mean(0)) ** 2 / var).sum(1)))
print("leverages %8.2f ms" % best(lambda: [np.einsum("ij,jk,ik->i", TL[:, :a], np.linalg.inv(TL[:, :a].T @ TL[:, :a]),
                                                      TL[:, :a]) for a in range(1, AL + 1)]))
