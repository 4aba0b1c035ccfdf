""""-" as standard input and output wherever a file is read or written, and the checks made
before any work."""

import io
import os
import types

import pytest

from halvern.errors import ToolError
from halvern.mot_io import MotBox, MotFormatError, read_mot, write_mot
from halvern.output_file import check_distinct, check_writable, open_output, reported


def feed_stdin(monkeypatch, data: bytes):
    monkeypatch.setattr("sys.stdin", types.SimpleNamespace(buffer=io.BytesIO(data)))


def test_mot_files_read_from_standard_input_and_write_to_standard_output(monkeypatch,
                                                                        capsys):
    feed_stdin(monkeypatch, b"1 1 10 20 30 40 0.5\n1 2 1 2 3 4 1\n")
    frames = read_mot("-")
    assert frames == {1: [MotBox(1, 10, 20, 30, 40, 0.5), MotBox(2, 1, 2, 3, 4, 1)]}
    print("before")
    write_mot("-", frames)
    assert capsys.readouterr().out == ("before\n1,1,10,20,30,40,0.5,-1,-1,-1\n"
                                       "1,2,1,2,3,4,1,-1,-1,-1\n")

    feed_stdin(monkeypatch, b"1,1,10,20,30,40\n1,1,10,x,30,40\n")
    with pytest.raises(MotFormatError, match=r"^<stdin>:2: bb_top is not a number"):
        read_mot("-")


def test_binary_output_to_standard_output(capsysbinary):
    with open_output("-", binary=True) as out:
        out.write(b"\x89PNG")
    assert capsysbinary.readouterr().out == b"\x89PNG"


def test_a_file_output_appears_only_when_complete(tmp_path):
    path = tmp_path / "out.csv"
    with pytest.raises(RuntimeError):
        with open_output(path) as f:
            f.write("a,b\r\n")
            raise RuntimeError
    assert list(tmp_path.iterdir()) == []
    with open_output(path) as f:
        f.write("a,b\r\n")  # written as given: no newline translation
    assert path.read_bytes() == b"a,b\r\n" and list(tmp_path.iterdir()) == [path]


@pytest.mark.parametrize("inputs, outputs, message", [
    ({}, {"tracks file": "-", "JSON file": "-"},
     "the tracks file and the JSON file both go to standard output ('-')"),
    ({"detections": "-"}, {"tracks file": "-"}, None),  # standard input is not output
    ({"detections": "-"}, {"tracks file": "{tmp}/out.txt"}, None),
    ({"detections": "{tmp}/in.txt"}, {"tracks file": "{tmp}/in.txt"},
     "tracks file '{tmp}/in.txt' is the same file as the detections '{tmp}/in.txt'"),
    ({}, {"tracks file": "{tmp}/new.txt", "JSON file": "{tmp}/./new.txt"},
     "is the same file as the JSON file"),
])
def test_outputs_must_not_clash(tmp_path, inputs, outputs, message):
    (tmp_path / "in.txt").write_text("")

    def named(paths):
        return {what: path.format(tmp=tmp_path) for what, path in paths.items()}

    if message is None:
        check_distinct(named(inputs), named(outputs))
    else:
        with pytest.raises(ToolError) as error:
            check_distinct(named(inputs), named(outputs))
        assert message.format(tmp=tmp_path) in str(error.value)


def test_standard_output_is_writable_and_its_failures_are_left_to_the_tool(tmp_path):
    check_writable("-", "tracks file")
    with pytest.raises(ToolError, match="the directory .* does not exist"):
        check_writable(str(tmp_path / "nodir" / "x.txt"), "tracks file")
    with pytest.raises(BrokenPipeError):  # not a ToolError: the tool ends quietly
        with reported("tracks file", "-"):
            raise BrokenPipeError(32, "Broken pipe")
    with pytest.raises(ToolError, match=f"tracks file '{tmp_path}/x' cannot be written"):
        with reported("tracks file", os.path.join(tmp_path, "x")):
            raise OSError(28, "No space left on device")
