"""A video tracked end to end: inputs checked and read, the library's frame loop run, the
tracks file (and annotated video) written.

The frame loop (decode, detect, track, draw) runs in `_halvern_py.track_video`; this module
chooses its settings, reads the detections file, and does the reporting that needs the whole
video (`reporting.Report`).
"""

import contextlib
import os
import time
from typing import Dict, List, Mapping, NamedTuple, Optional, Sequence

import numpy as np

import _halvern_py

from halvern.detections_input import is_label_folder, read_detections_input
from halvern.errors import ToolError
from halvern.mot_io import MotFormatError, MotFrames, MotNotTextError, write_mot
from halvern.output_file import (check_distinct, check_writable, complete_or_nothing,
                                 is_standard_stream, reported)

from .frame_check import check_boxes_in_frame
from .options import TrackOptions
from .progress import Progress
from .reporting import ObjectSummary, Report
from .settings import SettingValue, run_settings
from .thresholds import score_thresholds

# The longest run of frames without a detection between two detections of an object that the
# tracks file fills in (a person hidden for a moment); longer gaps are left empty.
MAX_GAP = 10

ANNOTATED_SUFFIXES = (".mp4", ".avi")
SWAPPED_HINT = "; are VIDEO and DETECTIONS swapped? the video comes first"


class Summary(NamedTuple):
    frames: int
    seconds: float
    objects: Dict[int, ObjectSummary]
    tracks_path: str
    annotated_path: Optional[str]
    unused_frames: List[int]  # frames of the detections file the video does not have
    notes: List[str]          # what the user should know about the run (warnings)

    @property
    def frames_per_second(self) -> float:
        return self.frames / self.seconds if self.seconds > 0 else 0.0


def read_detections(path: str, frame_size=None) -> MotFrames:
    """{frame: [MotBox, ...]} of a detections file or label folder. Frames count from 1: a
    file with frame 0 is refused rather than lose it."""
    try:
        frames = read_detections_input(path, frame_size)
    except MotNotTextError as e:
        raise ToolError(f"detections {e}{SWAPPED_HINT}") from None
    except MotFormatError as e:
        raise ToolError(f"detections {e}") from None
    except FileNotFoundError:
        raise ToolError(f"detections '{path}': no such file") from None
    except OSError as e:
        raise ToolError(f"detections '{path}': {e.strerror}") from None
    if 0 in frames:
        raise ToolError(f"detections '{path}' have boxes in frame 0, but frames count from 1 "
                        f"(the video's first frame is 1): add 1 to every frame number")
    return frames


def detection_table(frames: MotFrames) -> np.ndarray:
    """The D x 7 array (frame, x, y, w, h, score, class) the frame loop reads. A file whose
    confidences are all -1 (the format's "none") has no scores: every box counts as 1.
    Otherwise scores are kept as they are, negative ones too (some detectors' scores are not
    0..1)."""
    rows = [(f, b.x, b.y, b.w, b.h, b.conf, max(b.cls, 0)) for f, boxes in frames.items()
            for b in boxes]
    table = np.array(rows, dtype=np.float64).reshape(-1, 7)
    if len(table) and np.all(table[:, 5] == -1):
        table[:, 5] = 1.0
    return table


def tracker_settings(settings: Optional[Mapping[str, object]], options: TrackOptions,
                     scores: Optional[Sequence[float]]) -> Dict[str, SettingValue]:
    """The tracker's settings of a run: the tool's defaults, `settings` on top, and the score
    thresholds: the options', or where those leave them open, from the file's scores (none
    with a detector: its scores are probabilities, the library's defaults fit them)."""
    chosen = run_settings(settings)
    if scores is not None:
        low, high, _ = score_thresholds(scores, options.min_score, options.high_score)
        chosen.setdefault("min_score", low)
        chosen.setdefault("high_score", high)
    for name in ("min_score", "high_score"):
        if getattr(options, name) is not None:
            chosen[name] = getattr(options, name)
    chosen.setdefault("min_hits", options.min_hits)  # --set min_hits=N wins over --min-hits
    return chosen


def _open_source(video: str, options: TrackOptions):
    try:
        return _halvern_py.VideoSource(video, options.first_frame, options.max_frames)
    except (RuntimeError, ValueError) as e:
        raise ToolError(str(e)) from None


def _load_detector(model: str, options: TrackOptions):
    try:
        return _halvern_py.Detector(model, input_size=options.input_size,
                                    classes=options.classes, score=options.detector_score)
    except (RuntimeError, ValueError) as e:
        raise ToolError(f"detector '{model}': {e}") from None


def track_video(video_path: str, detections_path: Optional[str], tracks_path: str,
                annotated: Optional[str] = None,
                settings: Optional[Mapping[str, object]] = None,
                progress: Optional[bool] = None, options: TrackOptions = TrackOptions(),
                max_gap: int = MAX_GAP) -> Summary:
    """Tracks the objects of the video (a file, a folder or pattern of frames, a stream) and
    writes to `tracks_path` ("-": standard output; MOTChallenge text) the boxes of each
    confirmed object from its first to its last matched frame, the gaps of at most `max_gap`
    frames between them filled, each with its detection's score (1 where filled); with
    `annotated` also the video with the objects drawn. The boxes come from `detections_path`
    or, with `options.detector`, from the detector run on each frame (both may be given: the
    file is then not read). Outputs appear only when complete. `progress` shows a progress bar
    on stderr (None: when stderr is a terminal). The score thresholds the options leave open
    are taken from the detections file's scores."""
    if options.detector:
        detections_path = None  # the detector gives the boxes: a file is not read
    elif detections_path is None:
        raise ToolError("no detections: give a DETECTIONS file or folder, or --detector MODEL")
    written = {"tracks file": tracks_path}
    if annotated:
        if os.path.splitext(annotated)[1].lower() not in ANNOTATED_SUFFIXES:
            raise ToolError(f"annotated video '{annotated}': the name must end in "
                            f"{' or '.join(ANNOTATED_SUFFIXES)}")
        written["annotated video"] = annotated
    if options.save_detections:
        written["detections written"] = options.save_detections
    inputs = {"video": video_path}
    if detections_path is not None:
        inputs["detections file"] = detections_path
    check_distinct(inputs, written)
    for what, path in written.items():
        check_writable(path, what)
    notes: List[str] = []

    frames: MotFrames = {}
    if detections_path is not None and not is_label_folder(detections_path):
        frames = read_detections(detections_path)  # before the video: a bad file fails fast
    source = _open_source(video_path, options)
    detector, table = None, None
    if detections_path is None:
        detector = _load_detector(str(options.detector), options)
    else:
        if is_label_folder(detections_path):
            frames = read_detections(detections_path, source.size)
        table = detection_table(frames)
        notes += _detection_notes(table, source.size, detections_path)
    chosen = tracker_settings(settings, options, None if table is None else list(table[:, 5]))
    if table is not None and len(table) and not np.any(table[:, 5] >= chosen["min_score"]):
        notes.append(f"no box is scored at least the least score {chosen['min_score']}: "
                     f"nothing to track")
    try:
        _halvern_py.Tracker(**chosen)  # refuses nonsense before any work
    except (TypeError, ValueError) as e:
        raise ToolError(f"tracker settings: {e}") from None

    bar = Progress(source.expected_frames if source.expected_frames > 0 else None,
                   enabled=progress)
    with contextlib.ExitStack() as outputs:
        annotated_tmp = None
        if annotated:
            outputs.enter_context(reported("annotated video", annotated))
            annotated_tmp = outputs.enter_context(complete_or_nothing(annotated))
        try:
            result = _halvern_py.track_video(source, table, chosen, annotated_tmp, detector,
                                             bar.update)
        except RuntimeError as e:
            raise ToolError(str(e)) from None
        bar.finish()
        if result["ended_early"]:
            raise ToolError(f"video '{video_path}' ends at frame {result['last_frame']} of the "
                            f"{source.claimed_frames} its container claims (a damaged or "
                            f"truncated file); no output written")
        if result["annotated_note"]:
            notes.append(f"annotated video: {result['annotated_note']}")
        first = result["last_frame"] - result["frames"] + 1
        camera = {first + i: m.reshape(2, 3) for i, m in enumerate(result["camera"])}
        report = Report(result["rows"], dict(result["ids"].astype(int).tolist()), max_gap,
                        camera)
        with reported("tracks file", tracks_path):
            write_mot(tracks_path, report.rows())
        if options.save_detections:
            _save_detections(options.save_detections, result["detected"])
    seconds = time.monotonic() - bar.start
    last = result["last_frame"]
    unused = sorted(f for f in frames if not options.first_frame <= f <= last)
    return Summary(result["frames"], seconds, report.summary(),
                   tracks_path, annotated, unused, notes)


def _detection_notes(table: np.ndarray, size, path: str) -> List[str]:
    """What the user should know about a detections file before it is tracked."""
    if not len(table):
        return [f"detections '{path}' hold no box: nothing to track"]
    return check_boxes_in_frame(table, size, path)


def _save_detections(path: str, detected: np.ndarray) -> None:
    rows: Dict[int, list] = {}
    for frame, x, y, w, h, score, _ in detected.tolist():
        rows.setdefault(int(frame), []).append((-1, round(x, 2), round(y, 2), round(w, 2),
                                                round(h, 2), score))
    with reported("detections written", path):
        write_mot(path, rows)


def writes_to_stdout(summary: Summary) -> bool:
    return is_standard_stream(summary.tracks_path)
