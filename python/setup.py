"""Builds ostrevan._codec and the HDF5 filter plugin
ostrevan/hdf5_plugin/libh5ostrevan.so (against libhdf5-dev) with the
project's own CMake build (its targets ostrevan_python and h5ostrevan), so
that they are compiled with the flags of every other build, the codec once
for both; the version is the project's.

In the repository the CMake project is the folder above this one. An sdist
carries the part of it that the module needs under project/, and a wheel
built from the sdist builds from there."""
import os
import pathlib
import re
import shutil
import subprocess
import sys

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

here = pathlib.Path(__file__).resolve().parent
bundled_project = here / "project"
project = bundled_project if bundled_project.is_dir() else here.parent

# What the CMake project needs to build the module, relative to its root.
PROJECT_FILES = ["CMakeLists.txt", "LICENSE", "README.md", "docs/HOSTS.md"]
PROJECT_FOLDERS = ["cmake", "codec", "container", "chunk", "hdf5", "module", "include", "examples", "python/src",
                   "python/ostrevan"]
PROJECT_FOLDER_FILES = ["python/CMakeLists.txt"]


def project_version():
    cmake_lists = (project / "CMakeLists.txt").read_text()
    return re.search(r"project\(Ostrevan VERSION ([0-9.]+)", cmake_lists).group(1)


def project_files():
    files = [pathlib.Path(name) for name in PROJECT_FILES + PROJECT_FOLDER_FILES]
    for folder in PROJECT_FOLDERS:
        for path in sorted((project / folder).rglob("*")):
            if path.is_file() and "__pycache__" not in path.parts:
                files.append(path.relative_to(project))
    return files


PLUGIN = "ostrevan.hdf5_plugin.libh5ostrevan"


class CMakeBuild(build_ext):
    """Configures the project with the module and the plugin alone among its
    optional parts, builds their targets OSTREVAN_BUILD_JOBS at a time (the
    cores), and takes each from where the build puts it in the package."""

    def get_ext_filename(self, fullname):
        # The plugin under the name HDF5 looks for (lib*.so), not a Python
        # module's; called with the full name or with the last part alone.
        if fullname == PLUGIN:
            return os.path.join(*PLUGIN.split(".")) + ".so"
        if fullname == PLUGIN.rsplit(".", 1)[1]:
            return fullname + ".so"
        return super().get_ext_filename(fullname)

    def build_extensions(self):
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("OSTREVAN_BUILD_JOBS", str(os.cpu_count() or 1))
        subprocess.run(["cmake", "-S", str(project), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                        "-DOSTREVAN_BUILD_PYTHON=ON", "-DOSTREVAN_BUILD_HDF5_FILTER=ON", "-DOSTREVAN_BUILD_TOOLS=OFF",
                        "-DOSTREVAN_BUILD_TESTS=OFF", f"-DPython_EXECUTABLE={sys.executable}",
                        f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "ostrevan_python", "h5ostrevan",
                        "--parallel", jobs], check=True)
        for ext in self.extensions:
            built = build_dir / "python" / self.get_ext_filename(ext.name)
            destination = pathlib.Path(self.get_ext_fullpath(ext.name))
            destination.parent.mkdir(parents=True, exist_ok=True)
            shutil.copyfile(built, destination)


class ProjectSdist(sdist):
    """Adds the CMake project's files under project/."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        for relative in project_files():
            target = pathlib.Path(base_dir) / "project" / relative
            target.parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(project / relative, target)


setup(version=project_version(), ext_modules=[Extension("ostrevan._codec", sources=[]), Extension(PLUGIN, sources=[])],
      cmdclass={"build_ext": CMakeBuild, "sdist": ProjectSdist})
