"""Builds ostrevan._codec from the binding in src/ and the library's own
sources in ../codec, ../container and ../chunk (which need xxhash.h, from
libxxhash-dev), with the flags the project's CMake build gives them, and the
HDF5 filter plugin ostrevan/hdf5_plugin/libh5ostrevan.so from ../hdf5 and
the same sources (against libhdf5-dev); the version is the project's, from
../CMakeLists.txt."""
import os
import pathlib
import platform
import re
import shlex
import subprocess

import pybind11
from pybind11.setup_helpers import ParallelCompile
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

here = pathlib.Path(__file__).resolve().parent
project = here.parent


def project_version():
    cmake_lists = (project / "CMakeLists.txt").read_text()
    return re.search(r"project\(Ostrevan VERSION ([0-9.]+)", cmake_lists).group(1)


def library_sources():
    # Every file of the codec and of the recording file's library: the codec's
    # per-instruction-set files carry their own target attributes and choose
    # at run time, so they need no flags.
    folders = [project / "codec", project / "container", project / "chunk"]
    if platform.machine() in ("x86_64", "AMD64", "i686", "i386", "x86"):
        folders.append(project / "codec" / "x86")
    # setuptools takes sources only as paths relative to this folder.
    return sorted(os.path.relpath(path, here) for folder in folders for path in folder.glob("*.cpp"))


# The codec's files compile side by side, six at a time unless
# OSTREVAN_BUILD_JOBS says otherwise.
ParallelCompile("OSTREVAN_BUILD_JOBS", default=6).install()

def hdf5_flags(option):
    """Debian's serial HDF5, as pkg-config gives it."""
    result = subprocess.run(["pkg-config", option, "hdf5-serial"], capture_output=True, text=True)
    if result.returncode != 0:
        raise SystemExit("the HDF5 filter plugin needs libhdf5-dev (pkg-config hdf5-serial): " + result.stderr)
    return shlex.split(result.stdout)


PLUGIN = "ostrevan.hdf5_plugin.libh5ostrevan"


class BuildExtensions(build_ext):
    """The plugin under the name HDF5 looks for (lib*.so), not a Python
    module's."""

    def get_ext_filename(self, fullname):
        # Called with the full name, or with the last part alone.
        if fullname == PLUGIN:
            return os.path.join(*PLUGIN.split(".")) + ".so"
        if fullname == PLUGIN.rsplit(".", 1)[1]:
            return fullname + ".so"
        return super().get_ext_filename(fullname)


version = project_version()
# Decoded doubles are the same bits in every build: no fused multiply-add,
# no errno-setting square root.
compile_args = ["-std=c++20", "-O3", "-g0", "-fvisibility=hidden", "-ffp-contract=off", "-fno-math-errno"]
codec = Extension(
    "ostrevan._codec",
    sources=sorted(os.path.relpath(path, here) for path in (here / "src").glob("*.cpp")) + library_sources(),
    include_dirs=[str(project), pybind11.get_include()],
    define_macros=[("OSTREVAN_VERSION", f'"{version}"'), ("NDEBUG", None)],
    extra_compile_args=compile_args,
    language="c++",
)
plugin = Extension(
    PLUGIN,
    sources=[os.path.relpath(project / "hdf5" / "filter.cpp", here)] + library_sources(),
    include_dirs=[str(project)],
    define_macros=[("NDEBUG", None)],
    extra_compile_args=compile_args + hdf5_flags("--cflags"),
    extra_link_args=hdf5_flags("--libs"),
    language="c++",
)

setup(version=version, ext_modules=[codec, plugin], cmdclass={"build_ext": BuildExtensions})
