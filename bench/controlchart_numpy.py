#!/usr/bin/python3
"""Yardsticks of bench_controlchart on the same 1,000,000 values:
- the lambda estimate: the two pattern searches of the EWMA chart, each
  error evaluation one scipy.signal.lfilter pass of the predictive series
  (float64) and its squared error; prints the evaluations and the time;
- one lfilter pass alone;
- the Shewhart mean/range statistics: reshape(-1, 5), nanmean, ptp, the
  centre and the limits.
Best of five each.

Run: /usr/bin/python3 bench/controlchart_numpy.py
"""
import os
import sys
import time

import numpy as np
from scipy import signal

# The two pattern searches, as the chart's reference fixtures run them.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures", "mat"))
from gen_control_chart_reference import search  # noqa: E402

N = 1000000


def series():
    state = 2026
    x = 0.0
    out = np.empty(N, dtype=np.float32)
    for i in range(N):
        state = (state * 1664525 + 1013904223) & 0xFFFFFFFF
        x = 0.8 * x + (state / 4294967296.0 - 0.5)
        out[i] = 100.0 + x
    return out


def make_error(x, start, counter):
    drive = x[:-1].astype(np.float64)

    def error(lam):
        counter[0] += 1
        z, _ = signal.lfilter([lam], [1, lam - 1], drive, zi=[(1 - lam) * start])
        pred = np.concatenate([[start], z])
        return float(np.sum((x - pred) ** 2))
    return error


def estimate(x):
    counter = [0]
    E = make_error(x.astype(np.float64), float(np.mean(x, dtype=np.float64)), counter)
    l1 = search(E, 0.1, 0.1)
    l2 = search(E, 1.0, -0.1)
    lam = l2 if E(l2) < E(l1) else l1
    lam = 0.2 if lam < 0.00001 else min(lam, 1.0)
    return lam, counter[0]


def best(f):
    t = 1e30
    for _ in range(5):
        t0 = time.perf_counter()
        r = f()
        t = min(t, time.perf_counter() - t0)
    return t, r


def shewhart(x):
    g = x.reshape(-1, 5).astype(np.float64)
    means = np.nanmean(g, axis=1)
    ranges = np.ptp(g, axis=1)
    centre = np.nanmean(means)
    rbar = np.nanmean(ranges)
    return centre + 0.577 * rbar, centre - 0.577 * rbar, rbar / 2.326


def main():
    x = series()
    t, (lam, evals) = best(lambda: estimate(x))
    print('lambda search with lfilter: %.1f ms, %d error evaluations, lambda %.6f' % (t * 1e3, evals, lam))
    drive = x[:-1].astype(np.float64)
    t, _ = best(lambda: signal.lfilter([0.3], [1, -0.7], drive, zi=[0.7 * 100.0]))
    print('one lfilter pass: %.2f ms' % (t * 1e3))
    t, (ucl, _, _) = best(lambda: shewhart(x))
    print('Shewhart mean/range (reshape, nanmean, ptp): %.2f ms, ucl %.6f' % (t * 1e3, ucl))


if __name__ == '__main__':
    main()
