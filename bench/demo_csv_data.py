#!/usr/bin/python3
"""CSV files for the example host's whole road (README-demo.md): ROWS rows of
COLUMNS X variables and one response y, made by the formulas of
bench_demo.cpp (three hidden factors and a small disturbance), rows named
o<i>, numbers written with %.9g; OFFSET shifts the rows, so that the new rows
differ from the training rows.

Run: /usr/bin/python3 bench/demo_csv_data.py 100000 200 0 train.csv
     /usr/bin/python3 bench/demo_csv_data.py 10000 200 100000 new.csv
"""
import sys

import numpy as np


def main():
    rows, columns, offset, path = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    i = np.arange(1, rows + 1, dtype=np.float64)[:, None] + offset
    j = np.arange(1, columns + 1, dtype=np.float64)[None, :]
    f1, f2, f3 = np.sin(0.37 * i), np.cos(0.011 * i * i), np.sin(0.0071 * i)
    X = np.sin(0.3 * j) * f1 + np.cos(0.7 * j) * f2 + np.sin(1.3 * j + 0.5) * f3 + 0.1 * np.sin(1.7 * i + 2.3 * j * j)
    y = 2.0 * f1 - f2 + 0.05 * np.sin(3.1 * i)
    with open(path, 'w') as f:
        f.write(','.join(['run'] + ['x%d' % k for k in range(1, columns + 1)] + ['y']) + '\n')
        for r in range(rows):
            f.write('o%d,' % (r + 1 + offset) + ','.join('%.9g' % v for v in X[r]) + ',%.9g\n' % y[r, 0])


if __name__ == '__main__':
    main()
