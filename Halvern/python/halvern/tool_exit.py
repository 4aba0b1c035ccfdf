"""How the command-line tools end: the exit status of a closed output pipe or an interrupt,
without a traceback.

Every tool exits 0 when done, 1 on an input or output failure, 2 on bad usage and 130 when
interrupted (halvern-batch adds 3 for a scheduler it cannot reach).
"""

import functools
import os
import sys
from typing import Any, Callable, List, Optional, TypeVar, cast

EXIT_IO = 1
EXIT_INTERRUPTED = 130

Main = TypeVar("Main", bound=Callable[..., Any])


def _silence_stdout() -> None:
    # The reader went away (`| head`): what is still buffered can never be written, and the
    # interpreter's own flush at exit would report the same broken pipe again.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


def _flush_or_silence() -> None:
    try:
        sys.stdout.flush()
    except BrokenPipeError:
        _silence_stdout()


def tool_main(prog: str) -> Callable[[Main], Main]:
    """Wraps a tool's main: its output is flushed before it returns, a reader that closed the
    pipe early ends the tool quietly with status 1, and Ctrl-C with status 130."""
    def wrap(main: Main) -> Main:
        @functools.wraps(main)
        def run(argv: Optional[List[str]] = None) -> int:
            try:
                status = main(argv)
                sys.stdout.flush()
                return status
            except SystemExit:  # argparse's --help and usage errors
                _flush_or_silence()
                raise
            except BrokenPipeError:
                _silence_stdout()
                return EXIT_IO
            except KeyboardInterrupt:
                print(f"\n{prog}: interrupted", file=sys.stderr)
                return EXIT_INTERRUPTED
        return cast(Main, run)
    return wrap
