"""The experiment's table, as plain text."""

import math
from typing import Optional, Sequence

from .experiment import Row

# (heading, metrics key, kind): "pct" a fraction as a percentage, "int" a count,
# "dist" a number with three decimals.
METRIC_COLUMNS = (
    ("MOTA", "mota", "pct"), ("IDF1", "idf1", "pct"), ("HOTA", "hota", "pct"),
    ("MOTP", "motp", "dist"), ("FP", "fp", "int"), ("FN", "fn", "int"),
    ("IDsw", "id_switches", "int"),
)
# (heading, Events attribute)
EVENT_COLUMNS = (
    ("coast", "coasted"), ("on obj", "coasted_on"), ("search", "searches"),
    ("found", "recoveries"), ("gave up", "given_up"),
)

NOTES = """\
MOTA, IDF1, HOTA: higher is better. MOTP: mean 1 - IoU of matched boxes, lower is better.
FP, FN, IDsw: false positives, misses, identity switches (IoU threshold 0.5).
coast: frames a track was reported without a detection of its object; on obj: of those,
frames whose box still overlapped the object with IoU >= 0.5. search: tracks reported lost
and searched for (one lost and re-found within a frame is not seen); found: searches that
ended with the track re-seeded; gave up: tracks lost for good. "same" rows filter the row
above: a track's box is shown only while its object was detected in the last N frames."""


def metric_text(value: float, kind: str) -> str:
    """A figure as the tables print it (see METRIC_COLUMNS for the kinds)."""
    if kind == "int":
        return str(int(value))
    if math.isnan(value):
        return "n/a"
    return f"{100.0 * value:.1f}%" if kind == "pct" else f"{value:.3f}"


def format_table(rows: Sequence[Row], notes: bool = True) -> str:
    heads = ["setting"] + [h for h, _, _ in METRIC_COLUMNS] + [h for h, _ in EVENT_COLUMNS]
    body = []
    for row in rows:
        cells = [row.label] + [metric_text(row.metrics[k], kind) for _, k, kind in METRIC_COLUMNS]
        cells += [str(getattr(row.events, a)) if row.events else "-" for _, a in EVENT_COLUMNS]
        body.append(cells)
    # A bar between the metrics and the tracker's events.
    text = columns([heads] + body, bar_after=1 + len(METRIC_COLUMNS))
    return text + ("\n\n" + NOTES if notes else "")


def columns(rows: Sequence[Sequence[str]], bar_after: Optional[int] = None) -> str:
    """Rows of cells as aligned text: the first column to the left, the others to the right;
    with `bar_after`, a bar after that many columns."""
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]

    def line(cells: Sequence[str]) -> str:
        parts = [cells[0].ljust(widths[0])] + [c.rjust(w) for c, w in zip(cells[1:], widths[1:])]
        if bar_after is None:
            return " ".join(parts)
        return " ".join(parts[:bar_after]) + " | " + " ".join(parts[bar_after:])

    return "\n".join(line(r) for r in rows)
