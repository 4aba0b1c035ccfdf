"""The metrics as people and programs read them: a table, JSON and CSV, all with the same
figures (percentages as the table prints them)."""

import csv
import io
import json
import math
from typing import Any, Dict, List, Mapping, Optional, Union

# (heading, result key, kind): kind "pct" prints a fraction as a percentage,
# "int" a count, "dist" a distance with three decimals.
COLUMNS = [
    ("IDF1", "idf1", "pct"), ("IDP", "idp", "pct"), ("IDR", "idr", "pct"),
    ("Rcll", "recall", "pct"), ("Prcn", "precision", "pct"),
    ("GT", "gt", "int"), ("MT", "mt", "int"), ("PT", "pt", "int"), ("ML", "ml", "int"),
    ("FP", "fp", "int"), ("FN", "fn", "int"), ("IDs", "id_switches", "int"),
    ("FM", "fragmentations", "int"), ("MOTA", "mota", "pct"), ("MOTP", "motp", "dist"),
    ("HOTA", "hota", "pct"), ("DetA", "deta", "pct"), ("AssA", "assa", "pct"),
]
SEQUENCE_HEADING = "Sequence"

Figure = Union[int, float, None]


def figure(value, kind: str) -> Figure:
    """One metric as the table shows it, as a number: a percentage rounded to one decimal, a
    count, a distance to three decimals; None where it is undefined."""
    if kind == "int":
        return int(value)
    if math.isnan(value):
        return None
    return round(100.0 * value, 1) if kind == "pct" else round(value, 3)


def format_metric(value, kind: str) -> str:
    """One metric as the table shows it: `kind` is "int", "pct" or "dist"."""
    shown = figure(value, kind)
    if shown is None:
        return "n/a"
    return {"int": "{}", "pct": "{:.1f}%", "dist": "{:.3f}"}[kind].format(shown)


def figures(result: Mapping[str, Any]) -> Dict[str, Figure]:
    """Every figure of the table, by heading."""
    return {head: figure(result[key], kind) for head, key, kind in COLUMNS}


def note(iou_threshold: float) -> str:
    return (f"IoU threshold {iou_threshold:g}. MOTP: mean of 1 - IoU over matched "
            f"pairs (0 is perfect overlap).\n"
            f"HOTA, DetA, AssA: averaged over alpha = 0.05, 0.10, ..., 0.95.")


def format_table(results: Mapping[str, Mapping[str, Any]],
                 first_heading: Optional[str] = SEQUENCE_HEADING) -> str:
    """One row per named result, names in a first column (none with `first_heading` None),
    then a note on the MOTP convention."""
    heads = [head for head, _, _ in COLUMNS]
    rows = [[format_metric(r[key], kind) for _, key, kind in COLUMNS] for r in results.values()]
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


def to_json(sequences: Mapping[str, Mapping[str, Any]], combined: Mapping[str, Any]) -> str:
    document = {"sequences": {name: figures(r) for name, r in sequences.items()},
                "COMBINED": figures(combined)}
    return json.dumps(document, indent=1) + "\n"


def to_csv(sequences: Mapping[str, Mapping[str, Any]], combined: Mapping[str, Any],
           combined_name: str) -> str:
    """The table's rows as CSV; an undefined figure is an empty field."""
    out = io.StringIO()
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow([SEQUENCE_HEADING] + [head for head, _, _ in COLUMNS])
    for name, result in [*sequences.items(), (combined_name, combined)]:
        writer.writerow([name] + ["" if v is None else v for v in figures(result).values()])
    return out.getvalue()
