"""Writes a C++ header of the docstrings in a type stub, so that a module's runtime help()
and its stub show the same text: the bindings pass these constants as their doc arguments.

    stub_docstrings.py STUB HEADER NAMESPACE

Each docstring becomes `inline constexpr const char* NAME` in NAMESPACE: `module` for the module's
own, the class name for a class, `Class_method` for a method or property, the function name for
a function. Leading underscores are dropped (`_Named.set_id` is `Named_set_id`), so stub-only
base classes can document what several bound classes share.
"""

import ast
import sys
from typing import Iterator, Tuple, Union


def _cpp_name(*parts: str) -> str:
    return "_".join(part.strip("_") for part in parts)


Documentable = Union[ast.Module, ast.ClassDef, ast.FunctionDef]


def _named_nodes(tree: ast.Module) -> Iterator[Tuple[str, Documentable]]:
    """The module, its functions and classes and the classes' methods, by their C++ names."""
    yield "module", tree
    for node in tree.body:
        if isinstance(node, (ast.FunctionDef, ast.ClassDef)):
            yield _cpp_name(node.name), node
        if isinstance(node, ast.ClassDef):
            for member in node.body:
                if isinstance(member, ast.FunctionDef):
                    yield _cpp_name(node.name, member.name), member


def _docstrings(tree: ast.Module) -> Iterator[Tuple[str, str]]:
    for name, node in _named_nodes(tree):
        doc = ast.get_docstring(node)
        if doc:
            yield name, doc


def _literal(text: str) -> str:
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    lines = escaped.split("\n")
    return "\n".join(f'    "{line}\\n"' if i < len(lines) - 1 else f'    "{line}"'
                     for i, line in enumerate(lines))


def header(stub_path: str, namespace: str) -> str:
    with open(stub_path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), stub_path)
    out = [f"// Generated from {stub_path.rsplit('/', 1)[-1]} by stub_docstrings.py: the stub's "
           f"docstrings,", "// the doc arguments of the bindings. Edit the stub, not this file.",
           "#pragma once", "", f"namespace {namespace} {{", ""]
    seen = set()
    for name, doc in _docstrings(tree):
        if name in seen:
            raise SystemExit(f"{stub_path}: two docstrings would be named {name}")
        seen.add(name)
        out += [f"inline constexpr const char* {name} =", _literal(doc) + ";", ""]
    out += [f"}}  // namespace {namespace}", ""]
    return "\n".join(out)


def main() -> None:
    stub, target, namespace = sys.argv[1:4]
    text = header(stub, namespace)
    try:
        with open(target, encoding="utf-8") as f:
            if f.read() == text:
                return  # unchanged: nothing that includes it is rebuilt
    except FileNotFoundError:
        pass
    with open(target, "w", encoding="utf-8") as f:
        f.write(text)


if __name__ == "__main__":
    main()
