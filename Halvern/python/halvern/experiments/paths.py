"""Where the experiments find their sequences: the copies in the source tree, unless --data
names another folder of the same layout (video.mp4, gt/gt.txt, det/det.txt)."""

import os

_PACKAGE_DIR = os.path.dirname(os.path.abspath(__file__))
DATA_ROOT = os.path.normpath(os.path.join(_PACKAGE_DIR, "..", "..", "..", "data"))
DATA_DIR = os.path.join(DATA_ROOT, "pets09-s3mf1")
