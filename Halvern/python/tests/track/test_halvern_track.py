"""halvern-track end to end on a generated clip: the tracks file, the annotated video, the
errors, and outputs that appear only when complete."""
import os
import stat
import subprocess
import sys
import threading

import cv2
import pytest

from conftest import FRAMES, HEIGHT, WIDTH, truth
from halvern.errors import ToolError
from halvern.mot_io import read_mot
from halvern.track import pipeline
from halvern.track.pipeline import track_video


def run_tool(*args, cwd=None):
    return subprocess.run([sys.executable, "-m", "halvern.track", *args], capture_output=True,
                          text=True, timeout=300, cwd=cwd)


def test_tracks_a_clip_from_the_command_line(clip, tmp_path):
    video, detections = clip
    tracks, annotated = tmp_path / "tracks.txt", tmp_path / "annotated.avi"
    out = run_tool(video, detections, "-o", str(tracks), "--annotate", str(annotated))
    assert out.returncode == 0, out.stderr
    assert f"{FRAMES} frames in" in out.stdout and "2 objects" in out.stdout

    rows = read_mot(tracks, unique_ids=True)
    assert sorted(rows) == list(range(1, FRAMES + 1))
    # Ids are the tool's own, dense from 1 (the file's 7 and 4 are not read); each keeps its
    # object, and each box its detection's score.
    first = {b.id: nearest(1, b) for b in rows[1]}
    assert sorted(first) == [1, 2] and sorted(first.values()) == [4, 7]
    for frame, boxes in rows.items():
        for b in boxes:
            x, y, w, h = truth(frame)[first[b.id]]
            assert abs(b.x - x) <= 3 and abs(b.y - y) <= 3 and (b.w, b.h) == (w, h)
            assert b.conf == 0.9

    capture = cv2.VideoCapture(str(annotated))
    assert int(capture.get(cv2.CAP_PROP_FRAME_COUNT)) == FRAMES
    assert (capture.get(cv2.CAP_PROP_FRAME_WIDTH), capture.get(cv2.CAP_PROP_FRAME_HEIGHT)) == \
        (WIDTH, HEIGHT)
    assert sorted(os.listdir(tmp_path)) == ["annotated.avi", "clip.avi", "dets.txt",
                                            "tracks.txt"]


def nearest(frame, box):
    """The object of the clip whose true box in `frame` is nearest `box`."""
    return min(truth(frame), key=lambda o: abs(truth(frame)[o][0] - box.x))


def test_an_object_seen_later_is_reported_from_its_first_frame(clip, tmp_path):
    video, detections = clip
    lines = open(detections).read().splitlines()
    # Object 4 is detected only from frame 5 on; it is confirmed after three frames in a row,
    # then reported from frame 5.
    kept = [l for l in lines if not (l.split(",")[1] == "4" and int(l.split(",")[0]) < 5)]
    later = tmp_path / "later.txt"
    later.write_text("\n".join(kept) + "\n")
    summary = track_video(video, str(later), str(tmp_path / "t.txt"), progress=False)
    assert summary.objects[1].first_frame == 1 and summary.objects[1].matched == FRAMES
    assert summary.objects[2].first_frame == 5 and summary.objects[2].matched == FRAMES - 4


@pytest.mark.parametrize("make_inputs, message", [
    (lambda v, d, tmp: ("missing.avi", d), "video 'missing.avi': no such file or folder"),
    (lambda v, d, tmp: (write(tmp / "x.avi", ""), d), "video '"),
    (lambda v, d, tmp: (write(tmp / "x.avi", "RIFF\x00\x00junk" * 50), d), "cannot be read"),
    (lambda v, d, tmp: (v, "missing.txt"), "detections 'missing.txt': no such file"),
    (lambda v, d, tmp: (v, write(tmp / "d.txt", "1,1,0,0,10,10\n2,1,zero,0,10,10\n")),
     "d.txt:2: bb_left is not a number: 'zero'"),
    (lambda v, d, tmp: (v, write(tmp / "d.txt", "1,1,0,0\n")), "d.txt:1: expected 6 to 10"),
    (lambda v, d, tmp: (v, write(tmp / "d.txt", "1,7,1e308,1e308,1e308,1e308\n")),
     "d.txt:1: bb_left must lie within +-1e+150"),
    (lambda v, d, tmp: (v, write(tmp / "d.txt", "frame,id,x,y,w,h\n1,1,0,0,10,10\n")),
     "d.txt:1: frame is not a number: 'frame'; it looks like a header line, which the format "
     "does not have: remove it"),
    (lambda v, d, tmp: (d, v), "not UTF-8 text (a video or other binary file? the format is "
                               "text); are VIDEO and DETECTIONS swapped? the video comes first"),
    (lambda v, d, tmp: (v, write(tmp / "d.txt", "0,1,0,0,10,10\n1,1,0,0,10,10\n")),
     "have boxes in frame 0, but frames count from 1 (the video's first frame is 1): add 1 "
     "to every frame number"),
    # FFmpeg would decode text (here by its extension) as pictures of its characters.
    (lambda v, d, tmp: (write(tmp / "notes.txt", open(d).read() * 100), d),
     "notes.txt' has no video stream"),
])
def test_bad_input_is_reported_and_writes_nothing(clip, tmp_path, make_inputs, message):
    video, detections = make_inputs(*clip, tmp_path)
    tracks = tmp_path / "tracks.txt"
    tracks.write_text("earlier run\n")
    out = run_tool(video, detections, "-o", str(tracks), "--annotate",
                   str(tmp_path / "a.avi"))
    assert out.returncode == 1
    assert out.stderr.startswith("halvern-track: error: ") and message in out.stderr
    assert tracks.read_text() == "earlier run\n"
    assert not [n for n in os.listdir(tmp_path) if n.startswith(".") or n == "a.avi"]


@pytest.mark.parametrize("args, message", [
    (["--set", "max_lost=many"], "max_lost takes a whole number"),
    (["--set", "speed=3"], "expected NAME=VALUE"),
    (["--set", "stab_period=6"], "expected NAME=VALUE"),  # the list API's, not the tool's
    (["--set", "max_lost=99999999999"],
     "max_lost must lie within -2147483648 to 2147483647, got 99999999999"),
    (["--set", "min_iou=1e39"], "min_iou must be a finite number"),
    (["--set", "min_iou=nan"], "min_iou must be a finite number"),
    # Values of the right type that make no sense.
    (["--set", "max_lost=-3"], "max_lost must be at least 0, not -3"),
    (["--set", "min_hits=0"], "min_hits must be at least 1, not 0"),
    (["--set", "reid_likeness=1.5"], "reid_likeness must be within 0 to 1, not 1.5"),
    (["--min-score", "nan"], "--min-score: expected a finite number"),
    (["--max-frames", "-1"], "--max-frames must be at least 0"),
    (["--first-frame", "0"], "--first-frame counts from 1"),
])
def test_bad_settings_are_usage_errors(clip, tmp_path, args, message):
    out = run_tool(*clip, "-o", str(tmp_path / "t.txt"), *args)
    assert out.returncode == 2 and message in out.stderr and "Traceback" not in out.stderr


def test_annotated_video_needs_a_known_container(clip, tmp_path):
    with pytest.raises(ToolError, match="must end in .mp4 or .avi"):
        track_video(*clip, str(tmp_path / "t.txt"), annotated=str(tmp_path / "a.mkv"))


class Failure(Exception):
    pass


def test_a_run_that_fails_midway_leaves_no_output(clip, tmp_path, monkeypatch):
    def failing_progress(self, done):
        if done == 5:
            raise Failure("disk on fire")

    monkeypatch.setattr(pipeline.Progress, "update", failing_progress)
    out_dir = tmp_path / "out"
    out_dir.mkdir()
    with pytest.raises(Failure, match="disk on fire"):
        track_video(*clip, str(out_dir / "t.txt"), annotated=str(out_dir / "a.mp4"))
    assert os.listdir(out_dir) == []


def write(path, text):
    path.write_text(text)
    return str(path)


def digest(paths):
    return {p: open(p, "rb").read() for p in paths}


@pytest.mark.parametrize("outputs, message", [
    (lambda v, d, tmp: ["-o", d], "tracks file '{d}' is the same file as the detections file"),
    (lambda v, d, tmp: ["-o", v], "tracks file '{v}' is the same file as the video"),
    (lambda v, d, tmp: ["-o", "t.txt", "--annotate", v],
     "annotated video '{v}' is the same file as the video"),
    (lambda v, d, tmp: ["-o", str(tmp / "x.avi"), "--annotate", str(tmp / "x.avi")],
     "tracks file '{tmp}/x.avi' is the same file as the annotated video"),
    # Other names of the same files: a path through "..", a symlink, a hard link.
    (lambda v, d, tmp: ["-o", str(tmp / "sub" / ".." / "dets.txt")],
     "is the same file as the detections file"),
    (lambda v, d, tmp: ["-o", link(tmp / "l.txt", d)], "is the same file as the detections"),
    (lambda v, d, tmp: ["-o", "t.txt", "--annotate", hard_link(tmp / "h.avi", v)],
     "annotated video '{tmp}/h.avi' is the same file as the video"),
])
def test_outputs_that_collide_with_inputs_are_refused(clip, tmp_path, outputs, message):
    video, detections = clip
    (tmp_path / "sub").mkdir()
    args = outputs(video, detections, tmp_path)
    before = digest([video, detections])
    listing = sorted(os.listdir(tmp_path))
    out = run_tool(video, detections, *args, cwd=tmp_path)
    assert out.returncode == 1, out.stderr
    assert message.format(v=video, d=detections, tmp=tmp_path) in out.stderr, out.stderr
    assert digest([video, detections]) == before and sorted(os.listdir(tmp_path)) == listing


def link(path, target):
    os.symlink(target, path)
    return str(path)


def hard_link(path, target):
    os.link(target, path)
    return str(path)


def test_special_outputs_are_written_in_place(clip, tmp_path):
    video, detections = clip
    # A FIFO stays a FIFO (its reader gets the tracks); a symlink stays a link to the file
    # that gets them.
    fifo = tmp_path / "fifo.txt"
    os.mkfifo(fifo)
    received = []
    reader = threading.Thread(target=lambda: received.append(open(fifo).read()))
    reader.start()
    (tmp_path / "real").mkdir()
    annotated = link(tmp_path / "a.avi", tmp_path / "real" / "a.avi")
    out = run_tool(video, detections, "-o", str(fifo), "--annotate", annotated)
    reader.join(timeout=60)
    assert out.returncode == 0, out.stderr
    assert stat.S_ISFIFO(os.lstat(fifo).st_mode)
    assert len(received[0].splitlines()) == 2 * FRAMES
    assert os.path.islink(annotated) and os.listdir(tmp_path / "real") == ["a.avi"]
    assert cv2.VideoCapture(annotated).get(cv2.CAP_PROP_FRAME_COUNT) == FRAMES


def test_a_tracks_file_through_a_symlink_replaces_its_target(clip, tmp_path):
    target = tmp_path / "kept" / "tracks.txt"
    target.parent.mkdir()
    target.write_text("earlier run\n")
    tracks = link(tmp_path / "t.txt", target)
    track_video(*clip, tracks, progress=False)
    assert os.path.islink(tracks) and len(target.read_text().splitlines()) == 2 * FRAMES
    assert os.listdir(target.parent) == ["tracks.txt"]


@pytest.mark.parametrize("option", ["-o", "--annotate"])
def test_an_output_in_a_folder_without_write_permission_fails_before_tracking(
        clip, tmp_path, monkeypatch, option):
    locked = tmp_path / "locked"
    locked.mkdir()
    locked.chmod(0o555)
    if os.geteuid() == 0:  # root may write anywhere: the check still has to ask
        real_access = os.access
        monkeypatch.setattr(os, "access", lambda p, mode: False if os.fspath(p) == str(locked)
                            else real_access(p, mode))
    monkeypatch.setattr(pipeline, "_open_source", None)  # tracking would fail with a TypeError
    path = str(locked / ("t.txt" if option == "-o" else "a.avi"))
    args = ({"tracks_path": path} if option == "-o" else
            {"tracks_path": str(tmp_path / "t.txt"), "annotated": path})
    with pytest.raises(ToolError, match=f"'{path}': no permission to write in the directory "
                                        f"{locked}$"):
        track_video(*clip, **args)
