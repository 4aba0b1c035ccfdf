"""The summary of a run: a table on the terminal and OUT_DIR/summary.csv.

Where rows have a ground truth, a last row COMBINED holds their figures taken together as the
benchmark combines sequences (counts summed, rates from the sums)."""

import csv
import math
from typing import Dict, List, Optional

from halvern.eval.combine import combine
from halvern.eval.folder import COMBINED
from halvern.eval.figures import METRIC_KEYS, METRICS, csv_cells, file_figures
from halvern.eval.hota import PER_ALPHA
from halvern.eval.report import format_metric
from halvern.output_file import open_output

from .result import DONE, RowResult

SUMMARY_FILE = "summary.csv"
TABLE_METRICS = ("IDF1", "MOTA", "HOTA")  # the table's share; the file has them all


def _rate(result: RowResult) -> float:
    return result.frames / result.seconds if result.seconds > 0 else 0.0


def combined_row(results: List[RowResult]) -> Optional[RowResult]:
    """The rows scored against a ground truth, combined; None when there are none. A row
    recorded before the counts were kept is left out, as the reason tells."""
    scored = [r for r in results if r.metrics and not r.failed]
    whole = [r for r in scored if all(key in r.metrics for key in PER_ALPHA)]
    if not whole:
        return None
    reason = f"{len(whole)} videos with ground truth"
    if len(whole) < len(scored):
        reason += f" ({len(scored) - len(whole)} recorded by an older version left out)"
    return RowResult(COMBINED, "", sum(r.frames for r in whole), sum(r.tracks for r in whole),
                     sum(r.seconds for r in whole), reason,
                     combine([r.metrics for r in whole]))


def _with_combined(results: List[RowResult]) -> List[RowResult]:
    combined = combined_row(results)
    return results + [combined] if combined else results


def _metric_cells(r: RowResult) -> list:
    if not r.metrics:
        return [""] * len(METRIC_KEYS)
    return csv_cells(file_figures(r.metrics).values())


def write_csv(path: str, results: List[RowResult]) -> None:
    """One line per row: counts, time, status, reason, and every halvern-eval metric as
    halvern-eval's files give them (empty without a ground truth), then the COMBINED line when
    rows have a ground truth. Written whole or not at all."""
    with open_output(path) as f:
        out = csv.writer(f)
        out.writerow(["name", "status", "frames", "tracks", "seconds", "frames_per_second",
                      *METRIC_KEYS, "reason"])
        for r in _with_combined(results):
            out.writerow([r.name, r.status, r.frames, r.tracks, f"{r.seconds:.3f}",
                          f"{_rate(r):.1f}", *_metric_cells(r), r.reason])


def format_table(results: List[RowResult]) -> str:
    by_head = {m.heading: m for m in METRICS}
    shown = [by_head[head] for head in TABLE_METRICS]
    heads = ["video", "status", "frames", "tracks", "time s", "frames/s", *TABLE_METRICS,
             "reason"]
    lines = []
    for r in _with_combined(results):
        metrics = [format_metric(r.metrics[m.key], m.kind) if m.key in r.metrics else ""
                   for m in shown]
        lines.append([r.name, r.status, str(r.frames), str(r.tracks), f"{r.seconds:.1f}",
                      f"{_rate(r):.1f}", *metrics, r.reason])
    widths = [max(len(h), *(len(line[i]) for line in lines)) for i, h in enumerate(heads)]

    def text(cells):  # numbers right-aligned, the reason last and unpadded
        padded = [c.ljust(w) if i < 2 else c.rjust(w)
                  for i, (c, w) in enumerate(zip(cells[:-1], widths))]
        return " ".join(padded + [cells[-1]]).rstrip()

    return "\n".join([text(heads)] + [text(line) for line in lines])


def totals(results: List[RowResult], seconds: float) -> str:
    counts: Dict[str, int] = {}
    for r in results:
        counts[r.status] = counts.get(r.status, 0) + 1
    frames = sum(r.frames for r in results if r.status == DONE)
    rate = frames / seconds if seconds > 0 else math.nan
    parts = ", ".join(f"{n} {status}" for status, n in sorted(counts.items()))
    return (f"{len(results)} videos: {parts}; {frames} frames tracked in {seconds:.1f} s "
            f"({rate:.1f} frames/s)")
