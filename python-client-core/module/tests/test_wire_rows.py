"""Rows straight from the wire against rows through native values, cell by cell, over
generated streams of every cell kind; dates beyond what native values hold."""
import datetime
import gzip
import random
import uuid

import pytest

import _lorengraph as lg
import _lorengraph_testing as testing
import datamodel_pb2
import query_pb2
import value_pb2
from builders import framed, varint

KEYS = ["a", "b", "name", "a", "k\x00cut", "ü"]  # a repeated key, a key cut at its zero byte


class CellMaker:
    """Random AnyValue messages of every kind, seldom malformed in the ways decoding forgives."""

    def __init__(self, rng):
        self.rng = rng

    def text(self):
        return "".join(self.rng.choice("abcxyzé€😀") for _ in range(self.rng.randint(0, 8)))

    def primitive(self, p):
        r = self.rng
        kind = r.randrange(14)
        if kind == 0:
            p.string_value = self.text()
        elif kind == 1:
            p.float_value = r.uniform(-1e6, 1e6)
        elif kind == 2:
            p.float_int_value = r.randint(-1048576, 1048575)
        elif kind == 3:
            p.double_value = r.uniform(-1e12, 1e12)
        elif kind == 4:
            p.double_float_value = r.uniform(-10, 10)
        elif kind == 5:
            p.double_int_value = r.randint(-2**48, 2**48)
        elif kind == 6:
            p.int_value = r.randint(-2**63, 2**63 - 1)
        elif kind == 7:
            p.bool_value = r.random() < 0.5
        elif kind == 8:
            p.uuid_value = r.randbytes(16 if r.random() < 0.9 else 15)
        elif kind == 9:
            p.blob_value = r.randbytes(r.randint(0, 6))
        elif kind == 10:
            self.geometry(p.geometry_value)
        elif kind == 11:
            p.null_value = r.random() < 0.5
        elif kind == 12:
            p.date_time_value = r.randint(-2**40, 2**42)  # 1935 to 2109
        # 13: no member

    def geometry(self, g):
        r = self.rng
        g.geometry_type = r.choice([0, 1, 2, 3, 3, 2, 4, 5, 7])
        if r.random() < 0.05:
            g.compressed_shape_buffer = b"x"
            return
        d = g.default_geometry
        d.has_z, d.has_m = r.random() < 0.3, r.random() < 0.3
        width = 2 + d.has_z + d.has_m
        points = 0
        for _ in range(r.randint(0, 3)):
            n = r.randint(0, 3)
            d.lengths.append(n)
            points += n
        d.coords.extend(r.randint(-1000, 1000) for _ in range(points * width + (r.random() < 0.1)))
        if not d.lengths and r.random() < 0.5:
            d.coords.extend(r.randint(-1000, 1000) for _ in range(width))  # a point's coordinates

    def array(self, a, depth):
        r = self.rng
        n = r.randint(0, 4)
        kind = r.randrange(15)
        # The packed members, by kind: the member and how one element is drawn.
        packed = {
            1: ("float_values", lambda: r.uniform(-9, 9)),
            2: ("float_int_values", lambda: r.randint(-9, 9)),
            3: ("double_values", lambda: r.uniform(-9, 9)),
            4: ("double_float_values", lambda: r.uniform(-9, 9)),
            5: ("double_int_values", lambda: r.randint(-9, 9)),
            6: ("int_values", lambda: r.randint(-9, 9)),
            7: ("bool_values", lambda: r.random() < 0.5),
            10: ("date_time_values", lambda: r.randint(-2**40, 2**42)),
            11: ("string_values", self.text),
            12: ("blob_values", lambda: r.randbytes(2)),
        }
        if kind in packed:
            member, draw = packed[kind]
            getattr(a, member).value.extend(draw() for _ in range(n))
        elif kind == 0:
            for _ in range(n):
                self.any(a.any_values.value.add(), depth + 1)
        elif kind == 8:
            a.null_values.count = n
        elif kind == 9:
            a.uuid_values = r.randbytes(16 * n + (r.random() < 0.1))
        elif kind == 13:
            for _ in range(n):
                self.geometry(a.geometry_values.value.add())
        # 14: no member

    def properties(self, pairs, depth):
        for _ in range(self.rng.randint(0, 3)):
            pair = pairs.add()
            pair.key = "" if self.rng.random() < 0.05 else self.rng.choice(KEYS)
            if self.rng.random() < 0.9:
                self.any(pair.value, depth + 1)

    def named(self, m, label_field, depth):
        setattr(m, label_field, self.rng.choice(["Person", "", "Knows\x00x"]))
        if self.rng.random() < 0.8:
            self.any(m.id, depth=3)
        self.properties(m.properties, depth)

    def any(self, v, depth=0):
        r = self.rng
        kind = r.randrange(8) if depth < 4 else r.randrange(3)
        if kind <= 2:
            self.primitive(v.primitive_value)
        elif kind == 3:
            self.array(v.array_value, depth)
        elif kind == 4:
            self.properties(v.object_value.properties, depth)
        elif kind == 5:
            entity_or_relationship = r.random() < 0.5
            if entity_or_relationship:
                self.named(v.entity_value, "label", depth)
            else:
                self.relationship(v.relationship_value, depth)
        elif kind == 6:
            p = v.path_value
            steps = r.randint(0, 2)
            for i in range(steps + (r.random() < 0.9)):
                self.named(p.entities.add(), "label", depth)
            for i in range(steps):
                self.relationship(p.relationships.add(), depth)
        else:
            self.any(v.wrapped_value, depth + 1)

    def relationship(self, m, depth):
        self.named(m, "type", depth)
        for field in (m.origin_id, m.destination_id):
            if self.rng.random() < 0.8:
                self.any(field, depth=3)


def stream(rng, columns, compressed):
    h = query_pb2.GraphQueryResultHeader(field_names=[f"c{i}" for i in range(columns)],
                                         frames_compressed=compressed)
    h.transform.scale.xScale, h.transform.scale.yScale = rng.choice([(1, 1), (0.5, 0.25), (1e-9, 1e-9)])
    h.transform.scale.zScale = h.transform.scale.mScale = rng.choice([1, 0.001])
    h.transform.translate.xTranslate, h.transform.translate.yTranslate = rng.choice([(0, 0), (100, -3.5)])
    out = framed(h.SerializeToString())
    maker = CellMaker(rng)
    for _ in range(rng.randint(1, 4)):
        f = query_pb2.GraphQueryResultFrame()
        for _ in range(rng.randint(0, 6)):
            row = f.rows.add()
            for _ in range(columns):
                maker.any(row.values.add())
        data = f.SerializeToString()
        out += framed(gzip.compress(data) if compressed else data)
    return out


def outcome(read):
    """What reading a row gives: its repr (key order and float bits included), or the error."""
    try:
        return repr(read())
    except Exception as e:  # noqa: BLE001 - the kind and text are what is compared
        return f"{type(e).__name__}: {e}"


def data_model(wkid):
    m = datamodel_pb2.GraphDataModel()
    m.spatial_reference.wkid = wkid
    m.identifier_info.identifier_mapping_info.database_native_identifier.SetInParent()
    m.identifier_info.identifier_generation_info.uuid_method_hint = datamodel_pb2.UUID_RFC_4122
    return lg.decode_data_model_from_protocol_buffer(m.SerializeToString())


def test_rows_from_the_wire_equal_rows_through_native_values():
    rng = random.Random(20261212)
    models = [None, data_model(4326)]
    compared = failures = 0
    for i in range(300):
        data = stream(rng, rng.randint(1, 4), compressed=i % 3 == 0)
        d = lg.GraphQueryDecoder()
        d.data_model = models[i % 2]
        step = rng.choice([len(data), 7, 1])
        for start in range(0, len(data), step):
            d.push_buffer(data[start:start + step])
            while d.next_row():
                new = outcome(d.get_current_row)
                old = outcome(lambda: testing.row_through_native_values(d))
                assert new == old, f"stream {i}"
                compared += 1
                failures += new.startswith(("ValueError", "RuntimeError"))
        assert not d.has_error() or d.error.error_message == "Invalid geometry.", d.error.error_message
    # Enough rows, and the plain-form failures among them.
    assert compared > 1000 and 0 < failures < compared / 2


def read_all(decoder, data, data_model=None):
    """Every row's outcome and the final error, with the stream pushed whole."""
    decoder.data_model = data_model
    decoder.push_buffer(data)
    rows = []
    while decoder.next_row():
        rows.append(outcome(decoder.get_current_row))
    return rows, (decoder.error.error_code, decoder.error.error_message) if decoder.has_error() else None


def same_on_both_routes(data):
    """Rows and error of the module's decoder and of native values, each checked against the
    same route parsing every frame whole. (The two routes part only at a date beyond native
    time points, which fails as a native value and arrives in a row.)"""
    wire = read_all(lg.GraphQueryDecoder(), data)
    assert wire == read_all(testing.decoder_parsing_whole_frames(), data)
    native = read_all(testing.decoder_through_native_values(), data)
    assert native == read_all(testing.decoder_through_native_values(parse_whole_frames=True), data)
    return wire


def test_mutated_streams_read_alike_on_both_routes():
    """Cells read straight from the bytes give what the full parse gives, for every byte string:
    rows, plain-form failures and stream errors alike."""
    rng = random.Random(20261213)
    rows = failures = 0
    for i in range(400):
        data = bytearray(stream(rng, rng.randint(1, 3), compressed=False))
        for _ in range(rng.randint(1, 3)):
            at = rng.randrange(len(data))
            data[at] = rng.choice([0, 1, 0x7F, 0x80, 0xFF, rng.randrange(256), data[at] ^ 1])
        read, error = same_on_both_routes(bytes(data))
        rows += len(read)
        failures += error is not None
    assert rows > 500 and 50 < failures < 350, (rows, failures)


def tag(field, wire_type):
    return varint(field << 3 | wire_type)


def field(number, payload):
    """A length-delimited field."""
    return tag(number, 2) + varint(len(payload)) + payload


def primitive(payload):
    return field(1, payload)


def array(member, payload):
    return field(2, field(member, payload))


TEN_BYTE_MINUS_ONE = b"\xff" * 9 + b"\x01"
UNUSUAL_CELLS = {
    "empty cell": b"",
    "empty primitive": primitive(b""),
    "non-minimal varint": primitive(tag(7, 0) + b"\x82\x80\x00"),
    "ten-byte varint, negative date": primitive(tag(13, 0) + TEN_BYTE_MINUS_ONE),
    "ten-byte varint, wide last byte": primitive(tag(13, 0) + b"\xff" * 9 + b"\x7f"),
    "eleven-byte varint": primitive(tag(7, 0) + b"\xff" * 10 + b"\x01"),
    "32-bit member in ten bytes": primitive(tag(3, 0) + TEN_BYTE_MINUS_ONE),
    "32-bit member in five bytes, too wide": primitive(tag(3, 0) + b"\xff\xff\xff\xff\x7f"),
    "two members, the later wins": primitive(tag(7, 0) + b"\x04" + field(1, b"x")),
    "primitive twice, merged": primitive(tag(7, 0) + b"\x04") + primitive(field(1, b"x")),
    "unknown member": primitive(tag(7, 0) + b"\x04" + tag(14, 0) + b"\x01"),
    "member with another wire type": primitive(tag(7, 2) + b"\x01x"),
    "two-byte tag": b"\x8a\x00" + varint(2) + tag(7, 0) + b"\x04",
    "end-group tag": primitive(tag(7, 0) + b"\x04") + tag(1, 4),
    "zero tag": primitive(tag(7, 0) + b"\x04") + b"\x00",
    "truncated double": primitive(tag(4, 1) + b"\x00" * 7),
    "text, non-ASCII": primitive(field(1, "ünï €😀".encode())),
    "text, invalid UTF-8": primitive(field(1, b"a\xc3")),
    "text, encoded surrogate": primitive(field(1, b"\xed\xa0\x80")),
    "text, overlong": primitive(field(1, b"\xc0\xaf")),
    "uuid of 15 bytes": primitive(field(9, bytes(15))),
    "ints unpacked": array(8, tag(1, 0) + b"\x02" + tag(1, 0) + b"\x03"),
    "ints packed in two runs": array(8, field(1, b"\x02") + field(1, b"\x03")),
    "ints, cut varint": array(8, field(1, b"\x02\x83")),
    "floats, not a multiple of four": array(3, field(1, b"\x00" * 5)),
    "empty packed array": array(8, field(1, b"")),
    "strings, one invalid": array(13, field(1, b"ok") + field(1, b"\xff")),
    "uuids not a multiple of 16": array(11, bytes(17)),
    "array with two members": field(2, field(8, field(1, b"\x02")) + field(5, b"")),
    "geometry, parts beyond coordinates": primitive(field(11, tag(1, 0) + b"\x03" + field(2, field(3, b"\x03") + field(4, b"\x02\x02")))),
    "geometry, default and compressed": primitive(field(11, field(2, field(3, b"\x01") + field(4, b"\x02\x02")) + field(3, b"x"))),
    "geometry, lengths unpacked": primitive(field(11, tag(1, 0) + b"\x03" + field(2, tag(3, 0) + b"\x01" + field(4, b"\x02\x02")))),
}


def nested_arrays(levels, leaf=primitive(tag(7, 0) + b"\x04")):
    cell = leaf
    for _ in range(levels):
        cell = array(2, field(1, cell))
    return cell


def wrapped(levels):
    cell = primitive(tag(7, 0) + b"\x04")
    for _ in range(levels):
        cell = field(20, cell)
    return cell


def single_cell_stream(cell):
    h = query_pb2.GraphQueryResultHeader(field_names=["c"])
    h.transform.SetInParent()
    return framed(h.SerializeToString()) + framed(field(2, field(1, cell)) + tag(3, 0) + b"\x01")


@pytest.mark.parametrize("cell", [*UNUSUAL_CELLS.values(), nested_arrays(8), nested_arrays(9)],
                         ids=[*UNUSUAL_CELLS, "8 nested arrays", "9 nested arrays"])
def test_cells_in_unusual_encodings_read_as_the_parse_reads_them(cell):
    same_on_both_routes(single_cell_stream(cell))


def test_the_nesting_limit_is_the_frames():
    """A cell nested to the parse's limit reads; one level more fails the frame on both routes."""
    assert same_on_both_routes(single_cell_stream(wrapped(97))) == (["[2]"], None)
    assert same_on_both_routes(single_cell_stream(wrapped(98)))[1] == (-1, "Result frame parsing failure!")


# ---- Dates: the wire holds milliseconds far beyond 1677 to 2262 ----

END_OF_TIME_MS = 253402300799999  # 9999-12-31 23:59:59.999 UTC, the common "no end" value


def single_date_stream(ms, as_array=False):
    h = query_pb2.GraphQueryResultHeader(field_names=["when"])
    h.transform.SetInParent()
    f = query_pb2.GraphQueryResultFrame()
    cell = f.rows.add().values.add()
    if as_array:
        cell.array_value.date_time_values.value.extend([0, ms])
    else:
        cell.primitive_value.date_time_value = ms
    return framed(h.SerializeToString()) + framed(f.SerializeToString())


def local(ms):
    utc = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc) + datetime.timedelta(milliseconds=ms)
    return utc.astimezone().replace(tzinfo=None)


@pytest.mark.parametrize("ms", [END_OF_TIME_MS, -62135596800000 + 86400000, 9223372036855, -9223372036855])
def test_dates_beyond_native_time_points_arrive_in_rows_and_fail_as_native_values(ms):
    for as_array in (False, True):
        d = lg.GraphQueryDecoder()
        d.push_buffer(single_date_stream(ms, as_array))
        assert d.next_row() and not d.has_error()
        expected = local(ms)
        assert d.get_current_row() == [[local(0), expected] if as_array else expected]
        with pytest.raises(OverflowError):
            d.get_value(0)


def test_dates_python_cannot_hold_fail_visibly():
    d = lg.GraphQueryDecoder()
    d.push_buffer(single_date_stream(2**62))
    assert d.next_row()
    with pytest.raises((ValueError, OverflowError, RuntimeError)):
        d.get_current_row()


def test_data_model_timestamps_beyond_native_time_points():
    m = datamodel_pb2.GraphDataModel(timestamp=END_OF_TIME_MS)
    m.identifier_info.identifier_mapping_info.database_native_identifier.SetInParent()
    m.identifier_info.identifier_generation_info.uuid_method_hint = datamodel_pb2.UUID_RFC_4122
    model = lg.decode_data_model_from_protocol_buffer(m.SerializeToString())
    assert model.timestamp == local(END_OF_TIME_MS)
    assert model.to_value_object()["data_model_timestamp"] == local(END_OF_TIME_MS)


def test_get_value_keeps_sharing_one_object_per_cell_within_a_row():
    h = query_pb2.GraphQueryResultHeader(field_names=["e"])
    h.transform.SetInParent()
    f = query_pb2.GraphQueryResultFrame()
    for n in (1, 2):
        e = f.rows.add().values.add().entity_value
        e.label = "Person"
        e.id.primitive_value.int_value = n
    d = lg.GraphQueryDecoder()
    d.push_buffer(framed(h.SerializeToString()) + framed(f.SerializeToString()))
    assert d.next_row()
    first = d.get_value(0)
    first.set_key_value("seen", True)
    assert d.get_value(0).query_value("seen") is True  # the same native object
    assert d.get_current_row()[0]["_properties"] == {}  # rows come from the wire as sent
    assert d.next_row() and d.get_value(0).get_id() == 2


def test_only_objects_that_cannot_be_in_a_cycle_are_untracked():
    import gc
    h = query_pb2.GraphQueryResultHeader(field_names=["n", "id", "shape"])
    h.transform.SetInParent()
    f = query_pb2.GraphQueryResultFrame()
    row = f.rows.add()
    row.values.add().primitive_value.int_value = 1
    row.values.add().primitive_value.uuid_value = bytes(range(16))
    g = row.values.add().primitive_value.geometry_value
    g.geometry_type = 2
    g.default_geometry.lengths.append(2)
    g.default_geometry.coords.extend([1, 2, 3, 4])
    d = lg.GraphQueryDecoder()
    d.push_buffer(framed(h.SerializeToString()) + framed(f.SerializeToString()))
    assert d.next_row()
    values = d.get_current_row()
    assert values == [1, uuid.UUID(bytes=bytes(range(16))), {"paths": [[[1.0, 2.0], [4.0, 6.0]]]}]
    assert not gc.is_tracked(values[1])
    # Lists stay tracked, so a cycle a caller builds through a row is still collected.
    assert all(gc.is_tracked(x) for x in (values, values[2]["paths"]))
    point = d.get_current_row()[2]["paths"][0][0]
    assert gc.is_tracked(point)


def test_uuids_are_the_numbers_of_their_bytes():
    """Every width of number: zero, small, with leading zero bytes, all ones, random."""
    rng = random.Random(16)
    ids = [bytes(16), bytes(15) + b"\x01", bytes(8) + b"\xff" * 8, b"\x00\x01" + bytes(14),
           b"\xff" * 16, b"\x80" + bytes(15)] + [rng.randbytes(16) for _ in range(200)]
    ids += [bytes(k) + rng.randbytes(16 - k) for k in range(16)]
    h = query_pb2.GraphQueryResultHeader(field_names=["u", "us"])
    h.transform.SetInParent()
    f = query_pb2.GraphQueryResultFrame()
    for b in ids:
        row = f.rows.add()
        row.values.add().primitive_value.uuid_value = b
        row.values.add().array_value.uuid_values = b + b
    d = lg.GraphQueryDecoder()
    d.push_buffer(framed(h.SerializeToString()) + framed(f.SerializeToString()))
    for b in ids:
        assert d.next_row()
        one, two = d.get_current_row()
        expected = uuid.UUID(bytes=b)
        assert one == expected and two == [expected, expected] and one.int == expected.int
        assert one.bytes == b and str(one) == str(expected) and hash(one) == hash(expected)
        assert d.get_value(0) == expected
