"""Runs rows on this machine: N at a time, each in a child process of its own.

A child per video keeps the process-wide tracker to one video, and a child that dies (a crash,
the kernel's out-of-memory killer) fails its own row only; a shared pool would be lost with
it. Children are forked from a server process that has the tracker's modules loaded already,
so a video pays no interpreter or import start-up.

Ctrl-C reaches only this process (the children ignore it); it stops the children with SIGTERM,
which unwinds them like an interrupt, so their temporary files are removed.
"""

import concurrent.futures
import multiprocessing
import os
import signal
import threading
from typing import Callable, Iterator, List, Optional

from .manifest import Row
from .result import RowResult, failure

Task = Callable[[Row], RowResult]

_context = multiprocessing.get_context("forkserver")
_context.set_forkserver_preload(["halvern.batch.job"])


def _interrupt(signum, frame):
    signal.signal(signal.SIGTERM, signal.SIG_IGN)  # once: let the unwinding finish
    raise KeyboardInterrupt


def _child(task: Task, row: Row, conn, threads: int) -> None:
    import cv2  # preloaded in the server this child was forked from

    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGTERM, _interrupt)
    # The workers share the CPUs: OpenCV's own thread pool would only oversubscribe them.
    cv2.setNumThreads(threads)
    try:
        conn.send(task(row))
    except KeyboardInterrupt:
        pass
    finally:
        conn.close()


def _death(exitcode: Optional[int]) -> str:
    if exitcode is not None and exitcode < 0:
        try:
            return f"the worker process was killed by {signal.Signals(-exitcode).name}"
        except ValueError:
            return f"the worker process was killed by signal {-exitcode}"
    return f"the worker process exited with status {exitcode} before it reported"


class LocalRunner:
    def __init__(self, workers: int):
        self.workers = workers
        self._cv_threads = max(1, (os.cpu_count() or 1) // workers)
        self._children: set = set()
        self._lock = threading.Lock()
        self._stopping = False

    def _run_in_child(self, task: Task, row: Row) -> RowResult:
        receive, send = _context.Pipe(duplex=False)
        child = _context.Process(target=_child, args=(task, row, send, self._cv_threads),
                                 name=f"halvern-batch {row.name}")
        with self._lock:
            if self._stopping:
                raise KeyboardInterrupt
            try:
                child.start()
            except OSError as e:  # no process to be had (a process limit, no memory)
                send.close()
                receive.close()
                return failure(row.name, f"no worker process could be started: {e}")
            self._children.add(child)
        send.close()
        try:
            result = receive.recv()
        except EOFError:
            result = None
        finally:
            receive.close()
            child.join()
            with self._lock:
                self._children.discard(child)
        return result if result is not None else failure(row.name, _death(child.exitcode))

    def _stop_children(self) -> None:
        with self._lock:
            self._stopping = True
            for child in self._children:
                child.terminate()

    def run(self, task: Task, rows: List[Row]) -> Iterator[RowResult]:
        """The results in the order the rows finish."""
        pool = concurrent.futures.ThreadPoolExecutor(self.workers, "halvern-batch")
        try:
            futures = [pool.submit(self._run_in_child, task, row) for row in rows]
            for future in concurrent.futures.as_completed(futures):
                yield future.result()
        finally:
            # Normal end: nothing is left. Interrupted: stop the children and wait for them.
            self._stop_children()
            pool.shutdown(wait=True, cancel_futures=True)
