"""The list functions of _halvern_py: the layouts, the id watermark, the soft conditions and
the errors, and the checks of frames and masks."""
import subprocess
import sys
import textwrap

import numpy as np
import pytest

from conftest import (DEFAULT_CONFIG, HEIGHT, WIDTH, box_mask, records, scene, unpack)

BOX = (100, 80, 48, 64)


def run_fresh(code):
    """Runs `code` in a new interpreter (a process whose module state is untouched)."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=120)


def test_functions_before_create_raise():
    out = run_fresh("""
        import numpy as np, _halvern_py as h
        f = np.zeros((8, 8, 3), np.uint8)
        for name, call in [("init", lambda: h.init(f, [0, 10])), ("add", lambda: h.add(f, [0, 10])),
                           ("update", lambda: h.update(f, [0, 10])),
                           ("update_boxes", lambda: h.update_boxes(f, [0, 10])),
                           ("purge", lambda: h.purge([]))]:
            try:
                call()
            except RuntimeError as e:
                print(name, repr(str(e)), e.__notes__)
        """)
    # The message is exactly what callers match on; the hint is the exception's note.
    note = "call create(config) first; halvern.track.settings.config_list() makes its list"
    assert out.stdout.splitlines() == [
        f"{name} 'Controller not initialized' [{note!r}]"
        for name in ("init", "add", "update", "update_boxes", "purge")], out.stderr


@pytest.mark.parametrize("config, error, message", [
    ([1, 2, 3], IndexError,
     "the configuration list has 3 elements; create needs 12 at least, in this order: "
     "detect_track_failure, recover_track, stab_period, detect_fail_interval, min_obj_size, "
     "template_queue_size, status_queue_size, search_status_threshold, max_search_interval, "
     "knn_distance_ratio, detect_conf_threshold, detect_iou_threshold "
     "(halvern.track.settings.config_list() makes the list)"),
    (DEFAULT_CONFIG[:2] + ["six"] + DEFAULT_CONFIG[3:], TypeError,
     "configuration list element 2, stab_period, must be an int, not str"),
    (DEFAULT_CONFIG[:9] + [None] + DEFAULT_CONFIG[10:], TypeError,
     "configuration list element 9, knn_distance_ratio, must be a float, not NoneType"),
    (DEFAULT_CONFIG + [[]], TypeError,
     "configuration list element 12, coast_on_prediction, must be a bool, not list"),
])
def test_bad_configuration_lists_say_what_is_expected(tracker, config, error, message):
    with pytest.raises(error) as raised:
        tracker.create(list(config))
    assert str(raised.value) == message


def test_import_without_numpy_fails_with_import_error():
    out = run_fresh("""
        import sys
        sys.modules["numpy.core._multiarray_umath"] = None
        for attempt in range(2):
            try:
                import _halvern_py
            except ImportError as e:
                print(type(e).__name__, e)
        """)
    assert out.stdout.splitlines() == \
        ["ImportError numpy.core.multiarray failed to import"] * 2, out.stderr


def test_ids_must_rise_across_calls_and_trackers(tracker, ids):
    frame = scene([BOX])
    a = next(ids)
    b, c = next(ids), next(ids)
    # Records below an accepted id are skipped, within one list and across calls, with a
    # warning that says so.
    with pytest.warns(UserWarning, match=r"^init: 1 of 3 records ignored, their ids not above"):
        tracker.init(frame, records((b, BOX), (a, BOX), (c, BOX)))
    with pytest.warns(UserWarning, match=rf"^add: 1 of 1 records .* was {c}\)$"):
        tracker.add(frame, records((a, BOX)))
    assert [r[0] for r in unpack(tracker.purge([]))] == [b, c]
    # A new tracker drops the tracks but keeps the watermark.
    tracker.create(list(DEFAULT_CONFIG))
    with pytest.warns(UserWarning, match="a new create included"):
        tracker.init(frame, records((c, BOX)))
    assert tracker.purge([]) == [0, 10]


def test_empty_header_changes_nothing(tracker, ids, capfd):
    frame = scene([BOX])
    tid = next(ids)
    tracker.init(frame, records((tid, BOX)))
    tracker.init(frame, [0, 10])
    assert [r[0] for r in unpack(tracker.purge([]))] == [tid]
    assert capfd.readouterr().err == ""


def test_empty_lists_are_reported_not_raised(tracker, capfd):
    frame = scene([])
    assert tracker.update(frame, []) == []
    tracker.init(frame, [])
    tracker.add(frame, [])
    assert capfd.readouterr().err == "List of dets has size <= 0\n" * 3


def test_update_returns_detections_then_tracks(tracker, ids):
    frame = scene([BOX])
    tid, stranger = next(ids), next(ids)
    tracker.init(frame, records((tid, BOX)))
    mask = box_mask(BOX)
    result = tracker.update(frame, records((tid, BOX, mask, 0.9), (stranger, BOX, mask)))
    given, track = unpack(result)[:2], unpack(result)[2:]
    assert result[:2] == [3, 10]
    # The detections come back as given; score is stored as a 32-bit float.
    assert given[0][:8] == (tid, "person", 0, pytest.approx(0.9, abs=1e-7), *BOX)
    assert given[0][8] is mask and given[1][8] is mask
    # One record per track: its own copy of the accepted mask.
    (t,) = track
    assert t[:8] == (tid, "person", 2, 1.0, *BOX) and t[9] == 16
    assert t[8] is not mask and t[8].dtype == np.uint8 and t[8].shape == (HEIGHT, WIDTH)
    assert np.array_equal(t[8], mask)
    # Each result holds arrays of its own: writing one changes nothing the tracker reports.
    t[8][:] = 7
    assert np.array_equal(unpack(tracker.purge([]))[0][8], mask)


def test_update_boxes_reads_no_mask_and_returns_none(tracker, ids):
    frame = scene([BOX])
    tid = next(ids)
    tracker.init(frame, records((tid, BOX)))
    given = records((tid, BOX, box_mask(BOX)))
    tracker.update(frame, given)  # a whole-frame mask kept by the track ...
    sent = records((tid, BOX, "not read"))
    result = tracker.update_boxes(frame, sent)
    detection, (track,) = unpack(result)[0], unpack(result)[1:]
    assert (detection[0], *detection[4:8], detection[8]) == (tid, *BOX, None)
    # ... is let go once its box is its mask.
    assert track[:8] == (tid, "person", 3, 1.0, *BOX) and track[8] is None and track[9] == 16
    assert unpack(tracker.purge([]))[0][8] is None


def test_purge_reports_the_tracks_left(tracker, ids):
    frame = scene([BOX, (200, 60, 48, 64)])
    a, b = next(ids), next(ids)
    tracker.init(frame, records((a, BOX), (b, (200, 60, 48, 64))))
    # Before its first update a track has no mask.
    assert [(r[0], r[8]) for r in unpack(tracker.purge([]))] == [(a, None), (b, None)]
    assert [r[0] for r in unpack(tracker.purge([a, 12345]))] == [b]
    assert tracker.purge([b]) == [0, 10]


def test_stride_is_echoed_and_extra_elements_unread(tracker, ids):
    frame = scene([BOX])
    tid = next(ids)
    wide = records((tid, BOX), stride=12)
    wide[2 + 10] = object()  # not a number: must stay unread
    tracker.init(frame, wide)
    result = tracker.update(frame, records((tid, BOX, box_mask(BOX)), stride=12))
    assert result[:2] == [2, 12] and len(result) == 2 + 2 * 12
    assert unpack(result)[1][0] == tid and result[2 + 12 + 10:] == [None, None]
    # The next lists come back with the stride of the last call.
    assert tracker.purge([])[:2] == [1, 12]


@pytest.mark.parametrize("bad, error", [
    (lambda l: l[:-3], ValueError),                            # shorter than its header
    (lambda l: l[:6] + [7.5] + l[7:], TypeError),              # a float box coordinate
    (lambda l: l[:2] + ["7"] + l[3:], TypeError),              # a string for the id
    (lambda l: [l[0], -10] + l[2:], ValueError),               # negative stride
])
def test_bad_lists_raise_and_leave_the_ids_usable(tracker, ids, bad, error):
    frame = scene([BOX])
    tid = next(ids)
    with pytest.raises(error):
        tracker.init(frame, bad(records((tid, BOX))))
    tracker.init(frame, records((tid, BOX)))
    assert [r[0] for r in unpack(tracker.purge([]))] == [tid]


# Headers that claim more records than their list holds, and what each call says of them.
@pytest.mark.parametrize("make, message", [
    (lambda l: l[:-1], r"^record list \[1, 10, ...\] of 11 elements: the records it claims "
                       r"need 12 elements$"),
    (lambda l: [2, 10] + l[2:], r"^record list \[2, 10, ...\] of 12 elements: the records it "
                                r"claims need 22 elements$"),
    # The last record may leave its padding out, not its own elements.
    (lambda l: [2, 12] + l[2:] + [None, None] + l[2:11],
     r"^record list \[2, 12, ...\] of 23 elements: the records it claims need 24 elements$"),
    (lambda l: [5], r"^a record list starts with its record count and stride; this one has "
                    r"1 element$"),
])
def test_headers_claiming_more_records_than_the_list_holds_are_value_errors(
        tracker, ids, make, message):
    frame = scene([BOX])
    tid = next(ids)
    tracker.init(frame, records((tid, BOX)))
    given = make(records((tid, BOX, box_mask(BOX))))
    for call in (tracker.init, tracker.add, tracker.update, tracker.update_boxes):
        with pytest.raises(ValueError, match=message):
            call(frame, list(given))
    # Nothing ran: the track is as it was seeded.
    assert [(r[0], r[2]) for r in unpack(tracker.purge([]))] == [(tid, 1)]


def test_refused_seed_leaves_its_id_usable(tracker, ids):
    frame = scene([BOX])
    tid = next(ids)
    with pytest.raises(ValueError, match="does not lie inside"):
        tracker.init(frame, records((tid, (WIDTH - 10, 0, 48, 64))))
    tracker.init(frame, records((tid, BOX)))
    assert [r[0] for r in unpack(tracker.purge([]))] == [tid]


@pytest.mark.parametrize("frame, got", [
    (np.zeros((HEIGHT, WIDTH), np.uint8), f"{HEIGHT} x {WIDTH} uint8"),
    (np.zeros((HEIGHT, WIDTH, 4), np.uint8), f"{HEIGHT} x {WIDTH} x 4 uint8"),
    (np.zeros((HEIGHT, WIDTH, 1), np.uint8), f"{HEIGHT} x {WIDTH} uint8"),
    (np.zeros((HEIGHT, WIDTH, 3), np.float32), f"{HEIGHT} x {WIDTH} x 3 float32"),
    (np.zeros((2, HEIGHT, WIDTH, 3), np.uint8), f"2 x {HEIGHT} x {WIDTH} x 3 uint8"),
    (np.zeros((0, 0, 3), np.uint8), "an empty array"),
    (np.zeros((HEIGHT, WIDTH, 3), np.int64),
     rf"{HEIGHT} x {WIDTH} x 3 int32 array \(the int64 array given, read as int32\)$"),
])
def test_frames_that_are_not_bgr_images_are_refused(tracker, frame, got):
    for call in (tracker.init, tracker.add, tracker.update):
        with pytest.raises(ValueError, match=r"H x W x 3 uint8 array .* not .*" + got):
            call(frame, [0, 10])


@pytest.mark.parametrize("mask, got", [
    (np.zeros((HEIGHT - 1, WIDTH), np.uint8), f"{HEIGHT - 1} x {WIDTH} uint8"),
    (np.zeros((HEIGHT, WIDTH, 3), np.uint8), f"{HEIGHT} x {WIDTH} x 3 uint8"),
    (np.zeros((HEIGHT, WIDTH), np.float32), f"{HEIGHT} x {WIDTH} float32"),
    (np.zeros(WIDTH, np.uint8), f"{WIDTH} x 1 uint8"),
])
def test_masks_that_do_not_fit_the_frame_are_refused(tracker, ids, mask, got):
    frame = scene([BOX])
    tid = next(ids)
    tracker.init(frame, records((tid, BOX)))
    with pytest.raises(ValueError, match=rf"detection {tid} must be a {HEIGHT} x {WIDTH} "
                                         rf"uint8 array .* not a {got} array"):
        tracker.update(frame, records((tid, BOX, mask)))
    # Nothing ran: the track has not been updated.
    assert unpack(tracker.purge([]))[0][2] == 1


# Each element that the list functions read, of the wrong type: the TypeError names it (its
# record and field, or its place in the header or the id list), what it takes and what it got.
def _with(index, value, stride=10):
    def make(tid):
        given = records((tid, BOX, box_mask(BOX)), stride=stride)
        given[index] = value
        return given
    return make


WRONG_ELEMENTS = [
    ("update", _with(0, "1"), "record list element 0, the record count, must be an int, not str"),
    ("update", _with(1, 10.0),
     "record list element 1, the record stride, must be an int, not float"),
    ("init", _with(2, "7"), "record list element 2, the id of record 0, must be an int, not str"),
    ("update", _with(2, "7"),
     "record list element 2, the id of record 0, must be an int, not str"),
    ("add", _with(3, 5), "record list element 3, the class name of record 0, must be a str, "
                         "not int"),
    ("update", _with(4, None), "record list element 4, the age of record 0, must be an int, "
                               "not NoneType"),
    ("update", _with(5, "high"),
     "record list element 5, the score of record 0, must be a float, not str"),
    ("update", _with(6, 7.5), "record list element 6, the box x of record 0, must be an int, "
                              "not float"),
    ("init", _with(9, [1]), "record list element 9, the height of record 0, must be an int, "
                            "not list"),
    ("update", _with(10, None), "record list element 10, the mask of record 0, must be an "
                                "H x W uint8 NumPy array, not NoneType"),
    ("update", _with(11, 16.0), "record list element 11, the status of record 0, must be an "
                                "int, not float"),
    ("purge", lambda tid: [tid, "2"], "id list element 1 must be an int, not str"),
]


@pytest.mark.parametrize("function, make, message", WRONG_ELEMENTS)
def test_an_element_of_the_wrong_type_is_named(tracker, ids, function, make, message):
    frame = scene([BOX])
    tid = next(ids)
    tracker.init(frame, records((tid, BOX)))
    given = make(next(ids) if function in ("init", "add") else tid)
    call = getattr(tracker, function)
    with pytest.raises(TypeError) as raised:
        call(given) if function == "purge" else call(frame, given)
    assert str(raised.value) == message
    # Nothing ran: the track is as it was seeded.
    assert [(r[0], r[2]) for r in unpack(tracker.purge([]))] == [(tid, 1)]


@pytest.mark.parametrize("score, kept", [(1e39, 3.4028234663852886e38),
                                         (-1e39, -3.4028234663852886e38)])
def test_scores_beyond_float_range_are_bounded(tracker, ids, score, kept):
    frame = scene([BOX])
    tid = next(ids)
    tracker.init(frame, records((tid, BOX)))
    assert unpack(tracker.update(frame, records((tid, BOX, box_mask(BOX), score))))[0][3] == kept


# Headers that claim more than their list holds. Each is refused with ValueError before
# anything is kept, in a child whose address space is capped: a stride or count taken at face
# value would make the call (or every later result list) claim gigabytes.
ONE_RECORD = "[1, 'p', 0, 0.9, 100, 80, 48, 64, None, 0]"
HOSTILE_HEADERS = [
    f"[1, 2**31 - 1] + {ONE_RECORD}",                 # a stride far wider than the list
    f"[1, 11] + {ONE_RECORD}",                        # one element wider than the list
    "[0, 2**31 - 1]",                                 # no record, but a stride kept for later
    f"[1, 1025] + {ONE_RECORD} + [None] * 1100",      # held by the list, above the widest taken
    f"[2**31 - 1, 0] + {ONE_RECORD}",                 # stride 0: one record read 2^31 times
]


@pytest.mark.parametrize("header", HOSTILE_HEADERS)
def test_headers_beyond_the_list_are_refused_within_a_memory_cap(header):
    out = run_fresh(f"""
        import resource, numpy as np, _halvern_py as h
        frame = np.full(({HEIGHT}, {WIDTH}, 3), 90, np.uint8)
        h.create({DEFAULT_CONFIG})
        h.init(frame, [1, 10] + {ONE_RECORD})
        # The budget: what the process has mapped now, plus 512 MiB.
        mapped = int(open("/proc/self/statm").read().split()[0]) * resource.getpagesize()
        cap = mapped + (512 << 20)
        resource.setrlimit(resource.RLIMIT_AS, (cap, cap))
        hostile = {header}
        for call in (h.init, h.add, h.update):
            try:
                call(frame, list(hostile))
                print("accepted")
            except ValueError as e:
                print("refused:", e)
        after = h.purge([])
        print("left:", after[:2], len(after))
        """)
    lines = out.stdout.splitlines()
    assert len(lines) == 4 and all(l.startswith("refused: record list") for l in lines[:3]), \
        out.stdout + out.stderr
    # Nothing was kept: the track and the stride of the good list are as they were.
    assert lines[3] == "left: [1, 10] 12", out.stdout


def test_strides_the_list_holds_are_taken(tracker, ids):
    frame = scene([BOX])
    a, b, c = next(ids), next(ids), next(ids)
    # A stride of 0 with no more records than elements (its second record repeats the first's
    # id), and a wide stride the list holds without padding its last record, read as before.
    with pytest.warns(UserWarning, match="^init: 1 of 2 records ignored"):
        tracker.init(frame, [2, 0, a, "p", 0, 0.9, *BOX, None, 0])
    tracker.add(frame, records((b, BOX), (c, BOX), stride=12)[:-2])
    assert [r[0] for r in unpack(tracker.purge([]))] == [a, b, c]
    assert tracker.purge([])[:2] == [3, 12]
    tracker.update(frame, [0, 1024])  # no record: only the bound applies
    assert tracker.purge([])[:2] == [3, 1024]


def test_settings_table_gives_create_its_list_and_defaults(tracker):
    table = tracker.settings()
    assert all(type(default) is kind for _, kind, default, _, _, _ in table)
    listed = sorted((row for row in table if row[4] >= 0), key=lambda row: row[4])
    assert [row[4] for row in listed] == list(range(len(listed)))
    # Float defaults as written (0.1, not the float's 0.10000000149011612).
    assert [row[2] for row in listed[:12]] == DEFAULT_CONFIG
    assert ("process_margin_percent", float, 0.1, "margin", -1, "margin") in table
    assert ("max_coast_frames", int, 0, "at_least_zero", 13, "at_least_zero") in table
    assert ("min_score", float, 0.1, "keep", -1, "number") in table


@pytest.mark.parametrize("value", [1e39, -1e39, float("inf"), float("nan")])
def test_float_settings_beyond_float_range_are_bounded(tracker, ids, value):
    # search_status_threshold (element 7) is bounded to [0, 1] whatever double it is given.
    tracker.create(DEFAULT_CONFIG[:7] + [value] + DEFAULT_CONFIG[8:])
    tid = next(ids)
    tracker.init(scene([BOX]), records((tid, BOX)))
    assert [r[0] for r in unpack(tracker.purge([]))] == [tid]
    tracker.create(list(DEFAULT_CONFIG))
