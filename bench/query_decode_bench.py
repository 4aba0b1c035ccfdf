"""Query result rows in Python: our decoder against the Python protocol-buffer runtime, JSON
and msgpack, on the stream that query_decode_bench (C++) writes.

  (2) our decoder to Python rows (next_row + get_current_row), streaming and keeping all rows:
      straight from the wire bytes (the module's route) and the old route (every frame parsed
      whole by the protocol-buffer library, each cell decoded into a native value, then Python)
  (3) the same bytes parsed by the Python protobuf runtime and converted to the same rows in Python
  (4) the same rows as JSON (json, ujson) and msgpack documents, one per frame (msgpack also
      keeping all rows: what keeping rows costs any decoder that makes Python objects)
  (1)/(5) the C++ figures, read from the C++ benchmark's JSON output when given
  (6) one kind of cell at a time, ours against msgpack
  (7) a second, independent mixed stream (written here, not by the C++ program), against
      msgpack making datetimes in C (timestamp=3) and giving uuids as 16 bytes (the target's
      anchor: msgpack has no uuid type), or as uuid.UUID through its ext_hook, as cheaply as
      Python allows

Every figure is the median of the timed repetitions (time.perf_counter); the best is shown too.
The streaming measures are timed in rounds, each once per round, and so are the keeping ones,
so that their ratios hold on a machine whose speed drifts while the benchmark runs.
Run: bench/run.sh, or
  PYTHONPATH=build/python-client-core/module:build/python-client-core/schema/py \
    python3 bench/query_decode_bench.py --build build [--streams DIR] [--cpp-results FILE]
"""

import datetime
import json
import os
import subprocess
import tempfile
import uuid

import benchlib

CHUNK_SIZE = 64 * 1024  # what one network read typically delivers


def parse_arguments():
    parser = benchlib.common_arguments(__doc__.splitlines()[0])
    parser.add_argument("--streams", help="directory with result_plain.bin and result_gzip.bin "
                        "(default: written now by <build>/bench/query_decode_bench)")
    parser.add_argument("--cpp-results", help="the C++ benchmark's --benchmark_out JSON file, "
                        "for the (1)/(5) figures")
    return parser.parse_args()


def read_streams(args):
    """{"plain": bytes, "gzip": bytes}: the C++ program is the one source of the data."""
    directory = args.streams
    if directory is None:
        directory = tempfile.mkdtemp(prefix="lorengraph-bench-")
        program = os.path.join(args.build, "bench", "query_decode_bench")
        subprocess.run([program, "--write-stream", directory], check=True)
    streams = {}
    for name in ("plain", "gzip"):
        with open(os.path.join(directory, f"result_{name}.bin"), "rb") as f:
            streams[name] = f.read()
    return streams


# ---- (3) the Python protobuf runtime, and rows converted in Python ------------------------

class CellConverter:
    """AnyValue messages to the plain Python values get_current_row gives.

    uuid_from and datetime_from turn 16 bytes and epoch milliseconds into values; the JSON
    and msgpack documents use the same converter with text and plain integers instead.
    """

    def __init__(self, transform, uuid_from, datetime_from):
        scale, translate = transform.scale, transform.translate
        self.x = (scale.xScale, translate.xTranslate)
        self.y = (scale.yScale, translate.yTranslate)
        self.z = (scale.zScale, translate.zTranslate)
        self.m = (scale.mScale, translate.mTranslate)
        self.uuid_from = uuid_from
        self.datetime_from = datetime_from
        self.primitives = {
            "string_value": lambda p: p.string_value,
            "int_value": lambda p: p.int_value,
            "double_value": lambda p: p.double_value,
            "float_value": lambda p: p.float_value,
            "float_int_value": lambda p: float(p.float_int_value),
            "double_float_value": lambda p: p.double_float_value,
            "double_int_value": lambda p: float(p.double_int_value),
            "bool_value": lambda p: p.bool_value,
            "uuid_value": lambda p: uuid_from(p.uuid_value) if len(p.uuid_value) == 16 else None,
            "blob_value": lambda p: p.blob_value,
            "geometry_value": lambda p: self.geometry(p.geometry_value),
            "null_value": lambda p: None,
            "date_time_value": lambda p: datetime_from(p.date_time_value),
        }
        self.arrays = {
            "int_values": lambda a: list(a.int_values.value),
            "double_values": lambda a: list(a.double_values.value),
            "bool_values": lambda a: list(a.bool_values.value),
            "string_values": lambda a: list(a.string_values.value),
            "date_time_values": lambda a: [datetime_from(v) for v in a.date_time_values.value],
            "null_values": lambda a: [None] * a.null_values.count,
            "any_values": lambda a: [self.cell(v) for v in a.any_values.value],
        }

    def cell(self, value):
        kind = value.WhichOneof("value")
        if kind == "primitive_value":
            p = value.primitive_value
            member = p.WhichOneof("value")
            return self.primitives[member](p) if member else None
        if kind == "array_value":
            a = value.array_value
            member = a.WhichOneof("values")
            return self.arrays[member](a) if member else None
        if kind is None:
            return None
        if kind == "wrapped_value":
            return self.cell(value.wrapped_value)
        raise NotImplementedError(f"{kind} cells are not in the benchmark stream")

    def row(self, row):
        cell = self.cell
        return [cell(v) for v in row.values]

    def geometry(self, g):
        if g.WhichOneof("geometry") != "default_geometry":
            return None
        d = g.default_geometry
        kind = {2: "paths", 3: "rings"}.get(g.geometry_type)
        if kind is None:
            raise NotImplementedError("only polylines and polygons are in the benchmark stream")
        axes = [self.x, self.y] + ([self.z] if d.has_z else []) + ([self.m] if d.has_m else [])
        width = len(axes)
        coords = d.coords
        parts, start = [], 0
        for length in d.lengths:
            # Deltas summed in doubles, then scaled and shifted, exactly as the decoder does.
            running = [0.0] * width
            points = []
            for i in range(start, start + length):
                base = i * width
                point = []
                for k, (scale, translate) in enumerate(axes):
                    v = float(coords[base + k])
                    if i > start and k < 2:
                        v += running[k]
                    running[k] = v
                    point.append(v * scale + translate)
                points.append(point)
            parts.append(points)
            start += length
        out = {}
        if d.has_z:
            out["hasZ"] = True
        if d.has_m:
            out["hasM"] = True
        out[kind] = parts
        return out


def local_datetime(ms):
    """As the decoder builds it: local time, whole microseconds, rounded down."""
    return datetime.datetime.fromtimestamp(ms // 1000).replace(microsecond=(ms % 1000) * 1000)


def python_converter(header):
    return CellConverter(header.transform, lambda b: uuid.UUID(bytes=b), local_datetime)


def parse_header(message):
    import query_pb2
    return query_pb2.GraphQueryResultHeader.FromString(message)


def protobuf_rows(stream, consume):
    """(3): the whole stream parsed and converted in Python; consume(row) for each row."""
    import zlib
    import query_pb2
    messages = benchlib.split_messages(stream)
    header = parse_header(messages[0])
    convert = python_converter(header).row
    parse = query_pb2.GraphQueryResultFrame.FromString
    compressed = header.frames_compressed
    count = 0
    for message in messages[1:]:
        if not message:
            continue
        frame = parse(zlib.decompress(message, 15 + 32) if compressed else message)
        for row in frame.rows:
            consume(convert(row))
            count += 1
    return count


# ---- (2) our decoder -------------------------------------------------------------------------

def our_rows(make_decoder, chunks, consume):
    """(2): chunks pushed as they arrive, each row taken as soon as it is decoded."""
    decoder = make_decoder()
    push, next_row, current_row = decoder.push_buffer, decoder.next_row, decoder.get_current_row
    count = 0
    for chunk in chunks:
        push(chunk)
        while next_row():
            consume(current_row())
            count += 1
    if decoder.has_error():
        raise RuntimeError(decoder.error.error_message)
    return count


def drop(row):
    """A streaming consumer: looks at the row and lets it go."""


# ---- (4) JSON and msgpack --------------------------------------------------------------------

def plain_documents(stream):
    """The plain stream's rows as one JSON and one msgpack document per frame: uuids as text,
    datetimes as epoch milliseconds, as a JSON service would send them."""
    import msgpack
    import query_pb2
    messages = benchlib.split_messages(stream)
    header = parse_header(messages[0])
    convert = CellConverter(header.transform, lambda b: str(uuid.UUID(bytes=b)), lambda ms: ms).row
    json_docs, msgpack_docs = [], []
    for message in messages[1:]:
        rows = [convert(r) for r in query_pb2.GraphQueryResultFrame.FromString(message).rows]
        json_docs.append(json.dumps(rows, separators=(",", ":")).encode())
        msgpack_docs.append(msgpack.packb(rows))
    return json_docs, msgpack_docs


def document_rows(documents, loads, consume=drop):
    count = 0
    for document in documents:
        for row in loads(document):
            consume(row)
            count += 1
    return count


# ---- The C++ figures -------------------------------------------------------------------------

def cpp_seconds(path):
    """{"decoder_native/plain": (wall, CPU) seconds per pass, ...}: the C++ medians."""
    if not path or not os.path.exists(path):
        return {}
    factor = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
    with open(path) as f:
        report = json.load(f)
    seconds = {}
    for b in report.get("benchmarks", []):
        if b.get("aggregate_name", "median") == "median" and "error_occurred" not in b:
            unit = factor[b["time_unit"]]
            seconds[b["run_name"]] = (b["real_time"] * unit, b["cpu_time"] * unit)
    return seconds


# ---- Main ------------------------------------------------------------------------------------

def check_same_rows(routes, streams):
    """The figures compare like with like only if every path gives the same rows."""
    for name, stream in streams.items():
        theirs = []
        protobuf_rows(stream, theirs.append)
        for make_decoder in routes.values():
            ours = []
            our_rows(make_decoder, [stream], ours.append)
            check_rows(name, ours, theirs)


def check_rows(name, ours, theirs):
    if ours != theirs:
        first = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
        raise SystemExit(f"{name}: rows differ ({len(ours)} and {len(theirs)} rows, first difference at {first})")


def main():
    args = parse_arguments()
    benchlib.use_build(args.build)
    import _lorengraph as lorengraph
    import _lorengraph_testing as testing
    import msgpack
    import ujson
    routes = {"": lorengraph.GraphQueryDecoder,
              ", old route": lambda: testing.decoder_through_native_values(parse_whole_frames=True)}

    streams = read_streams(args)
    chunks = {name: [s[i:i + CHUNK_SIZE] for i in range(0, len(s), CHUNK_SIZE)] for name, s in streams.items()}
    header = parse_header(benchlib.split_messages(streams["plain"])[0])
    columns = len(header.field_names)
    check_same_rows(routes, streams)
    json_docs, msgpack_docs = plain_documents(streams["plain"])

    reps = args.repetitions
    # (measure, stream) -> Timing. The measures a target compares are timed in rounds together.
    streaming, keeping = {}, {}
    for name in ("plain", "gzip"):
        for route, make_decoder in routes.items():
            streaming[(f"(2) ours, streaming{route}", name)] = (
                lambda make_decoder=make_decoder, name=name: our_rows(make_decoder, chunks[name], drop))
            # The kept rows are freed after the clock stops, as a caller would free them later.
            keeping[(f"(2) ours, keeping all rows{route}", name)] = (
                lambda kept, make_decoder=make_decoder, name=name: our_rows(make_decoder, chunks[name], kept.append))
        streaming[("(3) Python protobuf + conversion, streaming", name)] = (
            lambda name=name: protobuf_rows(streams[name], drop))
    for label, documents, loads in (("(4) json.loads, streaming", json_docs, json.loads),
                                    ("(4) ujson.loads, streaming", json_docs, ujson.loads),
                                    ("(4) msgpack.unpackb, streaming", msgpack_docs, msgpack.unpackb)):
        streaming[(label, "plain")] = lambda documents=documents, loads=loads: document_rows(documents, loads)
    keeping[("(4) msgpack.unpackb, keeping all rows", "plain")] = (
        lambda kept: document_rows(msgpack_docs, msgpack.unpackb, kept.append))
    timings = benchlib.measure_round_robin(streaming, reps)
    timings.update(benchlib.measure_round_robin(keeping, reps, prepare=list))

    rows = timings[("(2) ours, streaming", "plain")].result
    if any(t.result != rows for t in timings.values()):
        raise SystemExit("a measure saw a different number of rows")
    cells = rows * columns

    def per_cell(seconds):
        return seconds * 1e9 / cells

    cpp = cpp_seconds(args.cpp_results)
    def order(item):  # by measure number, plain before gzip
        (measure, name), _ = item
        return measure[:3], name != "plain"

    table = [[measure, name, per_cell(t.value), rows / t.value, per_cell(t.best), per_cell(t.cpu)]
             for (measure, name), t in sorted(timings.items(), key=order)]
    for name in ("plain", "gzip"):
        for key, label in ((f"decoder_native/{name}", "(1) C++ decoder to native values"),
                           (f"floor_arena/{name}", "(5) C++ protobuf parse, arena")):
            if key in cpp:
                wall, cpu = cpp[key]
                table.append([label, name, per_cell(wall), rows / wall, "", per_cell(cpu)])
    from google.protobuf.internal import api_implementation
    benchlib.print_table(
        f"Query result rows in Python ({rows:,} rows x {columns} cells; Python protobuf runtime: "
        f"{api_implementation.Type()}; stream {len(streams['plain']):,} B plain, "
        f"{len(streams['gzip']):,} B gzip; JSON {sum(map(len, json_docs)):,} B, msgpack "
        f"{sum(map(len, msgpack_docs)):,} B; median of {reps} repetitions)",
        ["measure", "stream", "ns/cell", "rows/s", "best ns/cell", "CPU ns/cell"], table)

    def ratio(a, b, name="plain"):
        """a/b by the wall clock and by CPU time; a and b name measures or C++ benchmarks."""
        def pick(key):
            if key in cpp:
                return cpp[key]
            t = timings[(key, name)]
            return t.value, t.cpu
        (wa, ca), (wb, cb) = pick(a), pick(b)
        return wa / wb, ca / cb

    lines = []

    def add(label, a, b, name="plain", limit=None, at_least=False):
        wall, cpu = ratio(a, b, name)
        lines.append([label, wall, cpu, benchlib.verdict(wall, limit, at_least) if limit else ""])

    for route in routes:
        for name in ("plain", "gzip"):
            add(f"(3)/(2{route}) streaming, {name}: ours faster by", "(3) Python protobuf + conversion, streaming",
                f"(2) ours, streaming{route}", name, 15, True)
        add(f"(2{route}) streaming / msgpack.unpackb, plain", f"(2) ours, streaming{route}",
            "(4) msgpack.unpackb, streaming", limit=1.2 if not route else None)
    add("(2) keeping all / msgpack.unpackb keeping all, plain", "(2) ours, keeping all rows",
        "(4) msgpack.unpackb, keeping all rows", limit=1.5)
    add("(4) msgpack.unpackb keeping all / streaming, plain (for comparison)",
        "(4) msgpack.unpackb, keeping all rows", "(4) msgpack.unpackb, streaming")
    add("(2) streaming / json.loads, plain", "(2) ours, streaming", "(4) json.loads, streaming")
    add("(2) streaming / ujson.loads, plain", "(2) ours, streaming", "(4) ujson.loads, streaming")
    for route in routes:
        for name in ("plain", "gzip"):
            add(f"(2{route}) keeping all / streaming, {name}", f"(2) ours, keeping all rows{route}",
                f"(2) ours, streaming{route}", name)
    for name in ("plain", "gzip"):
        if f"decoder_native/{name}" in cpp:
            lines.append([f"(2) streaming / (1) native, {name}",
                          timings[("(2) ours, streaming", name)].value / cpp[f"decoder_native/{name}"][0],
                          timings[("(2) ours, streaming", name)].cpu / cpp[f"decoder_native/{name}"][1], ""])
            if f"floor_arena/{name}" in cpp:
                add(f"(1)/(5 arena), {name}", f"decoder_native/{name}", f"floor_arena/{name}", name,
                    0.6 if name == "plain" else None)
    benchlib.print_table("Ratios of the medians (the target is judged on the wall clock)",
                         ["ratio", "wall", "CPU", "target"], lines)
    print_cell_kinds(lorengraph, msgpack, reps)
    print_mixed_stream(lorengraph, msgpack, reps)


# ---- (6) One cell kind at a time -------------------------------------------------------------

KIND_ROWS = 20000
KIND_COLUMNS = 8


def kind_stream(fill):
    """KIND_ROWS rows of KIND_COLUMNS cells, each filled by fill(AnyValue, rng), 1,000 rows a frame."""
    import random
    import query_pb2
    header = query_pb2.GraphQueryResultHeader(field_names=[f"c{i}" for i in range(KIND_COLUMNS)])
    header.transform.SetInParent()
    out = [benchlib.framed(header.SerializeToString())]
    rng = random.Random(7)
    for _ in range(0, KIND_ROWS, 1000):
        frame = query_pb2.GraphQueryResultFrame()
        for _ in range(1000):
            row = frame.rows.add()
            for _ in range(KIND_COLUMNS):
                fill(row.values.add(), rng)
        out.append(benchlib.framed(frame.SerializeToString()))
    return b"".join(out)


CELL_KINDS = {
    "int": lambda v, r: setattr(v.primitive_value, "int_value", 10 ** 9 + r.randrange(10 ** 6)),
    "double": lambda v, r: setattr(v.primitive_value, "double_value", r.random() * 1000),
    "bool": lambda v, r: setattr(v.primitive_value, "bool_value", r.random() < 0.5),
    "null": lambda v, r: setattr(v.primitive_value, "null_value", False),
    "string (12 chars)": lambda v, r: setattr(v.primitive_value, "string_value", f"kaloren-{r.randrange(9999):04}"),
    "uuid": lambda v, r: setattr(v.primitive_value, "uuid_value", r.randbytes(16)),
    "datetime (scattered over a year)": lambda v, r: setattr(
        v.primitive_value, "date_time_value", 1700000000000 + r.randrange(31536000000)),
    "int array (3)": lambda v, r: v.array_value.int_values.value.extend(r.randrange(10 ** 5) for _ in range(3)),
}


def as_msgpack_value(value):
    """What the msgpack documents carry instead of our objects: text uuids, epoch milliseconds."""
    if isinstance(value, uuid.UUID):
        return str(value)
    if isinstance(value, datetime.datetime):
        return int(value.timestamp() * 1000)
    return value


def print_cell_kinds(lorengraph, msgpack, reps):
    """(6): ns per cell of streams holding one kind of cell, ours against msgpack.unpackb on the
    same rows, to show where the mixed rows' time goes; for uuids and datetimes also against
    msgpack making the same objects (uuid.UUID through ext_hook, datetimes in C)."""
    table = []
    for name, fill in CELL_KINDS.items():
        data = kind_stream(fill)
        chunks = [data[i:i + CHUNK_SIZE] for i in range(0, len(data), CHUNK_SIZE)]
        rows = []
        our_rows(lorengraph.GraphQueryDecoder, chunks, rows.append)
        documents = [msgpack.packb([[as_msgpack_value(v) for v in row] for row in rows[i:i + 1000]])
                     for i in range(0, len(rows), 1000)]
        objects = [msgpack.packb([[as_msgpack_object(msgpack, v) for v in row] for row in rows[i:i + 1000]])
                   for i in range(0, len(rows), 1000)]
        runs = {"ours": lambda: our_rows(lorengraph.GraphQueryDecoder, chunks, drop),
                "msgpack": lambda: document_rows(documents, msgpack.unpackb),
                "msgpack objects": lambda: document_rows(objects, unpack_objects(msgpack))}
        t = benchlib.measure_round_robin(runs, reps)
        cells = KIND_ROWS * KIND_COLUMNS
        # CPU time: on a machine shared with other work the wall clock of a short measure is
        # mostly waiting for a core.
        ours, theirs, made = (t[k].cpu * 1e9 / cells for k in ("ours", "msgpack", "msgpack objects"))
        table.append([name, ours, theirs, ours / theirs, made, ours / made])
    benchlib.print_table(f"(6) One kind of cell at a time ({KIND_ROWS:,} rows x {KIND_COLUMNS} cells, plain; "
                         "CPU ns per cell; msgpack gives text for uuids and integers for datetimes; "
                         "msgpack objects: uuid.UUID through ext_hook, datetimes made in C)",
                         ["cells", "ours ns/cell", "msgpack ns/cell", "ours / msgpack",
                          "msgpack objects ns/cell", "ours / objects"], table)


UUID_EXT = 2


def as_msgpack_object(msgpack, value):
    """What msgpack makes the same objects from: a uuid as an extension type, a datetime as a
    msgpack timestamp (UTC)."""
    if isinstance(value, uuid.UUID):
        return msgpack.ExtType(UUID_EXT, value.bytes)
    if isinstance(value, datetime.datetime):
        ms = round(value.timestamp() * 1000)
        return msgpack.Timestamp(ms // 1000, ms % 1000 * 1000000)
    return value


def uuid_ext_hook():
    """uuid.UUID objects as cheaply as Python makes them: the instance made without __init__
    and its two slots set, as UUID(int=n) sets them (about a third of UUID(bytes=b)'s cost)."""
    new, set_slot, from_bytes = object.__new__, object.__setattr__, int.from_bytes
    UUID, unknown = uuid.UUID, uuid.SafeUUID.unknown

    def hook(code, data):
        if code != UUID_EXT:
            return msgpack_ext(code, data)
        u = new(UUID)
        set_slot(u, "int", from_bytes(data, "big"))
        set_slot(u, "is_safe", unknown)
        return u
    return hook


def msgpack_ext(code, data):
    import msgpack
    return msgpack.ExtType(code, data)


def unpack_objects(msgpack):
    """msgpack.unpackb making datetimes (in C) and uuid.UUID objects."""
    hook = uuid_ext_hook()
    return lambda document: msgpack.unpackb(document, timestamp=3, ext_hook=hook)


# ---- (7) A second mixed stream -------------------------------------------------------------

MIXED_ROWS = 50000
MIXED_COLUMNS = ["id", "score", "name", "active", "missing", "uid", "when", "counts"]


def mixed_stream(rng):
    """MIXED_ROWS rows of an int, a double, a short string, a bool, a null, a uuid, a datetime
    (scattered over ten years) and a small int array, 1,000 rows a frame."""
    import query_pb2
    header = query_pb2.GraphQueryResultHeader(field_names=MIXED_COLUMNS)
    header.transform.SetInParent()
    out = [benchlib.framed(header.SerializeToString())]
    letters = "abcdefghijklmnopqrstuvwxyz"
    raw = []  # the rows as drawn: uuids as 16 bytes, datetimes as epoch milliseconds
    for _ in range(0, MIXED_ROWS, 1000):
        frame = query_pb2.GraphQueryResultFrame()
        for _ in range(1000):
            row = [rng.randrange(-2**40, 2**40), rng.uniform(-1e6, 1e6),
                   "".join(rng.choices(letters, k=rng.randint(4, 16))), rng.random() < 0.5, None,
                   rng.randbytes(16), 1400000000000 + rng.randrange(315360000000),
                   [rng.randrange(1000) for _ in range(3)]]
            raw.append(row)
            values = frame.rows.add().values
            values.add().primitive_value.int_value = row[0]
            values.add().primitive_value.double_value = row[1]
            values.add().primitive_value.string_value = row[2]
            values.add().primitive_value.bool_value = row[3]
            values.add().primitive_value.null_value = False
            values.add().primitive_value.uuid_value = row[5]
            values.add().primitive_value.date_time_value = row[6]
            values.add().array_value.int_values.value.extend(row[7])
        out.append(benchlib.framed(frame.SerializeToString()))
    return b"".join(out), raw


def print_mixed_stream(lorengraph, msgpack, reps):
    """(7): streaming the mixed stream's rows, ours against msgpack making the same objects."""
    import random
    data, raw = mixed_stream(random.Random(2718))
    chunks = [data[i:i + CHUNK_SIZE] for i in range(0, len(data), CHUNK_SIZE)]
    rows = []
    our_rows(lorengraph.GraphQueryDecoder, chunks, rows.append)

    def document(frame, uuid_as):
        return msgpack.packb([r[:5] + [uuid_as(r[5]), msgpack.Timestamp(r[6] // 1000, r[6] % 1000 * 1000000), r[7]]
                              for r in frame])
    frames = [raw[i:i + 1000] for i in range(0, len(raw), 1000)]
    objects = [document(frame, lambda b: msgpack.ExtType(UUID_EXT, b)) for frame in frames]
    as_bytes = [document(frame, bytes) for frame in frames]
    made = unpack_objects(msgpack)
    # Every measure gives the same rows (msgpack's datetimes in UTC, ours in local time).
    check = [row for document in objects for row in made(document)]
    local = [[v.astimezone().replace(tzinfo=None) if isinstance(v, datetime.datetime) else v for v in row]
             for row in check]
    if local != rows:
        raise SystemExit("(7): msgpack's rows differ from ours")
    runs = {
        "ours": lambda: our_rows(lorengraph.GraphQueryDecoder, chunks, drop),
        "msgpack, datetimes in C, uuid.UUID by ext_hook": lambda: document_rows(objects, made),
        "msgpack, datetimes in C, uuids as 16 bytes": lambda: document_rows(
            as_bytes, lambda d: msgpack.unpackb(d, timestamp=3)),
    }
    timings = benchlib.measure_round_robin(runs, reps)
    cells = MIXED_ROWS * len(MIXED_COLUMNS)
    ours = timings["ours"]
    table = [[name, t.value * 1e9 / cells, t.cpu * 1e9 / cells,
              "" if name == "ours" else ours.value / t.value,
              "" if name == "ours" else ours.cpu / t.cpu,
              benchlib.verdict(ours.value / t.value, 1.25, False) if "16 bytes" in name else ""]
             for name, t in timings.items()]
    benchlib.print_table(f"(7) A second mixed stream, streaming ({MIXED_ROWS:,} rows x {len(MIXED_COLUMNS)} cells: "
                         "int, double, string, bool, null, uuid, datetime, 3 ints; plain)",
                         ["measure", "ns/cell", "CPU ns/cell", "ours / it", "CPU ours / it", "target"], table)


if __name__ == "__main__":
    main()
