#!/usr/bin/python3
"""Times pywt and numpy on the shapes of bench_wavelet: wavedec and waverec
(db3, periodization, all levels) of 1,000 x 2,048 float32 signals; wavedec,
zeroing all but the 64 coarsest coefficients and waverec (db2) of 10,000 x
1,024; one NIPALS component (20 iterations at most) of 500 x 2,000 float32
centred spectra, as one OSC component computes a PLS-like direction and
deflates. Prints the best of three runs of each, in milliseconds."""
import time

import numpy as np
import pywt


def signals(rows, cols, seed):
    rng = np.random.default_rng(seed)
    x = np.arange(1, cols + 1) / cols
    base = 1.0 + 0.5 * x + 0.3 * np.sin(3.0 * x)
    for p in (0.2, 0.45, 0.7, 0.9):
        base = base + np.exp(-(x - p) ** 2 / 2e-4)
    a = rng.uniform(0.8, 1.2, (rows, 1))
    return (a * base + rng.normal(0, 0.01, (rows, cols))).astype(np.float32)


def best(f, runs=3):
    times = []
    for _ in range(runs):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times) * 1000.0


def denoise(X):
    coeffs = pywt.wavedec(X, "db2", mode="periodization", axis=1)
    kept, out = 0, []
    for c in coeffs:
        keep = max(0, min(c.shape[1], 64 - kept))
        d = np.zeros_like(c)
        d[:, :keep] = c[:, :keep]
        kept += keep
        out.append(d)
    return pywt.waverec(out, "db2", mode="periodization", axis=1)


def nipals_score(X):
    """The score of one NIPALS component of centred X (20 rounds at most)."""
    t = X[:, np.argmax(X.var(axis=0))].copy()
    for _ in range(20):
        w = X.T @ t / (t @ t)
        w /= np.linalg.norm(w)
        t_new = X @ w
        if np.linalg.norm(t_new - t) < 1e-6 * np.linalg.norm(t_new):
            return t_new
        t = t_new
    return t


def nipals_component(X):
    X = X - X.mean(axis=0)
    t = nipals_score(X)
    p = X.T @ t / (t @ t)
    return X - np.outer(t, p)


def main():
    X = signals(1000, 2048, 64)
    coeffs = pywt.wavedec(X, "db3", mode="periodization", axis=1)
    print("wavedec 1000x2048      %.1f ms" % best(lambda: pywt.wavedec(X, "db3", mode="periodization", axis=1)))
    print("waverec 1000x2048      %.1f ms" % best(lambda: pywt.waverec(coeffs, "db3", mode="periodization", axis=1)))
    D = signals(10000, 1024, 65)
    print("denoise 10000x1024     %.1f ms" % best(lambda: denoise(D)))
    print("copy 10000x1024        %.1f ms" % best(lambda: D.copy()))
    S = signals(500, 2000, 66)
    print("NIPALS comp 500x2000   %.1f ms" % best(lambda: nipals_component(S)))


if __name__ == "__main__":
    main()
