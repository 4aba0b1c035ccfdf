"""The benchmark's picture: MOTA, IDF1 and HOTA against the score threshold, one line per
method, one row of panels per sequence."""

import io
from typing import Dict, Sequence

from PIL import Image

from .benchmark_report import Result, by_sequence

FIGURES = (("MOTA", "mota"), ("IDF1", "idf1"), ("HOTA", "hota"))
# Methods run once, drawn as a level line in the colour of the method they go with.
LEVEL_LINES = {"track-plain": "track"}
NOT_DRAWN = {"perfect"}  # above every panel; its figures are in the table
PALETTE_COLOURS = 48


def plot_thresholds(path: str, results: Sequence[Result]) -> None:
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    sequences = list(by_sequence(results))
    fig, axes = plt.subplots(len(sequences), len(FIGURES), squeeze=False,
                             figsize=(3.6 * len(FIGURES), 2.9 * len(sequences)))
    colours: Dict[str, str] = {}
    for row, (sequence, runs) in enumerate(sequences):
        methods = [m for m in dict.fromkeys(r.method for r in runs) if m not in NOT_DRAWN]
        for col, (title, key) in enumerate(FIGURES):
            ax = axes[row][col]
            for method in methods:
                mine = [r for r in runs if r.method == method]
                if mine[0].threshold is not None:
                    line, = ax.plot([r.threshold for r in mine],
                                    [100 * r.metrics[key] for r in mine], marker="o",
                                    markersize=3, label=mine[0].label,
                                    color=colours.get(method))
                    colours[method] = line.get_color()
                elif method in LEVEL_LINES:
                    ax.axhline(100 * mine[0].metrics[key], linestyle="--", linewidth=1,
                               color=colours.get(LEVEL_LINES[method]), label=mine[0].label)
            lowest = min(100 * r.metrics[key] for r in runs if r.method in methods)
            if lowest < 0:  # a MOTA far below 0 would flatten every other line
                ax.set_ylim(bottom=0)
                ax.text(0.02, 0.03, "lines below 0 cut", transform=ax.transAxes, fontsize=7)
            ax.set_title(f"{sequence}: {title}", fontsize=9)
            ax.set_xlabel("score threshold T", fontsize=8)
            ax.tick_params(labelsize=7)
            ax.grid(alpha=0.3)
    handles, labels = axes[0][0].get_legend_handles_labels()
    fig.legend(handles, labels, loc="lower center", ncol=3, fontsize=8, frameon=False)
    fig.tight_layout(rect=(0, 0.1 if len(sequences) > 1 else 0.16, 1, 1))
    image = io.BytesIO()
    fig.savefig(image, format="png", dpi=80)
    plt.close(fig)
    # A few flat colours: as a palette image the file is a fifth of the size.
    image.seek(0)
    Image.open(image).convert("RGB").quantize(colors=PALETTE_COLOURS).save(path, optimize=True)
