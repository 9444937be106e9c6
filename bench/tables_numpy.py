#!/usr/bin/python3
"""numpy and Python counterparts of bench_tables (same sizes): lexsort of
three keys over 100,000 columns, intersect1d with indices of two 100,000-id
vectors, union1d, a dict lookup of 10,000 variable names, and a copy of a
1,000 x 10,000 float32 matrix.

Run: /usr/bin/python3 bench/tables_numpy.py
"""
import timeit

import numpy as np

rng = np.random.default_rng(1)
K = 100000
M = rng.integers(0, 100, size=(3, K)).astype(np.float32)
a = rng.permutation(np.arange(1, 2 * K, 2, dtype=np.uint32))
b = rng.permutation(np.arange(50001, 50001 + 2 * K, 2, dtype=np.uint32))
names = {i: 'var%d' % i for i in range(1, 10001)}
order = list(range(10000, 0, -1))
big = np.ones((1000, 10000), dtype=np.float32)


def best(stmt, n=5, r=5):
    return min(timeit.repeat(stmt, number=n, repeat=r, globals=globals())) / n


print('lexsort 3 x 100000        %.3f ms' % (1e3 * best('np.lexsort((M[2], M[1], M[0]))')))
print('intersect1d 100000        %.3f ms' % (1e3 * best('np.intersect1d(a, b, return_indices=True)')))
print('union1d 100000            %.3f ms' % (1e3 * best('np.union1d(a, b)')))
print('dict names 10000          %.3f us' % (1e6 * best('[names[i] for i in order]', n=50)))
print('copy 1000 x 10000 float32 %.3f us' % (1e6 * best('big.copy()')))
