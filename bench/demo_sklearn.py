#!/usr/bin/python3
"""The scikit-learn side of bench_demo: the same 10,000 x 500 table and
10,000 new rows (the formulas of bench_demo.cpp), PLSRegression(scale=True)
cross-validated with 7 groups (row i, 1-based, in group i mod 7) for every
number of components from 1 to A + 1 (autofit tries one component beyond
the A it keeps), fitted with A components, pickled to a file, read back, and
the new rows predicted: scores, Y, and with numpy their DModX and Hotelling's
T2. Prints the best of three wall times.

Run: /usr/bin/python3 bench/demo_sklearn.py A
     (A: the counter `components` of bench_demo)
"""
import os
import pickle
import sys
import tempfile
import time

import numpy as np
from sklearn.cross_decomposition import PLSRegression
from sklearn.model_selection import PredefinedSplit, cross_val_predict

ROWS, COLUMNS = 10000, 500


def table(offset):
    i = np.arange(1, ROWS + 1, dtype=np.float64)[:, None] + offset
    j = np.arange(1, COLUMNS + 1, dtype=np.float64)[None, :]
    f1, f2, f3 = np.sin(0.37 * i), np.cos(0.011 * i * i), np.sin(0.0071 * i)
    X = np.sin(0.3 * j) * f1 + np.cos(0.7 * j) * f2 + np.sin(1.3 * j + 0.5) * f3 + 0.1 * np.sin(1.7 * i + 2.3 * j * j)
    y = (2.0 * f1 - f2 + 0.05 * np.sin(3.1 * i)).ravel()
    return X, y


def fit_and_reload(X, y, components, path):
    """PLSRegression(scale=True) fitted, pickled to path and read back."""
    model = PLSRegression(n_components=components, scale=True).fit(X, y)
    with open(path, 'wb') as f:
        pickle.dump(model, f)
    with open(path, 'rb') as f:
        return pickle.load(f)


def road(X, y, Xnew, components, path):
    split = PredefinedSplit(np.arange(1, X.shape[0] + 1) % 7)
    for a in range(1, components + 2):
        cross_val_predict(PLSRegression(n_components=a, scale=True), X, y, cv=split)
    model = fit_and_reload(X, y, components, path)
    # Prediction of the new rows with their distances to the model.
    T = model.transform(Xnew)
    Y = model.predict(Xnew)
    scaled = (Xnew - model._x_mean) / model._x_std
    E = scaled - T @ model.x_loadings_.T
    Ttrain = model.x_scores_
    Etrain = (X - model._x_mean) / model._x_std - Ttrain @ model.x_loadings_.T
    k, n = X.shape[1], X.shape[0]
    s0 = np.sqrt((Etrain ** 2).sum() / ((n - components - 1) * (k - components)))
    dmodx = np.sqrt((E ** 2).sum(1) / (k - components)) / s0
    t2 = ((T ** 2) / ((Ttrain ** 2).sum(0) / (n - 1))).sum(1)
    return Y, dmodx, t2


def main():
    components = int(sys.argv[1])
    X, y = table(0)
    Xnew, _ = table(ROWS)
    path = os.path.join(tempfile.mkdtemp(), 'model.pickle')
    best = float('inf')
    for _ in range(3):
        t0 = time.perf_counter()
        road(X, y, Xnew, components, path)
        best = min(best, time.perf_counter() - t0)
    os.remove(path)
    print('scikit-learn: 7-fold CV over 1..%d components, fit, pickle, reload, 10,000 predicted rows: %.3f s'
          % (components + 1, best))


if __name__ == '__main__':
    main()
