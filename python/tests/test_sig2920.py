"""sig2920 against the programs themselves: the assembler's code, listing and
diagnostics against sigasm's, runs against sigrun's CSV and final state bit for bit,
sweeps against sigrun --sweep's table, and the refusals of bad arguments."""

import os
import pathlib
import shutil
import subprocess
import threading

import numpy as np
import pytest

import sig2920

SOURCE = pathlib.Path(os.environ.get("SIG_SOURCE", pathlib.Path(__file__).resolve().parents[2]))
BIN = pathlib.Path(os.environ.get("SIG_BIN", SOURCE / "build" / "bin"))
EXAMPLES = sorted(p.stem for p in (SOURCE / "examples").glob("*.SGA"))
ENV = dict(os.environ, SIG_CHARSET="utf-8")


def tool(*args, cwd):
    return subprocess.run([str(BIN / args[0]), *map(str, args[1:])], cwd=cwd, env=ENV, capture_output=True)


@pytest.fixture(scope="module")
def assembled(tmp_path_factory):
    """Every example assembled by sigasm (NAME.SGC, NAME.lst) in one folder."""
    folder = tmp_path_factory.mktemp("examples")
    for name in EXAMPLES:
        shutil.copy(SOURCE / "examples" / f"{name}.SGA", folder)
        assert tool("sigasm", name, "F", cwd=folder).returncode == 0
    return folder


@pytest.mark.parametrize("name", EXAMPLES)
def test_assemble_gives_sigasms_code_and_listing(assembled, name):
    program = sig2920.assemble(assembled / f"{name}.SGA")
    assert program.code == (assembled / f"{name}.SGC").read_bytes()
    assert program.listing == (assembled / f"{name}.lst").read_bytes().decode("cp866")
    assert program.errors == 0 and program.diagnostics == []
    assert sig2920.Program.from_file(assembled / f"{name}.SGC").code == program.code
    assert sig2920.Program(program.code).code == program.code


def test_diagnostics_are_sigasm_strict_lines(tmp_path):
    source = "LDA M1 M2 R00 NOP\nLDX M1 M2 R00 NOP\nADD M41 M2 R3 IN9\n"
    (tmp_path / "BAD.SGA").write_bytes(source.encode("cp866"))
    strict = tool("sigasm", "--strict", "BAD", cwd=tmp_path)
    lines = strict.stderr.decode().splitlines()
    assert len(lines) == 3
    program = sig2920.assemble(source, name="BAD.SGA")
    assert program.diagnostics == lines
    assert program.errors == 3
    with pytest.raises(sig2920.AssemblyError) as refused:
        sig2920.assemble(source, name="BAD.SGA", strict=True)
    assert str(refused.value) == "\n".join(lines)
    assert refused.value.diagnostics == lines
    assert isinstance(refused.value, ValueError)
    # Given as bytes (CP866) or as a path, the same.
    assert sig2920.assemble(source.encode("cp866"), name="BAD.SGA").diagnostics == lines
    assert sig2920.assemble(str(tmp_path / "BAD.SGA")).diagnostics == [
        line.replace("BAD.SGA", str(tmp_path / "BAD.SGA"), 1) for line in lines]


def test_too_long_a_program_is_refused_even_without_strict():
    with pytest.raises(sig2920.AssemblyError, match="193"):
        sig2920.assemble("LDA M1 M2 R00 NOP\n" * 193, name="LONG.SGA")


def test_disassemble_gives_sigdis_lines(assembled):
    assert tool("sigdis", "DEMO.SGC", cwd=assembled).returncode == 0
    written = (assembled / "DEMO.SGA").read_bytes().decode("cp866")
    shutil.copy(SOURCE / "examples" / "DEMO.SGA", assembled)  # the source back for the others
    program = sig2920.Program.from_file(assembled / "DEMO.SGC")
    assert sig2920.disassemble(program) == written.rstrip("\x1a").replace("\r\n", "\n")


def sines_for(name, folder):
    """A sine on every input the program reads, different on each."""
    info = tool("sigrun", f"{name}.SGC", "--info", cwd=folder).stdout.decode()
    line = next(line for line in info.splitlines() if line.startswith("Входы:"))
    return {int(word[2:]): (1500 - 400 * i, 700 + 1900 * i)
            for i, word in enumerate(line.split()[1:]) if word.startswith("IN")}


def sigrun_run(name, folder, passes, sines, extra=()):
    args = [f"{name}.SGC", "-n", passes, "--csv", "run.csv", *extra]
    for n, (amp, freq) in sines.items():
        args += ["--sine", f"{n}:{amp}:{freq}"]
    done = tool("sigrun", *args, cwd=folder)
    rows = (folder / "run.csv").read_text().splitlines()[1:]
    table = np.array([[float(v) if v else np.nan for v in row.split(",")[2:]] for row in rows]).reshape(-1, 8)
    state = dict(line.split() for line in done.stdout.decode().splitlines())
    return done.returncode, table, state


@pytest.mark.parametrize("name", EXAMPLES)
def test_run_equals_sigrun_bit_for_bit(assembled, name):
    sines = sines_for(name, assembled)
    status, table, state = sigrun_run(name, assembled, 3000, sines, ["--clock", "5000"])
    assert status == 0
    result = sig2920.run(sig2920.Program.from_file(assembled / f"{name}.SGC"), 3000, clock_khz=5000,
                         inputs={n: spec for n, spec in sines.items()})
    assert result.outputs.shape == (3000, 8) and result.outputs.dtype == np.float64
    assert np.array_equal(result.outputs, table, equal_nan=True)
    assert [int(state[f"M{c:02d}"]) for c in range(40)] + [int(state["DAR"])] == result.cells.tolist()
    assert f"{result.time_ms:.6f}" == state["TIME"]
    assert (result.passes, result.overflows) == (int(state["PASSES"]), int(state["OVERFLOWS"]))


def test_run_past_the_wrap_of_the_pass_counter(assembled):
    # The engine's 16-bit pass counter reaches -1 (no history row) and wraps: every
    # pass is still sigrun's.
    passes = 70_000
    done = tool("sigrun", "DEMO.SGC", "-n", passes, "--sine", "0:1900:3", "--csv", "long.csv", "--quiet", cwd=assembled)
    assert done.returncode == 0
    rows = (assembled / "long.csv").read_text().splitlines()[1:]
    out0 = np.array([float(row.split(",")[2]) for row in rows])
    result = sig2920.run(sig2920.Program.from_file(assembled / "DEMO.SGC"), passes, inputs={0: (1900, 3)})
    assert np.array_equal(result.outputs[:, 0], out0)
    assert np.isnan(result.outputs[:, 1:]).all()


def test_cells_and_overflow_as_sigrun_takes_them(assembled):
    status, table, state = sigrun_run("RESON", assembled, 500, {0: (2000, 1000)},
                                      ["--set", "M1=0.75", "--set", "DAR=0x400000", "--no-overflow"])
    result = sig2920.run(sig2920.Program.from_file(assembled / "RESON.SGC"), 500, inputs={0: (2000, 1000)},
                         cells={"M1": 0.75, "DAR": "0x400000"}, overflow=False)
    assert np.array_equal(result.outputs, table, equal_nan=True)
    assert result.overflows == int(state["OVERFLOWS"])


@pytest.mark.parametrize("name,input,output", [("DEMO", 0, 0), ("NOTCH", 0, 0)])
def test_sweep_equals_sigrun_sweep(assembled, name, input, output):
    done = tool("sigrun", f"{name}.SGC", "--sweep", f"{input}:{output}:50:20000:6", "--settle", "3000", "--jobs", "2",
                cwd=assembled)
    assert done.returncode == 0
    sweep = sig2920.sweep(sig2920.Program.from_file(assembled / f"{name}.SGC"), input, output, f1=50, f2=20000,
                          points=6, settle=3000, jobs=2)
    assert sweep.table == done.stdout.decode()
    rows = [row.split(",") for row in done.stdout.decode().splitlines()[1:]]
    assert sweep.freq_hz.tolist() == [float(r[0]) for r in rows]
    assert [f"{g:.4f}" for g in sweep.gain_db] == [r[1] for r in rows]


def test_array_input_one_sample_a_pass():
    # DEMO: y += (x - y) / 4 on IN0 to OUT0; a step of 0.5 gives 0.5 (1 - 0.75^n) less the truncations.
    demo = sig2920.assemble(SOURCE / "examples" / "DEMO.SGA")
    x = np.full(40, 0.5)
    a = sig2920.run(demo, inputs={0: x})
    assert a.passes == 40
    assert a.outputs[-1, 0] == pytest.approx(0.5, abs=2 / 256)
    assert np.isnan(a.outputs[:, 1:]).all()
    # float32 and a strided view read the same samples, with no copy asked for.
    b = sig2920.run(demo, inputs={0: x.astype(np.float32)})
    wide = np.zeros(80)
    wide[::2] = x
    c = sig2920.run(demo, inputs={0: wide[::2]})
    assert np.array_equal(a.outputs, b.outputs, equal_nan=True)
    assert np.array_equal(a.outputs, c.outputs, equal_nan=True)
    # Held on request: the channels without an OUT read 0.
    held = sig2920.run(demo, inputs={0: x}, hold=True)
    assert np.array_equal(held.outputs[:, 0], a.outputs[:, 0]) and (held.outputs[:, 1:] == 0).all()


def test_outputs_into_the_callers_array():
    demo = sig2920.assemble(SOURCE / "examples" / "DEMO.SGA")
    out = np.full((30, 8), 7.0)
    result = sig2920.run(demo, 30, inputs={0: (1000, 500)}, out=out)
    assert np.shares_memory(result.outputs, out)
    assert np.array_equal(out, sig2920.run(demo, 30, inputs={0: (1000, 500)}).outputs, equal_nan=True)
    for wrong in (np.zeros((29, 8)), np.zeros((30, 8), dtype=np.int32), np.zeros((8, 30)).T, [[0.0] * 8] * 30):
        with pytest.raises((ValueError, TypeError), match="параметра out"):
            sig2920.run(demo, 30, inputs={0: (1000, 500)}, out=wrong)
    # Floats hold every q / 256 exactly: the same values, in half the memory.
    single = sig2920.run(demo, 30, inputs={0: (1000, 500)}, dtype=np.float32)
    assert single.outputs.dtype == np.float32
    assert np.array_equal(single.outputs.astype(np.float64), out, equal_nan=True)
    out32 = np.empty((30, 8), dtype=np.float32)
    sig2920.run(demo, 30, inputs={0: (1000, 500)}, out=out32)
    assert np.array_equal(out32, single.outputs, equal_nan=True)
    with pytest.raises(TypeError, match="параметра dtype"):
        sig2920.run(demo, 30, dtype=np.int16)


def test_error_stop_raises_with_the_partial_result():
    # IN0 sampled with no source for it: the console's message, nothing completed.
    program = sig2920.assemble("LDA DAR KP0 R00 IN0\nCVTS\nOUT0\nEOP\n")
    with pytest.raises(sig2920.StopError) as stopped:
        sig2920.run(program, 5)
    assert str(stopped.value) == "Отсутствуют данные о вводе синусов для входа IN0"
    assert stopped.value.code == 7
    assert stopped.value.result.passes == 0 and stopped.value.result.outputs.shape == (0, 8)
    assert isinstance(stopped.value, RuntimeError)


def test_the_engine_runs_without_the_gil():
    demo = sig2920.assemble(SOURCE / "examples" / "DEMO.SGA")
    thread = threading.Thread(target=sig2920.run, args=(demo, 3_000_000), kwargs={"inputs": {0: (1000, 50)}})
    turns = 0
    thread.start()
    while thread.is_alive():
        turns += 1
    thread.join()
    assert turns > 1000


def test_spectrum_of_a_full_scale_sine_reads_0_db_at_its_bin():
    n = 1024
    freq, level = sig2920.spectrum(np.cos(2 * np.pi * 64 * np.arange(n) / n), rate_hz=75000)
    peak = int(np.argmax(level))
    assert freq[peak] == pytest.approx(64 * 75000 / n)
    assert level[peak] == pytest.approx(0, abs=0.01)


REFUSALS = [
    (dict(passes=-5), ValueError, "Неверное значение -5 параметра passes: число проходов 1..1000000000"),
    (dict(passes=0), ValueError, "Неверное значение 0 параметра passes: число проходов 1..1000000000"),
    (dict(passes=2.5), TypeError, "Неверное значение 2.5 параметра passes: число проходов 1..1000000000"),
    (dict(passes=5, clock_khz=10000), ValueError, "Неверное значение 10000 параметра clock_khz: тактовая частота 1..9999 кГц"),
    (dict(passes=5, inputs={0: np.zeros((5, 2))}), ValueError, "Неверное значение IN0 параметра inputs: нужен одномерный массив отсчётов"),
    (dict(passes=5, inputs={0: np.zeros(5, dtype=np.int16)}), TypeError,
     "Неверное значение IN0 (int16) параметра inputs: отсчёты нужны float64 или float32"),
    (dict(passes=5, inputs={0: np.zeros(4)}), ValueError, "Неверное значение IN0 параметра inputs: отсчётов меньше, чем проходов"),
    (dict(passes=5, inputs={0: np.zeros(0)}), ValueError, "Неверное значение IN0 параметра inputs: в массиве нет ни одного отсчёта"),
    (dict(passes=5, inputs={4: (1, 1)}), ValueError, "Неверное значение 4 параметра inputs: вход 0..3"),
    (dict(passes=5, inputs={0: [(1, 1)] * 11}), ValueError, "больше 10 генераторов синуса на входе"),
    (dict(passes=5, inputs={0: (1, 40000)}), ValueError, "нужно (AMP, FREQ) или их список, каждое -32768..32767"),
    (dict(passes=5, cells={"M40": 0.5}), ValueError, "Неверное значение M40 параметра cells: нужны ячейки M0..M39 или DAR"),
    (dict(passes=5, cells={"M1": "0x1000000"}), ValueError, "Неверное значение 0x1000000 параметра cells"),
]


@pytest.mark.parametrize("arguments,kind,words", REFUSALS)
def test_bad_arguments_are_refused_in_the_programs_words(arguments, kind, words):
    demo = sig2920.assemble(SOURCE / "examples" / "DEMO.SGA")
    with pytest.raises(kind) as refused:
        sig2920.run(demo, **arguments)
    assert words in str(refused.value)


def test_a_code_of_the_wrong_size_is_refused(tmp_path):
    for size in (0, 1151, 1153):
        with pytest.raises(ValueError, match=f"Код программы должен занимать 1152 байт, а в нём {size} байт"):
            sig2920.Program(bytes(size))
    (tmp_path / "SHORT.SGC").write_bytes(bytes(100))
    with pytest.raises(ValueError, match="короче 1152 байт: в нём 100 байт"):
        sig2920.Program.from_file(tmp_path / "SHORT.SGC")
    with pytest.raises(FileNotFoundError, match="не существует"):
        sig2920.Program.from_file(tmp_path / "NONE.SGC")
