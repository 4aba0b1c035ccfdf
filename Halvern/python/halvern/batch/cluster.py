"""Runs rows on a Dask distributed cluster: one task per row.

The workers must see the videos and OUT_DIR under the same paths as this machine (a shared
file system), and have this package installed. The tracker is one per process, so workers
are meant to run one thread each; a worker with more threads still tracks one video at a time
(the task takes the process's tracker lock) but gains nothing from them.

A worker process that dies while tracking is restarted by its nanny, and the scheduler tries
the task again up to its `allowed-failures` setting; after that the row fails with the
scheduler's KilledWorker. Outputs are written on the workers and appear only when complete, so
cancelling (Ctrl-C) leaves no partial file: tasks already running finish, the others never
start.
"""

import sys
import uuid
from typing import Callable, Iterator, List

from .manifest import Row
from .result import RowResult, failure

Task = Callable[[Row], RowResult]


DEFAULT_CONNECT_TIMEOUT = 30.0


class SchedulerUnreachable(Exception):
    """No scheduler answered at the address within the connect timeout."""


class ClusterRunner:
    def __init__(self, address: str, connect_timeout: float = DEFAULT_CONNECT_TIMEOUT):
        self.address = address
        self.connect_timeout = connect_timeout

    def _connect(self):
        from distributed import Client  # only this mode needs Dask

        try:
            return Client(self.address, timeout=self.connect_timeout)
        except (OSError, ValueError) as e:  # refused, timed out, or not an address
            raise SchedulerUnreachable(
                f"no Dask scheduler reached at {self.address} within "
                f"{self.connect_timeout:g} s ({e}); start one with `dask scheduler`") from None

    def run(self, task: Task, rows: List[Row]) -> Iterator[RowResult]:
        """The results in the order the rows finish."""
        from distributed import as_completed

        with self._connect() as client:
            threads = client.nthreads()
            if any(n > 1 for n in threads.values()):
                print("halvern-batch: note: workers with more than one thread track one "
                      "video at a time anyway (start them with --nthreads 1)",
                      file=sys.stderr)
            run_id = uuid.uuid4().hex[:8]
            futures = {client.submit(task, row, pure=False,
                                     key=f"halvern-batch-{run_id}-{n}"): row
                       for n, row in enumerate(rows)}
            try:
                for future in as_completed(futures):
                    row = futures.pop(future)
                    try:
                        result = future.result()
                    except Exception as error:  # a worker that died, a cancelled task
                        result = failure(row.name, f"{type(error).__name__}: {error}")
                    yield result
            finally:
                if futures:  # interrupted: the tasks not yet started never will be
                    client.cancel(list(futures))
