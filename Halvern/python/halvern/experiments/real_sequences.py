#!/usr/bin/python3
"""Benchmark over real sequences: the tracker and three peers on a real detector's output.

    python3 -m halvern.experiments.real_sequences [--out DIR] [--quick]

On each sequence (PETS09-S3MF1, PETS09-S2L1 and S2L1 through a moving camera, with the
detector's boxes and scores, no ids), every method runs at every score threshold of the
sequence's grid and is scored against the ground truth with halvern-eval: halvern-track as a
user runs it, a SORT-style and a ByteTrack-style peer, the latter also with the camera's
motion compensated, and once each the tool without a threshold option and the ground truth's
own boxes (their ids not read) through the tool. The ground truth counts as the benchmark
counts it (MOT 2015 files: rows with conf 0 ignored). It prints each method at its best
threshold, with its time per frame next to the time to decode the video alone (wall and CPU
time), and the whole grid. DIR (default ./benchmark-results) gets table.txt, results.csv,
results.json and thresholds.png.
"""

import argparse
import os
import sys
import tempfile
import time
from typing import List

from ..tool_exit import tool_main
from . import paths
from .benchmark_methods import METHOD_NAMES, Method, methods
from .benchmark_plot import plot_thresholds
from .benchmark_report import (RANKINGS, Result, best_results, best_table, grid_table,
                               threshold_text, write_csv, write_json)
from .benchmark_sequences import SEQUENCE_NAMES, Sequence, prepare, sequence_setup

PROG = "halvern-benchmark"
QUICK_FRAMES = 12
TABLE, CSV, JSON, PICTURE = "table.txt", "results.csv", "results.json", "thresholds.png"


def _names(text: str) -> List[str]:
    return [n.strip() for n in text.split(",") if n.strip()]


def parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(prog=PROG, description=__doc__.split("\n\n")[0].strip())
    p.add_argument("--out", metavar="DIR", default="benchmark-results",
                   help="folder for the tables and the picture (default %(default)s)")
    p.add_argument("--data", metavar="DIR", default=paths.DATA_ROOT,
                   help=f"the folder of the sequences' folders (default: "
                        f"{paths.DATA_ROOT_ORIGIN}, {paths.DATA_ROOT})".replace("%", "%%"))
    p.add_argument("--sequences", type=_names, default=list(SEQUENCE_NAMES),
                   help=f"comma-separated sequences (default all: {','.join(SEQUENCE_NAMES)})")
    p.add_argument("--methods", type=_names, default=list(METHOD_NAMES),
                   help=f"comma-separated methods (default all: {','.join(METHOD_NAMES)})")
    p.add_argument("--frames", type=int, default=0,
                   help="use only the first N frames of each sequence (default: all)")
    p.add_argument("--quick", action="store_true",
                   help=f"a smoke test: the first {QUICK_FRAMES} frames and two thresholds "
                        f"of each grid")
    p.add_argument("--best-by", choices=RANKINGS, default="mota",
                   help="the figure that picks a method's best threshold (default %(default)s)")
    return p


def run_sequence(seq: Sequence, chosen: List[Method], quick: bool,
                 work_dir: str) -> List[Result]:
    thresholds = seq.setup.thresholds
    if quick:
        thresholds = (thresholds[0], thresholds[len(thresholds) // 2])
    results = []
    for method in chosen:
        for threshold in thresholds if method.thresholded else (None,):
            rows, taken = method.run(seq, threshold, work_dir)
            metrics = seq.score(rows)
            results.append(Result(seq.setup.name, method.name, method.label, threshold,
                                  metrics, taken.per(seq.frames), seq.decode.per(seq.frames)))
            print(f"{seq.setup.name} {method.name} T={threshold_text(threshold)}: MOTA "
                  f"{100 * metrics['mota']:.1f}, IDF1 {100 * metrics['idf1']:.1f} "
                  f"({taken.wall:.1f} s)", file=sys.stderr, flush=True)
    return results


@tool_main(PROG)
def main(argv=None) -> int:
    p = parser()
    args = p.parse_args(argv)
    if args.frames < 0:
        p.error("--frames must be 0 or more")
    try:
        setups = [sequence_setup(n) for n in args.sequences]
        chosen = methods(args.methods)
    except KeyError as e:
        p.error(e.args[0])
    if not setups or not chosen:
        p.error("no sequence or no method to run")
    frames = args.frames or (QUICK_FRAMES if args.quick else 0)

    start = time.monotonic()
    results: List[Result] = []
    scored = []
    try:
        os.makedirs(args.out, exist_ok=True)
        with tempfile.TemporaryDirectory(prefix="halvern-benchmark-") as work_dir:
            for setup in setups:
                seq = prepare(setup, args.data, work_dir, frames)
                scored.append(f"{setup.name}: frames 1-{seq.frames}, counted by the "
                              f"{seq.benchmark} rules")
                results += run_sequence(seq, chosen, args.quick, work_dir)
    except (OSError, ValueError, RuntimeError) as e:
        print(f"{PROG}: error: {e}", file=sys.stderr)
        return 1
    best = best_results(results, args.best_by)
    text = (f"{'; '.join(scored)}.\n\n"
            f"Each method at its best threshold T (by {args.best_by.upper()}):\n\n"
            f"{best_table(best)}\n\nEvery threshold:\n\n{grid_table(results)}\n")
    with open(os.path.join(args.out, TABLE), "w", encoding="utf-8") as f:
        f.write(text)
    write_csv(os.path.join(args.out, CSV), results, best)
    write_json(os.path.join(args.out, JSON), results, best, args.best_by)
    plot_thresholds(os.path.join(args.out, PICTURE), results)
    print(text)
    print(f"{time.monotonic() - start:.0f} s; written to {args.out}: "
          f"{', '.join((TABLE, CSV, JSON, PICTURE))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
