"""The tracker's settings as the list API's configuration list takes them, in its order.

This is the one Python definition of that order; the tracker's own list (the C++ header
`Halvern/tracker_settings.h`) gives each setting's list index and bound.
"""

from typing import Dict, Mapping, Optional

# The tracker's settings, in the order of its configuration list, with their defaults.
SETTINGS = (
    ("detect_track_failure", bool, True),
    ("recover_track", bool, True),
    ("stab_period", int, 6),
    ("detect_fail_interval", int, 5),
    ("min_obj_size", int, 10),
    ("template_queue_size", int, 25),
    ("status_queue_size", int, 60),
    ("search_status_threshold", float, 0.6),
    ("max_search_interval", int, 60),
    ("knn_distance_ratio", float, 0.75),
    ("detect_conf_threshold", float, 0.1),
    ("detect_iou_threshold", float, 0.8),
    # Optional elements: the tracking mode that improves on failing detections (their
    # defaults keep the designed behaviour).
    ("coast_on_prediction", bool, False),
    ("max_coast_frames", int, 0),
    ("reseed_from_detection", bool, False),
    ("search_newest_template", bool, False),
    ("margin_when_leaving", bool, False),
    # Optional elements that make the feature engine cheaper (their defaults keep the
    # designed behaviour): a due feature check only where the detection overlaps another
    # track's box, and features found on a canvas just wider than the region.
    ("check_on_overlap", bool, False),
    ("tight_feature_canvas", bool, False),
)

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
    known = {name for name, _, _ in SETTINGS}
    unknown = sorted(set(settings) - known)
    if unknown:
        raise KeyError(f"unknown tracker setting(s): {', '.join(unknown)} "
                       f"(known: {', '.join(name for name, _, _ in SETTINGS)})")
    return [kind(settings.get(name, default)) for name, kind, default in SETTINGS]


def mode_settings(settings: Optional[Mapping[str, object]] = None,
                  designed: bool = False) -> Dict[str, object]:
    """The settings of a run: the improved mode (or, with `designed`, the tracker's designed
    behaviour) with `settings` on top."""
    base: Mapping[str, object] = {} if designed else IMPROVED_MODE
    return {**base, **(settings or {})}
