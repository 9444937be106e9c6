#!/usr/bin/python3
"""Times pandas.read_csv of the CSV that bench_importgrid writes (run it first).

Usage: /usr/bin/python3 bench/importgrid_pandas.py [path]; best of three."""
import sys
import time

import pandas as pd

path = sys.argv[1] if len(sys.argv) > 1 else "/tmp/kr_importgrid.csv"
best = None
for _ in range(3):
    start = time.perf_counter()
    frame = pd.read_csv(path)
    elapsed = time.perf_counter() - start
    best = elapsed if best is None else min(best, elapsed)
print(f"read_csv {frame.shape[0]} x {frame.shape[1]}: {best * 1000:.0f} ms")
