"""HOTA, DetA and AssA against the localisation threshold alpha, as a picture in any format
matplotlib writes, told by the file's suffix."""

import os
from typing import IO, Any, Mapping, Optional

from ..errors import ToolError
from ..output_file import is_standard_stream
from .hota import ALPHAS

CURVES = (("HOTA", "alpha_hota"), ("DetA", "alpha_deta"), ("AssA", "alpha_assa"))
# Standard output, which has no suffix, gets this.
STREAM_FORMAT = "png"
# Formats matplotlib lists but cannot write without more than itself (pgf runs LaTeX).
UNAVAILABLE = {"pgf"}


def picture_format(path: str) -> str:
    """The format of the picture `path` names by its suffix ("png" for "-"). Raises ToolError
    for a suffix matplotlib does not write, or ImportError without matplotlib; checked before
    any work."""
    from matplotlib.backend_bases import FigureCanvasBase

    if is_standard_stream(path):
        return STREAM_FORMAT
    known = sorted(set(FigureCanvasBase.get_supported_filetypes()) - UNAVAILABLE)
    suffix = os.path.splitext(path)[1][1:].lower()
    if suffix not in known:
        named = f"'.{suffix}'" if suffix else "no suffix"
        raise ToolError(f"the plot '{path}' has {named}, which names no picture format "
                        f"written here: use one of {', '.join('.' + k for k in known)}")
    return suffix


def plot_alpha_curves(out: IO[bytes], picture_format: str,
                      sequences: Mapping[str, Mapping[str, Any]],
                      combined: Optional[Mapping[str, Any]] = None,
                      combined_name: str = "") -> None:
    """One panel per measure; one line per sequence and a thick one for their combination
    when there is one, written to `out` in `picture_format`. Raises ImportError without matplotlib, OSError if
    the picture cannot be written."""
    import matplotlib
    matplotlib.use("Agg")  # draws into the file, never on a screen
    from matplotlib import pyplot

    figure, axes = pyplot.subplots(1, len(CURVES), figsize=(15, 4.8), sharey=True)
    try:
        for axis, (title, key) in zip(axes, CURVES):
            for name, result in sequences.items():
                axis.plot(ALPHAS, result[key], linewidth=1.0, alpha=0.8,
                          label=f"{name} ({100 * _mean(result[key]):.1f})")
            if combined is not None:
                axis.plot(ALPHAS, combined[key], color="black", linewidth=2.5,
                          label=f"{combined_name} ({100 * _mean(combined[key]):.1f})")
            axis.set(title=title, xlabel="alpha (least IoU of a match)", xlim=(0, 1),
                     ylim=(0, 1))
            axis.grid(True, alpha=0.3)
        axes[0].set_ylabel("score")
        axes[0].legend(loc="lower left", fontsize="small")
        figure.tight_layout()
        figure.savefig(out, format=picture_format, dpi=100)
    finally:
        pyplot.close(figure)


def _mean(values) -> float:
    return sum(values) / len(values)
