"""The DETECTIONS argument of the tools: a MOTChallenge text file ("-": standard input) or a
folder of per-frame label files, read into one shape, {frame: [MotBox, ...]}.

    if is_label_folder(path):        # labels need the image size to be put in pixels
        width, height = video_size
    frames = read_detections_input(path, (width, height))
"""

import os
from typing import Optional, Tuple

from .label_files import read_label_folder
from .mot_io import MotFrames, read_mot
from .output_file import is_standard_stream


def is_label_folder(path: str) -> bool:
    """Whether DETECTIONS names a folder of label files rather than a MOTChallenge file."""
    return not is_standard_stream(path) and os.path.isdir(path)


def read_detections_input(path: str,
                          frame_size: Optional[Tuple[int, int]] = None) -> MotFrames:
    """The boxes of DETECTIONS, in pixels. `frame_size` (width, height) is needed for a
    label folder, whose boxes are normalised to it. Raises MotFormatError (a ValueError) for a
    bad line, ValueError for a label folder without a frame size, OSError if unreadable."""
    if not is_label_folder(path):
        return read_mot(path)
    if frame_size is None:
        raise ValueError(f"{path}: a folder of label files needs the image size")
    return read_label_folder(path, *frame_size)
