"""Every command-line tool ends without a traceback when its reader closes the pipe early
(`| head`)."""
import os
import subprocess
import sys

import pytest

GT = "1,1,10,10,20,20,1,-1,-1,-1\n2,1,12,10,20,20,1,-1,-1,-1\n"


@pytest.mark.parametrize("module, args", [
    ("halvern.eval", ["{gt}", "{gt}"]),
    ("halvern.eval", ["--help"]),
    ("halvern.track", ["--help"]),
    ("halvern.batch", ["--help"]),
    ("halvern.experiments.dropout", ["--help"]),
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
