"""python3 -m halvern.track: the command-line tool."""
import sys

from .cli import main

sys.exit(main())
