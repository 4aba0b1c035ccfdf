"""One row's work, in whatever process runs it: track the video as halvern-track does, score
the tracks against the ground truth when there is one, and record the outcome."""

import threading

from halvern.errors import ToolError
from halvern.eval.sequence import score_sequence
from halvern.mot_io import MotFormatError
from halvern.track.pipeline import track_video

from .manifest import Row
from .outputs import RowOutputs
from .result import DONE, RowResult, failure

# The tracker is one per process: two videos must never share it at the same time, even
# where a worker process runs several tasks on threads.
_tracker_in_use = threading.Lock()


def _metrics(ground_truth: str, tracks: str) -> dict:
    """halvern-eval's figures under the benchmark's rules, with the counts that let the
    summary combine the rows (plain JSON values)."""
    try:
        result = score_sequence(ground_truth, tracks)
    except MotFormatError as e:
        if e.source != ground_truth:
            raise
        raise ToolError(f"ground truth {e}") from None
    except OSError as e:
        if e.filename != ground_truth:
            raise
        raise ToolError(f"ground truth '{ground_truth}': {e.strerror}") from None
    return result  # plain numbers and lists already, counts whole


def track_row(row: Row, out_dir: str, annotate: bool = False) -> RowResult:
    """Tracks the row into OUT_DIR/<name>/. Bad input fails the row with its reason; any
    other error does too, with the error's type, so one row never stops the others. A failed
    or interrupted row leaves no empty folder behind."""
    if row.error:
        return failure(row.name, row.error)
    outputs = RowOutputs(out_dir, row.name)
    try:
        result = _track(row, outputs, annotate)
    except KeyboardInterrupt:
        outputs.discard_if_empty()
        raise
    if result.failed:
        outputs.discard_if_empty()
    return result


def _track(row: Row, outputs: RowOutputs, annotate: bool) -> RowResult:
    try:
        outputs.prepare()
        with _tracker_in_use:
            summary = track_video(row.video, row.detections, outputs.tracks,
                                  outputs.annotated if annotate else None, row.settings,
                                  progress=False, options=row.options)
        metrics = _metrics(row.ground_truth, outputs.tracks) if row.ground_truth else {}
        result = RowResult(row.name, DONE, summary.frames, len(summary.objects),
                           summary.seconds, metrics=metrics)
        outputs.save(row, result)
    except ToolError as e:
        return failure(row.name, str(e))
    except OSError as e:
        return failure(row.name, f"{e.filename or 'output'}: {e.strerror}")
    except Exception as e:  # the tracker or OpenCV failing on this video
        return failure(row.name, f"{type(e).__name__}: {e}")
    return result
