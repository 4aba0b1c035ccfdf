"""Detections without ids: the association and the report on hand-made scenes, and
halvern-track on a detector's plain output (ids -1)."""
from typing import NamedTuple, Tuple

import numpy as np
import pytest

from conftest import FRAMES, truth
from halvern.mot_io import read_mot
from halvern.track.association import (Association, AssociationSettings, match,
                                       score_thresholds)
from halvern.track.options import TrackOptions
from halvern.track.pipeline import track_video
from halvern.track.reporting import Report


class Box(NamedTuple):
    box: Tuple[float, float, float, float]
    score: float


def run(frames, settings, images=None):
    """Runs the association over `frames` ({frame: [(name, box, score)]}) and returns
    {name: set of ids it got}, and {frame: {name: id}}."""
    association = Association(settings)
    names, per_frame = {}, {}
    for f in sorted(frames):
        given = [Box(b, s) for _, b, s in frames[f]]
        out = association.assign(given, None if images is None else images[f])
        by_box = {id(d): i for i, d in out.items()}
        per_frame[f] = {n: by_box[id(g)] for (n, _, _), g in zip(frames[f], given)
                        if id(g) in by_box}
        for n, i in per_frame[f].items():
            names.setdefault(n, set()).add(i)
    return names, per_frame


BOXES_ONLY = AssociationSettings(min_score=0.1, high_score=0.5, min_hits=2, colour_weight=0)


def test_crossing_people_keep_their_ids_and_false_alarms_are_never_confirmed():
    # A walks right and B left, a little lower: they overlap in frames 4-6 and cross. C
    # arrives in frame 5; a one-frame false alarm D shows in frame 3; E is scored too low.
    def boxes(f):
        out = [("A", (10 + 10 * f, 50, 30, 60), 0.9), ("B", (110 - 10 * f, 70, 30, 60), 0.9),
               ("E", (250, 150, 30, 60), 0.05)]
        if f >= 5:
            out.append(("C", (200, 10, 30, 60), 0.9))
        if f == 3:
            out.append(("D", (200, 150, 30, 60), 0.9))
        return out[::-1] if f % 2 else out  # a detector's order changes from frame to frame

    names, per_frame = run({f: boxes(f) for f in range(1, 12)}, BOXES_ONLY)
    assert all(len(names[n]) == 1 for n in "ABC") and "E" not in names
    assert len({i for n in "ABC" for i in names[n]}) == 3


def test_a_weak_box_keeps_a_seen_object_going_but_never_starts_one():
    # A is seen strongly, then only weakly (partly hidden) for 5 frames, then strongly again;
    # a weak box elsewhere never becomes an object.
    frames = {f: [("A", (10 + 4 * f, 50, 30, 60), 0.2 if 4 <= f <= 8 else 0.9),
                  ("W", (300, 50, 30, 60), 0.2)] for f in range(1, 13)}
    names, per_frame = run(frames, BOXES_ONLY)
    assert len(names["A"]) == 1 and all("A" in per_frame[f] for f in frames)
    assert "W" not in names


def test_an_object_missed_longer_than_a_coasting_window_keeps_its_id():
    # A walks right, unseen in frames 6-20 (hidden behind something), and comes out where its
    # walk leads; B stands still all along.
    frames = {f: [("B", (300, 50, 30, 60), 0.9)] + ([] if 6 <= f <= 20 else
                                                    [("A", (10 + 3 * f, 50, 30, 60), 0.9)])
              for f in range(1, 30)}
    names, _ = run(frames, BOXES_ONLY)
    assert len(names["A"]) == 1 and len(names["B"]) == 1


def test_a_lost_object_is_found_off_its_path_by_its_colours():
    # A red person stops while hidden (frames 6-12) and comes out behind where a walk would
    # have taken them; a blue person appears at the same time elsewhere.
    image = np.zeros((200, 400, 3), np.uint8)
    images, frames = {}, {}
    for f in range(1, 20):
        x = 70 + 6 * min(f, 6)
        shown = [] if 6 <= f <= 12 else [("red", (x if f < 6 else 100, 50, 30, 60), 0.9)]
        if f > 12:
            shown.append(("blue", (250, 60, 30, 60), 0.9))
        img = image.copy()
        for name, (bx, by, bw, bh), _ in shown:
            img[by:by + bh, bx:bx + bw] = (0, 0, 220) if name == "red" else (220, 0, 0)
        images[f], frames[f] = img, shown
    coloured = BOXES_ONLY._replace(colour_weight=1.0)
    names, _ = run(frames, coloured, images)
    assert len(names["red"]) == 1 and names["red"] != names["blue"]
    names, _ = run(frames, BOXES_ONLY, images)
    assert len(names["red"]) == 2  # by boxes alone it is a new person


def test_report_holds_back_fills_short_gaps_and_ends_at_the_last_match():
    report = Report(max_gap=3)
    for f in (1, 2, 5, 10, 11):  # a gap of 2 frames (filled), then one of 4 (not filled)
        report.add(f, 7, (10 * f, 0, 10, 20))
    report.add(3, 8, (0, 0, 5, 5))  # never confirmed
    rows = report.rows({7})
    assert sorted(rows) == [1, 2, 3, 4, 5, 10, 11]
    assert rows[3] == [(7, 30.0, 0.0, 10.0, 20.0, 1.0)]  # moved on in a straight line
    assert rows[4] == [(7, 40.0, 0.0, 10.0, 20.0, 1.0)]


@pytest.mark.parametrize("scores, given, expected", [
    ([float(s) for s in range(101)], {}, (5.0, 25.0, 30.0)),
    ([float(s) for s in range(101)], {"min_score": 40.0}, (40.0, 40.0, 40.0)),
    ([float(s) for s in range(101)], {"high_score": 60.0}, (5.0, 60.0, 73.75)),
    ([], {}, (0.0, 0.0, 0.0)),
])
def test_score_thresholds_follow_the_files_own_scores(scores, given, expected):
    assert score_thresholds(scores, **given) == pytest.approx(expected)


def test_match_keeps_only_pairs_above_the_overlap():
    pairs, fresh = match([(0, 0, 10, 10), (100, 100, 10, 10)],
                         [(1, 0, 10, 10), (50, 50, 10, 10)], 0.3)
    assert pairs == [(0, 0)] and fresh == [1]
    assert match([], [(0, 0, 1, 1)], 0.3) == ([], [0])


def test_halvern_track_follows_detections_without_ids(clip, tmp_path):
    video, detections = clip
    plain = tmp_path / "plain.txt"
    plain.write_text("".join(f"{f},-1,{x},{y},{w},{h},0.9,-1,-1,-1\n"
                             for f in range(1, FRAMES + 1) for x, y, w, h in truth(f).values()))
    for designed in (False, True):
        tracks = tmp_path / f"tracks-{designed}.txt"
        summary = track_video(video, str(plain), str(tracks), progress=False,
                              options=TrackOptions(designed=designed))
        assert len(summary.objects) == 2
        rows = read_mot(tracks, unique_ids=True)
        # Both are there from the first frame: confirmed at once. Each keeps one id.
        assert sorted(rows) == list(range(1, FRAMES + 1))
        ids = {}
        for frame, boxes in rows.items():
            for b in boxes:
                nearest = min(truth(frame).items(), key=lambda t: abs(t[1][0] - b.x))
                assert ids.setdefault(nearest[0], b.id) == b.id
                assert abs(b.x - nearest[1][0]) <= 3


def test_tracks_file_has_every_detected_frame_and_nothing_after_the_last(clip, tmp_path):
    # Object 7 is detected in every frame but 4-5 (a short gap, filled) and never after 8;
    # object 4 is too small for the designed tracker's feature checks, which give up on it
    # every other frame, yet it is detected and so reported in every frame.
    video, _ = clip
    lines = []
    for f in range(1, FRAMES + 1):
        x, y, w, h = truth(f)[7]
        if f <= 8 and f not in (4, 5):
            lines.append(f"{f},7,{x},{y},{w},{h},1,-1,-1,-1")
        lines.append(f"{f},4,{150 - f},100,8,8,1,-1,-1,-1")
    detections = tmp_path / "dets.txt"
    detections.write_text("\n".join(lines) + "\n")
    for designed in (False, True):
        tracks = tmp_path / f"tracks-{designed}.txt"
        track_video(video, str(detections), str(tracks), progress=False,
                    options=TrackOptions(designed=designed))
        rows = read_mot(tracks, unique_ids=True)
        assert [f for f in rows if any(b.id == 7 for b in rows[f])] == list(range(1, 9))
        assert [f for f in rows if any(b.id == 4 for b in rows[f])] == \
            list(range(1, FRAMES + 1))
