#!/usr/bin/env python3
"""A timed run: 10^6 passes of examples/DEMO.SGA through sig2920.run (a sine
generator: into a new float64 array, a reused one, a new float32 one; an input
array) against the same run of
`sigrun --quiet` (the whole process). Medians and minima of seven runs each.

    PYTHONPATH=build/python /usr/bin/python3 python/bench_run.py [BUILD]
"""

import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

import sig2920

ROOT = pathlib.Path(__file__).resolve().parents[1]
BIN = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "build") / "bin"
PASSES = 1_000_000


def timed(run, times=7):
    spans = []
    for _ in range(times):
        start = time.perf_counter()
        run()
        spans.append(time.perf_counter() - start)
    return statistics.median(spans), min(spans)


def main():
    with tempfile.TemporaryDirectory() as folder:
        code = pathlib.Path(folder) / "DEMO.SGC"
        demo = sig2920.assemble(ROOT / "examples" / "DEMO.SGA")
        demo.save(code)
        x = 0.5 * np.sin(np.arange(PASSES) * 0.01)
        out = np.empty((PASSES, 8))
        cases = {
            "sigrun --quiet (process)": lambda: subprocess.run(
                [str(BIN / "sigrun"), str(code), "-n", str(PASSES), "--sine", "0:1000:500", "--quiet"], check=True),
            "sig2920.run, sine": lambda: sig2920.run(demo, PASSES, inputs={0: (1000, 500)}),
            "sig2920.run, sine, out=": lambda: sig2920.run(demo, PASSES, inputs={0: (1000, 500)}, out=out),
            "sig2920.run, sine, float32": lambda: sig2920.run(demo, PASSES, inputs={0: (1000, 500)}, dtype=np.float32),
            "sig2920.run, array input": lambda: sig2920.run(demo, inputs={0: x}),
        }
        base = None
        for name, run in cases.items():
            median, least = timed(run)
            base = base or median
            print(f"{name:28} median {median * 1000:7.2f} ms  min {least * 1000:7.2f} ms  {median / base:5.2f} x")


if __name__ == "__main__":
    main()
