#!/usr/bin/python3
"""The scikit-learn side of bench_modelapi: PLSRegression(scale=True) on the
same 1,000 x 5,000 values with one response, cross-validated with 7 groups
(row i, 1-based, in group i mod 7, the library's default) for every number
of components from 1 to A + 1 (autofit tries one component beyond the A it
keeps), then fitted with A components. Prints the best of three wall times.

Run: KR_BENCH_MODELAPI_CSV=/tmp/modelapi.csv build/bench/bench_modelapi
     /usr/bin/python3 bench/modelapi_sklearn.py /tmp/modelapi.csv A
"""
import sys
import time

import numpy as np
from sklearn.cross_decomposition import PLSRegression
from sklearn.model_selection import PredefinedSplit, cross_val_predict


def main():
    data = np.loadtxt(sys.argv[1], delimiter=',', dtype=np.float64)
    components = int(sys.argv[2])
    X, y = data[:, :-1], data[:, -1]
    split = PredefinedSplit(np.arange(1, X.shape[0] + 1) % 7)
    best = float('inf')
    for _ in range(3):
        t0 = time.perf_counter()
        for a in range(1, components + 2):
            cross_val_predict(PLSRegression(n_components=a, scale=True), X, y, cv=split)
        PLSRegression(n_components=components, scale=True).fit(X, y)
        best = min(best, time.perf_counter() - t0)
    print('sklearn PLSRegression, 7-fold CV over 1..%d components and the fit: %.3f s' % (components + 1, best))


if __name__ == '__main__':
    main()
