#!/usr/bin/python3
"""Reference timings for bench_transfer: scikit-learn's PLSRegression
(scale=False, 2 components) fitted on every window of 5 of a 60 x 401 child
against the parent (PDS training as bench_transfer's BM_PDSTraining does it),
and numpy copying 10,000 x 2,000 float32 values into a column-major array and
back (the DvMatrix hand-over). Best of three runs."""
import os
import time

import numpy as np
from sklearn.cross_decomposition import PLSRegression

HERE = os.path.dirname(os.path.abspath(__file__))


def best(f, n=3):
    times = []
    for _ in range(n):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    parent = np.loadtxt(os.path.join(HERE, "..", "tests", "data", "spectral", "gasoline_nir.txt"))
    rng = np.random.default_rng(65)
    j = np.arange(1, parent.shape[1] + 1)
    child = 1.03 * parent + 0.02 + 0.0004 * j + rng.normal(0.0, 0.002, parent.shape)

    def pds():
        for i in range(2, parent.shape[1] - 2):
            PLSRegression(n_components=2, scale=False).fit(child[:, i - 2:i + 3], parent[:, i - 2:i + 3])

    X = rng.uniform(-1, 1, (10000, 2000)).astype(np.float32)

    def copy():
        cols = np.asfortranarray(X)
        back = np.ascontiguousarray(cols)
        return back

    print("PDS training, 60 x 401, window 5, 2 components: %.1f ms" % (1e3 * best(pds)))
    print("copy 10,000 x 2,000 in and out: %.1f ms" % (1e3 * best(copy)))


if __name__ == "__main__":
    main()
