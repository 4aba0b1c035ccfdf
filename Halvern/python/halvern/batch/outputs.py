"""The output folder of a row, OUT_DIR/<name>/, and whether it is complete.

A row is complete when its tracks (and, when asked for, its annotated video) are in place and
its record `result.json`, written last, describes the same inputs and settings: an input
changed since, or settings changed, make the row run again.
"""

import contextlib
import glob
import json
import os
from typing import Optional

from halvern.output_file import complete_or_nothing

from .manifest import Row
from .result import DONE, SKIPPED, RowResult, as_record, from_record

TRACKS = "tracks.txt"
ANNOTATED = "annotated.mp4"
RECORD = "result.json"


class RowOutputs:
    def __init__(self, out_dir: str, name: str):
        self.folder = os.path.join(out_dir, name)
        self.tracks = os.path.join(self.folder, TRACKS)
        self.annotated = os.path.join(self.folder, ANNOTATED)
        self.record = os.path.join(self.folder, RECORD)

    def prepare(self) -> None:
        """Makes the folder and removes the temporaries a killed run left behind."""
        os.makedirs(self.folder, exist_ok=True)
        for leftover in glob.glob(os.path.join(self.folder, ".*.part*")):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(leftover)

    def discard_if_empty(self) -> None:
        with contextlib.suppress(OSError):
            os.rmdir(self.folder)

    def save(self, row: Row, result: RowResult) -> None:
        record = {"inputs": fingerprint(row), "result": as_record(result)}
        with complete_or_nothing(self.record) as tmp, open(tmp, "w", encoding="utf-8") as f:
            json.dump(record, f, indent=1)

    def earlier_result(self, row: Row, annotate: bool) -> Optional[RowResult]:
        """The result of an earlier run that left this row complete, else None."""
        if not os.path.isfile(self.tracks) or (annotate and not os.path.isfile(self.annotated)):
            return None
        try:
            with open(self.record, encoding="utf-8") as f:
                record = json.load(f)
            if record["inputs"] != fingerprint(row):
                return None
            result = from_record(record["result"], SKIPPED)
        except (OSError, ValueError, KeyError, TypeError):
            return None
        return result if record["result"]["status"] == DONE else None


def _file_identity(path: Optional[str]):
    if not path:
        return None
    try:
        st = os.stat(path)
    except OSError:
        return [os.path.abspath(path)]
    return [os.path.abspath(path), st.st_size, st.st_mtime_ns]


def fingerprint(row: Row) -> dict:
    """What the row's outputs depend on, as JSON values (tuples as the lists JSON reads back,
    so that a fingerprint compares equal to its record)."""
    made = {"video": _file_identity(row.video), "detections": _file_identity(row.detections),
            "ground_truth": _file_identity(row.ground_truth),
            "settings": {k: row.settings[k] for k in sorted(row.settings)},
            "options": dict(sorted(row.options._asdict().items()))}
    return json.loads(json.dumps(made))
