"""How a video is tracked besides its tracker settings: halvern-track's options, which
halvern-batch applies to every row."""

import argparse
from typing import NamedTuple, Optional, Tuple


class TrackOptions(NamedTuple):
    min_score: Optional[float] = None   # score thresholds (None: from the file's scores)
    high_score: Optional[float] = None
    min_hits: int = 3                   # frames in a row before a new object is reported
    first_frame: int = 1                # the video's first frame tracked (from 1)
    max_frames: int = 0                 # frames tracked at most (0: all)
    detector: Optional[str] = None      # an ONNX model run on each frame
    input_size: Optional[Tuple[int, int]] = None  # the model's input (None: its own)
    classes: Optional[Tuple[int, ...]] = (0,)     # the detector's classes kept (None: all)
    detector_score: float = 0.1         # the detector's boxes scored below this are dropped
    save_detections: Optional[str] = None  # where the detector's boxes are written

    @classmethod
    def from_args(cls, args: argparse.Namespace) -> "TrackOptions":
        """The options as the tools' parsers give them (those a parser lacks keep their
        defaults)."""
        return cls(**{name: getattr(args, name) for name in cls._fields if hasattr(args, name)})
