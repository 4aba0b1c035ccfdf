"""Python side of the Halvern tracker, on top of the `_halvern_py` module.

- `halvern.track`: the halvern-track command (a video and its detections in, tracks out);
- `halvern.eval`: tracking metrics (CLEAR MOT, identity, HOTA) and the halvern-eval command;
- `halvern.experiments`: the detector-dropout experiment (halvern-dropout);
- `halvern.mot_io`: the MOTChallenge text format all of them read and write.
"""
