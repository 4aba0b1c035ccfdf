"""The metrics as files give them: halvern-eval's --json and --csv, and halvern-batch's
summary.csv, with one name and one unit for each figure, whichever tool writes it.

Each figure is named as `evaluate` names it (idf1, recall, mota, id_switches, ...). Rates are
fractions (0.526 for 52.6 %) at full precision; MOTP is the mean of 1 - IoU over matched
pairs (0 is perfect overlap); counts are whole numbers. A rate whose denominator is zero is
undefined: null in JSON, an empty field in CSV. The terminal tables show the same figures as
percentages, under the headings of METRICS.
"""

import math
from typing import Any, Dict, Iterable, List, Mapping, NamedTuple, Union

RATE, COUNT, DISTANCE = "rate", "count", "distance"


class Metric(NamedTuple):
    key: str      # the name in results and files
    heading: str  # the name in the terminal tables
    kind: str     # RATE, COUNT or DISTANCE


METRICS = [
    Metric("idf1", "IDF1", RATE), Metric("idp", "IDP", RATE), Metric("idr", "IDR", RATE),
    Metric("recall", "Rcll", RATE), Metric("precision", "Prcn", RATE),
    Metric("gt", "GT", COUNT), Metric("mt", "MT", COUNT), Metric("pt", "PT", COUNT),
    Metric("ml", "ML", COUNT), Metric("fp", "FP", COUNT), Metric("fn", "FN", COUNT),
    Metric("id_switches", "IDs", COUNT), Metric("fragmentations", "FM", COUNT),
    Metric("mota", "MOTA", RATE), Metric("motp", "MOTP", DISTANCE),
    Metric("hota", "HOTA", RATE), Metric("deta", "DetA", RATE), Metric("assa", "AssA", RATE),
]
METRIC_KEYS = [m.key for m in METRICS]

# The files' conventions, for the tools' help.
FILES_HELP = ("Files name each figure as the metrics library does (idf1, recall, mota, "
              "id_switches, ...): rates as fractions from 0 to 1 at full precision, counts as "
              "whole numbers, an undefined rate as null in JSON and an empty field in CSV.")

Figure = Union[int, float, None]


def file_value(value: Any, kind: str) -> Figure:
    """One figure as files hold it: a count as an integer (records of older versions held
    floats), a rate or distance as a float, None where it is undefined."""
    if kind == COUNT:
        return int(value)
    value = float(value)
    return None if math.isnan(value) else value


def file_figures(result: Mapping[str, Any]) -> Dict[str, Figure]:
    """Every figure of a result, by name, as files hold them."""
    return {m.key: file_value(result[m.key], m.kind) for m in METRICS}


def csv_cells(figures: Iterable[Figure]) -> List[Union[int, float, str]]:
    """Figures as CSV fields: an undefined one is empty."""
    return ["" if f is None else f for f in figures]
