"""The experiment: one set of flawed detections per seed, the tracker run on them under each
setting, and the metrics of the detections and of every run against the ground truth."""

from dataclasses import dataclass, field
from typing import Dict, List, Mapping, NamedTuple, Optional, Sequence

import numpy as np

from halvern.eval.metrics import evaluate
from halvern.track.settings import IMPROVED_MODE

from .analysis import Events, count_events, detection_rows, held_rows, pool, tracker_rows
from .records import Frames, TrackFrames
from .synthetic import DetectorModel, make_detections
from .sort_peer import run_peer
from .tracking import run_tool, run_tracker


class Setting(NamedTuple):
    name: str                      # short name for the command line
    label: str                     # what the table says
    values: Mapping[str, object]   # list API settings that differ from the designed ones
    tool: bool = False             # halvern-track itself instead: the ids are not read


# The list API's settings that decide what the tracker does when its detections fail it:
# whether a lost track is searched for, how often the feature check runs, and the check
# itself; and halvern-track, whose tracker associates the boxes itself.
SETTINGS = (
    Setting("designed", "recovery on, check every 5th update", {}),
    Setting("improved", "list API's improved mode", IMPROVED_MODE),
    Setting("tool", "halvern-track (ids ignored)", {}, True),
    Setting("check1", "recovery on, check every update", {"detect_fail_interval": 1}),
    Setting("check15", "recovery on, check every 15th update", {"detect_fail_interval": 15}),
    Setting("no-recovery", "recovery off, check every 5th update", {"recover_track": False}),
    Setting("no-check", "no feature check, no recovery (Kalman only)",
            {"detect_track_failure": False, "recover_track": False}),
)
SETTING_NAMES = tuple(s.name for s in SETTINGS)


# Names the settings went by before, still taken on the command line.
FORMER_NAMES = {"default": "designed"}


def setting(name: str) -> Setting:
    name = FORMER_NAMES.get(name, name)
    for s in SETTINGS:
        if s.name == name:
            return s
    raise KeyError(f"unknown setting '{name}' (known: {', '.join(SETTING_NAMES)})")


PEER_LABEL = "SORT-style peer (ids ignored)"


@dataclass
class Row:
    label: str
    metrics: Dict[str, float]
    events: Optional[Events] = None  # None for the detections row


@dataclass
class Outcome:
    rows: List[Row]
    # For the pictures: the first seed's detections and, per setting name, its tracks.
    detections: Frames = field(default_factory=dict)
    tracks: Dict[str, TrackFrames] = field(default_factory=dict)


def _held_label(hold: int) -> str:
    if hold == 0:
        return "  same, boxes only where detected"
    return f"  same, coasting cut after {hold} frame{'s' if hold > 1 else ''}"


def _run(setting: Setting, video: str, frames: Sequence[np.ndarray],
         detections: Frames) -> TrackFrames:
    if setting.tool:
        return run_tool(video, len(frames), {f: [b[1:] for b in bs]
                                             for f, bs in detections.items()})
    return run_tracker(frames, detections, setting.values)


def run_experiment(video: str, frames: Sequence[np.ndarray], gt: Mapping[int, Sequence],
                   settings: Sequence[Setting], seeds: Sequence[int],
                   model: DetectorModel = DetectorModel(), holds: Sequence[int] = ()) -> Outcome:
    """Runs every setting on every seed's detections over `frames`, the first frames of
    `video` (frame 1 first); the ground truth is cut to those frames. Metrics pool all seeds into one sequence. For each
    of `holds`, a row shows the first setting's output with a track's box kept for at most
    that many frames without a detection of its object. The last row is the SORT-style peer
    on the same detections, their ids ignored."""
    truth = {f: list(bs) for f, bs in gt.items() if 1 <= f <= len(frames)}
    per_seed = [make_detections(truth, model, seed) for seed in seeds]
    gt_pooled = pool([truth] * len(per_seed))
    peer = [run_peer({f: [b[1:] for b in bs] for f, bs in d.items()}, len(frames))
            for d in per_seed]
    outcome = Outcome([Row("detections alone (no tracker)",
                           evaluate(gt_pooled, pool([detection_rows(d) for d in per_seed])))],
                      per_seed[0])
    for i, s in enumerate(settings):
        runs, events = [], Events()
        for k, detections in enumerate(per_seed):
            tracks = _run(s, video, frames, detections)
            if k == 0:
                outcome.tracks[s.name] = tracks
            runs.append(tracks)
            events += count_events(tracks, truth, detections)
        # The tool's object ids are its own, not the ground truth's: the per-object events
        # do not apply.
        outcome.rows.append(Row(s.label, evaluate(gt_pooled, pool([tracker_rows(r) for r in runs])),
                                None if s.tool else events))
        for hold in holds if i == 0 else ():
            held = [held_rows(t, d, hold) for t, d in zip(runs, per_seed)]
            outcome.rows.append(Row(_held_label(hold), evaluate(gt_pooled, pool(held))))
    outcome.rows.append(Row(PEER_LABEL, evaluate(gt_pooled, pool(peer))))
    return outcome
