"""python3 -m halvern.eval: the evaluation command."""
import sys

from .cli import main

sys.exit(main())
