#!/usr/bin/env python3
"""A low-pass filter from SciPy to the 2920 and back.

Designs a second-order Butterworth low-pass with SciPy, has the design tool
(sig2920.design_filter, what `sigdesign filter` runs) write the same filter as a
2920 program (bilinear transform, coefficients as chains of shifts and adds),
sweeps it with sig2920 on the very engine sigsim and sigrun run, and plots the
measured response over SciPy's.

    python3 examples/lowpass_design.py [--fc HZ] [--rate HZ] [--points N] [--out DIR]

Writes LP2.SGA (the program) and lowpass_design.png into DIR (default: the
current folder) and prints the largest difference between the measured gain and
the design's in the passband; ends with status 1 when it is above 0.1 dB.
"""

import argparse
import math
import pathlib
import sys

HERE = pathlib.Path(__file__).resolve().parent
try:
    import sig2920
except ImportError:  # not installed: the module of the build tree
    sys.path.insert(0, str(HERE.parent / "build" / "python"))
    import sig2920

import matplotlib

matplotlib.use("Agg")
import matplotlib.pyplot as plt  # noqa: E402
import numpy as np  # noqa: E402
from scipy import signal  # noqa: E402

# The sine generators run at f x 0.006283 x 1000 / (2 pi) Hz, not quite f.
GENERATOR_RATE = 0.006283 * 1000 / (2 * math.pi)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--fc", type=float, default=1000, help="cut-off frequency in Hz (default 1000)")
    parser.add_argument("--rate", type=float, default=10000, help="pass rate in Hz (default 10000)")
    parser.add_argument("--points", type=int, default=60, help="frequencies of the sweep (default 60)")
    parser.add_argument("--out", type=pathlib.Path, default=pathlib.Path("."), help="folder for the files")
    args = parser.parse_args()
    args.out.mkdir(parents=True, exist_ok=True)

    # 1. The design, in SciPy.
    sos = signal.butter(2, args.fc, btype="low", fs=args.rate, output="sos")

    # 2. The same filter for the chip: IN0 to OUT0, the pass filled to the rate.
    # The source is what `sigdesign filter ... -o LP2.SGA` writes, kept beside the picture.
    design = sig2920.design_filter("lowpass", "butterworth", 2, fc=args.fc, rate=args.rate, name="LP2.SGA")
    source = args.out / "LP2.SGA"
    source.write_bytes(design.source.encode("cp866"))
    program = design.program
    rate = design.rate_hz

    # 3. Measured on the engine: a sine at each frequency, fitted after the settling.
    sweep = sig2920.sweep(program, 0, 0, f1=20, f2=int(0.45 * args.rate), points=args.points)
    tone_hz = sweep.freq_hz * GENERATOR_RATE
    _, response = signal.sosfreqz(sos, worN=tone_hz, fs=rate)
    design_db = 20 * np.log10(np.abs(response))
    passband = tone_hz <= args.fc
    worst = float(np.max(np.abs(sweep.gain_db[passband] - design_db[passband])))

    # 4. The picture: SciPy's curve and the engine's points.
    fine = np.geomspace(20, rate / 2 * 0.999, 400)
    _, fine_response = signal.sosfreqz(sos, worN=fine, fs=rate)
    figure, (gain, error) = plt.subplots(2, 1, figsize=(8, 6), sharex=True, height_ratios=[3, 1])
    gain.semilogx(fine, 20 * np.log10(np.abs(fine_response)), label="SciPy design (butter, order 2)")
    gain.semilogx(tone_hz, sweep.gain_db, "o", markersize=4, label="measured on the 2920 engine (sig2920.sweep)")
    gain.axvline(args.fc, color="grey", linestyle=":", linewidth=1)
    gain.set_ylabel("gain (dB)")
    gain.set_ylim(-40, 3)
    gain.set_title(f"Butterworth low-pass, fc {args.fc:g} Hz, {rate:g} passes a second, "
                   f"{program.instructions} instructions")
    gain.legend(loc="lower left")
    gain.grid(True, which="both", alpha=0.3)
    # Far down the stopband the design's gain falls below the 24-bit arithmetic's
    # own noise: the difference is shown where the design is above -40 dB.
    shown = design_db > -40
    error.semilogx(tone_hz[shown], sweep.gain_db[shown] - design_db[shown], "o-", markersize=3)
    error.set_ylabel("measured - design (dB)")
    error.set_xlabel("frequency (Hz)")
    error.grid(True, which="both", alpha=0.3)
    figure.tight_layout()
    picture = args.out / "lowpass_design.png"
    figure.savefig(picture, dpi=100)

    print(f"{source}: {rate:g} passes a second; passband gain within {worst:.4f} dB of the design; {picture}")
    return 0 if worst <= 0.1 else 1


if __name__ == "__main__":
    sys.exit(main())
