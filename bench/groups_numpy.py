#!/usr/bin/python3
# numpy on the names of BM_IDBeginnings: 1,000,000 column names "B1", "B2" ...
# in runs of 100 and all distinct; run starts as 1 followed by
# flatnonzero(a[1:] != a[:-1]) + 2, on the names as a unicode array and on
# integer codes of them. Also the copy of the class rows of
# BM_CopyClassRows (100,000 x 500 float32 in 20 classes of consecutive rows,
# fancy-indexed as numpy would select them). Prints the best of five runs in
# milliseconds.
import numpy as np

from bench_numpy import best

columns = 1000000


def starts(a):
    return np.concatenate(([1], np.flatnonzero(a[1:] != a[:-1]) + 2))


for run in (100, 1):
    codes = np.arange(columns) // run + 1
    names = np.array(["B%d" % c for c in codes])
    assert starts(names).size == columns // run
    print("run %3d, unicode names: %.1f ms" % (run, best(lambda: starts(names))))
    print("run %3d, integer codes: %.1f ms" % (run, best(lambda: starts(codes))))

rows, cols, classes = 100000, 500, 20
x = np.sin(0.37 * np.arange(1, rows + 1)[:, None] + 1.3 * np.arange(1, cols + 1)[None, :]).astype(np.float32)
labels = np.arange(rows) // (rows // classes)
print("class rows (boolean selection of 20 classes): %.1f ms"
      % best(lambda: [x[labels == k] for k in range(classes)]))
