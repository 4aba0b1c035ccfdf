"""The metrics as people and programs read them: a table with percentages, and JSON and CSV
with the files' conventions (see `figures`)."""

import csv
import io
import json
import math
from typing import Any, List, Mapping, Optional

from .figures import COUNT, METRIC_KEYS, METRICS, RATE, csv_cells, file_figures

SEQUENCE_HEADING = "Sequence"
NAME_COLUMN = "name"


def format_metric(value, kind: str) -> str:
    """One metric as the tables show it: a rate as a percentage with one decimal, a count
    whole, a distance with three decimals; "n/a" where it is undefined."""
    if kind == COUNT:
        return str(int(value))
    if math.isnan(value):
        return "n/a"
    return f"{100.0 * value:.1f}%" if kind == RATE else f"{value:.3f}"


def note(iou_threshold: float) -> str:
    return (f"IoU threshold {iou_threshold:g}. MOTP: mean of 1 - IoU over matched "
            f"pairs (0 is perfect overlap).\n"
            f"HOTA, DetA, AssA: averaged over alpha = 0.05, 0.10, ..., 0.95.")


def format_table(results: Mapping[str, Mapping[str, Any]],
                 first_heading: Optional[str] = SEQUENCE_HEADING) -> str:
    """One row per named result, names in a first column (none with `first_heading` None),
    then a note on the MOTP convention."""
    heads = [m.heading for m in METRICS]
    rows = [[format_metric(r[m.key], m.kind) for m in METRICS] for r in results.values()]
    if first_heading is not None:
        heads = [first_heading] + heads
        rows = [[name] + row for name, row in zip(results, rows)]
    widths = [max(len(h), *(len(row[i]) for row in rows)) for i, h in enumerate(heads)]

    def line(cells: List[str]) -> str:
        named = first_heading is not None
        return " ".join(c.ljust(w) if named and i == 0 else c.rjust(w)
                        for i, (c, w) in enumerate(zip(cells, widths)))

    threshold = next(iter(results.values()))["iou_threshold"]
    return "\n".join([line(heads)] + [line(row) for row in rows] + [note(threshold)])


def to_json(sequences: Mapping[str, Mapping[str, Any]],
            combined: Optional[Mapping[str, Any]] = None) -> str:
    """{"sequences": {name: figures}} and, for several sequences, "combined": figures."""
    document: dict = {"sequences": {name: file_figures(r) for name, r in sequences.items()}}
    if combined is not None:
        document["combined"] = file_figures(combined)
    return json.dumps(document, indent=1, allow_nan=False) + "\n"


def to_csv(sequences: Mapping[str, Mapping[str, Any]],
           combined: Optional[Mapping[str, Any]] = None, combined_name: str = "") -> str:
    """A line per sequence, and one named `combined_name` for their combination if given."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow([NAME_COLUMN] + METRIC_KEYS)
    rows = [*sequences.items()] + ([(combined_name, combined)] if combined is not None else [])
    for name, result in rows:
        writer.writerow([name] + csv_cells(file_figures(result).values()))
    return out.getvalue()
