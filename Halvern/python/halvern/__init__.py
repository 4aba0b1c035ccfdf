"""Python side of the Halvern tracker, on top of the `_halvern_py` module.

- `halvern.track`: the halvern-track command (a video and its detections in, tracks out);
- `halvern.eval`: tracking metrics (CLEAR MOT, identity, HOTA) and the halvern-eval command;
- `halvern.experiments`: the detector-dropout experiment (halvern-dropout);
- `halvern.mot_io`: the MOTChallenge text format all of them read and write;
- `halvern.boxes`, `halvern.output_file`, `halvern.errors`: box overlap, outputs that appear
  only when complete, and the one-line error of the tools, shared by all of them.
"""
