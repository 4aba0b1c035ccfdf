"""halvern-batch end to end on a small generated collection: the same outputs from the local
pool and from a Dask cluster, failures that stay in their row, resuming, and a killed worker."""

import contextlib
import csv
import io
import os
import signal
import socket
import threading
import time
import types

import dask
import distributed
import pytest

from conftest import BAD, GOOD, run_batch, write_clip, write_manifest
from halvern.batch.cli import main
from halvern.batch.manifest import read_manifest
from halvern.track.options import TrackOptions
from halvern.track.pipeline import track_video


def summary(out_dir):
    with open(os.path.join(out_dir, "summary.csv"), newline="") as f:
        return {r["name"]: r for r in csv.DictReader(f)}


def outputs(out_dir):
    """{name: tracks text} of every row folder, after checking no temporary is left."""
    found = {}
    for name in sorted(os.listdir(out_dir)):
        folder = os.path.join(out_dir, name)
        if os.path.isdir(folder):
            files = sorted(os.listdir(folder))
            assert files in ([], ["result.json", "tracks.txt"]), (name, files)
            if files:
                found[name] = open(os.path.join(folder, "tracks.txt")).read()
    return found


def check_run(out, out_dir):
    assert out.returncode == 1, out.stderr
    assert f"{len(BAD)} of {len(GOOD) + len(BAD)} videos failed" in out.stderr
    rows = summary(out_dir)
    combined = rows.pop("COMBINED")
    assert combined["mota"] == rows["clip0"]["mota"]  # the only row with a ground truth
    assert list(rows) == GOOD + list(BAD)
    for name in GOOD:
        assert rows[name]["status"] == "done" and rows[name]["tracks"] == "2", rows[name]
    for name, reason in BAD.items():
        assert rows[name]["status"] == "failed" and reason in rows[name]["reason"], rows[name]
    # The ground truth is the detections themselves: the tracker follows them closely.
    assert float(rows["clip0"]["mota"]) > 0.9 and rows["clip1"]["mota"] == ""
    # halvern-eval's names and units: counts whole, rates as fractions.
    assert (rows["clip0"]["gt"], combined["gt"], combined["fp"].isdigit()) == ("2", "2", True)
    assert sorted(outputs(out_dir)) == GOOD


@pytest.fixture(scope="module")
def local_run(collection, tmp_path_factory):
    folder, manifest = collection
    out_dir = tmp_path_factory.mktemp("local")
    return out_dir, run_batch(manifest, out_dir, "--workers", 2)


def test_local_pool_tracks_as_halvern_track_and_fails_bad_rows_alone(collection, local_run,
                                                                    tmp_path):
    folder, _ = collection
    out_dir, out = local_run
    check_run(out, out_dir)
    assert "clip0" in out.stdout and "videos:" in out.stdout
    # The same tracks as the single-video tool, settings included.
    direct = tmp_path / "direct.txt"
    track_video(os.path.join(folder, "clip1.avi"), os.path.join(folder, "clip1.det.txt"),
                str(direct), settings={"max_lost": 4, "compensate_camera_motion": False},
                progress=False)
    assert outputs(out_dir)["clip1"] == direct.read_text()


@pytest.fixture(scope="module")
def cluster():
    """The address of a local Dask cluster: two worker processes of one thread, one task at a
    time each, and a task fails at its first dead worker (no retries: the test kills one)."""
    with dask.config.set({"distributed.scheduler.allowed-failures": 0,
                          "distributed.scheduler.worker-saturation": 1.0}):
        with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                      dashboard_address=None, silence_logs=40) as cluster:
            yield cluster.scheduler_address


def test_dask_cluster_gives_the_same_outputs(collection, local_run, cluster, tmp_path):
    _, manifest = collection
    out = run_batch(manifest, tmp_path, "--scheduler", cluster)
    check_run(out, tmp_path)
    assert outputs(tmp_path) == outputs(local_run[0])
    local_rows, dask_rows = summary(local_run[0]), summary(tmp_path)
    for name in local_rows:
        for column in ("status", "frames", "tracks", "reason", "mota"):
            assert dask_rows[name][column] == local_rows[name][column], (name, column)


def test_rerun_skips_complete_rows_and_redoes_changed_or_forced_ones(tmp_path):
    clips = [write_clip(str(tmp_path), f"v{n}", 6, seed=n) for n in range(2)]
    manifest = write_manifest(tmp_path / "m.csv", [{"video": v, "detections": d}
                                                   for v, d in clips])
    out_dir = tmp_path / "out"
    batch = [manifest, str(out_dir), "--workers", "2", "-q"]
    assert main(batch) == 0
    tracks = [out_dir / f"v{n}" / "tracks.txt" for n in range(2)]
    first = [t.stat().st_mtime_ns for t in tracks]

    assert main(batch) == 0
    assert [r["status"] for r in summary(out_dir).values()] == ["skipped", "skipped"]
    assert summary(out_dir)["v0"]["frames"] == "6"  # from the earlier run's record
    assert [t.stat().st_mtime_ns for t in tracks] == first

    # New detections for v1: its outputs no longer match, so it runs again, and clears what
    # a killed run left in its folder.
    with open(clips[1][1], "a") as f:
        f.write("6,9,100,10,20,20,0.9,-1,-1,-1\n")
    leftover = out_dir / "v1" / ".tracks.999-0badf00d.part.txt"
    leftover.write_text("1,1,")
    assert main(batch) == 0
    assert [r["status"] for r in summary(out_dir).values()] == ["skipped", "done"]
    assert not leftover.exists()
    assert main(batch + ["--force", "--set", "max_lost=3"]) == 0
    assert [r["status"] for r in summary(out_dir).values()] == ["done", "done"]

    # halvern-track's options reach the tracker, and outputs made under others run again.
    assert main(batch + ["--set", "max_lost=3", "--min-hits", "2"]) == 0
    assert [r["status"] for r in summary(out_dir).values()] == ["done", "done"]
    direct = tmp_path / "direct.txt"
    track_video(*clips[0], str(direct), settings={"max_lost": 3}, progress=False,
                options=TrackOptions(min_hits=2))
    assert tracks[0].read_text() == direct.read_text()


def _kill_the_process_reading(path, deadline):
    """SIGKILLs the process that has `path` open (the worker tracking it)."""
    while time.monotonic() < deadline:
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                fds = os.listdir(f"/proc/{pid}/fd")
                if any(os.readlink(f"/proc/{pid}/fd/{fd}") == path for fd in fds):
                    os.kill(int(pid), signal.SIGKILL)
                    return True
            except OSError:
                continue
        time.sleep(0.02)
    return False


@pytest.mark.parametrize("on_cluster", [False, True])
def test_a_killed_worker_fails_its_row_only(collection, tmp_path, request, on_cluster):
    folder, _ = collection
    long_video, long_detections = write_clip(str(tmp_path), "long", 400, seed=5)
    # Locally a third row runs after the kill, in the same pool. On the cluster, two rows on
    # two workers: a third would be sent ahead to a busy worker and die with it.
    names = ["clip0", "long"] + ([] if on_cluster else ["clip2"])
    manifest = write_manifest(tmp_path / "m.csv", [
        {"video": long_video, "detections": long_detections} if name == "long" else
        {"video": os.path.join(folder, f"{name}.avi"),
         "detections": os.path.join(folder, f"{name}.det.txt")} for name in names])
    where = (["--scheduler", request.getfixturevalue("cluster")] if on_cluster
             else ["--workers", "2"])
    killed = []
    killer = threading.Thread(target=lambda: killed.append(
        _kill_the_process_reading(long_video, time.monotonic() + 60)))
    killer.start()
    out = run_batch(manifest, tmp_path / "out", *where)
    killer.join()
    assert killed == [True]
    assert out.returncode == 1
    rows = summary(tmp_path / "out")
    assert {n: r["status"] for n, r in rows.items()} == \
        {n: "failed" if n == "long" else "done" for n in names}, rows
    reason = "KilledWorker" if on_cluster else "killed by SIGKILL"
    assert reason in rows["long"]["reason"]
    assert not os.listdir(tmp_path / "out" / "long")


@pytest.mark.parametrize("lines, message", [
    (["video,name", "a.avi,a"], "no column detections"),
    (["video,detections,name", "a.avi,a.txt,x", "b.avi,b.txt,x"], "rows 1 and 2 are both named 'x'"),
    (["video,detections,name", "a.avi,a.txt,.."], "'..' cannot name an output folder"),
    (["video,detections", "a.avi,"], "video and detections must both be given"),
    (["video,detections"], "lists no video"),
])
def test_unusable_manifests_are_refused(tmp_path, capsys, lines, message):
    manifest = tmp_path / "m.csv"
    manifest.write_text("\n".join(lines) + "\n")
    assert main([str(manifest), str(tmp_path / "out")]) == 2
    assert message in capsys.readouterr().err
    assert not (tmp_path / "out").exists()


def test_a_folder_pairs_videos_with_detections_and_ground_truth(tmp_path):
    for name in ("b", "a"):
        write_clip(str(tmp_path), name, 2)
    (tmp_path / "a.gt.txt").write_text("")
    (tmp_path / "notes.txt").write_text("")
    rows = read_manifest(str(tmp_path))
    assert [(r.name, os.path.basename(r.detections), r.ground_truth and
             os.path.basename(r.ground_truth)) for r in rows] == \
        [("a", "a.det.txt", "a.gt.txt"), ("b", "b.det.txt", None)]


def test_a_manifest_on_standard_input_takes_paths_from_the_current_folder(tmp_path,
                                                                          monkeypatch):
    monkeypatch.chdir(tmp_path)
    monkeypatch.setattr("sys.stdin", types.SimpleNamespace(
        buffer=io.BytesIO(b"\xef\xbb\xbfvideo,detections\nclips/a.avi,a.det.txt\n")))
    [row] = read_manifest("-")
    assert (row.name, row.video, row.detections) == \
        ("a", str(tmp_path / "clips" / "a.avi"), str(tmp_path / "a.det.txt"))


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


@pytest.mark.parametrize("extra, status, message", [
    # The default worker count given explicitly still clashes with a cluster.
    (["--workers", str(os.cpu_count() or 1), "--scheduler", "tcp://127.0.0.1:1"], 2,
     "not allowed with argument"),
    (["--scheduler", "tcp://127.0.0.1:{port}", "--connect-timeout", "1"], 3,
     "no Dask scheduler reached at tcp://127.0.0.1:"),
])
def test_cluster_options_fail_with_their_own_status(tmp_path, capsys, extra, status, message):
    clip = write_clip(str(tmp_path), "v", 2)
    manifest = write_manifest(tmp_path / "m.csv", [{"video": clip[0], "detections": clip[1]}])
    port = _free_port()
    with pytest.raises(SystemExit) if status == 2 else contextlib.nullcontext():
        assert main([manifest, str(tmp_path / "out"),
                     *(a.format(port=port) for a in extra)]) == status
    err = capsys.readouterr().err
    assert message in err and "Traceback" not in err
