"""How a video is tracked besides its tracker settings: halvern-track's options, which
halvern-batch applies to every row."""

import argparse
from typing import NamedTuple, Optional

from .association import AssociationSettings


class TrackOptions(NamedTuple):
    designed: bool = False             # the tracker's designed behaviour, not the improved mode
    associate: Optional[bool] = None   # match boxes by overlap (None: when ids are -1 or repeat)
    min_score: Optional[float] = None  # association's thresholds (None: from the file's scores)
    high_score: Optional[float] = None
    min_hits: int = AssociationSettings().min_hits

    @classmethod
    def from_args(cls, args: argparse.Namespace) -> "TrackOptions":
        """The options as `cli.add_tracking_options` parsed them."""
        return cls(**{name: getattr(args, name) for name in cls._fields})

    def association(self) -> AssociationSettings:
        return AssociationSettings(min_score=self.min_score, high_score=self.high_score,
                                   min_hits=self.min_hits)
