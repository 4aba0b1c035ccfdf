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

import functools
import os
import signal
import sys
import threading
from typing import Any, Callable, List, Optional, TypeVar, cast

EXIT_IO = 1
EXIT_INTERRUPTED = 130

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


def _silence_stdout() -> None:
    # What is still buffered can never be written, and the interpreter's own flush at exit
    # would report the same failure again.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


def _stdout_lost(prog: str, error: OSError) -> int:
    """The exit status of an output that failed: a reader that closed the pipe ends the tool
    quietly, any other failure (a full disk) is reported in one line."""
    if not isinstance(error, BrokenPipeError):
        print(f"{prog}: error: cannot write to standard output: {error.strerror}",
              file=sys.stderr)
    _silence_stdout()
    return EXIT_IO


def _flush_stdout(prog: str) -> Optional[int]:
    """Flushes standard output: None when done, else the exit status of its failure."""
    try:
        sys.stdout.flush()
    except OSError as e:
        return _stdout_lost(prog, e)
    return None


def _stdout_failed() -> bool:
    """Whether standard output cannot take what it holds: an error from elsewhere leaves it
    able to flush, while a failed write leaves its data buffered and fails again."""
    try:
        sys.stdout.flush()
    except OSError:
        return True
    return False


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
                status = main(argv)
                if _Interrupts.seen and status != EXIT_INTERRUPTED:
                    # The interrupt was caught on its way (a library's cleanup, a child's
                    # failure reported first): the tool was still interrupted.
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
            except OSError as e:
                if isinstance(e, BrokenPipeError) or (e.filename is None and _stdout_failed()):
                    return _stdout_lost(prog, e)
                raise
            finally:
                if previous is not None:
                    signal.signal(signal.SIGINT, previous)
        return cast(Main, run)
    return wrap
