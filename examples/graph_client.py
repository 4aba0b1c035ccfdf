# examples/graph_client.py: a query and its answer, without a service.
"""The module does no networking: it turns a request into bytes and reads the answer's bytes
back, in whatever chunks they arrive. The answer here is one the service gave, recorded in
examples/recorded/; a small local HTTP server plays the service, so that the answer is read
from a real `urllib` response, chunk by chunk, as from the service itself."""
import datetime
import http.server
import os
import threading
import urllib.request
from typing import BinaryIO, Iterator, List

import _lorengraph as lg

RECORDED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "recorded")
DATA_MODEL, QUERY_ANSWER = "sites_data_model.pb", "sites_query_answer.bin"
APPLY_EDITS_ANSWER = "sites_apply_edits_answer.pb"


def recorded(name: str) -> bytes:
    with open(os.path.join(RECORDED, name), "rb") as f:
        return f.read()


def query_request() -> bytes:
    """The request's bytes: an openCypher query and its bind parameters."""
    area = lg.GeometryValue()  # a polygon in WGS 84 degrees: one ring of four points
    area.geometry_type, area.lengths = lg.ovraGeometryPolygon, [4]
    area.coords = [-0.2, 51.4, 0.1, 51.4, 0.1, 51.6, -0.2, 51.4]

    encoder = lg.GraphQueryRequestEncoder()
    encoder.open_cypher_query = (
        "MATCH (s:Site) WHERE s.visited > $since AND intersects(s.shape, $area) RETURN s")
    encoder.input_quantization_parameters = lg.InputQuantizationParameters.WGS84_lossless()
    encoder.set_param_key_value("since", datetime.datetime(2023, 11, 1))
    encoder.set_param_key_value("area", area)
    encoder.encode()  # never raises: a failure is stored in the result's error
    result = encoder.get_encoding_result()
    assert result is not None
    if not result.error.empty():
        raise ValueError(f"request not encoded: {result.error.error_message}")
    return result.byte_buffer


def read_rows(body: BinaryIO, decoder: lg.GraphQueryDecoder,
              chunk_size: int = 64 * 1024) -> Iterator[List[object]]:
    """Each row of the answer as soon as its bytes are in: the body is read and pushed chunk
    by chunk (an HTTP response, a socket's file, an open file: anything with read(n))."""
    while chunk := body.read(chunk_size):
        decoder.push_buffer(chunk)
        while decoder.next_row():
            yield decoder.get_current_row()  # plain Python data
    if decoder.has_error():
        raise RuntimeError(f"answer {decoder.error.error_code}: {decoder.error.error_message}")


class StandInService(http.server.BaseHTTPRequestHandler):
    """Answers every POST with the recorded answer."""

    def do_POST(self) -> None:
        self.rfile.read(int(self.headers["Content-Length"]))  # the request, unread here
        answer = recorded(QUERY_ANSWER)
        self.send_response(200)
        self.send_header("Content-Length", str(len(answer)))
        self.end_headers()
        self.wfile.write(answer)

    def log_message(self, format: str, *args: object) -> None:
        pass


def main() -> None:
    request = query_request()
    print(f"request: {len(request)} bytes")

    # Rows carry geometries with the data model's spatial reference.
    model = lg.decode_data_model_from_protocol_buffer(recorded(DATA_MODEL))
    assert model is not None, "not a data model message"

    # The recorded answer from a file, pushed 7 bytes at a time: rows never depend on the cuts.
    decoder = lg.GraphQueryDecoder()
    decoder.data_model = model
    with open(os.path.join(RECORDED, QUERY_ANSWER), "rb") as answer:
        rows = list(read_rows(answer, decoder, chunk_size=7))
    print(f"from the file: {len(rows)} rows; the first: {rows[0]}")

    # The same answer over HTTP, streamed from the response as it arrives.
    server = http.server.HTTPServer(("127.0.0.1", 0), StandInService)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f"http://127.0.0.1:{server.server_port}/query"
    decoder = lg.GraphQueryDecoder()
    decoder.data_model = model
    with urllib.request.urlopen(urllib.request.Request(url, data=request)) as response:
        names = [str(row[1]) for row in read_rows(response, decoder, chunk_size=100)]
    server.shutdown()
    print(f"over HTTP: {len(names)} rows: {', '.join(names)}")


if __name__ == "__main__":
    main()
