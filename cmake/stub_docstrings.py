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
from typing import Iterator, Tuple


def _cpp_name(*parts: str) -> str:
    return "_".join(part.strip("_") for part in parts)


def _docstrings(tree: ast.Module) -> Iterator[Tuple[str, str]]:
    doc = ast.get_docstring(tree)
    if doc:
        yield "module", doc
    for node in tree.body:
        if isinstance(node, ast.FunctionDef):
            doc = ast.get_docstring(node)
            if doc:
                yield _cpp_name(node.name), doc
        elif isinstance(node, ast.ClassDef):
            doc = ast.get_docstring(node)
            if doc:
                yield _cpp_name(node.name), doc
            for member in node.body:
                doc = ast.get_docstring(member) if isinstance(member, ast.FunctionDef) else None
                if doc:
                    yield _cpp_name(node.name, member.name), doc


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
