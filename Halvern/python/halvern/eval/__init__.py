"""Tracking metrics of a tracker output against ground truth, and the halvern-eval command.

- `sequence.score_sequence`: one sequence as the benchmark scores it (its rules applied);
- `folder.score_folder`: a folder of sequences and their combination;
- `metrics.evaluate`: the metrics of boxes as given; `combine.combine`: several results as one;
- `rules`: what the benchmark counts; `report`, `plot`: the table, JSON, CSV and the picture.
"""
