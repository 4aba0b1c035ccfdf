import csv
import json
import os
import subprocess
import sys

import pytest

from halvern.eval.figures import METRICS

TESTS = os.path.dirname(os.path.abspath(__file__))
GT = os.path.join(TESTS, "data", "tud-campus", "gt.txt")
HYPOTHESIS = os.path.join(TESTS, "data", "tud-campus", "hypothesis.txt")


def run(*args):
    return subprocess.run([sys.executable, "-m", "halvern.eval", *args], capture_output=True,
                          text=True, timeout=60)


def table(stdout):
    head, row = stdout.splitlines()[:2]
    return dict(zip(head.split(), row.split()))


def test_prints_the_published_figures():
    done = run(GT, HYPOTHESIS)
    assert done.returncode == 0, done.stderr
    figures = table(done.stdout)
    assert {k: figures[k] for k in ("IDF1", "IDP", "IDR", "Rcll", "Prcn", "GT", "MT", "PT",
                                    "ML", "FP", "FN", "IDs", "FM", "MOTA", "MOTP")} == {
        "IDF1": "55.8%", "IDP": "73.0%", "IDR": "45.1%", "Rcll": "58.2%", "Prcn": "94.1%",
        "GT": "8", "MT": "1", "PT": "6", "ML": "1", "FP": "13", "FN": "150", "IDs": "7",
        "FM": "7", "MOTA": "52.6%", "MOTP": "0.277"}
    assert {"HOTA", "DetA", "AssA"} <= figures.keys()
    assert "MOTP: mean of 1 - IoU over matched pairs" in done.stdout


def test_empty_tracks_file_is_all_misses(tmp_path):
    empty = tmp_path / "tracks.txt"
    empty.write_text("")
    done = run(GT, str(empty))
    assert done.returncode == 0, done.stderr
    figures = table(done.stdout)
    assert (figures["FN"], figures["FP"], figures["MOTA"], figures["Prcn"]) == \
        ("359", "0", "0.0%", "n/a")


@pytest.mark.parametrize("content, expected", [
    ("1,1,10,20,30,40,1,-1,-1,-1\n1,2,10,20,x,40,1,-1,-1,-1\n",
     "tracks.txt:2: bb_width is not a number: 'x'"),
    ("1,1,10,20,30,40,1,-1,-1,-1\n1,1,50,20,30,40,1,-1,-1,-1\n",
     "tracks.txt:2: id 1 appears twice in frame 1"),
    ("1,1,1e308,1e308,1e308,1e308,1,-1,-1,-1\n",
     "tracks.txt:1: bb_left must lie within +-1e+150, got '1e308'"),
])
def test_malformed_tracks_file_fails_with_its_line(tmp_path, content, expected):
    tracks = tmp_path / "tracks.txt"
    tracks.write_text(content)
    done = run(GT, str(tracks))
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr.startswith("halvern-eval: error: ") and expected in done.stderr


@pytest.mark.parametrize("args, status, expected", [
    (["/nonexistent/missing.txt", HYPOTHESIS], 1,
     "cannot read /nonexistent/missing.txt: No such file or directory"),
    ([GT], 2, "usage: halvern-eval"),
    ([GT, HYPOTHESIS, "--iou-threshold", "0"], 2, "--iou-threshold must be in (0, 1]"),
])
def test_usage_and_file_errors(args, status, expected):
    done = run(*args)
    assert done.returncode == status
    assert expected in done.stderr


def make_folders(tmp_path):
    """GT_DIR with TUD-Campus twice (once under a seqinfo.ini name) and a MOT17-layout
    sequence with a static person; TRACKS_DIR with tracks for the first two only."""
    gt_dir, tracks_dir = tmp_path / "gt", tmp_path / "tracks"
    for name in ("tud-a", "tud-b", "static"):
        (gt_dir / name / "gt").mkdir(parents=True)
    tracks_dir.mkdir()
    for name in ("tud-a", "tud-b"):
        (gt_dir / name / "gt" / "gt.txt").write_bytes(open(GT, "rb").read())
        (tracks_dir / f"{name}.txt").write_bytes(open(HYPOTHESIS, "rb").read())
    (gt_dir / "tud-b" / "seqinfo.ini").write_text("[Sequence]\nname=tud-b\nseqLength=71\n")
    (gt_dir / "static" / "gt" / "gt.txt").write_text(
        "1,1,0,0,10,10,1,1,1.0\n1,2,50,0,10,10,0,7,1.0\n")
    (tmp_path / "static.txt").write_text("1,1,0,0,10,10,1,-1,-1,-1\n1,2,50,0,10,10,1,-1,-1,-1\n")
    return gt_dir, tracks_dir


def test_folder_prints_sequences_and_combined_and_writes_json_csv_plot(tmp_path):
    gt_dir, tracks_dir = make_folders(tmp_path)
    (tracks_dir / "static.txt").write_bytes((tmp_path / "static.txt").read_bytes())
    outputs = [tmp_path / name for name in ("out.json", "out.csv", "out.png")]
    done = run(str(gt_dir), str(tracks_dir), "--json", str(outputs[0]), "--csv",
               str(outputs[1]), "--plot", str(outputs[2]))
    assert done.returncode == 0, done.stderr
    lines = done.stdout.splitlines()
    heads = lines[0].split()
    rows = {line.split()[0]: dict(zip(heads, line.split())) for line in lines[1:5]}
    assert heads[0] == "Sequence" and list(rows) == ["static", "tud-a", "tud-b", "COMBINED"]
    for name in ("tud-a", "tud-b"):
        assert (rows[name]["MOTA"], rows[name]["IDF1"], rows[name]["FM"]) == ("52.6%", "55.8%", "7")
    # The box on the static person is removed: the static sequence is perfect.
    assert (rows["static"]["FP"], rows["static"]["MOTA"], rows["static"]["GT"]) == \
        ("0", "100.0%", "1")
    assert (rows["COMBINED"]["FN"], rows["COMBINED"]["IDs"], rows["COMBINED"]["GT"]) == \
        ("300", "14", "17")

    # The files hold the table's figures with the files' conventions: the same names and
    # units in JSON and CSV, rates as fractions at full precision, counts as integers.
    document = json.loads(outputs[0].read_text())
    assert list(document) == ["sequences", "combined"]
    assert list(document["sequences"]) == ["static", "tud-a", "tud-b"]
    written = {**document["sequences"], "COMBINED": document["combined"]}
    with open(outputs[1], newline="") as f:
        csv_rows = {r.pop("name"): r for r in csv.DictReader(f)}
    assert list(csv_rows) == list(written)
    headings = {m.key: m.heading for m in METRICS}
    for name, figures in written.items():
        assert list(figures) == list(headings)
        assert {k: "" if v is None else str(v) for k, v in figures.items()} == csv_rows[name]
        for key, value in figures.items():
            printed = rows[name][headings[key]]
            if value is None:
                assert printed == "n/a"
            elif isinstance(value, int):
                assert printed == str(value)
            else:
                assert printed in (f"{100 * value:.1f}%", f"{value:.3f}"), (name, key)
    assert written["tud-a"]["mota"] == pytest.approx(0.5264623955431755)  # not rounded
    assert outputs[2].read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_folder_missing_tracks(tmp_path):
    gt_dir, tracks_dir = make_folders(tmp_path)
    done = run(str(gt_dir), str(tracks_dir))
    assert done.returncode == 1 and done.stdout == ""
    assert f"no tracks file for sequence static: {tracks_dir / 'static.txt'}" in done.stderr
    done = run(str(gt_dir), str(tracks_dir), "--missing-as-empty")
    assert done.returncode == 0, done.stderr
    static = next(line for line in done.stdout.splitlines() if line.startswith("static"))
    assert static.split()[1:3] == ["0.0%", "n/a"]  # IDF1 0, IDP undefined: no boxes at all


@pytest.mark.parametrize("args, expected", [
    ([], ("1", "0", "0")),                     # told MOT17 by its fields: the box is removed
    (["--no-preprocess"], ("2", "0", "0")),    # the static person counts as an object to find
    (["--benchmark", "MOT15"], ("1", "1", "0")),  # no classes: the box stays a false positive
])
def test_rules_options(tmp_path, args, expected):
    gt_dir, _ = make_folders(tmp_path)
    done = run(str(gt_dir / "static" / "gt" / "gt.txt"), str(tmp_path / "static.txt"), *args)
    assert done.returncode == 0, done.stderr
    figures = table(done.stdout)
    assert (figures["GT"], figures["FP"], figures["FN"]) == expected


@pytest.mark.parametrize("args, expected", [
    (["--json", "{tmp}/nodir/x.json"], "JSON file '{tmp}/nodir/x.json': the directory "
                                       "{tmp}/nodir does not exist"),
    (["--plot", "{tmp}/x.txt"], "the plot '{tmp}/x.txt' has '.txt', which names no picture "
                                "format written here: use one of "),
    (["--plot", "{tmp}/x"], "the plot '{tmp}/x' has no suffix"),
    (["--csv", GT], f"CSV file '{GT}' is the same file as the ground truth '{GT}'"),
    (["--json", "-", "--csv", "-"], "the JSON file and the CSV file both go to standard "
                                    "output ('-')"),
])
def test_outputs_are_checked_before_any_work(tmp_path, args, expected):
    done = run(GT, HYPOTHESIS, *(a.format(tmp=tmp_path) for a in args))
    assert done.returncode == 1 and done.stdout == ""  # nothing scored or printed
    assert done.stderr.startswith("halvern-eval: error: ")
    assert expected.format(tmp=tmp_path) in done.stderr and ".part" not in done.stderr
    assert list(tmp_path.iterdir()) == []


@pytest.mark.parametrize("name, magic", [
    ("curves.png", b"\x89PNG"), ("curves.PDF", b"%PDF"), ("curves.svg", b"<?xml"),
    ("-", b"\x89PNG"),
])
def test_the_plot_has_the_format_its_suffix_names(tmp_path, name, magic):
    path = name if name == "-" else str(tmp_path / name)
    done = subprocess.run([sys.executable, "-m", "halvern.eval", GT, HYPOTHESIS, "--plot", path],
                          capture_output=True, timeout=60)
    assert done.returncode == 0, done.stderr
    picture = done.stdout if name == "-" else (tmp_path / name).read_bytes()
    assert picture.startswith(magic)
    assert name != "-" or b"IDF1" not in done.stdout  # the picture in place of the table


def test_json_to_standard_output_and_tracks_from_standard_input(tmp_path):
    with open(HYPOTHESIS, "rb") as tracks:
        done = subprocess.run([sys.executable, "-m", "halvern.eval", GT, "-", "--json", "-"],
                              stdin=tracks, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0 and done.stderr == "", done.stderr
    figures = json.loads(done.stdout)["sequences"]["gt"]
    assert (figures["fp"], figures["fn"], round(figures["mota"], 4)) == (13, 150, 0.5265)

    # Standard output appended to an input would destroy it while it is read.
    copy = tmp_path / "tracks.txt"
    copy.write_bytes(open(HYPOTHESIS, "rb").read())
    with open(copy, "ab") as appended:
        done = subprocess.run([sys.executable, "-m", "halvern.eval", GT, str(copy), "--json",
                               "-"], stdout=appended, stderr=subprocess.PIPE, text=True,
                              timeout=60)
    assert done.returncode == 1
    assert f"JSON file '-' is the same file as the tracks '{copy}'" in done.stderr
    assert copy.read_bytes() == open(HYPOTHESIS, "rb").read()


@pytest.mark.parametrize("gt, tracks, warning", [
    (HYPOTHESIS, GT, "are the ground truth and the tracks swapped (the ground truth comes "
                     "first)? no row of the ground truth has conf 1, which marks an object to "
                     "find (its first conf is -1)"),
    ("{empty}", HYPOTHESIS, "the ground truth '{empty}' has no rows: every box of the tracks "
                            "counts as a false positive"),
    (GT, "{empty}", "the tracks '{empty}' have no rows: every object counts as missed"),
    (GT, HYPOTHESIS, None),
])
def test_inputs_that_look_like_a_mistake_are_scored_with_a_warning(tmp_path, gt, tracks,
                                                                   warning):
    empty = tmp_path / "empty.txt"
    empty.write_text("")
    done = run(gt.format(empty=empty), tracks.format(empty=empty))
    assert done.returncode == 0 and "MOTA" in done.stdout
    expected = f"halvern-eval: warning: {warning.format(empty=empty)}\n" if warning else ""
    assert done.stderr == expected


def test_a_full_standard_output_is_one_line_of_error():
    with open("/dev/full", "w") as full:
        done = subprocess.run([sys.executable, "-m", "halvern.eval", GT, HYPOTHESIS],
                              stdout=full, stderr=subprocess.PIPE, text=True, timeout=60)
    assert done.returncode == 1
    assert done.stderr == ("halvern-eval: error: cannot write to standard output: No space "
                           "left on device\n")
