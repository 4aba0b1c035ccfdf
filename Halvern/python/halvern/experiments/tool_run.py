"""halvern-track run as a user runs it: its command-line entry point called in-process, so
that whatever its defaults are is what is measured, and the tracks file it writes read back."""

import os
from typing import Sequence, Tuple

from halvern.mot_io import MotFrames, read_mot

from .stopwatch import Stopwatch, Timing


def run_halvern_track(video: str, detections_path: str, work_dir: str,
                      options: Sequence[str] = ()) -> Tuple[MotFrames, Timing]:
    """(the tracks file, the time the run took) of `halvern-track VIDEO DETECTIONS` with
    `options`; the file is written in `work_dir`. RuntimeError when the tool fails."""
    # Imported here: the tool loads the compiled module, which the rest does without.
    from halvern.track import cli

    out = os.path.join(work_dir, "tracks.txt")
    argv = [video, detections_path, "-o", out, "-q", "--no-progress", *options]
    watch = Stopwatch()
    status = cli.main(argv)
    taken = watch.read()
    if status != 0:
        raise RuntimeError(f"halvern-track {' '.join(argv)} ended with status {status}")
    return read_mot(out), taken
