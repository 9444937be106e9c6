"""What the numpy yardsticks of the benchmarks share: the best of five runs,
and the shapes of the wide PLS model's benchmarks (K = 1,000 variables,
A = 5 components, N = 10,000 and 100,000 rows) with an N x K float32 matrix
of standard normal values for each N, drawn first from a generator seeded
with 5 (the generator comes along for the script's further draws)."""
import time

import numpy as np

K, A = 1000, 5
ROWS = (10000, 100000)


def best(f):
    """The best of five runs of f, in milliseconds."""
    t = []
    for _ in range(5):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return 1000 * min(t)


def matrices():
    """(N, generator, N x K float32 values) for each N of ROWS."""
    for n in ROWS:
        rng = np.random.default_rng(5)
        yield n, rng, rng.standard_normal((n, K), dtype=np.float32)
