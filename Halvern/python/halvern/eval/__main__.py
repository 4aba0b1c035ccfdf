"""python3 -m halvern.eval: the evaluation command."""
import sys

from halvern.commands import evaluate

sys.exit(evaluate())
