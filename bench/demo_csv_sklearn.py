#!/usr/bin/python3
"""The scikit-learn side of the example host's whole road on CSV files:
pandas reads the training file and the file of new rows (first column the
row names, last column the response), PLSRegression(n_components=A,
scale=True) is cross-validated with 7 groups (row i, 1-based, in group
i mod 7, as `--cv-groups 7`), fitted, pickled to a file and read back, and
the new rows predicted. Prints the wall and process CPU times of the best
of three runs and the peak memory of the process.

Run: /usr/bin/python3 bench/demo_csv_sklearn.py TRAIN.csv NEW.csv [A]
     (the same files as `kaltra-demo fit --csv TRAIN.csv --method pls
     --y y --components A --cv-groups 7 --predict NEW.csv`)
"""
import os
import resource
import sys
import tempfile
import time

import numpy as np
import pandas as pd
from sklearn.cross_decomposition import PLSRegression
from sklearn.model_selection import PredefinedSplit, cross_val_predict

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_sklearn import fit_and_reload  # noqa: E402


def road(train, new, components, path):
    t = pd.read_csv(train, index_col=0)
    n = pd.read_csv(new, index_col=0)
    X = t.iloc[:, :-1].to_numpy(dtype=np.float64)
    y = t.iloc[:, -1].to_numpy(dtype=np.float64)
    Xnew = n.iloc[:, :-1].to_numpy(dtype=np.float64)
    split = PredefinedSplit(np.arange(1, X.shape[0] + 1) % 7)
    cross_val_predict(PLSRegression(n_components=components, scale=True), X, y, cv=split)
    model = fit_and_reload(X, y, components, path)
    return model.transform(Xnew), model.predict(Xnew)


def main():
    train, new = sys.argv[1], sys.argv[2]
    components = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    path = os.path.join(tempfile.mkdtemp(), 'model.pkl')
    best_wall, best_cpu = None, None
    for _ in range(3):
        w0, c0 = time.perf_counter(), time.process_time()
        road(train, new, components, path)
        w, c = time.perf_counter() - w0, time.process_time() - c0
        best_wall = w if best_wall is None else min(best_wall, w)
        best_cpu = c if best_cpu is None else min(best_cpu, c)
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0
    print(f'scikit-learn road: wall {best_wall:.2f} s, CPU {best_cpu:.2f} s, peak {peak:.0f} MB')


if __name__ == '__main__':
    main()
