"""The PEP 517 build backend of `pip install .`: configures the project with CMake
(for the interpreter that runs pip), builds the target sig2920 and packs its
extension module into a wheel with the metadata pip needs. Only the standard
library is used. SIG2920_BUILD_DIR names a build folder to keep (default: a
temporary one)."""

import base64
import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile

ROOT = pathlib.Path(__file__).resolve().parents[2]
NAME = "sig2920"


def _version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(sig2920 VERSION ([0-9.]+)", text).group(1)


def _tag():
    python = f"cp{sys.version_info.major}{sys.version_info.minor}"
    platform = re.sub(r"[-.]", "_", sysconfig.get_platform())
    return f"{python}-{python}-{platform}"


def _metadata():
    return (f"Metadata-Version: 2.1\nName: {NAME}\nVersion: {_version()}\n"
            "Summary: The Intel 2920 toolchain's assembler, disassembler, engine and workbench for Python\n"
            "License: MIT\nRequires-Python: >=3.9\nRequires-Dist: numpy\n")


def _build_module(build_dir):
    subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build_dir), "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
                    f"-DPython3_EXECUTABLE={sys.executable}", "-DSIG_BENCHMARKS=OFF"],
                   check=True, stdout=sys.stderr)
    subprocess.run(["cmake", "--build", str(build_dir), "--target", NAME], check=True, stdout=sys.stderr)
    suffix = sysconfig.get_config_var("EXT_SUFFIX")
    module = pathlib.Path(build_dir) / "python" / f"{NAME}{suffix}"
    if not module.is_file():
        raise RuntimeError(f"CMake did not build {module} (are pybind11-dev and the Python headers installed?)")
    return module


def _record_line(path, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{path},sha256={digest},{len(data)}\n"


def get_requires_for_build_wheel(config_settings=None):
    return []


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    info = pathlib.Path(metadata_directory) / f"{NAME}-{_version()}.dist-info"
    info.mkdir(parents=True, exist_ok=True)
    (info / "METADATA").write_text(_metadata())
    return info.name


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    kept = os.environ.get("SIG2920_BUILD_DIR")
    build_dir = pathlib.Path(kept) if kept else pathlib.Path(tempfile.mkdtemp(prefix="sig2920-wheel-"))
    try:
        module = _build_module(build_dir)
        info = f"{NAME}-{_version()}.dist-info"
        files = {
            module.name: module.read_bytes(),
            f"{info}/METADATA": _metadata().encode(),
            f"{info}/WHEEL": (f"Wheel-Version: 1.0\nGenerator: {NAME}_build\nRoot-Is-Purelib: false\n"
                              f"Tag: {_tag()}\n").encode(),
        }
        record = "".join(_record_line(path, data) for path, data in files.items()) + f"{info}/RECORD,,\n"
        wheel = f"{NAME}-{_version()}-{_tag()}.whl"
        with zipfile.ZipFile(pathlib.Path(wheel_directory) / wheel, "w", zipfile.ZIP_DEFLATED) as z:
            for path, data in files.items():
                z.writestr(path, data)
            z.writestr(f"{info}/RECORD", record)
        return wheel
    finally:
        if not kept:
            shutil.rmtree(build_dir, ignore_errors=True)
