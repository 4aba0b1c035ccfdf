"""An installed copy, as `make install` makes it, staged under a temporary DESTDIR: the README's
examples run from it, mypy finds both modules' stubs with no configuration, and
halvern-dropout finds its sample sequence."""
import glob
import os
import subprocess
import sys

import pytest

from test_readme_examples import EXAMPLE_FILES, check_output, run_example

BUILD_DIR = os.environ["LORENGRAPH_BUILD_DIR"]

# A user's script: it type-checks, except the last line, which only the stubs can refute.
SCRIPT = '''\
import _halvern_py
import _lorengraph as lg
from halvern.track.settings import config_list

decoder = lg.GraphQueryDecoder()
pushed: bool = decoder.push_buffer(b"\\x00")
_halvern_py.create(config_list())
wrong: str = decoder.next_row()
'''


@pytest.fixture(scope="module")
def site(tmp_path_factory):
    """The staged site-packages folder, and an environment that sees only it."""
    root = tmp_path_factory.mktemp("staged")
    staged = subprocess.run(["cmake", "--install", BUILD_DIR], capture_output=True, text=True,
                            env={**os.environ, "DESTDIR": str(root)}, timeout=600)
    assert staged.returncode == 0, staged.stdout + staged.stderr
    [stubs] = glob.glob(f"{root}/**/_lorengraph-stubs", recursive=True)
    folder = os.path.dirname(stubs)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "MYPY"))}
    return folder, {**env, "PYTHONPATH": folder, "PYTHONDONTWRITEBYTECODE": "1"}


def test_mypy_finds_both_modules_without_configuration(site, tmp_path):
    _, env = site
    (tmp_path / "script.py").write_text(SCRIPT)
    run = subprocess.run([sys.executable, "-m", "mypy", "--cache-dir", str(tmp_path / "cache"),
                          "script.py"], cwd=tmp_path, env=env, capture_output=True, text=True,
                         timeout=300)
    assert run.stdout.splitlines()[0] == (
        'script.py:8: error: Incompatible types in assignment (expression has type "bool", '
        'variable has type "str")  [assignment]'), run.stdout
    assert "Found 1 error" in run.stdout, run.stdout


@pytest.mark.parametrize("path", EXAMPLE_FILES, ids=os.path.basename)
def test_readme_examples_run_on_the_installed_copy(site, tmp_path, path):
    check_output(run_example(path, tmp_path, site[1]), os.path.basename(path))


def test_the_experiment_finds_its_installed_sequence(site):
    folder, env = site
    run = subprocess.run([sys.executable, "-c", "from halvern.experiments import paths; "
                          "print(paths.DATA_DIR)"], env=env, capture_output=True, text=True)
    assert run.stdout.strip() == os.path.join(folder, "halvern", "data", "pets09-s3mf1")
    assert os.path.isfile(os.path.join(run.stdout.strip(), "gt", "gt.txt"))
