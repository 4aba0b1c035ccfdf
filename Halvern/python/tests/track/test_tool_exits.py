"""How every command-line tool ends: quietly when its reader closes the pipe early (`| head`),
and with status 130 and no traceback when interrupted at any moment, start-up included."""
import os
import signal
import subprocess
import sys
import time
import tomllib

import pytest

PYTHON_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
DATA = os.path.join(os.path.dirname(PYTHON_DIR), "data", "pets09-s2l1")

GT = "1,1,10,10,20,20,1,-1,-1,-1\n2,1,12,10,20,20,1,-1,-1,-1\n"


@pytest.mark.parametrize("module, args", [
    ("halvern.eval", ["{gt}", "{gt}"]),
    ("halvern.eval", ["--help"]),
    ("halvern.track", ["--help"]),
    ("halvern.batch", ["--help"]),
    ("halvern.experiments.dropout", ["--help"]),
    ("halvern.experiments.real_sequences", ["--help"]),
])
def test_a_closed_output_pipe_ends_the_tool_quietly(tmp_path, module, args):
    gt = tmp_path / "gt.txt"
    gt.write_text(GT)
    read_end, write_end = os.pipe()
    os.close(read_end)  # the reader is gone before anything is written
    try:
        run = subprocess.run([sys.executable, "-m", module, *(a.format(gt=gt) for a in args)],
                             stdout=write_end, stderr=subprocess.PIPE, text=True, timeout=120)
    finally:
        os.close(write_end)
    assert run.returncode in (0, 1) and run.stderr == "", run.stderr


def entry_points():
    """{command: "module:function"} as installed."""
    with open(os.path.join(PYTHON_DIR, "pyproject.toml"), "rb") as f:
        return tomllib.load(f)["project"]["scripts"]


# Each command kept busy for longer than the test waits: real work, or standard input that
# never ends.
BUSY = {
    "halvern-track": [f"{DATA}/video.mp4", f"{DATA}/det/det.txt", "-o", "{tmp}/tracks.txt"],
    "halvern-eval": [f"{DATA}/gt/gt.txt", "-"],
    "halvern-batch": ["-", "{tmp}/out"],
    "halvern-benchmark": ["--quick", "--out", "{tmp}/benchmark"],
    "halvern-dropout": ["--out", "{tmp}/dropout"],
}


def test_every_command_is_covered():
    assert sorted(entry_points()) == sorted(BUSY)


def wait_for_numpy(pid, timeout=60.0):
    """Waits until the process has loaded NumPy's extension: the command's own code runs and
    its heavy imports are under way (the interpreter's own start-up, before any of it, is
    over)."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        with open(f"/proc/{pid}/maps") as maps:
            if "_multiarray_umath" in maps.read():
                return
        time.sleep(0.002)
    raise AssertionError("NumPy was never loaded")


# After NumPy is loaded: during the heavy imports (OpenCV's among them), then at work.
@pytest.mark.parametrize("delay", [0.0, 0.3, 1.2])
@pytest.mark.parametrize("command", sorted(BUSY))
def test_an_interrupt_ends_the_command_with_130_and_no_traceback(tmp_path, command, delay):
    module, function = entry_points()[command].split(":")
    # What the installed script runs.
    script = f"import sys; from {module} import {function}; sys.exit({function}())"
    args = [a.format(tmp=tmp_path) for a in BUSY[command]]
    with subprocess.Popen([sys.executable, "-c", script, *args], stdin=subprocess.PIPE,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                          cwd=tmp_path) as process:
        wait_for_numpy(process.pid)
        time.sleep(delay)
        process.send_signal(signal.SIGINT)
        out, err = process.communicate(timeout=120)
    assert process.returncode == 130, (process.returncode, err)
    assert "Traceback" not in err and f"{command}: interrupted" in err, err
    leftovers = [p for p in tmp_path.rglob("*") if p.name.startswith(".") or
                 p.name == "tracks.txt"]
    assert leftovers == []  # nothing half written
