"""A video tracked end to end: detections file in, tracks file (and annotated video) out."""

import contextlib
import time
from typing import Dict, List, Mapping, NamedTuple, Optional

from halvern.errors import ToolError
from halvern.mot_io import MotFormatError, MotNotTextError, read_mot, write_mot
from halvern.output_file import check_distinct, check_writable, complete_or_nothing, reported

from .options import TrackOptions
from .progress import Progress
from .reporting import Report
from .session import Detection, Pairs, Session, Track, needs_association
from .settings import run_settings
from .status import STATUS_LOST, STATUS_SEARCHING, STATUS_TRACKING
from .video import AnnotatedVideo, VideoInput, codec_of

# The longest run of frames without a detection between two detections of an object that the
# tracks file fills in (a person hidden for a moment); longer gaps are left empty.
MAX_GAP = 10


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
                progress: Optional[bool] = None, options: TrackOptions = TrackOptions(),
                max_gap: int = MAX_GAP) -> Summary:
    """Tracks the objects of the video through its frames and writes to `tracks_path`
    (MOTChallenge text, confidence 1) the boxes of each object in the frames it was detected,
    with the gaps of at most `max_gap` frames between them filled, and with `annotated` the
    video with every track drawn. The outputs appear only when complete.
    `progress` shows a progress bar on stderr (None: when stderr is a terminal).
    The tracker runs in its improved mode, or with `options.designed` as designed, with
    `settings` on top. Detections are matched to tracks by their ids, or with
    `options.associate` (None: when the ids are -1 or repeat within a frame) by overlap; the
    score thresholds the options leave open are taken from the detections' scores."""
    written = {"tracks file": tracks_path}
    if annotated:
        codec_of(annotated)
        written["annotated video"] = annotated
    check_distinct({"video": video_path, "detections file": detections_path}, written)
    detections = read_detections(detections_path)
    for what, path in written.items():
        check_writable(path, what)
    settings = run_settings(settings, options.designed)

    with VideoInput(video_path) as video, contextlib.ExitStack() as outputs:
        writer = None
        if annotated:
            outputs.enter_context(reported("annotated video", annotated))
            writer = AnnotatedVideo(outputs.enter_context(complete_or_nothing(annotated)),
                                    video.fps, video.size, shown_as=annotated)
            outputs.callback(writer.close)  # runs before the file is put in place
        bar = Progress(video.frame_count, enabled=progress)
        associate = options.associate
        if associate is None:
            associate = needs_association(detections)
        association = options.association()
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
        with reported("tracks file", tracks_path):
            write_mot(tracks_path, report.rows(session.reported()))
        seconds = time.monotonic() - bar.start

    return Summary(number, seconds, {o: ObjectSummary(*v) for o, v in sorted(objects.items())},
                   tracks_path, annotated,
                   [f for f in detections if not 1 <= f <= number])
