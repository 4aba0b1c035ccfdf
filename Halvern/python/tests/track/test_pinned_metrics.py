"""halvern-track's figures on the sample PETS sequences, pinned: a change to the tracker may
keep or raise them, never lower them. Each sequence is tracked from its detector's boxes (no
ids) exactly as a user runs the tool, and scored as halvern-eval scores it."""
import os

import pytest

from halvern.eval.sequence import score_sequence
from halvern.track import cli

DATA = os.path.join(os.path.dirname(__file__), "..", "..", "..", "data")

# MOTA, IDF1 and HOTA (percent) of the tool's tracks file, rounded down to one decimal.
PINNED = {
    "pets09-s3mf1": {"mota": 81.6, "idf1": 87.8, "hota": 57.4},
    "pets09-s2l1": {"mota": 82.3, "idf1": 80.3, "hota": 56.3},
}


@pytest.mark.parametrize("sequence", sorted(PINNED))
def test_the_tools_figures_hold(sequence, tmp_path):
    folder = os.path.join(DATA, sequence)
    if not os.path.isdir(folder):
        pytest.skip(f"sample sequence {sequence} not found")
    tracks = str(tmp_path / "tracks.txt")
    status = cli.main([os.path.join(folder, "video.mp4"), os.path.join(folder, "det", "det.txt"),
                       "-o", tracks, "-q", "--no-progress"])
    assert status == 0
    scored = score_sequence(os.path.join(folder, "gt", "gt.txt"), tracks)
    figures = {name: round(100 * scored[name], 3) for name in PINNED[sequence]}
    lowered = {name: (figures[name], pinned) for name, pinned in PINNED[sequence].items()
               if figures[name] < pinned}
    assert not lowered, f"{sequence}: figures under their pins (now, pinned): {lowered}"
