"""HOTA, DetA and AssA against the localisation threshold alpha, as a PNG picture."""

from typing import Any, Mapping

from .hota import ALPHAS

CURVES = (("HOTA", "alpha_hota"), ("DetA", "alpha_deta"), ("AssA", "alpha_assa"))


def plot_alpha_curves(path: str, sequences: Mapping[str, Mapping[str, Any]],
                      combined: Mapping[str, Any], combined_name: str) -> None:
    """One panel per measure; one line per sequence and a thick one for the combination.
    Raises ImportError without matplotlib, OSError if the file cannot be written."""
    import matplotlib
    matplotlib.use("Agg")  # draws into the file, never on a screen
    from matplotlib import pyplot

    figure, axes = pyplot.subplots(1, len(CURVES), figsize=(15, 4.8), sharey=True)
    try:
        for axis, (title, key) in zip(axes, CURVES):
            for name, result in sequences.items():
                axis.plot(ALPHAS, result[key], linewidth=1.0, alpha=0.8,
                          label=f"{name} ({100 * _mean(result[key]):.1f})")
            axis.plot(ALPHAS, combined[key], color="black", linewidth=2.5,
                      label=f"{combined_name} ({100 * _mean(combined[key]):.1f})")
            axis.set(title=title, xlabel="alpha (least IoU of a match)", xlim=(0, 1),
                     ylim=(0, 1))
            axis.grid(True, alpha=0.3)
        axes[0].set_ylabel("score")
        axes[0].legend(loc="lower left", fontsize="small")
        figure.tight_layout()
        figure.savefig(path, format="png", dpi=100)
    finally:
        pyplot.close(figure)


def _mean(values) -> float:
    return sum(values) / len(values)
