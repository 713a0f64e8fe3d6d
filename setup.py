# SPDX-License-Identifier: GPL-3.0-or-later
"""The Python module for pip (pyproject.toml): CMake configures this tree
for the interpreter that runs the build, builds the module's target and
installs its component ("python", cmake/install.cmake) into a staging
folder; what the install rules put in the module's folder of it goes into
the wheel as it is, so that the wheel holds what the Debian package holds.

CMAKE_BUILD_PARALLEL_LEVEL sets the number of compiler jobs (default: one
per processor); VERTAN_CMAKE names another cmake than the one on PATH.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE = Path(__file__).resolve().parent
# Where the install rules put the module under the prefix (VERTAN_PYTHON_DIR).
MODULE_FOLDER = Path("lib", "python3", "dist-packages")


def program_version():
    """The version of the program, which the module shares."""
    text = (SOURCE / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(vertan VERSION ([0-9][0-9.]*)", text, re.MULTILINE)
    if not found:
        sys.exit("setup.py: no version in CMakeLists.txt's project()")
    return found.group(1)


class CMakeBuild(build_ext):
    """Builds the module with the project's own CMake rules."""

    def build_extension(self, ext):
        # `build_ext --inplace` wants the module beside the sources; this
        # build keeps it in its own folder.
        if self.inplace:
            sys.exit("setup.py: the module is built out of the tree; install it or use the CMake build's python/")
        cmake = os.environ.get("VERTAN_CMAKE", "cmake")
        folder = Path(self.build_temp).resolve() / "cmake"
        stage = Path(self.build_temp).resolve() / "stage"
        configure = [
            cmake, "-S", str(SOURCE), "-B", str(folder),
            "-DCMAKE_BUILD_TYPE=Release",
            # The tests are not part of the module.
            "-DVERTAN_TESTS=OFF",
            # The interpreter the module is for: the one building it.
            "-DVERTAN_PYTHON3=" + sys.executable,
            "-DVERTAN_PYTHON_REQUIRED=ON",
        ]
        # The component also holds the Debian package's documentation
        # (compressed by vertan_docs), which the wheel leaves out.
        build = [cmake, "--build", str(folder), "--target", "vertan_python", "vertan_docs"]
        if "CMAKE_BUILD_PARALLEL_LEVEL" not in os.environ:
            build += ["--parallel", str(os.cpu_count() or 1)]
        self.spawn(configure)
        self.spawn(build)
        if stage.exists():
            shutil.rmtree(stage)
        self.spawn([cmake, "--install", str(folder), "--component", "python", "--prefix", str(stage)])

        built = stage / MODULE_FOLDER
        names = sorted(p.name for p in built.iterdir()) if built.is_dir() else []
        if not names:
            sys.exit("setup.py: the install rules put no module in " + str(built))
        # The build's folder for the wheel holds the module alone: what an
        # earlier build left there (the compiled file of a module that has
        # since become a package folder) goes.
        out = Path(self.build_lib)
        if out.exists():
            shutil.rmtree(out)
        out.mkdir(parents=True)
        for name in names:
            target = out / name
            if (built / name).is_dir():
                shutil.copytree(built / name, target)
            else:
                shutil.copy2(built / name, target)


# setuptools' own folders (the build, the metadata) go to build-python/,
# apart from a CMake build folder at build/.
BUILD_BASE = "build-python"
os.makedirs(SOURCE / BUILD_BASE, exist_ok=True)

setup(
    version=program_version(),
    # No Python sources of their own: the module is all CMake's (src/ holds
    # the C++ sources, not a package).
    packages=[],
    py_modules=[],
    # One extension stands for the module CMake builds, so that the wheel is
    # one of this interpreter and platform.
    ext_modules=[Extension("vertan", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": BUILD_BASE}, "egg_info": {"egg_base": BUILD_BASE}},
    zip_safe=False,
)
