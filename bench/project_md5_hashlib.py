#!/usr/bin/python3
"""hashlib's MD5 of the bytes bench_project's BM_PredictionDigest hashes:
rows x 1,000 float32 values (i % 977) * 0.25, row by row, little-endian."""
import hashlib
import timeit

import numpy as np

for rows in (1, 10000):
    values = ((np.arange(rows * 1000) % 977) * 0.25).astype("<f4").tobytes()
    n = 2000 if rows == 1 else 20
    seconds = timeit.timeit(lambda: hashlib.md5(values).digest(), number=n) / n
    print(f"rows={rows}: {seconds * 1e6:.1f} us, {len(values) / seconds / 1e6:.0f} MB/s, "
          f"digest {hashlib.md5(values).hexdigest()}")
