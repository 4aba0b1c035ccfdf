"""Where the experiments find their sequences: the copies installed with the package
(`make install` puts them in halvern/data/), else those in the source tree, unless --data names
another folder of the same layout (video.mp4, gt/gt.txt, det/det.txt)."""

import os

_PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
INSTALLED_DATA_ROOT = os.path.join(_PACKAGE_DIR, "data")
SOURCE_DATA_ROOT = os.path.normpath(os.path.join(_PACKAGE_DIR, "..", "..", "data"))
_INSTALLED = os.path.isdir(INSTALLED_DATA_ROOT)
DATA_ROOT = INSTALLED_DATA_ROOT if _INSTALLED else SOURCE_DATA_ROOT
# Which of the two DATA_ROOT is, as the tools' help says it.
DATA_ROOT_ORIGIN = "the copy installed with the package" if _INSTALLED else "the source tree's"
DATA_DIR = os.path.join(DATA_ROOT, "pets09-s3mf1")
