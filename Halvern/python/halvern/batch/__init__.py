"""halvern-batch: tracks a collection of videos, on this machine or on a Dask cluster.

Each video goes through `halvern.track.pipeline.track_video`, exactly as `halvern-track`
runs it, into `OUT_DIR/<name>/`. Rows whose outputs are complete are skipped on a rerun, and
a failing row (bad input, a crashed process) fails alone.

    halvern-batch manifest.csv out/ --workers 2
    halvern-batch videos/ out/ --scheduler tcp://scheduler:8786
"""
