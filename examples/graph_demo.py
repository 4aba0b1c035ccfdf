"""The graph client core end to end, without a service: what a client sends, and what it makes
of the answers. The service's answers (its data model, a result stream, an apply-edits result)
are recorded in examples/recorded/ (examples/record_answers.py makes them)."""
import os
import uuid

import _lorengraph as lg
from graph_client import (APPLY_EDITS_ANSWER, DATA_MODEL, QUERY_ANSWER, RECORDED, query_request,
                          read_rows, recorded)


def section(title):
    print(f"\n== {title} ==")


# ---- the client ------------------------------------------------------------------------------

def main():
    section("data model")
    model = lg.decode_data_model_from_protocol_buffer(recorded(DATA_MODEL))
    assert model is not None, "not a data model message"
    site = model.query_entity_type("Site")
    assert site is not None
    print("entity types:", [t.name for t in model.entity_types], "| spatial reference:", model.spatial_reference.wkid)
    print("Site properties:", [(p.name, p.field_type.name) for p in site.properties])

    section("query request")
    request = query_request()
    print(f"{len(request)} request bytes")

    section("query result, 3 gzip frames pushed in 7-byte chunks")
    decoder = lg.GraphQueryDecoder()
    decoder.data_model = model  # geometries in plain rows carry its spatial reference
    with open(os.path.join(RECORDED, QUERY_ANSWER), "rb") as answer:
        rows = list(read_rows(answer, decoder, chunk_size=7))
    print(f"{len(rows)} rows, error: {decoder.has_error()}")
    for row in rows[:2]:
        print("   ", row)

    section("search request")
    search = lg.GraphSearchRequestEncoder()
    search.search_query = "bridge"
    search.named_types_filter = ["Site"]
    search.type_category_filter = lg.both
    search.ids_filter.add_value(uuid.UUID(int=1))
    search.encode()
    searched = search.get_encoding_result()
    assert searched is not None
    print(f"{len(searched.byte_buffer)} request bytes, error {searched.error.error_code}")

    section("apply edits")
    edits = lg.GraphApplyEditsEncoder(False, "", "", lg.SpatialReference.WGS84(),
                                      lg.InputQuantizationParameters.WGS84_lossless())
    edits.add({"_objectType": "entity", "_typeName": "Site", "_id": 7, "_properties": {
        "name": "Tower Bridge", "shape": {"_objectType": "geometry", "x": -0.0754, "y": 51.5055}}})
    bridge = lg.EntityValue()
    bridge.type_name = "Site"
    bridge.set_id(8)
    bridge.set_key_value("name", "Tower Bridge")
    edits.add(bridge)
    edits.encode()
    edited = edits.get_encoding_result()
    assert edited is not None
    print(f"{len(edited.byte_buffer)} request bytes for 2 adds")
    results = lg.GraphApplyEditsDecoder()
    print("decode:", results.decode(recorded(APPLY_EDITS_ANSWER)).error_code)
    print("results:", results.get_results())


if __name__ == "__main__":
    main()
