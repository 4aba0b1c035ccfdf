"""The entry points of the console commands (see pyproject.toml).

Each installs the interrupt handling first and only then imports its tool, whose modules load
NumPy, OpenCV and the tracker: Ctrl-C during that start-up ends the command with status 130
and no traceback. This module itself imports nothing heavy.
"""

import importlib

from .tool_exit import exit_on_interrupt

# Each command's module: its `main(argv=None)` returns the exit status.
TOOLS = {
    "halvern-track": "halvern.track.cli",
    "halvern-eval": "halvern.eval.cli",
    "halvern-batch": "halvern.batch.cli",
    "halvern-benchmark": "halvern.experiments.real_sequences",
    "halvern-dropout": "halvern.experiments.dropout",
}


def run(prog: str) -> int:
    """Runs the command `prog` on the process's arguments; returns its exit status."""
    exit_on_interrupt(prog)
    status: int = importlib.import_module(TOOLS[prog]).main()
    return status


def track() -> int:
    return run("halvern-track")


def evaluate() -> int:
    return run("halvern-eval")


def batch() -> int:
    return run("halvern-batch")


def benchmark() -> int:
    return run("halvern-benchmark")


def dropout() -> int:
    return run("halvern-dropout")
