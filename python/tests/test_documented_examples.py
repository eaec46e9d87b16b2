"""The Python examples in the README's Python section and in docs/PYTHON.md
run as written."""
import pathlib
import re

import pytest

PROJECT = pathlib.Path(__file__).resolve().parents[2]


def python_blocks(text):
    return re.findall(r"```python\n(.*?)```", text, flags=re.DOTALL)


def readme_python_section():
    """The README's Python section, or nothing when it has none (which
    test_there_are_examples reports)."""
    readme = (PROJECT / "README.md").read_text()
    section = re.search(r"^## Python\n(.*?)(?=^## |\Z)", readme, flags=re.DOTALL | re.MULTILINE)
    return section.group(1) if section else ""


EXAMPLES = [("README", i, block) for i, block in enumerate(python_blocks(readme_python_section()))]
for document in ("PYTHON.md", "HDF5.md"):
    EXAMPLES += [(f"docs/{document}", i, block)
                 for i, block in enumerate(python_blocks((PROJECT / "docs" / document).read_text()))]


def test_there_are_examples():
    readme_examples = [where for where, _, _ in EXAMPLES].count("README")
    assert readme_examples == 1, "README.md needs a Python section with one example"
    assert len(EXAMPLES) > 3


@pytest.mark.parametrize("where, number, code", EXAMPLES, ids=[f"{w} {n}" for w, n, _ in EXAMPLES])
def test_example_runs(where, number, code, tmp_path, monkeypatch):
    for module in ("zarr", "h5py", "hdmf"):
        if module in code:
            pytest.importorskip(module)
    monkeypatch.chdir(tmp_path)  # the examples write their files here
    exec(compile(code, f"{where} example {number}", "exec"), {})
