"""The worked example examples/lowpass_design.py runs end to end: SciPy's design,
sigdesign's program, sig2920's sweep within 0.1 dB of the design in the passband,
and the plot."""

import os
import pathlib
import subprocess
import sys

SOURCE = pathlib.Path(os.environ.get("SIG_SOURCE", pathlib.Path(__file__).resolve().parents[2]))


def test_lowpass_example_measures_the_design(tmp_path):
    done = subprocess.run([sys.executable, str(SOURCE / "examples" / "lowpass_design.py"), "--points", "12",
                           "--out", str(tmp_path)], capture_output=True, text=True)
    assert done.returncode == 0, done.stdout + done.stderr
    assert "passband gain within" in done.stdout
    assert (tmp_path / "LP2.SGA").is_file()
    assert (tmp_path / "lowpass_design.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"
