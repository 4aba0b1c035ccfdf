"""The metrics against a plain dense reading of the benchmark's procedure, frame by frame over
whole id x id matrices, on random sequences with crowded frames, gaps and empty frames (the
code under test splits frames into groups and keeps only overlapping pairs)."""

import numpy as np
import pytest
from scipy.optimize import linear_sum_assignment

from halvern.boxes import EPS, iou_matrix
from halvern.eval import frames
from halvern.eval.hota import ALPHAS
from halvern.eval.metrics import evaluate


def random_sequence(rng, frames=30, objects=8):
    """Objects side by side, overlapping their neighbours; tracks that now and then change
    ids or jump to a neighbour, and stray boxes between objects."""
    gt, tracks = {}, {}
    track_of = np.arange(objects)
    for f in range(1, frames + 1):
        if rng.random() < 0.1:
            continue  # neither side has this frame
        here = [o for o in range(objects) if rng.random() < 0.8]
        gt[f] = [(o, 12.0 * o + rng.normal(0, 1), 5.0, 20.0, 30.0) for o in here]
        if rng.random() < 0.15:
            continue  # no tracker boxes in this frame
        change = rng.random(objects) < 0.1
        track_of[change] = rng.integers(100, 130, int(change.sum()))
        rows = {int(track_of[o]): (int(track_of[o]), x + rng.normal(0, 3), y, w, h)
                for o, x, y, w, h in gt[f] if rng.random() < 0.85}
        for k in range(int(rng.integers(0, 3))):
            rows[1000 + k] = (1000 + k, 12.0 * rng.integers(0, objects) + 6, 5.0, 20.0, 30.0)
        tracks[f] = list(rows.values())
    return gt, tracks


def dense(gt, tracks):
    gt_ids = sorted({b[0] for rows in gt.values() for b in rows})
    hyp_ids = sorted({b[0] for rows in tracks.values() for b in rows})
    steps = []
    for f in sorted(set(gt) | set(tracks)):
        g, h = gt.get(f, []), tracks.get(f, [])
        steps.append((np.array([gt_ids.index(b[0]) for b in g], int),
                      np.array([hyp_ids.index(b[0]) for b in h], int),
                      iou_matrix([b[1:5] for b in g], [b[1:5] for b in h])))
    return len(gt_ids), len(hyp_ids), steps


def reference(gt, tracks, threshold=0.5):
    n_gt, n_hyp, steps = dense(gt, tracks)
    # CLEAR
    prev, prev_step = np.full(n_gt, -1), np.full(n_gt, -1)
    count, matched, frag = np.zeros(n_gt), np.zeros(n_gt), np.zeros(n_gt)
    tp = fp = fn = idsw = 0
    for g, h, sim in steps:
        if len(g) == 0:
            fp += len(h)
            continue
        count[g] += 1
        if len(h) == 0:
            fn += len(g)
            continue
        score = 1000.0 * (h[None, :] == prev_step[g][:, None]) + sim
        score[sim < threshold - EPS] = 0
        r, c = linear_sum_assignment(-score)
        keep = score[r, c] > EPS
        mg, mh = g[r[keep]], h[c[keep]]
        idsw += int(((prev[mg] != -1) & (prev[mg] != mh)).sum())
        matched[mg] += 1
        was = prev_step != -1
        prev[mg] = mh
        prev_step[:] = -1
        prev_step[mg] = mh
        frag += ~was & (prev_step != -1)
        tp += len(mg)
        fn += len(g) - len(mg)
        fp += len(h) - len(mg)
    share = matched / np.maximum(count, 1)
    mt = int((share > 0.8).sum())
    result = {"matches": tp, "fp": fp, "fn": fn, "id_switches": idsw, "mt": mt,
              "pt": int((share >= 0.2).sum()) - mt,
              "fragmentations": int(np.maximum(frag - 1, 0).sum())}
    # Identity
    pot, g_count, h_count = np.zeros((n_gt, n_hyp)), np.zeros(n_gt), np.zeros(n_hyp)
    for g, h, sim in steps:
        r, c = np.nonzero(sim >= threshold)
        pot[g[r], h[c]] += 1
        g_count[g] += 1
        h_count[h] += 1
    r, c = linear_sum_assignment(-pot)
    result["idtp"] = int(pot[r, c].sum())
    # HOTA
    pot = np.zeros((n_gt, n_hyp))
    for g, h, sim in steps:
        denom = sim.sum(0)[None, :] + sim.sum(1)[:, None] - sim
        pot[g[:, None], h[None, :]] += np.divide(sim, denom, out=np.zeros_like(sim),
                                                 where=denom > EPS)
    align = pot / (g_count[:, None] + h_count[None, :] - pot)
    counts = [np.zeros((n_gt, n_hyp)) for _ in ALPHAS]
    hota_tp = np.zeros(len(ALPHAS))
    for g, h, sim in steps:
        if len(g) == 0 or len(h) == 0:
            continue
        r, c = linear_sum_assignment(-(align[g[:, None], h[None, :]] * sim))
        for a, alpha in enumerate(ALPHAS):
            ok = sim[r, c] >= alpha - EPS
            hota_tp[a] += ok.sum()
            counts[a][g[r[ok]], h[c[ok]]] += 1
    boxes = g_count.sum() + h_count.sum()
    det = hota_tp / (boxes - hota_tp)
    ass = np.array([(m * m / np.maximum(1, g_count[:, None] + h_count[None, :] - m)).sum()
                    / max(1, t) for m, t in zip(counts, hota_tp)])
    result["hota"] = float(np.sqrt(det * ass).mean())
    return result


@pytest.mark.parametrize("seed", range(12))
def test_metrics_agree_with_a_dense_reading_of_the_procedure(seed, monkeypatch):
    if seed % 2:
        monkeypatch.setattr(frames, "OVERLAP_BLOCK", 1)  # every frame split into groups
    gt, tracks = random_sequence(np.random.default_rng(seed))
    expected = reference(gt, tracks)
    result = evaluate(gt, tracks)
    assert {k: result[k] for k in expected if k != "hota"} == \
        {k: v for k, v in expected.items() if k != "hota"}
    assert result["hota"] == pytest.approx(expected["hota"], abs=1e-12)
