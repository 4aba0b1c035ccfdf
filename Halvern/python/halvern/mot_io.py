"""Reading and writing the MOTChallenge text format.

One box per line, its fields separated by commas (or, on a line without a comma, by spaces or
tabs), in one of two layouts:

    frame, id, bb_left, bb_top, bb_width, bb_height, conf, x, y, z        (10 fields)
    frame, id, bb_left, bb_top, bb_width, bb_height, conf, class, visibility  (9 fields)

The first is the 2015 benchmark's (x, y, z world coordinates), the second that of the
later ones. Frames and ids are integers, the rest numbers (box numbers within +-1e150).
Only the first six fields are required; conf defaults to -1. Fields 8 and 9 are kept as
written (`cls`, `visibility`, -1 when absent): class and visibility in the 9-field layout,
world x and y in the 10-field one; z is not kept. Which layout a file has is told by its
number of fields (`read_mot_table`).
Blank lines are skipped. Anything else that does not parse is reported with
its file and line number. The path "-" reads standard input and writes standard output.

    frames = read_mot("gt.txt")                # {frame: [MotBox, ...]}, frames ascending
    table = read_mot_table("gt.txt")           # table.frames, table.columns (of the first row)
    write_mot("out.txt", frames)               # same shape back; plain tuples are fine
"""

import io
import math
import os
import sys
from typing import (Callable, Dict, Iterable, Iterator, List, Mapping, NamedTuple, Optional,
                    Sequence, Tuple, Union)

import numpy as np

from .output_file import is_standard_stream, open_output

MIN_FIELDS = 6
MAX_FIELDS = 10

# Box coordinates and sizes are bounded so that every box's edges, area and the union of two
# boxes' areas stay finite floats (no pixel coordinate comes near it).
MAX_BOX_NUMBER = 1e150


class MotBox(NamedTuple):
    id: int
    x: float
    y: float
    w: float
    h: float
    conf: float = -1.0
    cls: float = -1.0         # field 8 as written: class (9 fields) or world x (10 fields)
    visibility: float = -1.0  # field 9 as written: visibility, or world y


MotFrames = Dict[int, List[MotBox]]

# Checks a row, given the file's field count (that of its first row) and the row's frame:
# returns what is wrong with it, or None.
RowCheck = Callable[[int, int, MotBox], Optional[str]]


class MotTable(NamedTuple):
    frames: MotFrames
    columns: int  # fields of the first row; 0 for a file without rows


# Added to the error of a first line that names its columns instead of holding a box.
HEADER_HINT = "; it looks like a header line, which the format does not have: remove it"
# The name errors give standard input.
STDIN_NAME = "<stdin>"
# Added to the error of a file that is not text.
BINARY_HINT = " (a video or other binary file? the format is text)"


class MotFormatError(ValueError):
    """A line that is not valid in the format; `source` and `line` (1-based) say where."""

    def __init__(self, source: str, line: Optional[int], message: str):
        where = f"{source}:{line}" if line is not None else source
        super().__init__(f"{where}: {message}")
        self.source = source
        self.line = line


class MotNotTextError(MotFormatError):
    """A file whose bytes are not UTF-8 text."""


def split_fields(text: str) -> List[str]:
    """A line's fields: comma separated, or on a line without a comma, whitespace separated."""
    if "," in text:
        return [f.strip() for f in text.split(",")]
    return text.split()


def _looks_like_header(text: str) -> bool:
    first = (split_fields(text) or [""])[0]
    try:
        float(first)
    except ValueError:
        return True
    return False


def integer_field(text: str, name: str) -> int:
    """A field that holds a whole number; ValueError naming the field otherwise. Some writers
    print whole numbers as "12.0", which is taken; a fractional value is an error."""
    try:
        return int(text)
    except ValueError:
        pass
    value = number_field(text, name)
    if not value.is_integer():
        raise ValueError(f"{name} must be an integer, got '{text}'")
    return int(value)


def number_field(text: str, name: str) -> float:
    """A field that holds a finite number; ValueError naming the field otherwise."""
    try:
        value = float(text)
    except ValueError:
        raise ValueError(f"{name} is not a number: '{text}'") from None
    if not math.isfinite(value):
        raise ValueError(f"{name} is not finite: '{text}'")
    return value


def _box_number(text: str, name: str) -> float:
    value = number_field(text, name)
    if abs(value) > MAX_BOX_NUMBER:
        raise ValueError(f"{name} must lie within +-{MAX_BOX_NUMBER:g}, got '{text}'")
    return value


def _parse_line(text: str):
    fields = split_fields(text)
    if not MIN_FIELDS <= len(fields) <= MAX_FIELDS:
        raise ValueError(f"expected {MIN_FIELDS} to {MAX_FIELDS} fields separated by commas "
                         f"or whitespace "
                         f"(frame, id, bb_left, bb_top, bb_width, bb_height, conf, x, y, z), "
                         f"got {len(fields)}")
    frame = integer_field(fields[0], "frame")
    if frame < 0:
        raise ValueError(f"frame must not be negative, got {frame}")
    track_id = integer_field(fields[1], "id")
    x, y, w, h = (_box_number(t, n) for t, n in
                  zip(fields[2:6], ("bb_left", "bb_top", "bb_width", "bb_height")))
    if w < 0 or h < 0:
        raise ValueError(f"box size must not be negative, got {w} x {h}")
    conf = number_field(fields[6], "conf") if len(fields) > 6 else -1.0
    names = ("x", "y", "z") if len(fields) == MAX_FIELDS else ("class", "visibility")
    extra = [number_field(t, name) for name, t in zip(names, fields[7:])]
    cls, visibility = (extra + [-1.0, -1.0])[:2]
    return len(fields), frame, MotBox(track_id, x, y, w, h, conf, cls, visibility)


def text_lines(lines: Iterable[Union[str, bytes]],
               source: str) -> Iterator[Tuple[int, str]]:
    """(line number from 1, text) of each line that is not blank, a leading byte-order mark
    removed. Raises MotNotTextError at a line that is not UTF-8 text."""
    for number, raw in enumerate(lines, start=1):
        try:
            text = raw.decode("utf-8") if isinstance(raw, bytes) else raw
            if "\0" in text:  # valid UTF-8, but no text file holds it
                raise UnicodeError
        except UnicodeError:
            raise MotNotTextError(source, number, "not UTF-8 text" + BINARY_HINT) from None
        if number == 1:
            text = text.lstrip("\ufeff")
        if text.strip():
            yield number, text


def parse_mot(lines: Iterable[Union[str, bytes]], source: str = "<input>",
              unique_ids: bool = False) -> MotFrames:
    """Parses lines of the format. With `unique_ids`, an id seen twice in one frame
    is an error (a detection file, whose ids are all -1, needs it off)."""
    return parse_mot_table(lines, source, unique_ids).frames


def parse_mot_table(lines: Iterable[Union[str, bytes]], source: str = "<input>",
                    unique_ids: bool = False, check: Optional[RowCheck] = None) -> MotTable:
    """parse_mot, also telling the file's field count. `check(columns, frame, box)` may
    refuse a row with a message, reported at its line."""
    frames: MotFrames = {}
    seen = set()
    columns = 0  # until the first row is read
    for number, text in text_lines(lines, source):
        try:
            count, frame, box = _parse_line(text)
        except ValueError as e:
            hint = HEADER_HINT if not columns and _looks_like_header(text) else ""
            raise MotFormatError(source, number, str(e) + hint) from None
        columns = columns or count
        problem = check(columns, frame, box) if check else None
        if problem:
            raise MotFormatError(source, number, problem)
        if unique_ids:
            if (frame, box.id) in seen:
                raise MotFormatError(source, number,
                                     f"id {box.id} appears twice in frame {frame}")
            seen.add((frame, box.id))
        frames.setdefault(frame, []).append(box)
    return MotTable(dict(sorted(frames.items())), columns)


def read_mot(path: Union[str, os.PathLike], unique_ids: bool = False) -> MotFrames:
    """Reads a file of the format ("-": standard input): {frame: [MotBox, ...]}, frames
    ascending, boxes in file order. Raises MotFormatError for a bad line and OSError if
    unreadable."""
    return read_mot_table(path, unique_ids).frames


def read_mot_table(path: Union[str, os.PathLike], unique_ids: bool = False,
                   check: Optional[RowCheck] = None) -> MotTable:
    """read_mot, also telling the file's field count; `check` as for parse_mot_table."""
    if is_standard_stream(path):
        data, source = sys.stdin.buffer.read(), STDIN_NAME
    else:
        with open(path, "rb") as f:
            data, source = f.read(), os.fspath(path)
    table = quick_table(data, unique_ids)
    if table is None:  # something to report, or an unusual layout: line by line
        return parse_mot_table(io.BytesIO(data), source, unique_ids, check)
    if check:
        for frame, boxes in table.frames.items():
            for box in boxes:
                if check(table.columns, frame, box):
                    return parse_mot_table(io.BytesIO(data), source, unique_ids, check)
    return table


# Integers up to this are exact as floats; the quick path leaves larger ones to the careful one.
EXACT_INTEGER = float(1 << 53)


def quick_table(data: bytes, unique_ids: bool) -> Optional[MotTable]:
    """The table of a well-formed file whose rows all have the same number of fields, parsed
    whole at once; None when anything would need a closer look (parse_mot_table then finds
    and words the problem, or reads the layout variant)."""
    try:
        text = data.decode("utf-8").lstrip("\ufeff")
    except UnicodeDecodeError:
        return None
    lines = [line for line in text.split("\n") if line.strip()]
    if not lines:
        return MotTable({}, 0)
    delimiter = "," if "," in lines[0] else None  # None: NumPy splits at whitespace
    columns = len(split_fields(lines[0]))
    if delimiter:
        uneven = any(line.count(",") != columns - 1 for line in lines)
    else:
        uneven = any("," in line or len(line.split()) != columns for line in lines)
    if uneven or not MIN_FIELDS <= columns <= MAX_FIELDS:
        return None
    try:  # NumPy's text parser takes no number that float() refuses
        values = np.loadtxt(lines, np.float64, delimiter=delimiter, comments=None, ndmin=2)
    except ValueError:
        return None
    frame, ids, x, y, w, h = values[:, :6].T
    ok = (np.isfinite(values).all() and (frame == np.floor(frame)).all()
          and (ids == np.floor(ids)).all() and (frame >= 0).all()
          and (frame < EXACT_INTEGER).all() and (np.abs(ids) < EXACT_INTEGER).all()
          and (np.abs(values[:, 2:6]) <= MAX_BOX_NUMBER).all() and (w >= 0).all()
          and (h >= 0).all())
    if not ok:
        return None
    if unique_ids and len(np.unique(values[:, :2], axis=0)) != len(values):
        return None
    rest = np.full((len(values), 3), -1.0)  # conf and fields 8 and 9, -1 when absent
    given = min(columns, 9) - 6
    rest[:, :given] = values[:, 6:6 + given]
    order = np.argsort(frame, kind="stable")
    columns_in_order = [ids[order].astype(np.int64).tolist(),
                        *values[order, 2:6].T.tolist(), *rest[order].T.tolist()]
    boxes = list(map(MotBox._make, zip(*columns_in_order)))
    numbers, starts = np.unique(frame[order].astype(np.int64), return_index=True)
    ends = [*starts[1:].tolist(), len(boxes)]
    frames = {f: boxes[start:end] for f, start, end in zip(numbers.tolist(), starts.tolist(), ends)}
    return MotTable(frames, columns)


def _format_number(value: float) -> str:
    # Shortest text that reads back to the same float; whole numbers without ".0".
    value = float(value)
    if not math.isfinite(value):
        raise ValueError(f"cannot write a non-finite number: {value}")
    return str(int(value)) if value.is_integer() and abs(value) < 1e15 else repr(value)


def format_mot_line(frame: int, box: Sequence[float]) -> str:
    """One line for a box given as (id, x, y, w, h[, conf]); of a MotBox, the first six."""
    if isinstance(box, MotBox):
        box = box[:6]
    if len(box) not in (5, 6):
        raise ValueError(f"a box is (id, x, y, w, h[, conf]), got {len(box)} values")
    track_id = box[0]
    if int(track_id) != track_id or int(frame) != frame or frame < 0:
        raise ValueError(f"frame and id must be integers, frame >= 0: {frame}, {track_id}")
    if box[3] < 0 or box[4] < 0:
        raise ValueError(f"box size must not be negative: {box[3]} x {box[4]}")
    conf = box[5] if len(box) == 6 else -1.0
    fields = [str(int(frame)), str(int(track_id))]
    fields += [_format_number(v) for v in (box[1], box[2], box[3], box[4], conf)]
    return ",".join(fields) + ",-1,-1,-1"


def write_mot(dest, frames: Mapping[int, Iterable[Sequence[float]]]) -> None:
    """Writes {frame: [(id, x, y, w, h[, conf]), ...]} sorted by frame, then id.

    `dest` is a path, "-" (standard output) or an open text file. A path is written
    through a temporary file beside it and renamed into place, so a failed write leaves no
    partial file (a symlink's target is written; a device or FIFO is written directly).
    """
    lines = [format_mot_line(frame, box)
             for frame in sorted(frames)
             for box in sorted(frames[frame], key=lambda b: b[0])]
    text = "".join(line + "\n" for line in lines)
    if hasattr(dest, "write"):
        dest.write(text)
        return
    with open_output(dest) as f:
        f.write(text)
