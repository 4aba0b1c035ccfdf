"""Output files that appear only once they are complete, and the checks, before any work,
that an output can be written and destroys no input.

A regular file (or a new one) is written under a temporary name beside it and renamed into
place. A symlink is followed: its target is written, the link stays. A device, FIFO or socket
is written directly: renaming a regular file over it would replace the node itself.
"""

import contextlib
import os
import stat
import uuid
from typing import Iterator, Mapping

from .errors import ToolError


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


def check_writable(path: str, what: str) -> None:
    """Refuses, before any work, an output that cannot be written where it would go."""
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


def _same_file(a: str, b: str) -> bool:
    """Whether two names reach the same file: the same inode when both exist, else the same
    resolved path."""
    try:
        return os.path.samefile(a, b)
    except OSError:
        return resolved(a) == resolved(b)


def check_distinct(inputs: Mapping[str, str], outputs: Mapping[str, str]) -> None:
    """Refuses an output that is one of the inputs, or the other output: writing it would
    destroy what is being read, or one output would overwrite the other."""
    named = list(outputs.items())
    for i, (what, path) in enumerate(named):
        for other, other_path in list(inputs.items()) + named[i + 1:]:
            if _same_file(path, other_path) and not is_special(resolved(path)):
                raise ToolError(f"{what} '{path}' is the same file as the {other} "
                                f"'{other_path}'")


@contextlib.contextmanager
def reported(what: str, path: str) -> Iterator[None]:
    """An output that fails to be written after all (a full disk, a directory made read-only
    meanwhile) is reported under the name the user gave, never the temporary one."""
    try:
        yield
    except OSError as e:
        raise ToolError(f"{what} '{path}' cannot be written: {e.strerror}") from None
