#!/usr/bin/python3
"""Python's json.loads of the 10,000-limit document of bench_alarms.cpp
(BM_IsValidLimits, BM_ParseAndCheckLimits): best of 5 runs of 10 loads.

Run: /usr/bin/python3 bench/alarms_json.py
"""
import json
import timeit


def limits_text(n=10000):
    parts = []
    for i in range(n):
        k = i % 4
        if k == 0:
            parts.append('{"comp":%d,"limits":{"hi":2.5,"hihi":4,"lo":-2.5,"lolo":-4},'
                         '"triggerLogic":{"missing":false,"numObservations":1},"type":"t"}' % (i % 3 + 1))
        elif k == 1:
            parts.append('{"limits":{"hi":1.5,"hihi":2},"type":"DModX"}')
        elif k == 2:
            parts.append('{"limits":{"hihi":%.16g,"lolo":-1},"term":"M%d","type":"XVar"}' % (i + 0.5, 1000 + i))
        else:
            parts.append('{"comp":{"from":1,"to":3},"limits":{"hi":6.5,"hihi":9},"type":"T2Range"}')
    return '[' + ','.join(parts) + ']'


def main():
    text = limits_text()
    best = min(timeit.repeat(lambda: json.loads(text), number=10, repeat=5)) / 10
    print('json.loads of %d bytes: %.3f ms' % (len(text), best * 1e3))


if __name__ == '__main__':
    main()
