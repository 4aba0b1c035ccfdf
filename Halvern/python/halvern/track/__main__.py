"""python3 -m halvern.track: halvern-track, with the interrupt handling of the installed command."""
import sys

from halvern.commands import track

sys.exit(track())
