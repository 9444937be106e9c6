#!/usr/bin/python3
"""Times scikit-learn's PCA and PLS fits on the data of bench_cores.

The data are regenerated value for value with the counter-based generator of
bench/bench_cores.cpp (splitmix64 of stream and index; sums of four 24-bit
uniforms for the roughly normal values; the same order of operations in
double, then rounded to float32), centred column by column over the present
values. scikit-learn has no missing-value fits, so the 5 % missing sets are
fitted with the missing values replaced by 0 (the column mean after
centring): the same amount of arithmetic on the same shape.

Five components are fitted, as in bench_cores:
  PCA(svd_solver='full')        - all components from one full SVD;
  PCA(svd_solver='randomized')  - a randomized truncated SVD of 5 components;
  PLSRegression(n_components=5, scale=False, max_iter=500) - NIPALS, one
                                  component at a time like ours.
Thread count: 1 thread (threadpoolctl limit) and all threads.

Usage: sklearn_fits.py [bench_cores JSON output]
With the JSON output of bench_cores (--benchmark_format=json) the script
prints our time per component beside scikit-learn's and the ratio
ours / scikit-learn (below 1: ours faster).

       sklearn_fits.py --models <bench_models JSON output>
times scikit-learn's PCA(svd_solver='full') and PLSRegression(scale=False)
on the complete data of bench_models' autofits (1,000 x 2,000 and
10,000 x 100), with the component count our autofit chose (counter A),
once for the whole data and once with the seven round fits of the 7
cross-validation groups (observation i in group i mod 7) added, and prints
the ratios ours / scikit-learn.

       sklearn_fits.py --dump <rows> <columns> <file>
writes the complete data (X, then the 3 responses, row by row, float32
little-endian) for bench/pls_cv_r_timing.R.
"""
import json
import sys
import time

import numpy as np
from sklearn.cross_decomposition import PLSRegression
from sklearn.decomposition import PCA
from threadpoolctl import threadpool_limits

M64 = np.uint64(0xFFFFFFFFFFFFFFFF)
LATENT, RESPONSES, COMPONENTS = 8, 3, 5


def hash64(x):
    with np.errstate(over="ignore"):
        z = x * np.uint64(0x9E3779B97F4A7C15)
        z = (z ^ (z >> np.uint64(30))) * np.uint64(0xBF58476D1CE4E5B9)
        z = (z ^ (z >> np.uint64(27))) * np.uint64(0x94D049BB133111EB)
        return z ^ (z >> np.uint64(31))


def uniform(s, idx):
    with np.errstate(over="ignore"):
        x = (np.uint64(s) << np.uint64(40)) + idx.astype(np.uint64) + np.uint64(1)
    return (hash64(x) >> np.uint64(40)).astype(np.float64) / 16777216.0


def gauss(s, count):
    i = np.arange(count, dtype=np.uint64) * np.uint64(4)
    total = uniform(s, i) + uniform(s, i + np.uint64(1))
    total = total + uniform(s, i + np.uint64(2))
    total = total + uniform(s, i + np.uint64(3))
    return (total - 2.0) * 1.7320508075688772


def centre(m):
    out = m.copy()
    for j in range(m.shape[1]):
        present = m[:, j] != np.float32(-99.0)
        mean = float(np.sum(m[present, j].astype(np.float64))) / max(1, int(present.sum()))
        out[present, j] = (m[present, j].astype(np.float64) - mean).astype(np.float32)
    return out


def make_data(n, k, miss):
    T = gauss(1, n * LATENT).reshape(n, LATENT)
    B = gauss(2, LATENT * k).reshape(LATENT, k)
    C = gauss(6, LATENT * RESPONSES).reshape(LATENT, RESPONSES)
    x = 0.3 * gauss(3, n * k).reshape(n, k)
    for a in range(LATENT):
        x = x + T[:, a:a + 1] * B[a:a + 1, :] / (a + 1)
    x = x.astype(np.float32)
    if miss > 0:
        u = uniform(4, np.arange(n * k)).reshape(n, k)
        x[u < miss] = np.float32(-99.0)
    y = 0.3 * gauss(5, n * RESPONSES).reshape(n, RESPONSES)
    for a in range(LATENT):
        y = y + T[:, a:a + 1] * C[a:a + 1, :]
    y = y.astype(np.float32)
    x, y = centre(x), centre(y)
    x[x == np.float32(-99.0)] = 0.0  # scikit-learn needs complete data
    return x, y


def best_time(fn, repeats):
    best = float("inf")
    for _ in range(repeats):
        t0 = time.perf_counter()
        fn()
        best = min(best, time.perf_counter() - t0)
    return best


def main():
    ours = {}
    if len(sys.argv) > 1:
        with open(sys.argv[1]) as f:
            for b in json.load(f)["benchmarks"]:
                if b.get("run_type") != "iteration":
                    continue
                parts = b["run_name"].split("/")
                key = (parts[0].replace("BM_", "").replace("Fit", ""), int(parts[1]), int(parts[2]),
                       int(parts[3]), int(parts[4]))
                ours[key] = min(ours.get(key, float("inf")), b["ms_per_comp"])
    import os
    cpus = os.cpu_count()
    print("%-4s %-11s %-8s %-7s %-22s %12s %12s %8s" %
          ("fit", "shape", "missing", "threads", "scikit-learn", "sk ms/comp", "ours ms/comp", "ratio"))
    for n, k in ((1000, 2000), (10000, 50)):
        for miss in (0, 1):
            x, y = make_data(n, k, 0.05 if miss else 0.0)
            x64, y64 = x.astype(np.float64), y.astype(np.float64)
            for threads in (1, cpus):
                with threadpool_limits(limits=threads):
                    fits = [
                        ("PCA", "full", lambda: PCA(n_components=COMPONENTS, svd_solver="full").fit(x)),
                        ("PCA", "randomized", lambda: PCA(n_components=COMPONENTS, svd_solver="randomized",
                                                          random_state=0).fit(x)),
                        ("PLS", "nipals", lambda: PLSRegression(n_components=COMPONENTS, scale=False,
                                                                max_iter=500).fit(x64, y64)),
                    ]
                    for name, variant, fn in fits:
                        t = best_time(fn, 3) * 1e3 / COMPONENTS
                        mine = ours.get((name, n, k, miss, 1 if threads > 1 else 0))
                        print("%-4s %-11s %-8s %-7d %-22s %12.3f %12s %8s" %
                              (name, "%dx%d" % (n, k), "5%" if miss else "none", threads,
                               "%s(%s)" % (name, variant), t,
                               "-" if mine is None else "%.3f" % mine,
                               "-" if mine is None else "%.2f" % (mine / t)))


def with_rounds(fit, x, y, groups=7):
    """The fit of all rows plus the fits of the seven training sets."""
    fit(x, y)
    rows = np.arange(len(x))
    for g in range(groups):
        keep = rows % groups != g
        fit(x[keep], None if y is None else y[keep])


def models(path):
    ours = {}
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            parts = b["run_name"].split("/")
            if parts[0] not in ("BM_PCAAutoFit", "BM_PLSAutoFit") or b.get("run_type") != "iteration":
                continue
            key = (parts[0][3:6], int(parts[1]), int(parts[2]), int(parts[3]))
            ours[key] = (b["real_time"], int(b["A"]))
    import os
    cpus = os.cpu_count()
    print("%-4s %-11s %-7s %3s %12s %14s %14s %8s %8s" %
          ("fit", "shape", "threads", "A", "ours ms", "sk fit ms", "sk +rounds ms", "ratio", "ratio+r"))
    for n, k in ((1000, 2000), (10000, 100)):
        x, y = make_data(n, k, 0.0)
        x64, y64 = x.astype(np.float64), y.astype(np.float64)
        for all_threads in (0, 1):
            threads = cpus if all_threads else 1
            for name in ("PCA", "PLS"):
                if (name, n, k, all_threads) not in ours:
                    continue
                mine, A = ours[(name, n, k, all_threads)]
                if name == "PCA":
                    def fit(a, b):
                        PCA(n_components=A, svd_solver="full").fit(a)
                    data = (x, None)
                else:
                    def fit(a, b):
                        PLSRegression(n_components=A, scale=False, max_iter=500).fit(a, b)
                    data = (x64, y64)
                with threadpool_limits(limits=threads):
                    one = best_time(lambda: fit(*data), 2) * 1e3
                    rounds = best_time(lambda: with_rounds(fit, *data), 1) * 1e3
                print("%-4s %-11s %-7d %3d %12.1f %14.1f %14.1f %8.2f %8.2f" %
                      (name, "%dx%d" % (n, k), threads, A, mine, one, rounds, mine / one, mine / rounds))


def dump(n, k, path):
    x, y = make_data(n, k, 0.0)
    with open(path, "wb") as f:
        f.write(np.ascontiguousarray(x, dtype="<f4").tobytes())
        f.write(np.ascontiguousarray(y, dtype="<f4").tobytes())


if __name__ == "__main__":
    if len(sys.argv) > 2 and sys.argv[1] == "--models":
        models(sys.argv[2])
    elif len(sys.argv) > 4 and sys.argv[1] == "--dump":
        dump(int(sys.argv[2]), int(sys.argv[3]), sys.argv[4])
    else:
        main()
