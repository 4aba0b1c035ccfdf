"""python3 -m halvern.batch: the command-line tool."""
import sys

from .cli import main

# Guarded: worker processes started by multiprocessing may import the main module.
if __name__ == "__main__":
    sys.exit(main())
