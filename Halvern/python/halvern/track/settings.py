"""The tracker's settings as the list API's configuration list takes them, in its order.

The tracker's own table (`_halvern_py.settings()`) gives each setting's type, designed
default, bound and list index; this module orders the listed ones as create reads them and
checks values before any work.
"""

import math
from typing import Dict, Mapping, NamedTuple, Optional

import _halvern_py

from halvern.errors import ToolError

INT32_MIN, INT32_MAX = -2**31, 2**31 - 1
FLOAT32_MAX = 3.4028234663852886e38


class Setting(NamedTuple):
    name: str
    kind: type       # bool, int or float
    default: object  # the designed value
    bound: str       # what the tracker applies to a value: keep, at_least_one, unit, ...
    list_index: int  # the element of create's configuration list; -1 where it has none


# The tracker's settings, in the order of its configuration list, with their defaults.
SETTINGS = tuple(sorted((s for s in map(Setting._make, _halvern_py.settings())
                         if s.list_index >= 0), key=lambda s: s.list_index))

# The tracking mode that improves on failing detections (halvern-track's default): coast on
# the prediction for at most four frames without a detection, take a lost track's next
# detection, look for a lost object at its newest size, and apply the margin only to boxes
# that leave the frame. The image checks (features, recovery search) are off: on real
# detections they changed no figure and took most of the time.
IMPROVED_MODE: Dict[str, object] = {
    "detect_track_failure": False,
    "recover_track": False,
    "coast_on_prediction": True,
    "max_coast_frames": 4,
    "reseed_from_detection": True,
    "search_newest_template": True,
    "margin_when_leaving": True,
}


def config_list(settings: Optional[Mapping[str, object]] = None) -> list:
    """The configuration list of `_halvern_py.create`; unknown names raise KeyError."""
    settings = dict(settings or {})
    known = {s.name for s in SETTINGS}
    unknown = sorted(set(settings) - known)
    if unknown:
        raise KeyError(f"unknown tracker setting(s): {', '.join(unknown)} "
                       f"(known: {', '.join(s.name for s in SETTINGS)})")
    return [s.kind(settings.get(s.name, s.default)) for s in SETTINGS]


def mode_settings(settings: Optional[Mapping[str, object]] = None,
                  designed: bool = False) -> Dict[str, object]:
    """The settings of a run: the improved mode (or, with `designed`, the tracker's designed
    behaviour) with `settings` on top."""
    base: Mapping[str, object] = {} if designed else IMPROVED_MODE
    return {**base, **(settings or {})}


def setting_problem(name: str, value) -> Optional[str]:
    """What is wrong with a value of a tracker setting, None when it is fine: the tracker
    holds its integers in 32 bits and its fractions in 32-bit floats."""
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        return None
    if isinstance(value, int) and not INT32_MIN <= value <= INT32_MAX:
        return f"{name} must lie within {INT32_MIN} to {INT32_MAX}, got {value}"
    if isinstance(value, float) and not (math.isfinite(value) and abs(value) <= FLOAT32_MAX):
        return f"{name} must be a finite number within +-{FLOAT32_MAX:.4g}, got {value}"
    return None


def check_settings(settings: Optional[Mapping[str, object]]) -> None:
    """Refuses unknown settings and values the tracker cannot hold, before any work."""
    try:
        values = config_list(settings)
    except KeyError as e:
        raise ToolError(e.args[0]) from None
    except (TypeError, ValueError) as e:
        raise ToolError(f"tracker settings: {e}") from None
    for setting, value in zip(SETTINGS, values):
        problem = setting_problem(setting.name, value)
        if problem:
            raise ToolError(problem)


def run_settings(settings: Optional[Mapping[str, object]] = None,
                 designed: bool = False) -> Dict[str, object]:
    """The checked settings of a run (see `mode_settings`); ToolError names a bad one."""
    chosen = mode_settings(settings, designed)
    check_settings(chosen)
    return chosen
