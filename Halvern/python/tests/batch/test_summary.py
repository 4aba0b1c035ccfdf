"""halvern-batch's summary.csv gives the figures as halvern-eval's --csv does."""

import csv
import io
import os

from halvern.batch.result import DONE, RowResult
from halvern.batch.summary import write_csv
from halvern.eval.figures import METRIC_KEYS
from halvern.eval.report import to_csv
from halvern.eval.sequence import score_sequence

EVAL_DATA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "eval",
                         "data", "tud-campus")


def test_summary_and_eval_write_the_same_columns_and_values(tmp_path):
    result = score_sequence(os.path.join(EVAL_DATA, "gt.txt"),
                            os.path.join(EVAL_DATA, "hypothesis.txt"))
    # A record of an older version held every count as a float.
    old_record = {k: float(v) if isinstance(v, int) else v for k, v in result.items()}
    rows = [RowResult("tud", DONE, 71, 8, 1.0, metrics=result),
            RowResult("old", DONE, 71, 8, 1.0, metrics=old_record),
            RowResult("no-gt", DONE, 71, 8, 1.0)]
    path = tmp_path / "summary.csv"
    write_csv(str(path), rows)
    with open(path, newline="") as f:
        summary = {r["name"]: r for r in csv.DictReader(f)}
    evaluated = next(csv.DictReader(io.StringIO(to_csv({"tud": result}))))
    for name in ("tud", "old"):
        assert {k: summary[name][k] for k in METRIC_KEYS} == \
            {k: evaluated[k] for k in METRIC_KEYS}
    assert (evaluated["fp"], evaluated["id_switches"], evaluated["mota"]) == \
        ("13", "7", repr(result["mota"]))
    assert all(summary["no-gt"][k] == "" for k in METRIC_KEYS)
    # The COMBINED row of the two scored rows sums their counts.
    assert summary["COMBINED"]["fp"] == "26"
