#!/usr/bin/python3
"""The spectra of bench_spectral.cpp for the Python peers, value for value:
smooth curves with four peaks, a gain and an offset per row and uniform
noise, from the same linear congruential sequence (gain, offset, then the
noise of the row), formed in double and rounded to float32 as there; bench_wavelet.cpp makes
the same recipe at its own shapes (spectra(rows, cols))."""

import math

import numpy as np

ROWS, COLS = 10000, 2000
A = 6364136223846793005
C = 1442695040888963407
MASK = (1 << 64) - 1


def lcg(n, block=4096):
    """The first n values of the sequence (x0 = 12345), mapped to [0, 1)."""
    first = np.empty(block, dtype=np.uint64)
    x = 12345
    for i in range(block):
        x = (x * A + C) & MASK
        first[i] = x
    # Jump ahead a whole block at once: x -> ak x + ck (mod 2^64).
    ak, ck = 1, 0
    for _ in range(block):
        ak, ck = (ak * A) & MASK, (ck * A + C) & MASK
    nb = (n + block - 1) // block
    out = np.empty(nb * block, dtype=np.uint64)
    out[:block] = first
    ak64, ck64 = np.uint64(ak), np.uint64(ck)
    with np.errstate(over="ignore"):
        for b in range(1, nb):
            out[b * block:(b + 1) * block] = out[(b - 1) * block:b * block] * ak64 + ck64
    return (out[:n] >> np.uint64(11)).astype(np.float64) / 9007199254740992.0


def base_curve(cols=COLS):
    values = []
    for c in range(1, cols + 1):
        x = c / cols
        v = 1.0 + 0.5 * x + 0.3 * math.sin(3.0 * x)
        for p in (0.2, 0.45, 0.7, 0.9):
            v += math.exp(-(x - p) * (x - p) / 2e-4)
        values.append(v)
    return np.array(values)


def spectra(rows=ROWS, cols=COLS):
    u = lcg(rows * (cols + 2)).reshape(rows, cols + 2)
    a = 0.8 + 0.4 * u[:, :1]
    b = 0.4 * u[:, 1:2] - 0.2
    return (a * base_curve(cols) + b + 0.02 * (u[:, 2:] - 0.5)).astype(np.float32)
