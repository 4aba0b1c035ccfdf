"""A video tracked end to end: detections file in, tracks file (and annotated video) out."""

import contextlib
import math
import os
import time
from typing import Dict, List, Mapping, NamedTuple, Optional

from halvern.mot_io import MotFormatError, MotNotTextError, read_mot, write_mot

from .errors import ToolError
from .output_file import complete_or_nothing, is_special, resolved
from .progress import Progress
from .association import AssociationSettings
from .reporting import Report
from .session import (SETTINGS, STATUS_LOST, STATUS_SEARCHING, STATUS_TRACKING, Detection,
                      Pairs, Session, Track, TrackingSession, config_list, needs_association)
from .settings import mode_settings
from .video import AnnotatedVideo, VideoInput, codec_of


INT32_MIN, INT32_MAX = -2**31, 2**31 - 1

# The longest run of frames without a detection between two detections of an object that the
# tracks file fills in (a person hidden for a moment); longer gaps are left empty.
MAX_GAP = 10
FLOAT32_MAX = 3.4028234663852886e38


class ObjectSummary(NamedTuple):
    first_frame: int    # first frame with a track
    last_frame: int     # last frame in which it was tracked
    tracked: int        # frames tracked
    searched: int       # frames lost and searched for
    lost: int           # times given up


class Summary(NamedTuple):
    frames: int
    seconds: float
    objects: Dict[int, ObjectSummary]
    tracks_path: str
    annotated_path: Optional[str]
    unused_frames: List[int]  # frames of the detections file the video does not have

    @property
    def frames_per_second(self) -> float:
        return self.frames / self.seconds if self.seconds > 0 else 0.0


SWAPPED_HINT = "; are VIDEO and DETECTIONS swapped? the video comes first"


def read_detections(path: str) -> Dict[int, Pairs]:
    """{frame: [(object id, Detection), ...]}. A file whose confidences are all -1 (the
    format's "none") has no scores: every box counts as 1. Otherwise scores are kept as they
    are, negative ones too (some detectors' scores are not 0..1). Frames count from 1: a file
    with frame 0 is refused rather than lose it."""
    try:
        frames = read_mot(path)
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
    scored = any(b.conf != -1 for boxes in frames.values() for b in boxes)
    return {frame: [(b.id, Detection((b.x, b.y, b.w, b.h), b.conf if scored else 1.0))
                    for b in boxes]
            for frame, boxes in frames.items()}


def setting_problem(name: str, value) -> Optional[str]:
    """What is wrong with a value of a tracker setting, None when it is fine: the tracker
    holds its integers in 32 bits and its fractions in 32-bit floats."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    if isinstance(value, int) and not INT32_MIN <= value <= INT32_MAX:
        return f"{name} must lie within {INT32_MIN} to {INT32_MAX}, got {value}"
    if isinstance(value, float) and not (math.isfinite(value) and abs(value) <= FLOAT32_MAX):
        return f"{name} must be a finite number within +-{FLOAT32_MAX:.4g}, got {value}"
    return None


def check_settings(settings: Optional[Mapping[str, object]]) -> None:
    """Refuses unknown settings and values the tracker cannot hold, before any work."""
    try:
        values = config_list(settings)
    except KeyError as e:
        raise ToolError(e.args[0]) from None
    except (TypeError, ValueError) as e:
        raise ToolError(f"tracker settings: {e}") from None
    for (name, _, _), value in zip(SETTINGS, values):
        problem = setting_problem(name, value)
        if problem:
            raise ToolError(problem)


def _check_writable(path: str, what: str) -> None:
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


def _check_distinct(inputs: Mapping[str, str], outputs: Mapping[str, str]) -> None:
    """Refuses an output that is one of the inputs, or the other output: writing it would
    destroy what is being read, or one output would overwrite the other."""
    named = list(outputs.items())
    for i, (what, path) in enumerate(named):
        for other, other_path in list(inputs.items()) + named[i + 1:]:
            if _same_file(path, other_path) and not is_special(resolved(path)):
                raise ToolError(f"{what} '{path}' is the same file as the {other} "
                                f"'{other_path}'")


@contextlib.contextmanager
def _reported(what: str, path: str):
    """An output that fails to be written after all (a full disk, a directory made read-only
    meanwhile) is reported under the name the user gave, never the temporary one."""
    try:
        yield
    except OSError as e:
        raise ToolError(f"{what} '{path}' cannot be written: {e.strerror}") from None


def _tally(objects: Dict[int, list], number: int, tracks: List[Track]) -> None:
    for t in tracks:
        first, last, tracked, searched, lost = objects.setdefault(t.object_id,
                                                                  [number, 0, 0, 0, 0])
        if t.status == STATUS_TRACKING:
            last, tracked = number, tracked + 1
        elif t.status == STATUS_SEARCHING:
            searched += 1
        elif t.status == STATUS_LOST:
            lost += 1
        objects[t.object_id] = [first, last, tracked, searched, lost]


def track_video(video_path: str, detections_path: str, tracks_path: str,
                annotated: Optional[str] = None,
                settings: Optional[Mapping[str, object]] = None,
                progress: Optional[bool] = None, designed: bool = False,
                associate: Optional[bool] = None,
                association: AssociationSettings = AssociationSettings(),
                max_gap: int = MAX_GAP) -> Summary:
    """Tracks the objects of the video through its frames and writes to `tracks_path`
    (MOTChallenge text, confidence 1) the boxes of each object in the frames it was detected,
    with the gaps of at most `max_gap` frames between them filled, and with `annotated` the
    video with every track drawn. The outputs appear only when complete.
    `progress` shows a progress bar on stderr (None: when stderr is a terminal).
    The tracker runs in its improved mode, or with `designed` as designed, with `settings` on
    top. Detections are matched to tracks by their ids, or with `associate` (None: when the
    ids are -1 or repeat within a frame) by `association`'s rules; its score thresholds left
    open are taken from the detections' scores."""
    written = {"tracks file": tracks_path}
    if annotated:
        codec_of(annotated)
        written["annotated video"] = annotated
    _check_distinct({"video": video_path, "detections file": detections_path}, written)
    detections = read_detections(detections_path)
    for what, path in written.items():
        _check_writable(path, what)
    settings = mode_settings(settings, designed)
    check_settings(settings)

    with VideoInput(video_path) as video, contextlib.ExitStack() as outputs:
        writer = None
        if annotated:
            outputs.enter_context(_reported("annotated video", annotated))
            writer = AnnotatedVideo(outputs.enter_context(complete_or_nothing(annotated)),
                                    video.fps, video.size, shown_as=annotated)
            outputs.callback(writer.close)  # runs before the file is put in place
        bar = Progress(video.frame_count, enabled=progress)
        if associate is None:
            associate = needs_association(detections)
        if associate:
            association = association.for_scores(
                [d.score for pairs in detections.values() for _, d in pairs])
        session = Session(settings, associate, association)
        report = Report(max_gap)
        objects: Dict[int, list] = {}
        number = 0
        for number, frame in enumerate(video.frames(), start=1):
            tracks = session.step(frame, detections.get(number, []))
            for object_id, box in session.matched.items():
                report.add(number, object_id, box)
            _tally(objects, number, tracks)
            if writer:
                writer.write(frame, number, tracks)
            bar.advance()
        bar.finish()
        with _reported("tracks file", tracks_path):
            write_mot(tracks_path, report.rows(session.reported()))
        seconds = time.monotonic() - bar.start

    return Summary(number, seconds, {o: ObjectSummary(*v) for o, v in sorted(objects.items())},
                   tracks_path, annotated,
                   [f for f in detections if not 1 <= f <= number])
