"""The ONNX detector through the module: small models made here with onnx.helper, of both
output layouts, with known outputs and with outputs that depend on the image; the settings and
models it refuses."""
import math

import numpy as np
import onnx.helper as oh
import pytest

import _halvern_py
from onnx_models import constant_model, grid_model, save_model

# A 640 x 480 frame in a 320 x 320 input: half scale, 40 rows of grey above and below.
FRAME = (480, 640)


# ---- Known outputs ----------------------------------------------------------------------------

# Candidates in input pixels (cx, cy, w, h, objectness, class 0, class 1), and what each becomes
# in the 640 x 480 frame: (x1, y1, x2, y2, score, class), or None when nothing is kept of it.
CANDIDATES = [
    ((100, 140, 40, 60, 0.9, 0.8, 0.1), (160, 140, 240, 260, 0.72, 0)),
    ((102, 141, 40, 60, 0.9, 0.7, 0.1), None),                       # overlaps the first: NMS
    ((250, 200, 30, 30, 1.0, 0.1, 0.95), (470, 290, 530, 350, 0.95, 1)),
    ((250, 200, 30, 30, 1.0, 0.6, 0.3), (470, 290, 530, 350, 0.6, 0)),  # same box, other class
    ((60, 100, 20, 20, 0.2, 1.0, 0.0), None),                        # score below 0.25
    ((300, 60, 50, 50, 1.0, 0.5, 0.0), (550, 0, 640, 90, 0.5, 0)),   # clipped right and top
]


def layout_output(layout):
    """The candidates as a model of the layout gives them: box rows with the objectness, or box
    columns with the class scores multiplied by it; followed, as in real models, by many more
    boxes (empty ones here) than values per box, so that the layout is told from the shape."""
    rows = np.zeros((100, 7), np.float32)
    rows[:len(CANDIDATES)] = [c for c, _ in CANDIDATES]
    if layout == "rows":
        return rows[None]
    return np.concatenate([rows[:, :4], rows[:, 5:] * rows[:, 4:5]], axis=1).T[None]


@pytest.mark.parametrize("layout", ["rows", "columns"])
@pytest.mark.parametrize("classes", [(0,), None])
def test_known_outputs_of_both_layouts_become_frame_boxes(tmp_path, layout, classes):
    detector = _halvern_py.Detector(constant_model(tmp_path / "m.onnx", layout_output(layout)),
                                    classes=classes)
    assert detector.input_size == (320, 320)
    expected = sorted((e for _, e in CANDIDATES if e and (classes is None or e[5] in classes)),
                      key=lambda e: -e[4])
    found = detector.detect(np.zeros(FRAME + (3,), np.uint8))
    assert found.dtype == np.float32 and found.shape == (len(expected), 6)
    np.testing.assert_allclose(found[:, :4], [e[:4] for e in expected], atol=1)
    np.testing.assert_allclose(found[:, 4], [e[4] for e in expected], rtol=1e-5)
    np.testing.assert_array_equal(found[:, 5], [e[5] for e in expected])


# ---- Outputs that depend on the image ---------------------------------------------------------

# Bright rectangles of the 640 x 480 frame, on the 64 x 64 model's cells: the frame is scaled by
# 0.1 below 8 rows of padding, so a cell is 80 x 80 frame pixels and cell row r starts at
# 80 (r - 1). A rectangle two cells wide is two boxes.
BRIGHT = [(80, 80, 160, 160), (400, 240, 560, 320)]
CELL_BOXES = [(80, 80, 160, 160), (400, 240, 480, 320), (480, 240, 560, 320)]


@pytest.mark.parametrize("layout", ["rows", "columns"])
@pytest.mark.parametrize("portrait", [False, True])
def test_bright_cells_are_found_where_they_are(tmp_path, layout, portrait):
    detector = _halvern_py.Detector(grid_model(tmp_path / "grid.onnx", layout))
    assert detector.input_size == (64, 64)
    frame = np.zeros(FRAME + (3,), np.uint8)
    assert detector.detect(frame).shape == (0, 6)  # dark frame, grey padding: nothing
    for x1, y1, x2, y2 in BRIGHT:
        frame[y1:y2, x1:x2] = 255
    expected = np.array(CELL_BOXES, np.float32)
    if portrait:  # the padding on the left and right instead
        frame = np.ascontiguousarray(frame.transpose(1, 0, 2))
        expected = expected[:, [1, 0, 3, 2]]
    found = detector.detect(frame)
    order = np.lexsort(found[:, :2].T[::-1])  # equal scores: compare sorted by position
    expected = expected[np.lexsort(expected[:, :2].T[::-1])]
    np.testing.assert_allclose(found[order, :4], expected, atol=1)
    np.testing.assert_allclose(found[:, 4:], [[1, 0]] * len(expected), atol=1e-5)


def test_grey_and_bgra_frames_are_read_as_bgr(tmp_path):
    detector = _halvern_py.Detector(grid_model(tmp_path / "grid.onnx", "rows"))
    grey = np.zeros(FRAME, np.uint8)
    grey[80:160, 80:160] = 255
    bgr = np.repeat(grey[:, :, None], 3, axis=2)
    bgra = np.concatenate([bgr, np.full(FRAME + (1,), 255, np.uint8)], axis=2)
    found = [detector.detect(f) for f in (bgr, grey, bgra)]
    np.testing.assert_allclose(found[0][:, :4], [CELL_BOXES[0]], atol=1)
    for other in found[1:]:
        np.testing.assert_array_equal(other, found[0])


# ---- Input size -------------------------------------------------------------------------------

ONE_BOX = [[[0, 0, 4000, 4000, 1.0, 1.0]]]  # [1, 1, 6]: a box over any frame; layout="rows"


@pytest.mark.parametrize("input_shape, input_size, taken", [
    ((1, 3, 320, 320), None, (320, 320)),
    ((1, 3, 320, 320), (320, 320), (320, 320)),
    (("batch", 3, 256, 320), None, (320, 256)),   # a named batch axis: still fixed
    ((1, 3, "height", "width"), (96, 64), (96, 64)),
])
def test_input_size_is_the_models_or_the_one_set(tmp_path, input_shape, input_size, taken):
    model = constant_model(tmp_path / "m.onnx", ONE_BOX, input_shape)
    detector = _halvern_py.Detector(model, input_size=input_size, layout="rows")
    assert detector.input_size == taken
    np.testing.assert_allclose(detector.detect(np.zeros((50, 70, 3), np.uint8))[:, :4],
                               [[0, 0, 70, 50]])


# ---- Refusals ---------------------------------------------------------------------------------

def unsupported_model(path):
    """A graph that OpenCV 4.6's importer refuses (an operator it does not have)."""
    return save_model(path, [oh.make_node("NonZero", ["images"], ["output"])], {},
                      (1, 3, 64, 64), (4, 1))


@pytest.mark.parametrize("make, kwargs, said", [
    (lambda d: str(d / "missing.onnx"), {}, ["no such file"]),
    (lambda d: unsupported_model(d / "m.onnx"), {},
     ["could not be loaded by OpenCV", "opset 12", "another export", "newer OpenCV"]),
    (lambda d: constant_model(d / "m.onnx", ONE_BOX, (1, 3, "h", "w")), {},
     ["any size", "input_size"]),
    (lambda d: constant_model(d / "m.onnx", ONE_BOX), {"input_size": (640, 640)},
     ["takes 320x320 images, not the 640x640 set"]),
    (lambda d: constant_model(d / "m.onnx", np.zeros((1, 6, 6))), {}, ["set the layout"]),
    (lambda d: constant_model(d / "m.onnx", np.zeros((1, 50, 7))), {"classes": [0, 5]},
     ["has 2 class(es)", "no class 5"]),
])
def test_models_it_cannot_use_are_refused_plainly(tmp_path, make, kwargs, said):
    model = make(tmp_path)
    with pytest.raises(RuntimeError) as refused:
        _halvern_py.Detector(model, **kwargs)
    message = str(refused.value)
    assert message.startswith(f"detector model '{model}'")  # the plain sentence comes first
    for words in said:
        assert words in message


@pytest.mark.parametrize("kwargs, error, said", [
    ({"score": 0.0}, ValueError, "score threshold"),
    ({"score": 2.0}, ValueError, "score threshold"),
    ({"score": math.nan}, ValueError, "score threshold"),
    ({"nms_iou": 1.5}, ValueError, "NMS overlap"),
    ({"input_size": (640, 0)}, ValueError, "640x0"),
    ({"classes": [-1]}, ValueError, "class -1"),
    ({"classes": []}, ValueError, "pass None"),
    ({"classes": "0"}, TypeError, "not str"),
    ({"classes": [1.0]}, TypeError, "not float"),
    ({"classes": [2 ** 40]}, ValueError, "out of range"),
    ({"layout": "diagonal"}, ValueError, "'rows'"),
])
def test_settings_out_of_range_are_refused(tmp_path, kwargs, error, said):
    model = constant_model(tmp_path / "m.onnx", ONE_BOX)
    with pytest.raises(error, match=said):
        _halvern_py.Detector(model, **kwargs)


def test_classes_of_numpy_integers_are_taken(tmp_path):
    model = constant_model(tmp_path / "m.onnx", ONE_BOX)
    detector = _halvern_py.Detector(model, classes=np.array([0]), layout="rows")
    assert detector.detect(np.zeros((64, 64, 3), np.uint8)).shape == (1, 6)


@pytest.mark.parametrize("frame", [
    np.zeros((48, 64, 3), np.float32),
    np.zeros((0, 64, 3), np.uint8),
    np.zeros((48, 64, 2), np.uint8),
])
def test_frames_it_cannot_read_are_refused(tmp_path, frame):
    detector = _halvern_py.Detector(constant_model(tmp_path / "m.onnx", ONE_BOX), layout="rows")
    with pytest.raises(ValueError, match="frame"):
        detector.detect(frame)
