"""Builds ostrevan._codec from the binding in src/ and the library's own
sources in ../codec and ../container (which needs xxhash.h, from
libxxhash-dev), with the flags the project's CMake build gives them; the
version is the project's, from ../CMakeLists.txt."""
import os
import pathlib
import platform
import re

import pybind11
from pybind11.setup_helpers import ParallelCompile
from setuptools import Extension, setup

here = pathlib.Path(__file__).resolve().parent
project = here.parent


def project_version():
    cmake_lists = (project / "CMakeLists.txt").read_text()
    return re.search(r"project\(Ostrevan VERSION ([0-9.]+)", cmake_lists).group(1)


def library_sources():
    # Every file of the codec and of the recording file's library: the codec's
    # per-instruction-set files carry their own target attributes and choose
    # at run time, so they need no flags.
    folders = [project / "codec", project / "container"]
    if platform.machine() in ("x86_64", "AMD64", "i686", "i386", "x86"):
        folders.append(project / "codec" / "x86")
    # setuptools takes sources only as paths relative to this folder.
    return sorted(os.path.relpath(path, here) for folder in folders for path in folder.glob("*.cpp"))


# The codec's files compile side by side, six at a time unless
# OSTREVAN_BUILD_JOBS says otherwise.
ParallelCompile("OSTREVAN_BUILD_JOBS", default=6).install()

version = project_version()
codec = Extension(
    "ostrevan._codec",
    sources=sorted(os.path.relpath(path, here) for path in (here / "src").glob("*.cpp")) + library_sources(),
    include_dirs=[str(project), pybind11.get_include()],
    define_macros=[("OSTREVAN_VERSION", f'"{version}"'), ("NDEBUG", None)],
    # Decoded doubles are the same bits in every build: no fused multiply-add,
    # no errno-setting square root.
    extra_compile_args=["-std=c++20", "-O3", "-g0", "-fvisibility=hidden", "-ffp-contract=off", "-fno-math-errno"],
    language="c++",
)

setup(version=version, ext_modules=[codec])
