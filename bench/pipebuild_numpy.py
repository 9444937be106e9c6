#!/usr/bin/python3
# numpy on the shapes of bench_pipebuild: centred unit-variance scaling of a
# 1,000 x 5,000 float32 matrix with 5 % missing values ((7 r + 13 c) % 20 == 0) (nanmean, nanstd with
# ddof=1), the same scaling applied to 1 and 100 rows, and np.interp of
# 100,000 values at times shifted back by 2.5. Prints the best of five runs.
import time

import numpy as np

rng = np.random.default_rng(5)
x = rng.uniform(0.0, 100.0, (1000, 5000)).astype(np.float32)
r_, c_ = np.meshgrid(np.arange(1, 1001), np.arange(1, 5001), indexing="ij")
x[(7 * r_ + 13 * c_) % 20 == 0] = np.nan


def best(f, n=5):
    t = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        t.append(time.perf_counter() - t0)
    return min(t)


def scale(m):
    mean = np.nanmean(m, axis=0, dtype=np.float64)
    sd = np.nanstd(m, axis=0, ddof=1, dtype=np.float64)
    return ((m - mean) / sd).astype(np.float32)


print("scale 1000 x 5000:        %.1f ms" % (1000 * best(lambda: scale(x))))
mean = np.nanmean(x, axis=0)
w = 1 / np.nanstd(x, axis=0, ddof=1)
for rows in (1, 100):
    r = x[:rows]
    print("apply to %3d rows:        %.1f us" % (rows, 1e6 * best(lambda: (r - mean) * w, 50)))
n = 100000
t = 0.5 * np.arange(1, n + 1, dtype=np.float64)
v = (np.arange(1, n + 1) % 997).astype(np.float64)
print("np.interp 100,000 rows:   %.2f ms" % (1000 * best(lambda: np.interp(t - 2.5, t, v, left=np.nan))))
