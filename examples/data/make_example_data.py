#!/usr/bin/python3
"""Writes the example data of the demo program (synthetic, fixed seed).

process.csv: 40 runs of a simulated process, 8 measured variables driven by
three latent factors, and two quality responses (yield, purity) that depend on
two of them. process_new.csv: 8 further runs of the same process, two of them
with a missing measurement, for prediction.
"""
import numpy as np
import os

rng = np.random.default_rng(20261216)
here = os.path.dirname(os.path.abspath(__file__))

xnames = ["temp", "pressure", "flow", "ph", "conductivity", "stirring", "feed_rate", "coolant"]
ynames = ["yield", "purity"]
P = np.array([
    [0.9, 0.1, 0.0], [0.7, -0.5, 0.1], [0.2, 0.8, 0.1], [-0.3, 0.4, 0.7],
    [0.1, 0.2, 0.9], [0.5, 0.5, -0.2], [0.6, -0.1, 0.4], [-0.8, 0.2, 0.1]])
means = np.array([180.0, 12.0, 45.0, 6.8, 2.5, 300.0, 8.0, 15.0])
scales = np.array([5.0, 0.8, 3.0, 0.2, 0.3, 20.0, 0.6, 1.5])
C = np.array([[1.2, 0.0], [-0.6, 0.9], [0.0, 0.3]])


def make(n, prefix):
    T = rng.normal(size=(n, 3))
    X = T @ P.T + 0.15 * rng.normal(size=(n, 8))
    Y = T @ C + 0.1 * rng.normal(size=(n, 2))
    X = X * scales + means
    Y = Y * np.array([4.0, 1.5]) + np.array([82.0, 97.0])
    names = [f"{prefix}{i + 1:02d}" for i in range(n)]
    return names, X, Y


def write(path, names, X, Y, missing=()):
    with open(path, "w") as f:
        f.write(",".join(["run"] + xnames + ynames) + "\n")
        for i, name in enumerate(names):
            cells = [f"{v:.4f}" for v in X[i]] + [f"{v:.4f}" for v in Y[i]]
            for (r, c) in missing:
                if r == i:
                    cells[c] = ""
            f.write(",".join([name] + cells) + "\n")


names, X, Y = make(40, "R")
write(os.path.join(here, "process.csv"), names, X, Y)
names, X, Y = make(8, "N")
write(os.path.join(here, "process_new.csv"), names, X, Y, missing=[(2, 1), (5, 6)])
