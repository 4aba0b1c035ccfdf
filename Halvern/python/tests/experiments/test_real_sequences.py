import json
import os

import pytest

from halvern.experiments import real_sequences
from halvern.experiments.benchmark_methods import METHOD_NAMES
from halvern.experiments.benchmark_sequences import SEQUENCE_NAMES


def test_quick_run_scores_every_method_on_every_sequence(tmp_path, capsys):
    out = tmp_path / "results"
    assert real_sequences.main(["--quick", "--out", str(out)]) == 0
    assert sorted(os.listdir(out)) == ["results.csv", "results.json", "table.txt",
                                       "thresholds.png"]
    data = json.loads((out / "results.json").read_text())
    best = {(r["sequence"], r["method"]): r for r in data["best"]}
    assert set(best) == {(s, m) for s in SEQUENCE_NAMES for m in METHOD_NAMES}
    # Two thresholds per sequence for the methods that take one, one run for the others.
    runs = data["runs"]
    assert len(runs) == len(SEQUENCE_NAMES) * (2 * 4 + 2)
    assert all(r["ms_per_frame"] > 0 and r["decode_ms_per_frame"] > 0 for r in runs)
    for sequence in SEQUENCE_NAMES:
        perfect = best[(sequence, "perfect")]
        assert perfect["mota"] >= 0.99 and perfect["id_switches"] == 0, perfect
    printed = capsys.readouterr().out
    assert "perfect boxes (ground truth, ids not read)" in printed
    assert "camera-motion compensation" in printed and "PETS09-S2L1-moving" in printed


@pytest.mark.parametrize("argv, message", [
    (["--sequences", "nowhere"], "unknown sequence 'nowhere'"),
    (["--methods", "track,magic"], "unknown method 'magic'"),
    (["--frames", "-1"], "--frames must be 0 or more"),
])
def test_bad_arguments_are_refused(tmp_path, capsys, argv, message):
    with pytest.raises(SystemExit) as e:
        real_sequences.main(argv + ["--out", str(tmp_path)])
    assert e.value.code == 2 and message in capsys.readouterr().err
