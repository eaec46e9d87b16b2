"""The type stubs say what the compiled module has: every public name, and
each function's parameters with their defaults, in order."""
import ast
import inspect
import pathlib

import ostrevan
import ostrevan._codec

STUB = pathlib.Path(__file__).resolve().parents[1] / "ostrevan" / "_codec.pyi"


def stub_definitions():
    tree = ast.parse(STUB.read_text())
    names, functions = set(), {}
    for node in tree.body:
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
    names, _ = stub_definitions()
    assert set(ostrevan.__all__) <= names


def test_stub_parameters_match_the_module():
    _, functions = stub_definitions()
    for name, overloads in functions.items():
        runtime = runtime_parameters(getattr(ostrevan._codec, name))
        for overload in overloads:
            # Overloads may leave a default out to make an argument required.
            assert [p for p, _ in stub_parameters(overload)] == [p for p, _ in runtime], name
            for (_, stub_default), (_, runtime_default) in zip(stub_parameters(overload), runtime):
                assert stub_default in (None, runtime_default), name
