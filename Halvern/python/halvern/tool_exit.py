"""How the command-line tools end: the exit status of a closed or full output, or of an
interrupt, without a traceback.

Every tool exits 0 when done, 1 on an input or output failure, 2 on bad usage and 130 when
interrupted (halvern-batch adds 3 for a scheduler it cannot reach).

Ctrl-C is handled in two phases. While a tool starts (`exit_on_interrupt`, installed by its
entry point before the heavy imports), it ends the process at once: nothing is written yet,
and an interrupt raised inside an extension module's initialisation may be swallowed by it.
While the tool's main runs (`tool_main`), it raises KeyboardInterrupt, so that outputs being
written are removed as the stack unwinds.

This module imports nothing heavy: the entry points load it first.
"""

import contextlib
import errno
import functools
import io
import os
import signal
import sys
import threading
from typing import Any, Callable, Iterator, List, Optional, TypeVar, cast

EXIT_IO = 1
EXIT_INTERRUPTED = 130
STDOUT_FD = 1

Main = TypeVar("Main", bound=Callable[..., Any])


class _Interrupts:
    seen = False  # an interrupt arrived while a tool's main ran


def _interrupted_message(prog: str) -> str:
    return f"\n{prog}: interrupted\n"


def exit_on_interrupt(prog: str) -> None:
    """From now on, Ctrl-C ends the process with status 130 and a one-line message."""
    message = _interrupted_message(prog).encode()

    def leave(signum, frame):
        os.write(2, message)
        os._exit(EXIT_INTERRUPTED)

    signal.signal(signal.SIGINT, leave)


def _raise_interrupt(signum, frame):
    _Interrupts.seen = True
    raise KeyboardInterrupt


class StandardOutputError(OSError):
    """A write to the process's standard output failed (a closed pipe, a full disk)."""


class _StandardOutput(io.RawIOBase):
    """File descriptor 1, whose failures are told apart from those of other files."""

    def writable(self) -> bool:
        return True

    def fileno(self) -> int:
        return STDOUT_FD

    def isatty(self) -> bool:
        return os.isatty(STDOUT_FD)

    def write(self, data) -> int:
        try:
            return os.write(STDOUT_FD, data)
        except OSError as e:
            raise StandardOutputError(e.errno, e.strerror) from None


@contextlib.contextmanager
def _standard_output() -> Iterator[None]:
    """sys.stdout, while the block runs, writes through _StandardOutput; left as it is when
    something else stands in for the process's own (a test capturing it)."""
    original = sys.stdout
    if original is None or original is not sys.__stdout__:
        yield
        return
    original.flush()
    sys.stdout = io.TextIOWrapper(io.BufferedWriter(_StandardOutput()),
                                  encoding=original.encoding, errors=original.errors,
                                  line_buffering=bool(original.line_buffering))
    try:
        yield
    finally:
        sys.stdout = original


def _silence_stdout() -> None:
    # What is still buffered can never be written, and the interpreter's own flush at exit
    # would report the same failure again.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, STDOUT_FD)
    os.close(devnull)


def _stdout_lost(prog: str, error: OSError) -> int:
    """The exit status of an output that failed: a reader that closed the pipe ends the tool
    quietly, any other failure (a full disk) is reported in one line."""
    if error.errno != errno.EPIPE:
        print(f"{prog}: error: cannot write to standard output: {error.strerror}",
              file=sys.stderr)
    _silence_stdout()
    return EXIT_IO


def _flush_stdout(prog: str) -> Optional[int]:
    """Flushes standard output: None when done, else the exit status of its failure."""
    try:
        sys.stdout.flush()
    except (StandardOutputError, BrokenPipeError) as e:
        return _stdout_lost(prog, e)
    return None


def _run_main(main: Callable[..., int], prog: str, argv: Optional[List[str]]) -> int:
    try:
        status = main(argv)
        if _Interrupts.seen and status != EXIT_INTERRUPTED:
            # The interrupt was caught on its way (a library's cleanup, a child's failure
            # reported first): the tool was still interrupted.
            raise KeyboardInterrupt
        failed = _flush_stdout(prog)
        return status if failed is None else failed
    except SystemExit:  # argparse's --help and usage errors
        failed = _flush_stdout(prog)
        if failed is not None:
            raise SystemExit(failed) from None
        raise
    except KeyboardInterrupt:
        exit_on_interrupt(prog)  # a second Ctrl-C now ends it at once
        sys.stderr.write(_interrupted_message(prog))
        return EXIT_INTERRUPTED
    except (StandardOutputError, BrokenPipeError) as e:
        return _stdout_lost(prog, e)


def tool_main(prog: str) -> Callable[[Main], Main]:
    """Wraps a tool's main: its output is flushed before it returns; a reader that closed the
    pipe early ends the tool quietly with status 1, an output that cannot be written (a full
    disk) with a one-line error and status 1, and Ctrl-C with status 130."""
    def wrap(main: Main) -> Main:
        @functools.wraps(main)
        def run(argv: Optional[List[str]] = None) -> int:
            # Only the main thread may set handlers (tests call main from others too).
            in_main_thread = threading.current_thread() is threading.main_thread()
            previous = signal.signal(signal.SIGINT, _raise_interrupt) if in_main_thread \
                else None
            _Interrupts.seen = False
            try:
                with _standard_output():
                    return _run_main(main, prog, argv)
            finally:
                if previous is not None:
                    signal.signal(signal.SIGINT, previous)
        return cast(Main, run)
    return wrap
