"""The worked example examples/lowpass_design.py runs end to end: SciPy's design,
the design tool's program (the one `sigdesign filter` writes), sig2920's sweep within
0.1 dB of the design in the passband, and the plot."""

import os
import pathlib
import subprocess
import sys

SOURCE = pathlib.Path(os.environ.get("SIG_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
BIN = pathlib.Path(os.environ.get("SIG_BIN", SOURCE / "build" / "bin"))


def test_lowpass_example_measures_the_design(tmp_path):
    done = subprocess.run([sys.executable, str(SOURCE / "examples" / "lowpass_design.py"), "--points", "12",
                           "--out", str(tmp_path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "passband gain within" in done.stdout
    written = tmp_path / "sigdesign"
    written.mkdir()
    subprocess.run([str(BIN / "sigdesign"), "filter", "lowpass", "butterworth", "2", "--fc", "1000", "--rate", "10000",
                    "-o", "LP2.SGA"], cwd=written, check=True, capture_output=True)
    assert (tmp_path / "LP2.SGA").read_bytes() == (written / "LP2.SGA").read_bytes()
    assert (tmp_path / "lowpass_design.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
