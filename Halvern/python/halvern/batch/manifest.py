"""The rows of a collection: from a CSV manifest, or from a folder of videos.

A CSV manifest has a header line naming its columns: `video` and `detections` (required),
`ground_truth`, `name` and `settings` (optional). `settings` holds tracker settings as
NAME=VALUE words separated by spaces or semicolons. Relative paths are taken from the
manifest's folder (the current one for "-", a manifest on standard input). A row's name (default: the video's file name without extension) names its
output folder, so names must be unique.

A folder is scanned for videos; each video NAME.EXT pairs with the detections NAME.det.txt
beside it and, when present, the ground truth NAME.gt.txt.
"""

import argparse
import contextlib
import csv
import io
import os
import re
import sys
from typing import IO, Dict, Iterator, List, Mapping, NamedTuple, Optional

from halvern.track.cli import parse_setting
from halvern.output_file import is_standard_stream
from halvern.track.options import TrackOptions

VIDEO_EXTENSIONS = (".mp4", ".avi", ".mkv", ".mov", ".m4v", ".mpg", ".mpeg", ".webm", ".wmv")
DETECTIONS_SUFFIX = ".det.txt"
GROUND_TRUTH_SUFFIX = ".gt.txt"
COLUMNS = ("name", "video", "detections", "ground_truth", "settings")
REQUIRED = ("video", "detections")


class ManifestError(Exception):
    """The manifest as a whole cannot be used; the message says where and why."""


class Row(NamedTuple):
    name: str
    video: str
    detections: str
    ground_truth: Optional[str] = None
    settings: Mapping[str, object] = {}
    options: TrackOptions = TrackOptions()  # halvern-track's other options
    error: Optional[str] = None  # why the row cannot run (a bad setting); it fails alone


def parse_settings(text: str) -> Dict[str, object]:
    """'max_lost=4; compensate_camera_motion=off' -> {'max_lost': 4, 'compensate_camera_motion': False},
    by the rules of halvern-track's --set. Raises ValueError with the reason."""
    settings = {}
    for word in filter(None, re.split(r"[;\s]+", text)):
        try:
            name, value = parse_setting(word)
        except argparse.ArgumentTypeError as e:
            raise ValueError(f"bad setting: {e}") from None
        settings[name] = value
    return settings


def _check_name(name: str, where: str) -> None:
    # The name becomes one folder inside OUT_DIR: nothing that leads out of it.
    if name in ("", ".", "..") or "/" in name or "\0" in name:
        raise ManifestError(f"{where}: '{name}' cannot name an output folder")


def _check_unique(rows: List[Row], source: str) -> None:
    seen: Dict[str, int] = {}
    for number, row in enumerate(rows, start=1):
        if row.name in seen:
            raise ManifestError(f"{source}: rows {seen[row.name]} and {number} are both named "
                                f"'{row.name}' (add a name column to tell them apart)")
        seen[row.name] = number


def _stem(path: str) -> str:
    return os.path.splitext(os.path.basename(path))[0]


@contextlib.contextmanager
def _open_text(path: str) -> Iterator[IO[str]]:
    """The manifest's text, a byte-order mark skipped; "-" is standard input."""
    if not is_standard_stream(path):
        with open(path, newline="", encoding="utf-8-sig") as f:
            yield f
        return
    stream = io.TextIOWrapper(sys.stdin.buffer, encoding="utf-8-sig", newline="")
    try:
        yield stream
    finally:
        stream.detach()  # standard input stays open


def read_csv(path: str) -> List[Row]:
    base = os.getcwd() if is_standard_stream(path) else os.path.dirname(os.path.abspath(path))

    def resolved(value: Optional[str]) -> Optional[str]:
        value = (value or "").strip()
        return os.path.join(base, value) if value else None

    try:
        with _open_text(path) as f:
            reader = csv.DictReader(f, skipinitialspace=True)
            records = list(reader)
            header = [h.strip() for h in reader.fieldnames or []]
    except (OSError, UnicodeDecodeError, csv.Error) as e:
        raise ManifestError(f"manifest '{path}': {getattr(e, 'strerror', None) or e}") from None
    missing = [c for c in REQUIRED if c not in header]
    if missing:
        raise ManifestError(f"manifest '{path}': no column {', '.join(missing)} in the header "
                            f"(columns: {', '.join(COLUMNS)})")
    rows = []
    for line, record in enumerate(records, start=2):
        record = {k.strip(): (v or "") for k, v in record.items() if k}
        where = f"{path}:{line}"
        if not any(v.strip() for v in record.values()):
            continue
        video, detections = resolved(record["video"]), resolved(record["detections"])
        if not video or not detections:
            raise ManifestError(f"{where}: video and detections must both be given")
        name = record.get("name", "").strip() or _stem(video)
        _check_name(name, where)
        try:
            settings, error = parse_settings(record.get("settings", "")), None
        except ValueError as e:
            settings, error = {}, str(e)
        rows.append(Row(name, video, detections, resolved(record.get("ground_truth")),
                        settings, error=error))
    _check_unique(rows, path)
    return rows


def scan_folder(path: str) -> List[Row]:
    try:
        names = sorted(os.listdir(path))
    except OSError as e:
        raise ManifestError(f"folder '{path}': {e.strerror}") from None
    rows = []
    for file_name in names:
        if not file_name.lower().endswith(VIDEO_EXTENSIONS) or file_name.startswith("."):
            continue
        stem = os.path.join(os.path.abspath(path), _stem(file_name))
        truth = stem + GROUND_TRUTH_SUFFIX
        rows.append(Row(_stem(file_name), os.path.join(os.path.abspath(path), file_name),
                        stem + DETECTIONS_SUFFIX, truth if os.path.isfile(truth) else None))
    _check_unique(rows, path)
    return rows


def read_manifest(path: str) -> List[Row]:
    """The rows of a CSV manifest or of a folder. Raises ManifestError."""
    folder = not is_standard_stream(path) and os.path.isdir(path)
    rows = scan_folder(path) if folder else read_csv(path)
    if not rows:
        raise ManifestError(f"'{path}' lists no video")
    return rows


def for_run(rows: List[Row], common: Mapping[str, object],
            options: TrackOptions) -> List[Row]:
    """The rows with the settings and options given for all of them; a row's own settings
    win."""
    return [row._replace(settings={**common, **row.settings}, options=options)
            for row in rows]
