"""Local time in both directions, across daylight-saving changes and odd historical offsets."""
import os
import subprocess
import sys

import pytest

SCRIPT = r"""
import datetime, sys
import _lorengraph as lg
import query_pb2
from builders import framed

starts = [int(s) for s in sys.argv[1:]]
millis = [(start + k * 397) * 1000 + 123 for start in starts for k in range(-40, 40)]
header = query_pb2.GraphQueryResultHeader()
header.field_names.append("t")
header.transform.scale.xScale = 1
frame = query_pb2.GraphQueryResultFrame()
for ms in millis:
    frame.rows.add().values.add().primitive_value.date_time_value = ms
d = lg.GraphQueryDecoder()
d.push_buffer(framed(header.SerializeToString()) + framed(frame.SerializeToString()))
got = []
while d.next_row():
    got.append((d.get_value(0), d.get_current_row()[0]))  # through native values, and the row
expected = [datetime.datetime.fromtimestamp(ms / 1000) for ms in millis]
bad = [(e, g) for e, g in zip(expected, got) if g != (e, e)]
print(len(got), len(bad), bad[:3])
"""


# Naive datetimes around each instant, loaded and sent as milliseconds, against the C library's
# mktime. Inside an overlap both instants are right (glibc's mktime itself picks either,
# depending on earlier calls); everywhere else the milliseconds must be mktime's.
LOADING_SCRIPT = r"""
import datetime, sys, time
import _lorengraph as lg
from builders import sent_request

starts = [int(s) for s in sys.argv[1:]]
fields = [time.localtime(start + k * 397)[:6] for start in starts for k in range(-40, 40)]
bad = []
for f in fields:
    given = datetime.datetime(*f, 123456)
    enc = lg.GraphQueryRequestEncoder()
    enc.open_cypher_query = "RETURN $t"
    enc.set_param_key_value("t", given)
    got = sent_request(enc).parameters["t"].primitive_value.date_time_value
    expected = int(time.mktime(given.timetuple())) * 1000 + 123
    both_right = time.localtime(got // 1000)[:6] == time.localtime(expected // 1000)[:6] == f
    if got != expected and not both_right:
        bad.append((given, got, expected))
print(len(fields), len(bad), bad[:3])
"""

ZONES = [
    ("America/New_York", [1615705200, 1636264800]),   # spring forward and fall back, 2021
    ("Australia/Lord_Howe", [1617465600, 1633190400]),  # half-hour daylight saving
    ("Europe/Amsterdam", [-1500000000, 0]),            # +00:19:32 before 1937, and the epoch
    ("Asia/Kolkata", [1700000000]),                    # +05:30 all year
    ("Pacific/Apia", [1325239200]),                    # a whole day skipped at the end of 2011
]


@pytest.mark.parametrize("script", [SCRIPT, LOADING_SCRIPT], ids=["from wire", "to wire"])
@pytest.mark.parametrize("zone, instants", ZONES)
def test_local_time_matches_the_system_rules(zone, instants, script):
    here = os.path.dirname(os.path.abspath(__file__))
    env = dict(os.environ, TZ=zone, PYTHONPATH=os.pathsep.join([here, os.environ.get("PYTHONPATH", "")]))
    out = subprocess.run([sys.executable, "-c", script, *map(str, instants)], env=env,
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    count, bad, examples = out.stdout.split(" ", 2)
    assert int(count) == 80 * len(instants)
    assert bad == "0", examples
