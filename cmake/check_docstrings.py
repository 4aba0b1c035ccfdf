"""Checks that a built extension module's help() carries its type stub's text: every public
class, method and function of the stub has a docstring, and the module's object of the same
name shows it (the bindings take it from the header generated from the stub).

    check_docstrings.py MODULE STUB

Members documented on stub-only bases (classes named with a leading underscore) are checked on
every public class that inherits them. Exits 1 listing every name that fails.
"""

import ast
import importlib
import sys
from typing import Dict, Iterator, List, Optional, Tuple


def _words(text: Optional[str]) -> str:
    return " ".join((text or "").split())


def _is_property(node: ast.FunctionDef) -> bool:
    return any(isinstance(d, ast.Name) and d.id == "property" for d in node.decorator_list)


def _members(cls: ast.ClassDef, classes: Dict[str, ast.ClassDef]) -> Iterator[ast.FunctionDef]:
    """The methods of a stub class, its own first, then those of its stub-only bases."""
    for node in cls.body:
        if isinstance(node, ast.FunctionDef):
            yield node
    for base in cls.bases:
        if isinstance(base, ast.Name) and base.id.startswith("_") and base.id in classes:
            yield from _members(classes[base.id], classes)


def expected(tree: ast.Module) -> Iterator[Tuple[str, Optional[str], bool]]:
    """(dotted name, stub docstring, required) of every name to check."""
    classes = {n.name: n for n in tree.body if isinstance(n, ast.ClassDef)}
    for node in tree.body:
        if isinstance(node, ast.FunctionDef) and not node.name.startswith("_"):
            yield node.name, ast.get_docstring(node), True
        if isinstance(node, ast.ClassDef) and not node.name.startswith("_"):
            yield node.name, ast.get_docstring(node), True
            seen = set()
            for member in _members(node, classes):
                if member.name in seen:
                    continue
                seen.add(member.name)
                doc = ast.get_docstring(member)
                public = not member.name.startswith("_") and not _is_property(member)
                if public or doc:
                    yield f"{node.name}.{member.name}", doc, public


def problems(module_name: str, stub_path: str) -> List[str]:
    module = importlib.import_module(module_name)
    with open(stub_path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), stub_path)
    found = []
    for name, doc, required in expected(tree):
        if not doc:
            if required:
                found.append(f"{name}: no docstring in the stub")
            continue
        obj: object = module
        for part in name.split("."):
            obj = getattr(obj, part)
        if _words(doc) not in _words(getattr(obj, "__doc__", None)):
            found.append(f"{name}: help() does not show the stub's docstring")
    return found


def main() -> int:
    module_name, stub_path = sys.argv[1:3]
    found = problems(module_name, stub_path)
    for line in found:
        print(f"{module_name}.{line}")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
