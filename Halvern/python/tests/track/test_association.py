"""Detections without ids: the association on a hand-made scene, and halvern-track on a
detector's plain output (ids -1)."""
from conftest import FRAMES, truth
from halvern.mot_io import read_mot
from halvern.track.association import Association, AssociationSettings, match
from halvern.track.pipeline import track_video
from halvern.track.session import Detection


def test_crossing_objects_keep_their_ids_and_a_new_arrival_is_confirmed_after_min_hits():
    # A walks right and B left, a little lower: they overlap in frames 4-6 and cross. C
    # arrives in frame 5; a one-frame false alarm D shows in frame 3; E is scored too low.
    def boxes(f):
        out = {"A": (10 + 10 * f, 50, 30, 60), "B": (110 - 10 * f, 70, 30, 60)}
        if f >= 5:
            out["C"] = (200, 10, 30, 60)
        if f == 3:
            out["D"] = (200, 150, 30, 60)
        return out

    association = Association(AssociationSettings(min_score=0.5, min_hits=2, min_iou=0.3))
    live, named = {}, {}
    for f in range(1, 10):
        shown = boxes(f)
        # The boxes come in a different order each frame, as a detector's may.
        order = sorted(shown, reverse=f % 2 == 0)
        given = [Detection(shown[n], 0.9) for n in order] + [Detection((250, 150, 30, 60), 0.2)]
        assigned = association.assign(given, live)
        ids = {order[[d.box for d in given].index(d.box)]: i for i, d in assigned.items()}
        assert "E" not in ids
        for name, i in ids.items():
            assert named.setdefault(name, i) == i, (f, name)  # never another id
        if f == 5:
            assert association.tentative() == {named["C"]}
        if f == 6:
            assert association.tentative() == set()  # matched twice: confirmed
        # The live tracks: confirmed objects and the tentative ones just matched (D is
        # dropped by the session once it misses a frame).
        live = {i: shown[n] for n, i in ids.items() if n != "D" or f == 3}
    assert len(set(named.values())) == 4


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
                              designed=designed)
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
