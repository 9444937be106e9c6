#!/usr/bin/python3
"""Times programmes of the inverse solver's shape outside the library.

For K = 100, 1,000 and 5,000 (or the K given as arguments): G = F F' plus the
solver's ridge, with F = I - wo po' (one orthogonal component), g0 a K-vector,
and three equalities (a score row and two fixed columns). Reports the wall
time of R quadprog::solve.QP (Goldfarb-Idnani, as the library's solver) and of
a numpy KKT solve (one dense LU of K + 3 rows, the floor): the best of
three batches of runs, per run.
"""
import os
import subprocess
import sys
import tempfile
import time

import numpy as np


def programme(K, rng):
    wo, po = rng.standard_normal(K), rng.standard_normal(K)
    po /= np.linalg.norm(po)
    wo /= wo @ po
    F = np.eye(K) - np.outer(wo, po)
    G = F @ F.T
    G += 1e-8 * max(1.0, np.abs(np.diag(G)).max()) * np.eye(K)
    g0 = -(F @ rng.standard_normal(K))
    E = np.zeros((3, K))
    E[0] = rng.standard_normal(K)
    E[1, 1] = 1.0
    E[2, K // 2] = 1.0
    e = rng.standard_normal(3)
    return G, g0, E, e


def time_numpy(G, g0, E, e, reps):
    n, p = len(g0), len(e)
    best = float("inf")
    for _ in range(reps):
        t0 = time.perf_counter()
        kkt = np.block([[G, E.T], [E, np.zeros((p, p))]])
        np.linalg.solve(kkt, np.concatenate([-g0, e]))
        best = min(best, time.perf_counter() - t0)
    return best


def time_r(G, g0, E, e, reps):
    with tempfile.TemporaryDirectory() as d:
        for name, m in (("G", G), ("g0", g0), ("E", E), ("e", e)):
            np.savetxt(os.path.join(d, name + ".txt"), np.atleast_2d(m), fmt="%.17g")
        code = ('library(quadprog); d <- "%s"; G <- as.matrix(read.table(file.path(d, "G.txt"))); '
                'g0 <- scan(file.path(d, "g0.txt"), quiet=TRUE); E <- as.matrix(read.table(file.path(d, "E.txt"))); '
                'e <- scan(file.path(d, "e.txt"), quiet=TRUE); best <- Inf; n <- %d; '
                'for (i in 1:3) { t <- system.time(for (j in 1:n) solve.QP(G, -g0, t(E), e, meq=3))[["elapsed"]]; '
                'best <- min(best, t / n) }; cat(best)' % (d, reps))
        out = subprocess.run(["Rscript", "-e", code], check=True, capture_output=True, text=True).stdout
    return float(out.split()[-1])


def main():
    sizes = [int(a) for a in sys.argv[1:]] or [100, 1000, 5000]
    rng = np.random.default_rng(7)
    print("K\tR solve.QP (ms)\tnumpy KKT (ms)")
    for K in sizes:
        G, g0, E, e = programme(K, rng)
        reps = 200 if K <= 100 else 3 if K <= 1000 else 1
        print("%d\t%.1f\t%.1f" % (K, 1e3 * time_r(G, g0, E, e, reps), 1e3 * time_numpy(G, g0, E, e, reps)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
