"""python3 -m halvern.batch: the command-line tool."""
import sys

from halvern.commands import batch

# Guarded: worker processes started by multiprocessing may import the main module.
if __name__ == "__main__":
    sys.exit(batch())
