"""Records the service's answers that the graph examples read, into examples/recorded/: a
data model, a query result stream and an apply-edits result, built with the message classes
generated from the same schema as the client core (they live in the build tree):

    PYTHONPATH=build/python-client-core/schema/py:build/python-client-core/module \
      /usr/bin/python3 examples/record_answers.py [DIR]

The bytes are the same on every run (gzip without a time stamp), and a test checks that the
recorded files are what this script makes.
"""
import gzip
import os
import sys
import uuid
from typing import Dict, List

import applyedits_pb2
import datamodel_pb2
import query_pb2
from graph_client import APPLY_EDITS_ANSWER, DATA_MODEL, QUERY_ANSWER, RECORDED


def data_model() -> bytes:
    m = datamodel_pb2.GraphDataModel()
    m.timestamp = 1700000000000
    m.spatial_reference.wkid = 4326
    mapping = m.identifier_info.identifier_mapping_info
    mapping.uniform_property_identifier.identifier_property_name = "globalid"
    m.identifier_info.identifier_generation_info.uuid_method_hint = datamodel_pb2.UUID_RFC_4122
    site = m.entity_types.add().named_object_type
    site.name = "Site"
    for name, field_type in (("name", datamodel_pb2.ovraFieldTypeString),
                             ("shape", datamodel_pb2.ovraFieldTypeGeometry)):
        p = site.properties.add()
        p.name, p.field_type = name, field_type
    return m.SerializeToString()


def varint(n: int) -> bytes:
    out = bytearray()
    while n >= 0x80:
        out.append(n & 0x7F | 0x80)
        n >>= 7
    out.append(n)
    return bytes(out)


def query_answer(rows_per_frame: int = 2, frames: int = 3) -> bytes:
    """A header (output transform: grid units of 1e-6 degrees) and gzip-compressed frames,
    each message behind its varint length, as the service streams them."""
    header = query_pb2.GraphQueryResultHeader()
    header.field_names.extend(["id", "name", "visited", "shape"])
    header.transform.scale.xScale = header.transform.scale.yScale = 1e-6
    header.transform.translate.xTranslate, header.transform.translate.yTranslate = -0.2, 51.4
    header.frames_compressed = True
    messages = [header.SerializeToString()]
    n = 0
    for _ in range(frames):
        frame = query_pb2.GraphQueryResultFrame()
        for _ in range(rows_per_frame):
            row = frame.rows.add()
            row.values.add().primitive_value.uuid_value = uuid.UUID(int=n + 1).bytes
            row.values.add().primitive_value.string_value = f"site {n}"
            row.values.add().primitive_value.date_time_value = 1700000000000 + n * 3600_000
            g = row.values.add().primitive_value.geometry_value
            g.geometry_type = 2  # polyline
            g.default_geometry.lengths.append(2)
            g.default_geometry.coords.extend([n * 1000, n * 500, 2500, -1200])  # x, y, deltas
            n += 1
        messages.append(gzip.compress(frame.SerializeToString(), mtime=0))
    return b"".join(varint(len(m)) + m for m in messages)


def apply_edits_answer(ids: List[int]) -> bytes:
    """The result of two adds: both ids, and an error for the second."""
    r = applyedits_pb2.GraphApplyEditsResult()
    adds = r.entity_add_results["Site"]
    for i in ids:
        adds.ids.any_values.value.add().primitive_value.int_value = i
    adds.errors[1].error_code = 409
    adds.errors[1].error_message = "duplicate name"
    return r.SerializeToString()


def answers() -> Dict[str, bytes]:
    return {DATA_MODEL: data_model(), QUERY_ANSWER: query_answer(),
            APPLY_EDITS_ANSWER: apply_edits_answer([7, 8])}


def main() -> None:
    folder = sys.argv[1] if len(sys.argv) > 1 else RECORDED
    os.makedirs(folder, exist_ok=True)
    for name, data in answers().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
        print(f"{os.path.join(folder, name)}: {len(data)} bytes")


if __name__ == "__main__":
    main()
