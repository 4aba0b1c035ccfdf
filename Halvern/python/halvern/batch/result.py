"""The outcome of one row, as the runners report it and the summary shows it."""

from typing import Any, Dict, NamedTuple, Optional

DONE = "done"          # tracked in this run
SKIPPED = "skipped"    # complete from an earlier run
FAILED = "failed"


class RowResult(NamedTuple):
    name: str
    status: str
    frames: int = 0
    tracks: int = 0                  # objects that got a track
    seconds: float = 0.0             # tracking time, as halvern-track measures it
    reason: str = ""                 # why it failed; otherwise empty
    metrics: Dict[str, Any] = {}     # halvern-eval's results, with a ground truth

    @property
    def failed(self) -> bool:
        return self.status == FAILED


def failure(name: str, reason: str) -> RowResult:
    return RowResult(name, FAILED, reason=reason)


def as_record(result: RowResult) -> dict:
    return result._asdict()


def from_record(record: dict, status: Optional[str] = None) -> RowResult:
    result = RowResult(**{k: record[k] for k in RowResult._fields if k in record})
    return result._replace(status=status) if status else result
