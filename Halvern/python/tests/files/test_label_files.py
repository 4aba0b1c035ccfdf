"""Folders of per-frame label files read into the MOT reader's shape, and the DETECTIONS
argument told apart."""

import pytest

from halvern.detections_input import is_label_folder, read_detections_input
from halvern.label_files import frame_of, read_label_folder
from halvern.mot_io import MotBox, MotFormatError

WIDTH, HEIGHT = 640, 480


def write_folder(folder, files):
    folder.mkdir(exist_ok=True)
    for name, text in files.items():
        (folder / name).write_text(text)
    return str(folder)


@pytest.mark.parametrize("name, frame", [
    ("000012.txt", 12), ("clip_7.txt", 7), ("cam2_frame_0031.txt", 31), ("a1b22.txt", 22),
    ("1.2.txt", 2), ("labels.txt", None),
])
def test_the_frame_is_the_last_number_of_the_name(name, frame):
    assert frame_of(name) == frame


def test_a_folder_reads_as_mot_frames_in_pixels(tmp_path):
    folder = write_folder(tmp_path / "labels", {
        "clip_10.txt": "0 0.5 0.5 0.25 0.5 0.9\n2 0.125 0.25 0.0625 0.125\n",
        "clip_2.txt": "\ufeff0\t0.5 0.5 1 1 0.5\r\n\n",   # BOM, tab, CRLF, a blank line
        "clip_3.txt": "",                                  # a frame without boxes
        "clip_4.jpg": "not a label file",
    })
    frames = read_label_folder(folder, WIDTH, HEIGHT)
    assert frames == {
        2: [MotBox(-1, 0.0, 0.0, 640.0, 480.0, 0.5, 0.0)],
        10: [MotBox(-1, 240.0, 120.0, 160.0, 240.0, 0.9, 0.0),
             MotBox(-1, 60.0, 90.0, 40.0, 60.0, -1.0, 2.0)],
    }
    assert list(frames) == [2, 10]
    assert read_detections_input(folder, (WIDTH, HEIGHT)) == frames


@pytest.mark.parametrize("line, message", [
    ("0 0.5 0.5 0.2", "expected 5 or 6 fields separated by whitespace"),
    ("0 0.5 0.5 0.2 0.2 0.9 7", "got 7"),
    ("0,0.5,0.5,0.2,0.2", "got 1"),
    ("person 0.5 0.5 0.2 0.2", "class is not a number: 'person'"),
    ("1.5 0.5 0.5 0.2 0.2", "class must be an integer"),
    ("-1 0.5 0.5 0.2 0.2", "class must not be negative"),
    ("0 0.5 nan 0.2 0.2", "cy is not finite"),
    ("0 320 240 64 128", "cx is 320, but label files give boxes normalised to the image "
                         "size (0 to 1): are these pixels?"),
    ("0 0.5 0.5 -0.2 0.2", "box size must not be negative"),
    ("0 0.5 0.5 0.2 0.2 high", "conf is not a number: 'high'"),
])
def test_a_bad_line_names_its_file_and_line(tmp_path, line, message):
    folder = write_folder(tmp_path / "labels", {"f_1.txt": "0 0.5 0.5 0.1 0.1\n",
                                                "f_2.txt": f"0 0.5 0.5 0.1 0.1\n\n{line}\n"})
    with pytest.raises(MotFormatError) as error:
        read_label_folder(folder, WIDTH, HEIGHT)
    assert error.value.line == 3 and str(error.value).startswith(f"{folder}/f_2.txt:3: ")
    assert message in str(error.value)


@pytest.mark.parametrize("files, message", [
    ({}, "no label files (one NAME_FRAME.txt a frame) in this folder"),
    ({"a.jpg": ""}, "no label files"),
    ({"f_1.txt": "", "classes.txt": "person\n"}, "classes.txt: the file name has no frame "
                                                 "number"),
    ({"a_01.txt": "", "b_1.txt": ""}, "b_1.txt: frame 1 again: a_01.txt is that frame too"),
    ({"f_1.txt": b"\xff\xfe 0 0.5\n"}, "f_1.txt:1: not UTF-8 text"),
])
def test_a_folder_that_cannot_be_read_as_labels(tmp_path, files, message):
    folder = tmp_path / "labels"
    folder.mkdir()
    for name, content in files.items():
        (folder / name).write_bytes(content if isinstance(content, bytes) else content.encode())
    with pytest.raises(MotFormatError) as error:
        read_label_folder(str(folder), WIDTH, HEIGHT)
    assert message in str(error.value)


def test_detections_argument_is_a_mot_file_or_a_label_folder(tmp_path):
    folder = write_folder(tmp_path / "labels", {"f_1.txt": "0 0.5 0.5 0.5 0.5\n"})
    mot = tmp_path / "det.txt"
    mot.write_text("1 -1 10 20 30 40 0.8\n")
    assert is_label_folder(folder) and not is_label_folder(str(mot))
    assert not is_label_folder("-")
    assert read_detections_input(str(mot)) == {1: [MotBox(-1, 10, 20, 30, 40, 0.8)]}
    with pytest.raises(ValueError, match="needs the image size"):
        read_detections_input(folder)
    with pytest.raises(ValueError, match="image size must be positive"):
        read_label_folder(folder, 0, HEIGHT)
