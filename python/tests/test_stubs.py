"""The type stubs say what the compiled module has: every public name, and
each function's parameters with their defaults, in order."""
import ast
import inspect
import os
import pathlib
import subprocess
import sys

import pytest

import ostrevan
import ostrevan._codec

STUB = pathlib.Path(__file__).resolve().parents[1] / "ostrevan" / "_codec.pyi"


def stub_definitions(body=None):
    """The stub's top-level names, and its functions (or a class's methods)
    with their overloads."""
    body = ast.parse(STUB.read_text()).body if body is None else body
    names, functions = set(), {}
    for node in body:
        if isinstance(node, ast.FunctionDef):
            names.add(node.name)
            functions.setdefault(node.name, []).append(node)
        elif isinstance(node, ast.ClassDef):
            names.add(node.name)
        elif isinstance(node, ast.AnnAssign):
            names.add(node.target.id)
    return names, functions


def stub_parameters(function):
    arguments = function.args
    positional = arguments.args
    defaults = [None] * (len(positional) - len(arguments.defaults)) + arguments.defaults
    parameters = [(a.arg, d) for a, d in zip(positional, defaults)]
    parameters += list(zip((a.arg for a in arguments.kwonlyargs), arguments.kw_defaults))
    return [(name, None if default is None else ast.literal_eval(default)) for name, default in parameters]


def runtime_parameters(function):
    return [(p.arg if hasattr(p, "arg") else p.name, None if p.default is inspect.Parameter.empty else p.default)
            for p in inspect.signature(function).parameters.values()]


def test_every_public_name_is_in_the_stub():
    # ostrevan.edf is Python, typed in its own source.
    names, _ = stub_definitions()
    compiled = {name for name in ostrevan.__all__ if getattr(getattr(ostrevan, name), "__module__", "") != "ostrevan.edf"}
    assert compiled <= names


def stub_classes():
    return {node.name: node for node in ast.parse(STUB.read_text()).body if isinstance(node, ast.ClassDef)}


def stub_methods(name):
    """The class's methods that are not properties or special, without self."""
    _, methods = stub_definitions(stub_classes()[name].body)
    plain = {}
    for method, overloads in methods.items():
        if method.startswith("__") or any(getattr(d, "id", None) == "property" for d in overloads[0].decorator_list):
            continue
        for overload in overloads:
            overload.args.args = overload.args.args[1:]
        plain[method] = overloads
    return plain


def test_stub_classes_have_what_the_module_has():
    public = {name for name in dir(ostrevan.File) if not name.startswith("_")}
    _, methods = stub_definitions(stub_classes()["File"].body)
    assert public == {name for name in methods if not name.startswith("_")}


def test_stub_parameters_match_the_module():
    _, functions = stub_definitions()
    checked = [(getattr(ostrevan._codec, name), name, overloads) for name, overloads in functions.items()]
    checked += [(getattr(ostrevan.File, name), name, overloads) for name, overloads in stub_methods("File").items()]
    for function, name, overloads in checked:
        runtime = runtime_parameters(function)
        for overload in overloads:
            # Overloads may leave a default out to make an argument required.
            assert [p for p, _ in stub_parameters(overload)] == [p for p, _ in runtime], name
            for (_, stub_default), (_, runtime_default) in zip(stub_parameters(overload), runtime):
                assert stub_default in (None, runtime_default), name


def run_mypy(program, tmp_path):
    path = tmp_path / "program.py"
    path.write_text(program)
    package_parent = str(pathlib.Path(ostrevan.__file__).parents[1])
    return subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-error-summary",
                           "--cache-dir", str(tmp_path / "cache"), str(path)],
                          env={**os.environ, "MYPYPATH": package_parent}, capture_output=True, text=True)


def test_a_typed_program_checks_against_the_stubs(tmp_path):
    pytest.importorskip("mypy")
    typed_use = (pathlib.Path(__file__).parent / "typed_use.py").read_text()
    checked = run_mypy(typed_use, tmp_path)
    assert checked.returncode == 0, checked.stdout + checked.stderr
    # and the stubs are what it was checked against: a wrong use is found.
    wrong = run_mypy(typed_use + "wrong: int = ostrevan.compress(samples)\n", tmp_path)
    assert wrong.returncode == 1 and "bytes" in wrong.stdout
