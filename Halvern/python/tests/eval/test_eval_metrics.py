import math
import os
import subprocess
import sys
import textwrap
import warnings

import numpy as np
import pytest
from scipy.optimize import linear_sum_assignment

from halvern.boxes import iou, iou_matrix
from halvern.eval import frames
from halvern.eval.combine import combine
from halvern.eval.identity import max_weight_matching
from halvern.eval.metrics import evaluate
from halvern.mot_io import read_mot

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "tud-campus")
NAN = float("nan")


def check(result, expected):
    for key, value in expected.items():
        if isinstance(value, float) and math.isnan(value):
            assert math.isnan(result[key]), key
        else:
            assert result[key] == pytest.approx(value, abs=1e-12), key


def box(track_id, left, top=0.0, width=10.0, height=10.0):
    return (track_id, left, top, width, height, 1.0)


def test_iou_matrix_against_hand_values():
    a = [(0, 0, 10, 10), (5, 5, 0, 4)]
    b = [(0, 0, 10, 10), (5, 0, 10, 10), (0, 0, 10, 5), (20, 20, 5, 5), (5, 5, 0, 4)]
    expected = [[1.0, 50 / 150, 0.5, 0.0, 0.0],
                [0.0, 0.0, 0.0, 0.0, 0.0]]  # a box of zero area overlaps nothing
    assert iou_matrix(a, b) == pytest.approx(np.array(expected))
    assert iou_matrix(np.empty((0, 4)), b).shape == (0, 5)
    assert iou_matrix(a, []).shape == (2, 0)
    assert [iou(a[0], other) for other in b] == pytest.approx(expected[0])


def test_two_objects_with_a_switch_a_miss_and_a_false_positive():
    # Object 1 stays at x 0..10, object 2 at x 100..110, over frames 1-4.
    # Track 1 follows object 1 (in frame 2 with a box of IoU 0.72). Track 2 follows
    # object 2 until frame 3, where object 2 is missed and track 9 is a false
    # positive far away; track 3 takes object 2 over in frame 4 (one switch).
    gt = {f: [box(1, 0), box(2, 100)] for f in range(1, 5)}
    tracks = {
        1: [box(1, 0), box(2, 100)],
        2: [box(1, 0, height=7.2), box(2, 100)],
        3: [box(1, 0), box(9, 200)],
        4: [box(1, 0), box(3, 100)],
    }
    # HOTA by hand. Every pair that overlaps at all does so alone in its frame, so
    # the pairs' alignment is plain: (1,1) 4 of 4 frames, (2,2) 2/(4+2-2), (2,3) 1/(4+1-1).
    # For alpha <= 0.70 all 7 matches count: DetA 7/(8+8-7), AssA (4*1 + 2*0.5 + 1*0.25)/7.
    # For alpha >= 0.75 the 0.72 match drops: DetA 6/(8+8-6); pair (1,1) has 3 matches,
    # alignment 3/(4+4-3): AssA (3*0.6 + 2*0.5 + 1*0.25)/6.
    low_det, low_ass = 7 / 9, 5.25 / 7
    high_det, high_ass = 6 / 10, 3.05 / 6
    check(evaluate(gt, tracks), {
        "num_gt_boxes": 8, "num_track_boxes": 8, "matches": 7,
        "fp": 1, "fn": 1, "id_switches": 1, "fragmentations": 1,
        "gt": 2, "mt": 1, "pt": 1, "ml": 0,      # object 2 tracked in 3 of 4 frames
        "recall": 7 / 8, "precision": 7 / 8,
        "mota": 1 - (1 + 1 + 1) / 8,
        "motp": (1 - 0.72) / 7,
        # Trajectories: object 1 <-> track 1 share 4 frames, object 2 <-> track 2 share 2.
        "idtp": 6, "idfn": 2, "idfp": 2, "idf1": 12 / 16, "idp": 6 / 8, "idr": 6 / 8,
        "deta": (14 * low_det + 5 * high_det) / 19,
        "assa": (14 * low_ass + 5 * high_ass) / 19,
        "hota": (14 * math.sqrt(low_det * low_ass) + 5 * math.sqrt(high_det * high_ass)) / 19,
    })


def test_track_moving_to_a_new_object_costs_identity_but_is_no_switch():
    # Object 1 in frames 1-2 and object 2 in frames 3-5 at the same place; track 1
    # covers frames 1-4. The object that is new gets no switch; identity pairs track 1
    # with one of them only.
    gt = {1: [box(1, 0)], 2: [box(1, 0)], 3: [box(2, 0)], 4: [box(2, 0)], 5: [box(2, 0)]}
    tracks = {f: [box(1, 0)] for f in range(1, 5)}
    check(evaluate(gt, tracks), {
        "matches": 4, "fp": 0, "fn": 1, "id_switches": 0, "fragmentations": 0,
        "mt": 1, "pt": 1, "ml": 0, "mota": 1 - 1 / 5,
        "idtp": 2, "idp": 2 / 4, "idr": 2 / 5, "idf1": 4 / 9,
    })


def test_correspondence_is_kept_while_it_still_overlaps_enough():
    # In frame 2 track 5 fits object 1 better, but track 4 still overlaps it by 0.6.
    gt = {1: [box(1, 0)], 2: [box(1, 0)]}
    tracks = {1: [box(4, 0)], 2: [box(4, 0, height=6), box(5, 0)]}
    check(evaluate(gt, tracks), {"matches": 2, "id_switches": 0, "fp": 1, "motp": 0.4 / 2})
    # Once it falls below the threshold the better track takes over: one switch.
    tracks[2][0] = box(4, 0, height=4)
    check(evaluate(gt, tracks), {"matches": 2, "id_switches": 1, "fp": 1, "motp": 0.0})


def test_assignment_matches_as_many_pairs_as_possible():
    # Track 7 fits object 1 best (9/11), but then object 2 would be left without
    # a partner: the assignment pairs 1-8 (7/13) and 2-7 (8/12) instead.
    gt = {1: [box(1, 10), box(2, 13)]}
    tracks = {1: [box(7, 11), box(8, 7)]}
    check(evaluate(gt, tracks), {
        "matches": 2, "fp": 0, "fn": 0, "motp": ((1 - 7 / 13) + (1 - 8 / 12)) / 2,
    })


def hota_of(alphas_low, det_low, ass_low, det_high, ass_high):
    """HOTA, DetA, AssA when the first `alphas_low` of the 19 thresholds give one result
    and the rest another."""
    n_high = 19 - alphas_low
    return {
        "deta": (alphas_low * det_low + n_high * det_high) / 19,
        "assa": (alphas_low * ass_low + n_high * ass_high) / 19,
        "hota": (alphas_low * math.sqrt(det_low * ass_low)
                 + n_high * math.sqrt(det_high * ass_high)) / 19,
    }


@pytest.mark.parametrize("gt, tracks, expected", [
    # Track 1 follows object 1 for three frames, the last at IoU 0.62; track 2 shows up
    # in frame 3 only, at IoU 1. The long-aligned track 1 wins the frame. Alpha <= 0.60:
    # 3 matches, all with track 1: DetA 3/(3+4-3), AssA 1. Above: 2/(3+4-2), 2/(3+3-2).
    ({f: [box(1, 0)] for f in (1, 2, 3)},
     {1: [box(1, 0)], 2: [box(1, 0)], 3: [box(1, 0, height=6.2), box(2, 0)]},
     hota_of(12, 3 / 4, 1.0, 2 / 5, 1 / 2)),
    # Track 1 covers object 1 in frame 1, overlaps it by 0.7 in frame 2 and then lives
    # on far away for 8 frames; track 2 exists in frame 2 only, at IoU 0.92. Alignment is
    # a Jaccard ratio, so the long track 1 aligns worse and track 2 wins frame 2.
    # Alpha <= 0.90: 2 matches of 2 + 11 boxes, AssA (1/(2+10-1) + 1/(2+1-1))/2; above:
    # only frame 1 counts: DetA 1/(2+11-1), AssA 1/11.
    ({1: [box(1, 0)], 2: [box(1, 0)]},
     {1: [box(1, 0)], 2: [box(1, 0, height=7), box(2, 0, height=9.2)],
      **{f: [box(1, 500)] for f in range(3, 11)}},
     hota_of(18, 2 / 11, (1 / 11 + 1 / 2) / 2, 1 / 12, 1 / 11)),
])
def test_hota_matching_prefers_aligned_trajectories(gt, tracks, expected):
    check(evaluate(gt, tracks), expected)


def test_overlap_of_exactly_the_threshold_is_a_match():
    gt = {1: [box(1, 0)]}
    assert evaluate(gt, {1: [box(1, 0, height=5)]})["matches"] == 1
    assert evaluate(gt, {1: [box(1, 0, height=4.99)]})["matches"] == 0
    assert evaluate(gt, {1: [box(1, 0, height=4.99)]}, iou_threshold=0.4)["matches"] == 1


def test_empty_tracks_are_all_misses():
    gt = read_mot(os.path.join(DATA, "gt.txt"))
    check(evaluate(gt, {}), {
        "matches": 0, "fp": 0, "fn": 359, "id_switches": 0, "fragmentations": 0,
        "gt": 8, "mt": 0, "pt": 0, "ml": 8, "mota": 0.0, "motp": NAN,
        "recall": 0.0, "precision": NAN, "idf1": 0.0, "idp": NAN, "idr": 0.0,
        "hota": 0.0, "deta": 0.0, "assa": 0.0,
    })


def test_tracks_equal_to_ground_truth_are_perfect():
    gt = read_mot(os.path.join(DATA, "gt.txt"))
    check(evaluate(gt, gt), {
        "fp": 0, "fn": 0, "id_switches": 0, "fragmentations": 0, "mt": 8, "mota": 1.0,
        "motp": 0.0, "idf1": 1.0, "hota": 1.0, "deta": 1.0, "assa": 1.0,
    })


def test_published_figures_of_the_tud_campus_sequence():
    result = evaluate(read_mot(os.path.join(DATA, "gt.txt")),
                      read_mot(os.path.join(DATA, "hypothesis.txt")))
    assert {k: result[k] for k in ("gt", "mt", "pt", "ml", "fp", "fn", "id_switches",
                                   "fragmentations")} == {
        "gt": 8, "mt": 1, "pt": 6, "ml": 1, "fp": 13, "fn": 150, "id_switches": 7,
        "fragmentations": 7}
    percent = {k: round(100 * result[k], 1)
               for k in ("idf1", "idp", "idr", "recall", "precision", "mota")}
    assert percent == {"idf1": 55.8, "idp": 73.0, "idr": 45.1, "recall": 58.2,
                       "precision": 94.1, "mota": 52.6}
    assert round(result["motp"], 3) == 0.277


@pytest.mark.parametrize("gt, tracks, message", [
    ({1: [box(1, 0), box(1, 50)]}, {}, "ground truth: id 1 appears twice in frame 1"),
    ({}, {3: [box(2, 0), box(2, 50)]}, "tracks: id 2 appears twice in frame 3"),
])
def test_duplicate_ids_are_refused(gt, tracks, message):
    with pytest.raises(ValueError, match=message):
        evaluate(gt, tracks)


@pytest.mark.parametrize("threshold", [0.0, -0.5, 1.5, NAN])
def test_threshold_out_of_range_is_refused(threshold):
    with pytest.raises(ValueError, match="IoU threshold"):
        evaluate({}, {}, iou_threshold=threshold)


def test_nothing_at_all_gives_undefined_rates():
    result = evaluate({}, {})
    assert result["fp"] == result["fn"] == result["gt"] == 0
    assert all(math.isnan(result[k]) for k in ("mota", "motp", "idf1", "hota"))


def test_sparse_identity_matching_reaches_the_dense_optimum():
    # Random sparse overlap counts, some ids pairing with many: the heaviest matching found
    # over the pairs alone weighs what the assignment over the whole dense matrix does.
    rng = np.random.default_rng(7)
    for _ in range(200):
        rows, cols = rng.integers(1, 9, size=2)
        dense = rng.integers(1, 20, size=(rows, cols)) * (rng.random((rows, cols)) < 0.35)
        objects, hyps = np.nonzero(dense)
        if objects.size == 0:
            continue
        r, c = max_weight_matching(objects * 3 + 1, hyps * 5 + 2,
                                   dense[objects, hyps].astype(np.float64))
        assert len(set(r.tolist())) == r.size and len(set(c.tolist())) == c.size
        best = dense[linear_sum_assignment(dense, maximize=True)].sum()
        assert dense[(r - 1) // 3, (c - 2) // 5].sum() == best


@pytest.mark.parametrize("per_frame", [200, 20000])
def test_many_ids_fit_a_memory_cap(per_frame):
    # 20,000 objects, each overlapping its own hypothesis only, spread over frames or all in
    # one: a dense object x hypothesis matrix (of the sequence's
    # ids, or of one frame's boxes) would take 3.2 GB, the overlapping pairs a few MB.
    code = textwrap.dedent(f"""
        import resource, warnings
        warnings.simplefilter("error")
        from halvern.eval.metrics import evaluate
        n, per_frame = 20000, {per_frame}
        gt, tracks = {{}}, {{}}
        for i in range(n):
            frame = 1 + i // per_frame
            gt.setdefault(frame, []).append((i, 20.0 * (i % per_frame), 0.0, 10.0, 10.0))
            tracks.setdefault(frame, []).append((i, 20.0 * (i % per_frame) + 1, 0.0, 10.0, 10.0))
        mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        cap = mapped + (512 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
        result = evaluate(gt, tracks)
        print(result["idtp"], result["matches"], result["gt"])
        """)
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                          timeout=300)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["20000", "20000", "20000"]


def test_huge_boxes_the_reader_takes_evaluate_without_warnings():
    edge = 1e150
    gt = {1: [box(1, -edge, -edge, edge, edge), box(2, 0.0, 0.0, edge, edge)]}
    tracks = {1: [box(5, -edge, -edge, edge, edge), box(6, edge, edge, edge, edge)]}
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        result = evaluate(gt, tracks)
    assert (result["matches"], result["idtp"]) == (1, 1)


def test_frames_split_into_overlapping_groups_score_as_whole_frames(monkeypatch):
    gt = read_mot(os.path.join(DATA, "gt.txt"))
    tracks = read_mot(os.path.join(DATA, "hypothesis.txt"))
    whole = evaluate(gt, tracks)
    # Every frame split, and the overlaps found a row at a time.
    monkeypatch.setattr(frames, "OVERLAP_BLOCK", 1)
    assert evaluate(gt, tracks) == whole


# Counting as the benchmark counts: (ground truth, tracks, expected counts).
CLEAR_CASES = {
    # Object 1 tracked in 4 of its 5 frames: mostly tracked means more than 80 %.
    "tracked in exactly 80 % of its frames is partly tracked":
        ({f: [box(1, 0)] for f in range(1, 6)}, {f: [box(1, 0)] for f in range(1, 5)},
         {"mt": 0, "pt": 1, "ml": 0, "fragmentations": 0}),
    # Object 1 leaves the ground truth in frame 2 while object 2 is there: its tracking
    # starts again in frame 3, a fragmentation, though it was never missed.
    "an object absent for a frame fragments":
        ({1: [box(1, 0), box(2, 50)], 2: [box(2, 50)], 3: [box(1, 0), box(2, 50)]},
         {f: [box(1, 0), box(2, 50)] for f in (1, 2, 3)},
         {"fragmentations": 1, "id_switches": 0, "fn": 0, "fp": 1}),
    # A frame without any tracker box leaves the matching as it was: no fragmentation.
    "a frame without tracker boxes does not fragment":
        ({f: [box(1, 0)] for f in (1, 2, 3)}, {1: [box(1, 0)], 3: [box(1, 0)]},
         {"fragmentations": 0, "fn": 1, "mt": 0, "pt": 1}),
    # Object 1 missed in frame 2 while object 2 is tracked: it starts again in frame 3.
    "a miss while other objects are tracked fragments":
        ({f: [box(1, 0), box(2, 50)] for f in (1, 2, 3)},
         {1: [box(1, 0), box(2, 50)], 2: [box(2, 50)], 3: [box(1, 0), box(2, 50)]},
         {"fragmentations": 1, "fn": 1}),
    # Overlaps of 0.951 (g1-h1, g2-h2) against a chain of three pairs of 0.50 to 0.54: the
    # largest summed overlap takes the two close pairs, not the most pairs.
    "the matching takes the largest summed overlap, not the most pairs":
        ({1: [box(1, 0), box(2, 3.55), box(3, 7.1)]},
         {1: [box(9, -3), box(11, 0.25), box(12, 3.8)]},
         {"matches": 2, "fn": 1, "fp": 1}),
}


@pytest.mark.parametrize("gt, tracks, expected", CLEAR_CASES.values(), ids=list(CLEAR_CASES))
def test_clear_counts_as_the_benchmark_counts(gt, tracks, expected):
    check(evaluate(gt, tracks), expected)


def _shifted(frames, frame_offset, id_offset):
    return {f + frame_offset: [(b[0] + id_offset, *b[1:]) for b in boxes]
            for f, boxes in frames.items()}


def test_combined_sequences_score_as_one_sequence_of_both():
    # Sequences with their own ids and frames, put one after the other, make one sequence
    # whose every figure is that of the two combined (HOTA's association included).
    gt = read_mot(os.path.join(DATA, "gt.txt"))
    tracks = read_mot(os.path.join(DATA, "hypothesis.txt"))
    second_gt = {f: [box(1, 0), box(2, 40 + f)] for f in range(1, 30)}
    second_tracks = {f: [box(5 if f < 12 else 6, 1, height=9 - f % 3), box(7, 44 + f)]
                     for f in range(3, 30)}
    parts = [evaluate(gt, tracks), evaluate(second_gt, second_tracks)]
    whole = evaluate({**gt, **_shifted(second_gt, 1000, 1000)},
                     {**tracks, **_shifted(second_tracks, 1000, 1000)})
    combined = combine(parts)
    for key, value in whole.items():
        assert combined[key] == pytest.approx(value, abs=1e-12), key
    assert combined["id_switches"] == parts[0]["id_switches"] + parts[1]["id_switches"]
    assert 0 < combined["hota"] < 1 and combined["hota"] != pytest.approx(
        (parts[0]["hota"] + parts[1]["hota"]) / 2, abs=1e-3)


def test_combining_nothing_gives_undefined_rates():
    result = combine([])
    assert result["fn"] == result["idtp"] == 0
    assert all(math.isnan(result[k]) for k in ("mota", "idf1", "hota"))
