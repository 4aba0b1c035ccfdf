"""The benchmark's rules of what counts, on hand-made sequences of one or two frames."""

import pytest

from halvern.eval.input_checks import swap_reasons
from halvern.eval.sequence import score_sequence
from halvern.mot_io import MotFormatError

COUNTS = ("matches", "fp", "fn", "gt", "num_gt_boxes", "num_track_boxes")


def gt9(frame, obj, left, cls=1, conf=1, vis=1.0, width=10):
    """A ground-truth row of the 9-field layout (class, visibility): a 10 x 10 box at x=left."""
    return f"{frame},{obj},{left},0,{width},10,{conf},{cls},{vis}"


def gt10(frame, obj, left, conf=1):
    return f"{frame},{obj},{left},0,10,10,{conf},-1,-1,-1"


def trk(frame, track, left, width=10):
    return f"{frame},{track},{left},0,{width},10,0.9,-1,-1,-1"


def write(folder, name, lines):
    path = folder / name
    path.write_text("".join(line + "\n" for line in lines))
    return str(path)


def score(tmp_path, gt_lines, track_lines, **options):
    return score_sequence(write(tmp_path, "gt.txt", gt_lines),
                          write(tmp_path, "tracks.txt", track_lines), **options)


# (gt rows, tracker rows, benchmark, expected counts): matches, fp, fn, gt ids, gt boxes, boxes.
CASES = {
    "MOT15: an ignored row is removed, a box on it stays a false positive":
        ([gt10(1, 1, 0), gt10(1, 2, 50, conf=0)], [trk(1, 1, 0), trk(1, 2, 50)], None,
         (1, 1, 0, 1, 1, 2)),
    "MOT15: a conf other than 0 counts, whatever it is":
        ([gt10(1, 1, 0, conf=-1), gt10(1, 2, 50, conf=0.5)], [], None, (0, 0, 2, 2, 2, 0)),
    "a box on a static person is removed":
        ([gt9(1, 1, 0), gt9(1, 2, 50, cls=7, conf=0)], [trk(1, 1, 0), trk(1, 2, 51)], None,
         (1, 0, 0, 1, 1, 1)),
    "a distractor with no tracker box is no miss":
        ([gt9(1, 1, 0), gt9(1, 3, 50, cls=8, conf=0)], [trk(1, 1, 0)], None,
         (1, 0, 0, 1, 1, 1)),
    "an occluded pedestrian with visibility 0 still counts":
        ([gt9(1, 1, 0, vis=0.0), gt9(2, 1, 0, vis=0.0)], [trk(2, 1, 0)], None,
         (1, 0, 1, 1, 2, 1)),
    "an ignored pedestrian is removed, a box on it stays a false positive":
        ([gt9(1, 1, 0, conf=0)], [trk(1, 1, 0)], None, (0, 1, 0, 0, 0, 1)),
    "a car is removed, a box on it stays a false positive (not a distractor)":
        ([gt9(1, 1, 0, cls=3, conf=0)], [trk(1, 1, 0)], None, (0, 1, 0, 0, 0, 1)),
    "a box overlapping a static person by less than 0.5 stays a false positive":
        ([gt9(1, 2, 0, cls=7)], [trk(1, 1, 4)], None, (0, 1, 0, 0, 0, 1)),
    "matching is one to one: a second box on a static person stays":
        ([gt9(1, 2, 0, cls=7)], [trk(1, 1, 0), trk(1, 5, 2)], None, (0, 1, 0, 0, 0, 1)),
    # The box overlaps the pedestrian by 0.6 and the reflection by 0.9: matched to the
    # reflection over all classes, it is removed and the pedestrian is missed.
    "matching runs over all classes before anything is removed":
        ([gt9(1, 1, 0, width=12), gt9(1, 2, 2.5, cls=12, width=8)], [trk(1, 7, 2.5, width=9)],
         None, (0, 0, 1, 1, 1, 0)),
    "a non-motorized vehicle is a distractor of MOT20 only":
        ([gt9(1, 4, 0, cls=6, conf=0)], [trk(1, 1, 0)], "MOT20", (0, 0, 0, 0, 0, 0)),
    "... and not of MOT17":
        ([gt9(1, 4, 0, cls=6, conf=0)], [trk(1, 1, 0)], "MOT17", (0, 1, 0, 0, 0, 1)),
}


@pytest.mark.parametrize("gt, tracks, benchmark, expected", CASES.values(), ids=list(CASES))
def test_rules(tmp_path, gt, tracks, benchmark, expected):
    result = score(tmp_path, gt, tracks, benchmark=benchmark)
    assert tuple(result[k] for k in COUNTS) == expected


def test_without_preprocessing_every_row_counts(tmp_path):
    gt = [gt9(1, 1, 0), gt9(1, 2, 50, cls=7, conf=0), gt9(1, 3, 100, conf=0)]
    result = score(tmp_path, gt, [trk(1, 1, 0), trk(1, 2, 50)], preprocess=False)
    assert tuple(result[k] for k in COUNTS) == (2, 0, 1, 3, 3, 2)
    assert result["benchmark"] is None


def test_a_sequence_named_mot20_takes_its_rules(tmp_path):
    sequence = tmp_path / "MOT20-01"
    (sequence / "gt").mkdir(parents=True)
    (sequence / "seqinfo.ini").write_text("[Sequence]\nname=MOT20-01\nseqLength=3\n")
    gt = write(sequence / "gt", "gt.txt", [gt9(1, 4, 0, cls=6, conf=0)])
    result = score_sequence(gt, write(tmp_path, "t.txt", [trk(1, 1, 0)]))
    assert (result["benchmark"], result["fp"]) == ("MOT20", 0)
    # Frames past seqLength are refused, with their line.
    with pytest.raises(MotFormatError, match=r"t\.txt:2: frame 4 is outside .* 1-3"):
        score_sequence(gt, write(tmp_path, "t.txt", [trk(1, 1, 0), trk(4, 1, 0)]))


def test_a_format_told_wrongly_by_its_fields(tmp_path):
    # A MOT15 ground truth with z left out has 9 fields: read as MOT17's layout, its world x
    # is taken for a class and refused at its line; naming the benchmark scores it right.
    gt = ["1,1,0,0,10,10,1,-4.1,-7.3", "1,2,50,0,10,10,0,-3.2,-6.1"]
    with pytest.raises(MotFormatError, match=r"gt\.txt:1: class -4\.1 is not one of the "
                                             r"MOT17 classes 1-13"):
        score(tmp_path, gt, [trk(1, 1, 0)])
    result = score(tmp_path, gt, [trk(1, 1, 0)], benchmark="MOT15")
    assert tuple(result[k] for k in COUNTS) == (1, 0, 0, 1, 1, 1)


@pytest.mark.parametrize("gt, benchmark, message", [
    ([gt9(1, 1, 0), gt9(2, 1, 0, cls=14)], None, r"gt\.txt:2: class 14 is not one of the MOT17"),
    ([gt9(1, 1, 0, cls=0)], "MOT16", r"gt\.txt:1: class 0 is not one of the MOT16"),
    # A benchmark named for a layout without classes: the layout is named, not a class.
    ([gt10(1, 1, 0)], "MOT20", r"gt\.txt:1: the MOT20 rules need each row's class, .* but the "
                              r"ground truth has 10 fields \(the MOT15 layout"),
    (["1,1,0,0,10,10"], "MOT17", r"gt\.txt:1: the MOT17 rules .* has 6 fields \(no class"),
])
def test_a_class_or_layout_the_rules_cannot_read_names_its_line(tmp_path, gt, benchmark, message):
    with pytest.raises(MotFormatError, match=message):
        score(tmp_path, gt, [], benchmark=benchmark)


def test_rows_need_the_benchmark_named():
    rows = {1: [(1, 0.0, 0.0, 10.0, 10.0, 0.0, 1, 1.0)]}
    with pytest.raises(ValueError, match="name the benchmark"):
        score_sequence(rows, {})
    assert score_sequence(rows, {}, benchmark="MOT17")["num_gt_boxes"] == 0
    with pytest.raises(ValueError, match="unknown benchmark 'MOT18'"):
        score_sequence(rows, {}, benchmark="MOT18")


@pytest.mark.parametrize("gt_confs, track_confs, reason", [
    ([1, 1, 0], [0.9, 0.4], None),                 # a ground truth and a tracker's scores
    ([1, 1, 1], [1, 1], None),                     # more ground truth than tracks
    ([-1, -1], [1, 1, 0], "no row of the ground truth has conf 1"),
    ([0.9, 1, 0.3], [1, 1], "holds scores such as 0.9"),
    ([1, 1], [1, 0, 1], "the ground truth has fewer rows (2) than the tracks (3)"),
    ([1, 1], [0.5, 0.7, 0.9], None),               # a tracker finding more than there is
    ([], [1], None),                               # empty inputs have a warning of their own
])
def test_swapped_inputs_are_told_by_their_conf_column(gt_confs, track_confs, reason):
    def rows(confs):
        return {n: [(1, 0, 0, 10, 10, conf)] for n, conf in enumerate(confs, start=1)}

    reasons = swap_reasons(rows(gt_confs), rows(track_confs))
    if reason is None:
        assert reasons == []
    else:
        assert len(reasons) == 1 and reason in reasons[0]
