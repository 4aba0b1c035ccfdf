"""Output files that appear only once they are complete.

A regular file (or a new one) is written under a temporary name beside it and renamed into
place. A symlink is followed: its target is written, the link stays. A device, FIFO or socket
is written directly: renaming a regular file over it would replace the node itself.
"""

import contextlib
import os
import stat
import uuid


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
