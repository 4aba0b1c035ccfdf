"""The Python examples of the README and of docs/: each block is a file of examples/, word for
word, and runs as written from a folder outside the tree; the recorded answers they read are
what examples/record_answers.py makes."""
import glob
import os
import re
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples")
DOCUMENTS = [os.path.join(ROOT, "README.md"),
             *sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))]


def readme_blocks():
    blocks = []
    for document in DOCUMENTS:
        with open(document, encoding="utf-8") as f:
            blocks += re.findall(r"^```python\n(.*?)^```$", f.read(), re.S | re.M)
    return blocks


def example_of(block):
    """The example file a block shows, named on its first line."""
    named = re.match(r"# (examples/\w+\.py)", block)
    assert named, f"a Python block that is no example file: {block[:60]!r}"
    return os.path.join(ROOT, named.group(1))


EXAMPLE_FILES = [example_of(block) for block in readme_blocks()]

# (example, what its output must show)
OUTPUTS = {
    "graph_client.py": [r"^request: \d+ bytes$",
                        r"^from the file: 6 rows; the first: \[UUID\('00000000-0000-0000-0000-000000000001'\), 'site 0', ",
                        r"^over HTTP: 6 rows: site 0, site 1, site 2, site 3, site 4, site 5$"],
    "tracker_client.py": [r"^7 people followed over 60 frames$",
                          r"^  person 1: track \d+, tracking$"],
}


def run_example(path, cwd, env=None):
    return subprocess.run([sys.executable, path], cwd=cwd, env=env, capture_output=True,
                          text=True, timeout=300)


def check_output(run, name):
    assert run.returncode == 0 and run.stderr == "", run.stderr
    for pattern in OUTPUTS[name]:
        assert re.search(pattern, run.stdout, re.M), (pattern, run.stdout)


def test_every_readme_block_is_an_example_file_word_for_word():
    assert sorted(os.path.basename(p) for p in EXAMPLE_FILES) == sorted(OUTPUTS)
    for block, path in zip(readme_blocks(), EXAMPLE_FILES):
        with open(path, encoding="utf-8") as f:
            assert f.read() == block, f"its block in the docs and {path} differ"


@pytest.mark.parametrize("path", EXAMPLE_FILES, ids=os.path.basename)
def test_readme_examples_run_from_any_folder(tmp_path, path):
    check_output(run_example(path, tmp_path), os.path.basename(path))


def test_recorded_answers_are_what_the_recorder_makes(tmp_path):
    made = subprocess.run([sys.executable, os.path.join(EXAMPLES, "record_answers.py"),
                           str(tmp_path)], capture_output=True, text=True, timeout=60)
    assert made.returncode == 0, made.stderr
    names = sorted(os.listdir(tmp_path))
    assert names == sorted(os.listdir(os.path.join(EXAMPLES, "recorded")))
    for name in names:
        with open(tmp_path / name, "rb") as new, \
                open(os.path.join(EXAMPLES, "recorded", name), "rb") as kept:
            assert new.read() == kept.read(), name
