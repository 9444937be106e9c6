#!/usr/bin/python3
# numpy on the shape of bench_pipe: 100,000 x 1,000 float32, log10 then
# (x - offset) * w per column, and the back direction y / w + offset then
# 10 ** y. Prints the best of five runs in milliseconds.
import numpy as np

from bench_numpy import best

rows, cols = 100000, 1000
rng = np.random.default_rng(3)
x = rng.uniform(1.0, 100.0, (rows, cols)).astype(np.float32)
w = (1.0 / (0.1 + 0.001 * np.arange(1, cols + 1))).astype(np.float32)
off = np.float32(1.5)

print("forward  (log10, (x-off)*w): %.1f ms" % best(lambda: (np.log10(x) - off) * w))
y = (np.log10(x) - off) * w
print("back     (y/w+off, 10**y):  %.1f ms" % best(lambda: np.power(np.float32(10), y / w + off)))
print("scale only (x-off)*w:        %.1f ms" % best(lambda: (x - off) * w))
print("copy:                        %.1f ms" % best(lambda: x.copy()))
