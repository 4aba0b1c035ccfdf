import pytest

from halvern.experiments.bytetrack_peer import ByteTrackPeer, run_bytetrack

HIGH, LOW, BIRTH = 0.5, 0.1, 0.6


def walker(x0: float, speed: float, y: float, frame: int):
    return (x0 + speed * frame, y, 40.0, 100.0)


def test_crossing_keeps_both_ids_through_occlusion_and_weak_boxes():
    # A walks right, B walks left; they cross around frame 20. B is hidden behind A in
    # frames 18-22 (no box), and A's boxes are weak (0.3) while B is in front of it in
    # frames 24-27. A false alarm (0.9) shows once in frame 10.
    frames = {}
    for f in range(1, 41):
        a, b = walker(10, 6, 50, f), walker(250, -6, 56, f)
        boxes = [(a, 0.3 if 24 <= f <= 27 else 0.9)]
        if not 18 <= f <= 22:
            boxes.append((b, 0.8))
        if f == 10:
            boxes.append(((600.0, 300.0, 40.0, 100.0), 0.9))
        frames[f] = boxes
    out = run_bytetrack(frames, 40, high=HIGH, low=LOW, birth=BIRTH)
    first = {i: b[0] for i, *b in out[1]}
    a_id = min(first, key=first.get)
    b_id = max(first, key=first.get)
    for f in range(1, 41):
        ids = sorted(row[0] for row in out[f])
        # A is reported in every frame, B in every frame it is detected, under their ids.
        assert ids == sorted([a_id] + ([] if 18 <= f <= 22 else [b_id])), f
        for row in out[f]:
            expected = walker(10, 6, 50, f) if row[0] == a_id else walker(250, -6, 56, f)
            assert row[1:5] == pytest.approx(expected, abs=8), f


@pytest.mark.parametrize("scores, reported", [
    # A box seen from the first frame on is reported at once.
    ({1: 0.9, 2: 0.9}, [1, 2]),
    # A later one is confirmed by its second match and reported from then on.
    ({3: 0.9, 4: 0.9, 5: 0.9}, [4, 5]),
    # Seen once, it is never reported; a gap before its second box drops it.
    ({3: 0.9, 5: 0.9}, []),
    # Below the birth threshold, a box starts no track, high or not.
    ({3: 0.55, 4: 0.55, 5: 0.55}, []),
    # A weak box does not confirm a new track, but keeps a confirmed one going.
    ({3: 0.9, 4: 0.3, 5: 0.3}, []),
    ({3: 0.9, 4: 0.9, 5: 0.3, 6: 0.3}, [4, 5, 6]),
])
def test_births_need_a_strong_box_and_a_second_match(scores, reported):
    peer = ByteTrackPeer(high=HIGH, low=LOW, birth=BIRTH)
    # Frame 1 holds another person, so that the ones below are not first-frame tracks.
    other = ((500.0, 0.0, 40.0, 100.0), 0.9)
    box = (0.0, 0.0, 40.0, 100.0)
    shown = []
    for f in range(1, 8):
        boxes = [other] + ([(box, scores[f])] if f in scores else [])
        if any(b[0] < 250 for _, b in peer.step(boxes)):
            shown.append(f)
    assert shown == reported


def test_a_lost_track_is_kept_for_max_lost_frames():
    box = (0.0, 0.0, 40.0, 100.0)
    for gap, same in ((5, True), (7, False)):
        peer = ByteTrackPeer(high=HIGH, low=LOW, birth=BIRTH, max_lost=5)
        first = peer.step([(box, 0.9)])
        for _ in range(gap):
            assert peer.step([]) == []
        again = peer.step([(box, 0.9)])
        assert bool(again and again[0][0] == first[0][0]) == same, gap
