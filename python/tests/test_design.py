"""sig2920's design calls against sigdesign itself: a filter's and an oscillator's
source byte for byte as `sigdesign ... -o` writes it (and the filter's response
table as its NAME-design.csv), a coefficient's chain as `sigdesign coef` prints it,
and every refusal in sigdesign's own words."""

import os
import pathlib
import subprocess

import numpy as np
import pytest

import sig2920

SOURCE = pathlib.Path(os.environ.get("SIG_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
BIN = pathlib.Path(os.environ.get("SIG_BIN", SOURCE / "build" / "bin"))
ENV = dict(os.environ, SIG_CHARSET="utf-8")


def sigdesign(*args, cwd):
    return subprocess.run([str(BIN / "sigdesign"), *map(str, args)], cwd=cwd, env=ENV, capture_output=True)


def refusal(done):
    """The message of a refused sigdesign command (its one line on standard error)."""
    assert done.returncode == 1 and done.stdout == b""
    line = done.stderr.decode()
    assert line.startswith("sigdesign: ошибка: ") and line.endswith("\n")
    return line[len("sigdesign: ошибка: "):-1]


# (the command line's arguments after `filter`, the call's).
FILTERS = [
    ("lowpass butterworth 2 --fc 1000 --rate 10000", ("lowpass", "butterworth", 2), dict(fc=1000, rate=10000)),
    ("highpass chebyshev1 3 --fc 500 --ripple 0.5", ("highpass", "chebyshev1", 3), dict(fc=500, ripple=0.5)),
    ("lowpass elliptic 3 --fc 1000 --ripple 0.5 --stopband 40", ("lowpass", "elliptic", 3),
     dict(fc=1000, ripple=0.5, stopband=40)),
    ("bandpass butterworth 2 --fc 800 --fc2 1600", ("bandpass", "butterworth", 2), dict(fc=800, fc2=1600)),
    ("highpass chebyshev2 2 --fc 300 --stopband 30 --clock 4000", ("highpass", "chebyshev2", 2),
     dict(fc=300, stopband=30, clock_khz=4000)),
    ("lowpass bessel 5 --fc 2000 --scale l2 --error 0.001", ("lowpass", "bessel", 5),
     dict(fc=2000, scale="l2", error=0.001)),
]


@pytest.mark.parametrize("line,args,kwargs", FILTERS, ids=[f[0] for f in FILTERS])
def test_filter_source_is_sigdesigns_byte_for_byte(tmp_path, line, args, kwargs):
    done = sigdesign("filter", *line.split(), "-o", "LP.SGA", cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    d = sig2920.design_filter(*args, **kwargs, name="LP.SGA")
    assert d.source.encode("cp866") == (tmp_path / "LP.SGA").read_bytes()
    assert d.csv == (tmp_path / "LP-design.csv").read_text()
    assert d.program.code == sig2920.assemble(tmp_path / "LP.SGA", strict=True).code
    # The summary line's facts: sections, instructions a pass, the rate, the distance from the ideal.
    summary = done.stdout.decode().splitlines()[0]
    assert f": {len(d.sections)} секци" in summary
    assert f"{d.pass_length} команд за проход, {d.rate_hz:.6g} Гц" in summary
    assert summary.endswith(f"отклонение от идеала {d.realised_error:.3g}")
    assert sig2920.pass_rate_hz(d.program, clock_khz=int(d.clock_khz)) == pytest.approx(d.rate_hz)
    # The arrays are the table's rows, unrounded.
    table = np.loadtxt(tmp_path / "LP-design.csv", delimiter=",", skiprows=1)
    assert len(d.freq_hz) == len(table) == 400
    np.testing.assert_allclose(d.freq_hz, table[:, 0], atol=0.0005)
    np.testing.assert_allclose(20 * np.log10(np.maximum(np.abs(d.realised), 1e-15)), np.maximum(table[:, 1], -300),
                               atol=0.00005)
    np.testing.assert_allclose(20 * np.log10(np.maximum(np.abs(d.ideal), 1e-15)), np.maximum(table[:, 3], -300),
                               atol=0.00005)


def test_a_designed_filter_runs_as_its_realised_response_says():
    d = sig2920.design_filter("lowpass", "butterworth", 2, fc=1000, rate=10000, points=2000)
    assert len(d.freq_hz) == 2000
    s = sig2920.sweep(d.program, 0, 0, f1=200, f2=1000, points=2)
    tone_hz = s.freq_hz * 0.006283 * 1000 / (2 * np.pi)
    expected = np.interp(np.log(tone_hz), np.log(d.freq_hz), 20 * np.log10(np.abs(d.realised)))
    np.testing.assert_allclose(s.gain_db, expected, atol=0.02)


# (the command line's arguments after `oscillator`, the call's).
OSCILLATORS = [
    ("--freq 1000", (1000,), {}),
    ("--freq 1000 --level 0.3", (1000,), dict(level=0.3)),
    ("--freq 440 --rate 10000", (440,), dict(rate=10000)),
    ("--freq 3000 --clock 3000 --error 0.5", (3000,), dict(clock_khz=3000, error=0.5)),
]


@pytest.mark.parametrize("line,args,kwargs", OSCILLATORS, ids=[o[0] for o in OSCILLATORS])
def test_oscillator_source_is_sigdesigns_byte_for_byte(tmp_path, line, args, kwargs):
    done = sigdesign("oscillator", *line.split(), "-o", "TONE.SGA", cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    d = sig2920.design_oscillator(*args, **kwargs, name="TONE.SGA")
    assert d.source.encode("cp866") == (tmp_path / "TONE.SGA").read_bytes()
    assert d.program.code == sig2920.assemble(tmp_path / "TONE.SGA", strict=True).code
    assert done.stdout.decode().startswith(
        f"Записан TONE.SGA: {d.realised_hz:.6f} Гц, амплитуда {d.realised_level:.5f}, {d.pass_length} команд за проход")


# (the command line's arguments after `coef`, the call's).
COEFFICIENTS = [
    ("0.593214", (0.593214,), {}),
    ("1.7 --bits 20 --from M5 --to M5 --temp M6", (1.7,), dict(bits=20, source="M5", target="M5", temp="M6")),
    ("-0.3 --error 0.0001 --bound 0.5", (-0.3,), dict(error=0.0001, bound=0.5)),
    ("0.001 --bits 24 --from M10 --to M11 --temp M39", (0.001,), dict(bits=24, source=10, target=11, temp=39)),
    ("-4 --bits 1", (-4,), dict(bits=1)),
]


@pytest.mark.parametrize("line,args,kwargs", COEFFICIENTS, ids=[c[0] for c in COEFFICIENTS])
def test_coefficient_chain_is_sigdesign_coefs(tmp_path, line, args, kwargs):
    done = sigdesign("coef", *line.split(), cwd=tmp_path)
    assert done.returncode == 0, done.stderr.decode()
    printed = done.stdout.decode()
    c = sig2920.design_coefficient(*args, **kwargs)
    assert c.text == printed
    assert c.lines == [l for l in printed.splitlines() if not l.startswith(";")]
    assert c.steps == len(c.lines)
    assert f"реализовано {c.value:.12g}, ошибка {c.error:.3g} (допуск {c.allowed:.3g})" in printed
    assert f"не более {c.truncation_bound:.3f} шага" in printed
    assert c.value - args[0] == pytest.approx(c.error, abs=1e-15)
    assert abs(c.error) <= c.allowed


# (a refused command line, the call that asks the same).
REFUSALS = [
    ("filter notch butterworth 2 --fc 1000", lambda: sig2920.design_filter("notch", "butterworth", 2, fc=1000)),
    ("filter lowpass cauer 2 --fc 1000", lambda: sig2920.design_filter("lowpass", "cauer", 2, fc=1000)),
    ("filter bandpass butterworth 2 --fc 1000", lambda: sig2920.design_filter("bandpass", "butterworth", 2, fc=1000)),
    ("filter bandstop butterworth 2 --fc 1000 --fc2 900",
     lambda: sig2920.design_filter("bandstop", "butterworth", 2, fc=1000, fc2=900)),
    ("filter lowpass butterworth 13 --fc 1000", lambda: sig2920.design_filter("lowpass", "butterworth", 13, fc=1000)),
    ("filter lowpass butterworth 2 --fc 0", lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=0)),
    ("filter lowpass butterworth 2 --fc 6000 --rate 10000",
     lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=6000, rate=10000)),
    ("filter lowpass butterworth 2 --fc 1000 --rate 8000",
     lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=1000, rate=8000)),
    ("filter lowpass butterworth 2 --fc 1000 --clock 10000",
     lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=1000, clock_khz=10000)),
    ("filter lowpass butterworth 2 --fc 1000 --error 2",
     lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=1000, error=2)),
    ("filter lowpass butterworth 2 --fc 1000 --scale rms",
     lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=1000, scale="rms")),
    ("oscillator --freq 5000 --level 2", lambda: sig2920.design_oscillator(5000, level=2)),
    ("oscillator --freq 0", lambda: sig2920.design_oscillator(0)),
    ("oscillator --freq 440 --rate 8000", lambda: sig2920.design_oscillator(440, rate=8000)),
    ("oscillator --freq 440 --clock 0", lambda: sig2920.design_oscillator(440, clock_khz=0)),
    ("coef 5", lambda: sig2920.design_coefficient(5)),
    ("coef 0.3 --bits 30", lambda: sig2920.design_coefficient(0.3, bits=30)),
    ("coef 0.3 --bits 2.5", lambda: sig2920.design_coefficient(0.3, bits=2.5)),
    ("coef 0.3 --error 0", lambda: sig2920.design_coefficient(0.3, error=0)),
    ("coef 0.3 --bits 12 --error 0.001", lambda: sig2920.design_coefficient(0.3, bits=12, error=0.001)),
    ("coef 0.3 --temp M1", lambda: sig2920.design_coefficient(0.3, temp="M1")),
    ("coef 3 --bound 1", lambda: sig2920.design_coefficient(3, bound=1)),
]


@pytest.mark.parametrize("line,call", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusals_are_sigdesigns_words(tmp_path, line, call):
    words = refusal(sigdesign(*line.split(), cwd=tmp_path))
    with pytest.raises(ValueError) as refused:
        call()
    assert str(refused.value) == words


# Arguments the command line cannot give wrong: in the module's words.
BAD_ARGUMENTS = [
    (lambda: sig2920.design_coefficient(0.3, source="DAR"), ValueError,
     "Неверное значение DAR параметра source: нужна ячейка M0..M39"),
    (lambda: sig2920.design_coefficient(0.3, temp=40), ValueError,
     "Неверное значение 40 параметра temp: нужна ячейка M0..M39"),
    (lambda: sig2920.design_coefficient(0.3, bits="12"), TypeError, "Неверное значение '12' параметра bits: нужно число"),
    (lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=1000, ripple=True), TypeError,
     "Неверное значение True параметра ripple: нужно число"),
    (lambda: sig2920.design_filter("lowpass", "butterworth", 2, fc=1000, points=1), ValueError,
     "Неверное значение 1 параметра points: число частот 2..10000"),
]


@pytest.mark.parametrize("call,kind,words", BAD_ARGUMENTS)
def test_bad_arguments_are_refused_in_the_modules_words(call, kind, words):
    with pytest.raises(kind) as refused:
        call()
    assert str(refused.value) == words
