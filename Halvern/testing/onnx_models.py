"""Small ONNX detectors for the tests, made with onnx.helper (opset 12, which OpenCV 4.6
loads): one whose output is fixed, and one that finds bright cells in the image."""
import numpy as np
import onnx
import onnx.helper as oh
import onnx.numpy_helper as onp


def save_model(path, nodes, initializers, input_shape, output_shape):
    """An opset-12 model of these nodes, from "images" to "output"."""
    graph = oh.make_graph(
        nodes, "detector",
        [oh.make_tensor_value_info("images", onnx.TensorProto.FLOAT, list(input_shape))],
        [oh.make_tensor_value_info("output", onnx.TensorProto.FLOAT, list(output_shape))],
        initializer=[onp.from_array(np.asarray(v), k) for k, v in initializers.items()])
    model = oh.make_model(graph, opset_imports=[oh.make_opsetid("", 12)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    onnx.save(model, str(path))
    return str(path)


def constant_model(path, output, input_shape=(1, 3, 320, 320)):
    """A model whose output is `output` whatever the image: a zero-weight 1 x 1 convolution of
    the pooled image, its bias the values."""
    values = np.asarray(output, np.float32)
    nodes = [oh.make_node("GlobalAveragePool", ["images"], ["pooled"]),
             oh.make_node("Conv", ["pooled", "w", "b"], ["flat"], kernel_shape=[1, 1]),
             oh.make_node("Reshape", ["flat", "shape"], ["output"])]
    initializers = {"w": np.zeros((values.size, 3, 1, 1), np.float32), "b": values.ravel(),
                    "shape": np.array(values.shape, np.int64)}
    return save_model(path, nodes, initializers, input_shape, values.shape)


def grid_model(path, layout, size=64, cell=8):
    """A detector of bright cells: the image (size x size) pooled into cells of `cell` pixels,
    each cell one candidate box (the cell itself) of class 0, its objectness 2 x brightness - 1
    (cut at 0), so that dark cells and the grey padding score 0 and white cells 1."""
    cells = (size // cell) ** 2
    gy, gx = np.mgrid[0:size // cell, 0:size // cell]
    boxes = np.stack([(gx.ravel() + 0.5) * cell, (gy.ravel() + 0.5) * cell,
                      np.full(cells, cell), np.full(cells, cell)]).astype(np.float32)[None]
    nodes = [oh.make_node("Conv", ["images", "w", "b"], ["lit"], kernel_shape=[cell, cell],
                          strides=[cell, cell]),
             oh.make_node("Relu", ["lit"], ["score"])]
    initializers = {"w": np.full((1, 3, cell, cell), 2 / (3 * cell * cell), np.float32),
                    "b": np.array([-1], np.float32)}
    if layout == "columns":  # [1, 4 + 1, cells]: the box rows, then the class score
        nodes += [oh.make_node("Reshape", ["score", "shape"], ["scores"]),
                  oh.make_node("Concat", ["boxes", "scores"], ["output"], axis=1)]
        initializers.update(shape=np.array([1, 1, cells], np.int64), boxes=boxes)
        output_shape = (1, 5, cells)
    else:  # [1, cells, 5 + 1]: box, objectness, a class score of 1
        nodes += [oh.make_node("Reshape", ["score", "shape"], ["scores"]),
                  oh.make_node("Concat", ["boxes", "scores", "ones"], ["output"], axis=2)]
        initializers.update(shape=np.array([1, cells, 1], np.int64),
                            boxes=boxes.transpose(0, 2, 1).copy(),
                            ones=np.ones((1, cells, 1), np.float32))
        output_shape = (1, cells, 6)
    return save_model(path, nodes, initializers, (1, 3, size, size), output_shape)
