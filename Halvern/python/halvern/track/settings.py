"""The tracker's settings: those of the list API's configuration list, in its order, and
those of the detection tracker that halvern-track runs.

The tracker's own table (`_halvern_py.settings()`) gives each setting's type, designed
default, bound, list index and check; this module orders the listed ones as create reads them
and checks a run's values before any work.
"""

import math
from typing import Dict, Mapping, NamedTuple, Optional, Union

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
    check: str       # the values that make sense: any, at_least_zero, at_least_one, unit, ...


_ROWS = tuple(map(Setting._make, _halvern_py.settings()))

# The list API's settings, in the order of its configuration list, with their defaults.
SETTINGS = tuple(sorted((s for s in _ROWS if s.list_index >= 0), key=lambda s: s.list_index))

# The settings of the detection tracker (`_halvern_py.Tracker`), which halvern-track runs: the
# table's rows from min_score on.
TRACKER_SETTINGS = _ROWS[[s.name for s in _ROWS].index("min_score"):]

# halvern-track's own defaults where they differ from the library's: the camera's motion is
# estimated and applied (a still camera loses nothing by it).
TOOL_DEFAULTS: Dict[str, object] = {"compensate_camera_motion": True}

# The list API's tracking mode that improves on failing detections: coast on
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


SettingValue = Union[bool, int, float]


def run_settings(settings: Optional[Mapping[str, object]] = None) -> Dict[str, SettingValue]:
    """The detection tracker's settings of a halvern-track run: the tool's defaults with
    `settings` on top. ToolError names an unknown setting or a value out of its type's range;
    the tracker itself refuses values that make no sense (`_halvern_py.Tracker`)."""
    chosen = {**TOOL_DEFAULTS, **(settings or {})}
    known = {s.name for s in TRACKER_SETTINGS}
    unknown = sorted(set(chosen) - known)
    if unknown:
        raise ToolError(f"unknown tracker setting(s): {', '.join(unknown)} "
                        f"(known: {', '.join(sorted(known))})")
    typed: Dict[str, SettingValue] = {}
    for name, value in chosen.items():
        if not isinstance(value, (bool, int, float)):
            raise ToolError(f"{name} takes a number or a bool, not {type(value).__name__}")
        problem = setting_problem(name, value)
        if problem:
            raise ToolError(problem)
        typed[name] = value
    return typed
