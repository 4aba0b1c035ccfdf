"""halvern-batch MANIFEST OUT_DIR: tracks every video of a collection (its help, DESCRIPTION
below, gives the outputs and the exit statuses)."""

import argparse
import functools
import os
import signal
import sys
import time
from typing import List, Optional

from halvern.track.cli import (SETTINGS_HELP, add_progress_options, add_tracking_options,
                               tracking_options)

from ..eval.figures import FILES_HELP
from ..tool_exit import tool_main
from .cluster import DEFAULT_CONNECT_TIMEOUT, SchedulerUnreachable
from .job import track_row
from .manifest import ManifestError, Row, for_run, read_manifest
from .outputs import RowOutputs
from .progress import VideoProgress
from .result import RowResult
from .summary import SUMMARY_FILE, format_table, totals, write_csv

PROG = "halvern-batch"

DESCRIPTION = f"""\
Tracks every video of a collection as halvern-track would, into OUT_DIR/<name>/tracks.txt
(and annotated.mp4 with --annotate), then writes OUT_DIR/summary.csv. MANIFEST is a CSV file
with the columns video, detections and optionally name, ground_truth (scored with
halvern-eval's metrics) and settings (NAME=VALUE words); relative paths start at its folder.
Or MANIFEST is a folder: each video NAME.EXT in it pairs with NAME.det.txt and, when present,
the ground truth NAME.gt.txt. Rows already complete are skipped (--force redoes them): a
row's folder also holds result.json, the record of the inputs and settings its outputs were
made from and of its outcome, written last, which a rerun compares with the manifest.

summary.csv gives halvern-eval's figures as halvern-eval's --csv does. {FILES_HELP}

Exit status: 0 every row done or complete already, 1 a row failed (or OUT_DIR cannot be
written), 2 bad usage or manifest, 3 the scheduler could not be reached, 130 interrupted."""

EXIT_NO_SCHEDULER = 3


def _workers(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        value = 0
    if value < 1:
        raise argparse.ArgumentTypeError(f"expected a whole number of at least 1, got '{text}'")
    return value


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog=PROG, description=DESCRIPTION, epilog=SETTINGS_HELP)
    p.add_argument("manifest", metavar="MANIFEST", help="CSV manifest ('-': standard input) or folder of videos")
    p.add_argument("out_dir", metavar="OUT_DIR", help="folder for the outputs")
    # --workers defaults to None, so that argparse sees any number given with --scheduler.
    where = p.add_mutually_exclusive_group()
    where.add_argument("--workers", metavar="N", type=_workers,
                       help=f"videos tracked at once on this machine, each in a process of "
                            f"its own (default: the number of CPUs, {os.cpu_count() or 1})")
    where.add_argument("--scheduler", metavar="ADDRESS",
                       help="run on the Dask cluster of this scheduler (e.g. "
                            "tcp://host:8786); paths must be the same on its workers")
    p.add_argument("--connect-timeout", metavar="SECONDS", type=float,
                   default=DEFAULT_CONNECT_TIMEOUT,
                   help="with --scheduler, how long to try to reach it (default %(default)g)")
    p.add_argument("--annotate", action="store_true",
                   help="also write each video with its tracks drawn (annotated.mp4)")
    add_tracking_options(p, "a tracker setting for every row (repeatable; a row's own "
                            "settings win)")
    p.add_argument("--force", action="store_true", help="track complete rows again too")
    add_progress_options(p)
    p.add_argument("-q", "--quiet", action="store_true", help="print no summary table")
    return p


def _runner(args):
    if args.scheduler:
        from .cluster import ClusterRunner
        return ClusterRunner(args.scheduler, args.connect_timeout)
    from .local import LocalRunner
    return LocalRunner(args.workers or os.cpu_count() or 1)


def _fail(message: str, status: int) -> int:
    print(f"{PROG}: error: {message}", file=sys.stderr)
    return status


def _interrupt(signum, frame):
    raise KeyboardInterrupt


def run(rows: List[Row], out_dir: str, runner, annotate: bool, force: bool,
        bar: VideoProgress) -> List[RowResult]:
    """Every row's result, in manifest order: the complete ones from their records, the
    others from the runner."""
    results = {}
    todo = []
    for row in rows:
        earlier = None if force else RowOutputs(out_dir, row.name).earlier_result(row, annotate)
        if earlier:
            results[row.name] = earlier
            bar.add(earlier)
        else:
            todo.append(row)
    if todo:
        task = functools.partial(track_row, out_dir=out_dir, annotate=annotate)
        for result in runner.run(task, todo):
            results[result.name] = result
            bar.add(result)
    return [results[row.name] for row in rows]


@tool_main(PROG)
def main(argv: Optional[List[str]] = None) -> int:
    p = parser()
    args = p.parse_args(argv)
    options = tracking_options(p, args)
    if not args.connect_timeout > 0:
        p.error("--connect-timeout must be above 0")
    try:
        rows = for_run(read_manifest(args.manifest), dict(args.set), options)
    except ManifestError as e:
        return _fail(str(e), 2)
    out_dir = os.path.abspath(args.out_dir)
    try:
        os.makedirs(out_dir, exist_ok=True)
    except OSError as e:
        return _fail(f"OUT_DIR '{args.out_dir}': {e.strerror}", 1)

    previous_handler = signal.signal(signal.SIGTERM, _interrupt)
    bar = VideoProgress(len(rows), enabled=args.progress)
    start = time.monotonic()
    try:
        bar.begin()
        try:
            results = run(rows, out_dir, _runner(args), args.annotate, args.force, bar)
        finally:
            bar.finish()
        write_csv(os.path.join(out_dir, SUMMARY_FILE), results)
    except KeyboardInterrupt:
        print(f"{PROG}: interrupted; the videos finished so far are kept and a rerun goes on "
              f"from there", file=sys.stderr)
        return 130
    except SchedulerUnreachable as e:
        return _fail(str(e), EXIT_NO_SCHEDULER)
    except OSError as e:
        return _fail(str(e), 1)
    finally:
        signal.signal(signal.SIGTERM, previous_handler)
    if not args.quiet:
        print(format_table(results))
        print(totals(results, time.monotonic() - start))
    failed = [r for r in results if r.failed]
    if failed:
        print(f"{PROG}: {len(failed)} of {len(results)} videos failed", file=sys.stderr)
    return 1 if failed else 0
