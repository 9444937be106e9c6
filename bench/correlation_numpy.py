#!/usr/bin/python3
"""Yardsticks of bench_correlation: the correlation matrix of 2,000 variables
over 10,000 observations, on the values bench_correlation.cpp generates.

- complete data: numpy.corrcoef of the variables (float64);
- about 10 % missing: a masked pairwise version (each pair over its common
  observations, with four float64 matrix products: counts, sums, sums of
  squares and cross products), checked against a direct per-pair computation
  on a few pairs.

Prints the median of the repeats (wall-clock and process CPU seconds) and the
BLAS numpy uses. With --write DIR it also writes the values of both data sets
for correlation_r_timing.R (float32, variables contiguous, NaN where missing).

    /usr/bin/python3 bench/correlation_numpy.py [--repeats 3] [--write /tmp]
"""
import argparse
import os
import statistics
import time

import numpy as np

K_VARS = 2000
K_OBS = 10000


def values(missing):
    """Observations x variables as bench_correlation.cpp makes them (NaN for -99)."""
    r = np.arange(K_OBS, dtype=np.uint64)[:, None]
    c = np.arange(K_VARS, dtype=np.uint64)[None, :]
    with np.errstate(over="ignore"):
        u = r * np.uint64(1000003) + c
        u = u * np.uint64(6364136223846793005) + np.uint64(1442695040888963407)
    u ^= u >> np.uint64(29)
    noise = (u >> np.uint64(40)).astype(np.float64) / 16777216.0
    factor = ((np.arange(K_OBS, dtype=np.int64) * 7919) % 1000).astype(np.float64)[:, None] / 1000.0
    steps = (np.arange(K_VARS, dtype=np.int64) % 5).astype(np.float64)[None, :]
    x = (noise + factor * steps / 4.0).astype(np.float32)
    if missing:
        x[((u >> np.uint64(20)) & np.uint64(1023)) < np.uint64(102)] = np.nan
    return x


def masked_pairwise(x):
    """Correlations of the columns of x over each pair's common rows."""
    w = (~np.isnan(x)).astype(np.float64)
    x0 = np.where(w > 0, x, 0.0).astype(np.float64)
    n = w.T @ w
    sx = x0.T @ w  # sx[i, j]: sum of column i over the rows common with j
    sxx = (x0 * x0).T @ w
    sxy = x0.T @ x0
    with np.errstate(invalid="ignore", divide="ignore"):
        cov = sxy - sx * sx.T / n
        vx = sxx - sx * sx / n
        return cov / np.sqrt(vx * vx.T)


def direct(x, i, j):
    both = ~np.isnan(x[:, i]) & ~np.isnan(x[:, j])
    return np.corrcoef(x[both, i].astype(np.float64), x[both, j].astype(np.float64))[0, 1]


def timed(f, repeats):
    walls, cpus = [], []
    for _ in range(repeats):
        w0, c0 = time.perf_counter(), time.process_time()
        result = f()
        walls.append(time.perf_counter() - w0)
        cpus.append(time.process_time() - c0)
    return result, statistics.median(walls), statistics.median(cpus)


def blas_name():
    """The BLAS libraries mapped into this process (numpy loads its own at import)."""
    with open("/proc/self/maps") as maps:
        libs = sorted({line.split()[-1] for line in maps if "blas" in line.lower() and ".so" in line})
    return ", ".join(libs) or "unknown"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--write", default="")
    args = parser.parse_args()
    print(f"numpy {np.__version__}; BLAS: {blas_name()}; load {os.getloadavg()}")
    full = values(False)
    holes = values(True)
    if args.write:
        for name, x in (("complete", full), ("missing", holes)):
            np.ascontiguousarray(x.T).tofile(os.path.join(args.write, f"kr_correlation_{name}.f32"))

    r, wall, cpu = timed(lambda: np.corrcoef(full.T), args.repeats)
    print(f"corrcoef complete: wall {wall:.3f} s, cpu {cpu:.3f} s, r[0, 1999] = {r[0, K_VARS - 1]:.6f}")

    r, wall, cpu = timed(lambda: masked_pairwise(holes), args.repeats)
    for i, j in ((0, 1), (3, 1998), (17, 1200)):
        assert abs(r[i, j] - direct(holes, i, j)) < 1e-6, (i, j)
    print(f"masked pairwise 10% missing: wall {wall:.3f} s, cpu {cpu:.3f} s, r[0, 1999] = {r[0, K_VARS - 1]:.6f}")
    print(f"load after {os.getloadavg()}")


if __name__ == "__main__":
    main()
