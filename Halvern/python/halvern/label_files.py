"""Per-frame label files, as detector command lines write them: a folder with one text file a
frame, one box a line, fields separated by whitespace:

    class cx cy w h [conf]

The box's centre and size are normalised to the image's width and height (0 to 1). The frame
is the last number in the file's name (`clip_000012.txt` and `12.txt` are frame 12); files
whose names end otherwise than in `.txt` (the images beside them) are not read.

They are read into what `mot_io.read_mot` gives: {frame: [MotBox, ...]}, frames ascending,
in pixels, id -1 (labels carry none), conf -1 where a line has none, the class in `cls`. A
line that does not parse is a MotFormatError that names its file and line.

    frames = read_label_folder("runs/detect/labels", width=1280, height=720)
"""

import os
import re
from typing import Dict, List, Optional

from .mot_io import MotBox, MotFormatError, MotFrames, integer_field, number_field, text_lines

LABEL_SUFFIX = ".txt"
LABEL_FIELDS = ("class", "cx", "cy", "w", "h", "conf")

# Normalised coordinates lie between 0 and 1; a box may reach past the image's edges, but not
# this far: a value beyond these is a pixel coordinate, or not a coordinate at all.
NORMALISED_LOW, NORMALISED_HIGH = -1.0, 2.0

_LAST_NUMBER = re.compile(r"(\d+)\D*$")


def frame_of(file_name: str) -> Optional[int]:
    """The frame a label file holds: the last number in its name (without the suffix)."""
    stem = os.path.splitext(os.path.basename(file_name))[0]
    found = _LAST_NUMBER.search(stem)
    return int(found.group(1)) if found else None


def _normalised(text: str, name: str) -> float:
    value = number_field(text, name)
    if not NORMALISED_LOW <= value <= NORMALISED_HIGH:
        raise ValueError(f"{name} is {text}, but label files give boxes normalised to the "
                         f"image size (0 to 1): are these pixels?")
    return value


def parse_label_line(text: str, width: float, height: float) -> MotBox:
    """The box of one line `class cx cy w h [conf]`, in pixels of a width x height image.
    Raises ValueError saying what is wrong."""
    fields = text.split()
    if len(fields) not in (5, 6):
        raise ValueError(f"expected 5 or 6 fields separated by whitespace "
                         f"({' '.join(LABEL_FIELDS)}), got {len(fields)}")
    cls = integer_field(fields[0], "class")
    if cls < 0:
        raise ValueError(f"class must not be negative, got {cls}")
    cx, cy, w, h = (_normalised(t, n) for t, n in zip(fields[1:5], LABEL_FIELDS[1:5]))
    if w < 0 or h < 0:
        raise ValueError(f"box size must not be negative, got {w} x {h}")
    conf = number_field(fields[5], "conf") if len(fields) == 6 else -1.0
    return MotBox(-1, (cx - w / 2) * width, (cy - h / 2) * height, w * width, h * height,
                  conf, float(cls))


def read_label_file(path: str, width: float, height: float) -> List[MotBox]:
    """The boxes of one label file, in file order. MotFormatError for a bad line."""
    with open(path, "rb") as f:
        lines = f.read().splitlines()
    boxes = []
    for number, text in text_lines(lines, path):
        try:
            boxes.append(parse_label_line(text, width, height))
        except ValueError as e:
            raise MotFormatError(path, number, str(e)) from None
    return boxes


def label_file_names(folder: str) -> List[str]:
    """The label files of a folder, by name. OSError if it cannot be listed."""
    return sorted(name for name in os.listdir(folder)
                  if name.lower().endswith(LABEL_SUFFIX)
                  and os.path.isfile(os.path.join(folder, name)))


def read_label_folder(folder: str, width: int, height: int) -> MotFrames:
    """Every label file of `folder` for an image of width x height pixels: {frame: [MotBox,
    ...]}, frames ascending (an empty file is a frame without boxes, left out).

    Raises ValueError for a size that is not positive, MotFormatError for a folder without
    label files, a file name without a frame number, two files of one frame or a bad line,
    OSError if the folder or a file cannot be read."""
    if not (width > 0 and height > 0):
        raise ValueError(f"the image size must be positive, got {width} x {height}")
    names = label_file_names(folder)
    if not names:
        raise MotFormatError(folder, None, f"no label files (one NAME_FRAME{LABEL_SUFFIX} a "
                                           f"frame) in this folder")
    frames: MotFrames = {}
    files: Dict[int, str] = {}
    for name in names:
        path = os.path.join(folder, name)
        frame = frame_of(name)
        if frame is None:
            raise MotFormatError(path, None, "the file name has no frame number (the last "
                                             "number in a label file's name is its frame)")
        if frame in files:
            raise MotFormatError(path, None, f"frame {frame} again: {files[frame]} is that "
                                             f"frame too")
        files[frame] = name
        boxes = read_label_file(path, width, height)
        if boxes:
            frames[frame] = boxes
    return dict(sorted(frames.items()))
