#!/usr/bin/python3
"""Times scikit-learn on the data of bench_speed and prints the ratios.

  PLSRegression(n_components=5, scale=False, max_iter=500) fits (NIPALS, one
  component at a time like ours) of 1000 x 2000 and 10,000 x 2000, 3
  responses;
  cross_val_predict(PLSRegression(n_components=1, scale=False), X, Y) of
  100,000 x 200 with 7 groups (row i in group i mod 7), beside our
  cross-validation of the first component;
each on 1 thread and on 2, 4 and 8 threads (threadpoolctl limits), the median
of three runs. The data are those of bench_cores (sklearn_fits.make_data).

BLAS: the peers' best is numpy on OpenBLAS with the kernel OpenBLAS picks for
the processor. The script refuses a BLAS other than OpenBLAS and runs itself
again without OPENBLAS_CORETYPE when that forces a kernel; it prints the
library, version, threading layer and the kernel (architecture) in use.
Where numpy is linked against another BLAS, put an OpenBLAS libblas.so.3
first, e.g. the one of the Debian package libopenblas0-pthread unpacked with
`dpkg -x` and named in LD_LIBRARY_PATH.

Usage: speed_sklearn.py [bench_speed JSON output (--benchmark_format=json)]
"""
import json
import os
import statistics
import sys
import time

if "OPENBLAS_CORETYPE" in os.environ:
    env = dict(os.environ)
    del env["OPENBLAS_CORETYPE"]
    os.execve(sys.executable, [sys.executable] + sys.argv, env)

import numpy as np  # noqa: E402
from sklearn.cross_decomposition import PLSRegression  # noqa: E402
from sklearn.model_selection import PredefinedSplit, cross_val_predict  # noqa: E402
from threadpoolctl import threadpool_info, threadpool_limits  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sklearn_fits import make_data  # noqa: E402

THREADS = (1, 2, 4, 8)


def blas():
    np.ones((64, 64)) @ np.ones((64, 64))
    for info in threadpool_info():
        if info.get("user_api") == "blas":
            return info
    return None


def median_time(fn, repeats=3):
    """Median wall-clock and process CPU seconds of repeated calls."""
    times, cpus = [], []
    for _ in range(repeats):
        t0, c0 = time.perf_counter(), time.process_time()
        fn()
        times.append(time.perf_counter() - t0)
        cpus.append(time.process_time() - c0)
    return statistics.median(times), statistics.median(cpus)


def ours(path):
    result = {}
    if not path:
        return result
    with open(path) as f:
        for b in json.load(f)["benchmarks"]:
            if b.get("aggregate_name") != "median":
                continue
            parts = b["run_name"].split("/")
            result[(parts[0], int(parts[1]), int(parts[2]), int(parts[3]))] = (b["real_time"], b["cpu_time"],
                                                                                b.get("iterations"))
    return result


def main():
    info = blas()
    if info is None or info.get("internal_api") != "openblas":
        sys.exit("numpy does not use OpenBLAS here (%s); see the usage notes" % (info,))
    print("BLAS: %s %s, %s threading, kernel %s (OPENBLAS_CORETYPE not set)" %
          (info["internal_api"], info.get("version"), info.get("threading_layer"), info.get("architecture")))
    with open("/proc/loadavg") as f:
        print("load average before: %s" % " ".join(f.read().split()[:3]))
    mine = ours(sys.argv[1] if len(sys.argv) > 1 else None)
    # Wall-clock ms, then CPU ms (of all threads of the process); the ratio
    # ours / scikit-learn of each (below 1: ours faster). On a loaded machine
    # the one-thread CPU times compare best.
    print("%-22s %-12s %7s %10s %10s %10s %10s %7s %7s" % ("benchmark", "shape", "threads", "sk ms", "sk cpu",
                                                          "ours ms", "ours cpu", "ratio", "cpu r."))

    def report(name, n, k, threads, sk):
        sk_ms, sk_cpu = sk[0] * 1e3, sk[1] * 1e3
        m = mine.get((name, n, k, threads))
        if m is None:
            print("%-22s %-12s %7d %10.1f %10.1f" % (name, "%dx%d" % (n, k), threads, sk_ms, sk_cpu))
            return
        print("%-22s %-12s %7d %10.1f %10.1f %10.1f %10.1f %7.2f %7.2f" % (name, "%dx%d" % (n, k), threads, sk_ms,
                                                                        sk_cpu, m[0], m[1], m[0] / sk_ms,
                                                                        m[1] / sk_cpu))

    for n, k in ((1000, 2000), (10000, 2000)):
        x, y = make_data(n, k, 0.0)
        x64, y64 = x.astype(np.float64), y.astype(np.float64)
        for threads in THREADS:
            with threadpool_limits(limits=threads):
                t = median_time(lambda: PLSRegression(n_components=5, scale=False, max_iter=500).fit(x64, y64))
            report("BM_PLSFit", n, k, threads, t)
        # NIPALS iterations of the five components: scikit-learn stops when
        # the X weights change by less than 1e-6 (squared norm), ours when the
        # Y scores do by less than 1e-10.
        sk_iter = sum(PLSRegression(n_components=5, scale=False, max_iter=500).fit(x64, y64).n_iter_)
        m = mine.get(("BM_PLSFit", n, k, 1))
        print("%-22s %-12s iterations: scikit-learn %d, ours %s" % ("BM_PLSFit", "%dx%d" % (n, k), sk_iter,
                                                                   "%d" % m[2] if m and m[2] is not None else "-"))

    n, k = 100000, 200
    x, y = make_data(n, k, 0.0)
    x64, y64 = x.astype(np.float64), y.astype(np.float64)
    split = PredefinedSplit((np.arange(n) + 1) % 7)  # row i (from 1) in group i mod 7, as ours
    for threads in THREADS:
        with threadpool_limits(limits=threads):
            t = median_time(lambda: cross_val_predict(PLSRegression(n_components=1, scale=False), x64, y64, cv=split))
        report("BM_PLSCrossValidation", n, k, threads, t)
    with open("/proc/loadavg") as f:
        print("load average after: %s" % " ".join(f.read().split()[:3]))


if __name__ == "__main__":
    main()
