"""Builds the Python module orlenda's compiled part with the project's own CMake, for the
interpreter that runs this build, and puts it beside the package's Python files."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """The extension `orlenda._orlenda`, made by CMake's target of that name."""

    def build_extension(self, ext):
        tree = Path(self.build_temp).resolve() / "cmake"
        configure = ["cmake", "-S", str(ROOT), "-B", str(tree), "-DCMAKE_BUILD_TYPE=Release",
                     f"-DPython_EXECUTABLE={sys.executable}"]
        jobs = str(os.cpu_count() or 1)
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(tree), "--target", "_orlenda", "-j", jobs],
                       check=True)
        built = tree / "python" / "orlenda"
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(next(built.glob("_orlenda*.so")), target)
        shutil.copyfile(built / "_built_for.py", target.parent / "_built_for.py")


setup(
    version=project_version(),
    packages=["orlenda"],
    package_dir={"": "python"},
    package_data={"orlenda": ["*.pyi", "py.typed"]},
    ext_modules=[Extension("orlenda._orlenda", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": "build-pip"}},
)
