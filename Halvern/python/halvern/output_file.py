"""Output files that appear only once they are complete, and the checks, before any work,
that an output can be written and destroys no input.

A regular file (or a new one) is written under a temporary name beside it and renamed into
place. A symlink is followed: its target is written, the link stays. A device, FIFO or socket
is written directly: renaming a regular file over it would replace the node itself.

The name "-" is standard output (`open_output`), and standard input where a file is read.
"""

import contextlib
import os
import stat
import sys
import uuid
from typing import IO, Iterator, Mapping, Optional, Tuple, Union, cast

from .errors import ToolError

STANDARD_STREAM = "-"
STDIN_FD, STDOUT_FD = 0, 1  # the process's own, whatever sys.stdin and sys.stdout are now

PathName = Union[str, "os.PathLike[str]"]


def is_standard_stream(path: PathName) -> bool:
    """Whether `path` names standard input or output ("-") rather than a file."""
    return os.fspath(path) == STANDARD_STREAM


def resolved(path: str) -> str:
    """The file that writing `path` reaches: symlinks followed, directories made absolute."""
    return os.path.realpath(path)


def is_special(path: str) -> bool:
    """Whether `path` names an existing file that is neither regular nor a directory."""
    try:
        mode = os.stat(path).st_mode
    except OSError:
        return False
    return not (stat.S_ISREG(mode) or stat.S_ISDIR(mode))


@contextlib.contextmanager
def complete_or_nothing(path: str):
    """Yields the path to write (writers pick their format by its extension, which it keeps).
    For a regular or new file it is a temporary one: when the block ends normally it is renamed
    to the file `path` reaches; when the block raises it is deleted, and an earlier file stays
    as it was. A special file is yielded as it is, to be written in place."""
    target = resolved(path)
    if is_special(target):
        yield target
        return
    directory = os.path.dirname(target)
    stem, ext = os.path.splitext(os.path.basename(target))
    tmp = os.path.join(directory, f".{stem}.{os.getpid()}-{uuid.uuid4().hex[:8]}.part{ext}")
    try:
        yield tmp
        os.replace(tmp, target)
    except BaseException:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(tmp)
        raise


@contextlib.contextmanager
def open_output(path: PathName, binary: bool = False) -> Iterator[IO]:
    """An output open for writing, text (UTF-8, newlines as written) or bytes: "-" is standard
    output, flushed at the end and left open; a file is written through complete_or_nothing."""
    if is_standard_stream(path):
        sys.stdout.flush()  # what was printed before comes first
        stream = cast(IO, sys.stdout.buffer if binary else sys.stdout)
        yield stream
        stream.flush()
        return
    with complete_or_nothing(os.fspath(path)) as tmp:
        # A temporary name is created afresh, never opened through whatever is already there.
        mode = ("w" if is_special(tmp) else "x") + ("b" if binary else "")
        encoding, newline = (None, None) if binary else ("utf-8", "")
        with open(tmp, mode, encoding=encoding, newline=newline) as f:
            yield f


def check_writable(path: str, what: str) -> None:
    """Refuses, before any work, an output that cannot be written where it would go ("-",
    standard output, always can)."""
    if is_standard_stream(path):
        return
    target = resolved(path)
    if os.path.isdir(target):
        raise ToolError(f"{what} '{path}' is a directory")
    if is_special(target):
        if not os.access(target, os.W_OK):
            raise ToolError(f"{what} '{path}': permission denied")
        return
    directory = os.path.dirname(target)
    if not os.path.isdir(directory):
        raise ToolError(f"{what} '{path}': the directory {directory} does not exist")
    # The file is put in place by a rename in its directory.
    if not os.access(directory, os.W_OK | os.X_OK):
        raise ToolError(f"{what} '{path}': no permission to write in the directory "
                        f"{directory}")


def _node(path: str, stream_fd: int) -> Optional[os.stat_result]:
    """What `path` reaches, "-" being the stream `stream_fd`; None if nothing is there."""
    try:
        return os.fstat(stream_fd) if is_standard_stream(path) else os.stat(path)
    except OSError:
        return None


def _same_file(a: Tuple[str, int], b: Tuple[str, int]) -> bool:
    """Whether two names (each with the stream "-" stands for) reach the same regular file:
    the same inode when both exist, else the same resolved path. Special files (a terminal
    that is both standard input and output, /dev/null) never clash."""
    nodes = _node(*a), _node(*b)
    if nodes[0] and nodes[1]:
        return os.path.samestat(nodes[0], nodes[1]) and stat.S_ISREG(nodes[0].st_mode)
    if is_standard_stream(a[0]) or is_standard_stream(b[0]):
        return False
    return resolved(a[0]) == resolved(b[0]) and not is_special(resolved(a[0]))


def check_distinct(inputs: Mapping[str, str], outputs: Mapping[str, str]) -> None:
    """Refuses an output that is one of the inputs, or the other output: writing it would
    destroy what is being read, or one output would overwrite the other. "-" is standard input
    among the inputs and standard output among the outputs: two outputs cannot both be "-"."""
    named = [(what, (path, STDOUT_FD)) for what, path in outputs.items()]
    read = [(what, (path, STDIN_FD)) for what, path in inputs.items()]
    for i, (what, path) in enumerate(named):
        for other, other_path in read + named[i + 1:]:
            if is_standard_stream(path[0]) and path == other_path:
                raise ToolError(f"the {what} and the {other} both go to standard output ('-')")
            if _same_file(path, other_path):
                raise ToolError(f"{what} '{path[0]}' is the same file as the {other} "
                                f"'{other_path[0]}'")


@contextlib.contextmanager
def reported(what: str, path: str) -> Iterator[None]:
    """An output that fails to be written after all (a full disk, a directory made read-only
    meanwhile) is reported under the name the user gave, never the temporary one. Standard
    output's failures are left to the tool's exit (a closed pipe ends it quietly)."""
    if is_standard_stream(path):
        yield
        return
    try:
        yield
    except OSError as e:
        raise ToolError(f"{what} '{path}' cannot be written: {e.strerror}") from None
