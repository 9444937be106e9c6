#!/usr/bin/python3
"""Times scipy, numpy and pandas on the shapes of bench_spectral: 10,000 x
2,000 float spectra (Savitzky-Golay 15 quadratic, second derivative 15 cubic,
moving median 51, SNV, MSC), AsLS with 11 solveh_banded solves on 1,000 rows,
and one row through SNV, Savitzky-Golay 11 and a first derivative 11. Prints
the best of three runs of each, in milliseconds (microseconds for the row)."""
import time

import numpy as np
import pandas as pd
from scipy.linalg import solveh_banded
from scipy.signal import savgol_filter

ROWS, COLS = 10000, 2000


def spectra():
    rng = np.random.default_rng(63)
    x = np.arange(1, COLS + 1) / COLS
    base = 1.0 + 0.5 * x + 0.3 * np.sin(3.0 * x)
    for p in (0.2, 0.45, 0.7, 0.9):
        base = base + np.exp(-(x - p) ** 2 / 2e-4)
    a = rng.uniform(0.8, 1.2, (ROWS, 1))
    b = rng.uniform(0.8, 1.2, (ROWS, 1)) - 1.0
    return (a * base + b + rng.normal(0, 0.01, (ROWS, COLS))).astype(np.float32)


def best(f, runs=3):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def snv(X):
    return (X - X.mean(axis=1, keepdims=True)) / X.std(axis=1, ddof=1, keepdims=True)


def msc(X):
    m = X.mean(axis=0)
    mc = m - m.mean()
    b = ((X - X.mean(axis=1, keepdims=True)) @ mc) / (mc @ mc)
    a = X.mean(axis=1) - b * m.mean()
    return (X - a[:, None]) / b[:, None]


def asls_rows(X, lam=1e5, p=0.01):
    n = X.shape[1]
    # lam * D'D as an upper banded matrix (5 bands) for solveh_banded.
    d = np.zeros((3, n))
    main = np.full(n, 6.0)
    main[[0, -1]] = 1.0
    main[[1, -2]] = 5.0
    off1 = np.full(n - 1, -4.0)
    off1[[0, -1]] = -2.0
    d[2] = lam * main
    d[1, 1:] = lam * off1
    d[0, 2:] = lam * 1.0
    for y in X:
        z = np.zeros(n)
        for _ in range(11):
            w = np.where(y > z, p, np.where(y < z, 1 - p, 0.0))
            ab = d.copy()
            ab[2] += w
            z = solveh_banded(ab, w * y)


def main():
    X = spectra()
    row = X[:1]
    print("savgol 15/2        %8.0f ms" % (1e3 * best(lambda: savgol_filter(X, 15, 2, mode="interp", axis=1))))
    print("2nd derivative 15/3 %7.0f ms" % (1e3 * best(lambda: savgol_filter(X, 15, 3, deriv=2, mode="interp",
                                                                             axis=1))))
    frame = pd.DataFrame(X.T)
    print("rolling median 51  %8.0f ms" % (1e3 * best(
        lambda: frame.rolling(51, center=True, min_periods=1).median(), runs=1)))
    print("EWMA lambda 0.3    %8.0f ms" % (1e3 * best(lambda: frame.ewm(alpha=0.3, adjust=False).mean())))
    print("SNV                %8.0f ms" % (1e3 * best(lambda: snv(X))))
    print("MSC                %8.0f ms" % (1e3 * best(lambda: msc(X))))
    print("AsLS 1,000 rows    %8.0f ms" % (1e3 * best(lambda: asls_rows(X[:1000]), runs=1)))

    def chain():
        s = snv(row)
        g = savgol_filter(s, 11, 2, axis=1)[:, 5:-5]
        savgol_filter(g, 11, 2, deriv=1, axis=1)[:, 5:-5]
    print("one row, 3 filters %8.0f us" % (1e6 * best(chain, runs=50)))

    # Matching 100,000 identifiers given in reverse order to the same ones
    # ascending: the position of each in the other list by argsort.
    ids = np.arange(1, 100001)
    rev = ids[::-1].copy()

    def match():
        order = np.argsort(ids, kind="stable")
        pos = np.searchsorted(ids, rev, sorter=order)
        return order[pos] + 1
    print("match 1e5 reversed %8.2f ms" % (1e3 * best(match, runs=20)))


if __name__ == "__main__":
    main()
