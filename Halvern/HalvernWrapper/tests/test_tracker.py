"""_halvern_py.Tracker: NumPy detections in, NumPy rows out, settings per instance."""
import numpy as np
import pytest

import _halvern_py

FRAME = np.zeros((120, 200, 3), np.uint8)
A = (10.0, 20.0, 40.0, 80.0)
B = (120.0, 20.0, 150.0, 80.0)


def boxes(*corners, score=0.9, cls=None):
    rows = [(*c, score) if cls is None else (*c, score, cls) for c in corners]
    return np.array(rows, np.float64).reshape(-1, 5 if cls is None else 6)


def test_rows_are_boxes_ids_scores_classes_and_detection_indices():
    tracker = _halvern_py.Tracker()
    rows = tracker.update(FRAME, boxes(B, A, score=0.8, cls=2))
    assert rows.shape == (2, 8) and rows.dtype == np.float64
    # Objects of the first frames are confirmed at once, ids dense from 1 in the boxes' order.
    assert rows[:, 4].tolist() == [1, 2]
    assert rows[:, 7].tolist() == [0, 1]
    assert rows[:, 5].tolist() == [0.8, 0.8] and rows[:, 6].tolist() == [2, 2]
    np.testing.assert_allclose(rows[:, :4], [B, A])
    # The same objects a frame later keep their ids, whatever the order of the boxes.
    rows = tracker.update(FRAME, boxes(A, B))
    assert sorted(zip(rows[:, 7], rows[:, 4])) == [(0, 2), (1, 1)]


@pytest.mark.parametrize("detections", [np.empty((0, 5)), np.empty((0, 6)), np.empty(0), []])
def test_no_detection_is_any_empty_array(detections):
    assert _halvern_py.Tracker().update(FRAME, detections).shape == (0, 8)


def test_settings_are_per_instance_and_trackers_share_nothing():
    patient, eager = _halvern_py.Tracker(), _halvern_py.Tracker(min_hits=1)
    for tracker in (patient, eager):
        for _ in range(3):  # frames without boxes: no object is confirmed for want of history
            tracker.update(FRAME, [])
    assert len(patient.update(FRAME, boxes(A))) == 0  # tentative: not reported
    assert eager.update(FRAME, boxes(A))[:, 4].tolist() == [1]
    # Each tracker numbers its own objects from 1.
    for _ in range(2):
        rows = patient.update(FRAME, boxes(A))
    assert rows[:, 4].tolist() == [1]
    assert eager.update(None, boxes(A, B))[:, 4].tolist() == [1, 2]


@pytest.mark.parametrize("settings, error, message", [
    ({"speed": 3}, TypeError, "unknown setting 'speed'"),
    ({"min_hits": True}, TypeError, "min_hits takes an int, not bool"),
    ({"min_hits": 1.5}, TypeError, "min_hits takes an int, not float"),
    ({"min_score": "low"}, TypeError, "min_score takes a number, not str"),
    ({"compensate_camera_motion": 1}, TypeError, "takes a bool, not int"),
    ({"min_hits": 0}, ValueError, "min_hits must be at least 1, not 0"),
    ({"max_lost": -3}, ValueError, "max_lost must be at least 0, not -3"),
    ({"min_iou": 1.5}, ValueError, "min_iou must be within 0 to 1, not 1.5"),
    ({"min_score": float("nan")}, ValueError, "min_score must be a number (not NaN)"),
    ({"stab_period": -3}, ValueError, "stab_period must be at least 1, not -3"),
])
def test_settings_that_make_no_sense_are_refused(settings, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        _halvern_py.Tracker(**settings)


def test_settings_are_keywords_only():
    with pytest.raises(TypeError, match="keywords only"):
        _halvern_py.Tracker({"min_hits": 1})


@pytest.mark.parametrize("frame, detections, error, message", [
    (FRAME, np.zeros((1, 4)), ValueError, r"N x 5 or N x 6 array .*not \(1, 4\)"),
    (FRAME, boxes((np.nan, 0, 1, 1)), ValueError, "detection 0 .* not finite"),
    (FRAME, boxes(A, (50, 50, 40, 60)), ValueError, "detection 1 .* x2 < x1"),
    (FRAME, [["a", "b", "c", "d", "e"]], ValueError, ""),
    (np.zeros((120, 200), np.uint8), boxes(A), ValueError, "height x width x 3 uint8"),
    (np.zeros((120, 200, 3), np.float32), boxes(A), ValueError, "height x width x 3 uint8"),
    ("frame", boxes(A), TypeError, "frame must be"),
])
def test_bad_input_is_refused_and_changes_nothing(frame, detections, error, message):
    tracker = _halvern_py.Tracker()
    with pytest.raises(error, match=message):
        tracker.update(frame, detections)
    assert tracker.update(FRAME, boxes(A))[:, 4].tolist() == [1]


def test_camera_motion_is_the_identity_without_compensation():
    tracker = _halvern_py.Tracker()
    tracker.update(FRAME, boxes(A))
    np.testing.assert_array_equal(tracker.camera_motion, np.eye(2, 3))
