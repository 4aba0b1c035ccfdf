"""The benchmark's results: every run's figures, each method at its best threshold, and the
tables (text, CSV and JSON) that show them."""

import csv
import json
import math
from typing import Dict, Iterator, List, NamedTuple, Optional, Sequence, Tuple

from .stopwatch import Timing
from .table import METRIC_COLUMNS, columns, metric_text

RANKINGS = ("mota", "idf1", "hota")


class Result(NamedTuple):
    sequence: str
    method: str                 # the method's name
    label: str                  # the method's label
    threshold: Optional[float]  # None: run once, without a threshold
    metrics: Dict[str, float]
    time: Timing    # per frame
    decode: Timing  # per frame, decoding the sequence's video alone in the same run

    @property
    def cost(self) -> Timing:
        """Time per frame as multiples of decoding the video alone."""
        return Timing(self.time.wall / self.decode.wall, self.time.cpu / self.decode.cpu)


def _rank(result: Result, by: str):
    value = result.metrics[by]
    return (-math.inf if math.isnan(value) else value, result.metrics["idf1"])


def best_results(results: Sequence[Result], by: str = "mota") -> List[Result]:
    """Each (sequence, method)'s run with the highest `by` (then IDF1), in the runs' order."""
    best: Dict[tuple, Result] = {}
    for r in results:
        key = (r.sequence, r.method)
        if key not in best or _rank(r, by) > _rank(best[key], by):
            best[key] = r
    return list(best.values())


def by_sequence(results: Sequence[Result]) -> Iterator[Tuple[str, List[Result]]]:
    """(sequence, its results) of each sequence, in the order the runs came."""
    for sequence in dict.fromkeys(r.sequence for r in results):
        yield sequence, [r for r in results if r.sequence == sequence]


def threshold_text(threshold: Optional[float]) -> str:
    return "-" if threshold is None else f"{threshold:g}"


def best_table(best: Sequence[Result]) -> str:
    """One block per sequence: each method at its best threshold, with its time."""
    blocks = []
    for sequence, rows in by_sequence(best):
        head = (["method", "T"] + [h for h, _, _ in METRIC_COLUMNS]
                + ["ms/frame", "x decode", "CPU x decode"])
        body = [[r.label, threshold_text(r.threshold)]
                + [metric_text(r.metrics[k], kind) for _, k, kind in METRIC_COLUMNS]
                + [f"{1000 * r.time.wall:.2f}", f"{r.cost.wall:.1f}", f"{r.cost.cpu:.1f}"]
                for r in rows]
        decode = rows[0].decode
        blocks.append(f"{sequence} (decoding the video alone: {1000 * decode.wall:.2f} ms a "
                      f"frame, {1000 * decode.cpu:.2f} ms of CPU)\n"
                      + columns([head] + body))
    return "\n\n".join(blocks)


def grid_table(results: Sequence[Result]) -> str:
    """MOTA / IDF1 / HOTA of every method at every threshold, one block per sequence."""
    blocks = []
    for sequence, rows in by_sequence(results):
        thresholds = list(dict.fromkeys(r.threshold for r in rows if r.threshold is not None))
        head = ["MOTA/IDF1/HOTA at T"] + [threshold_text(t) for t in thresholds] + ["once"]
        body = []
        for method in dict.fromkeys(r.method for r in rows):
            runs = {r.threshold: r for r in rows if r.method == method}
            label = next(iter(runs.values())).label
            body.append([label] + ["/".join(metric_text(runs[t].metrics[k], "pct").rstrip("%")
                                            for k in RANKINGS) if t in runs else ""
                                   for t in thresholds + [None]])
        blocks.append(f"{sequence}\n" + columns([head] + body))
    return "\n\n".join(blocks)


CSV_FIELDS = ("sequence", "method", "label", "threshold", "best") + tuple(
    k for _, k, _ in METRIC_COLUMNS) + ("ms_per_frame", "decode_ms_per_frame", "x_decode",
                                        "cpu_ms_per_frame", "decode_cpu_ms_per_frame",
                                        "cpu_x_decode")


def _record(r: Result, best: bool) -> Dict[str, object]:
    record: Dict[str, object] = {"sequence": r.sequence, "method": r.method,
                                 "label": r.label, "threshold": r.threshold, "best": best}
    for _, k, kind in METRIC_COLUMNS:
        value = r.metrics[k]
        record[k] = int(value) if kind == "int" else (None if math.isnan(value) else value)
    record.update(ms_per_frame=1000 * r.time.wall, decode_ms_per_frame=1000 * r.decode.wall,
                  x_decode=r.cost.wall, cpu_ms_per_frame=1000 * r.time.cpu,
                  decode_cpu_ms_per_frame=1000 * r.decode.cpu, cpu_x_decode=r.cost.cpu)
    return record


def write_csv(path: str, results: Sequence[Result], best: Sequence[Result]) -> None:
    with open(path, "w", newline="", encoding="utf-8") as f:
        writer = csv.DictWriter(f, CSV_FIELDS)
        writer.writeheader()
        for r in results:
            writer.writerow(_record(r, r in best))


def write_json(path: str, results: Sequence[Result], best: Sequence[Result],
               ranked_by: str) -> None:
    data = {"ranked_by": ranked_by, "best": [_record(r, True) for r in best],
            "runs": [_record(r, r in best) for r in results]}
    with open(path, "w", encoding="utf-8") as f:
        json.dump(data, f, indent=1)
        f.write("\n")
