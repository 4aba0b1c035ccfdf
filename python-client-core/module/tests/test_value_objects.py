"""The value objects as Python sees them."""
import subprocess
import sys

import pytest

import _lorengraph as lg

PROPERTY_CLASSES = [lg.ObjectValue, lg.EntityValue, lg.RelationshipValue]


@pytest.mark.parametrize("cls, kind", zip(PROPERTY_CLASSES, [lg.Object, lg.Entity, lg.Relationship]))
def test_property_list_operations(cls, kind):
    o = cls()
    assert o.object_value_type == kind
    assert not o.set_key_value("", 1) and not o.append_key_value("", 1)
    assert o.append_key_value("a", 1) and o.append_key_value("a", 2)
    assert o.key_count() == 2 and o.query_value("a") == 1
    assert o.set_key_value("a", 3)
    assert o.key_value_pairs == [("a", 3), ("a", 2)]
    assert not o.put_value_at(2, "x") and o.key_count() == 2
    assert o.put_value_at(1, "x") and o.get_value_at(1) == "x"
    for missing in (o.query_value(""), o.query_value("b"), o.get_value_at(-1), o.get_value_at(2)):
        assert missing is None
    o.clear()
    assert o.key_count() == 0


def test_null_is_stored_and_differs_from_missing():
    o = lg.ObjectValue()
    assert o.set_key_value("n", None)
    assert o.key_count() == 1 and o.query_value("n") is None


@pytest.mark.parametrize("cls", [lg.EntityValue, lg.RelationshipValue])
def test_named_types_keep_name_and_id_across_clear(cls):
    e = cls()
    assert e.type_name == "" and e.get_id() is None
    e.type_name = "Person"
    e.set_id(7)
    e.set_key_value("name", "Ada")
    e.clear()
    assert (e.type_name, e.get_id(), e.key_count()) == ("Person", 7, 0)


def test_relationship_end_points():
    r = lg.RelationshipValue()
    assert r.get_origin_entity_id() is None and r.get_destination_entity_id() is None
    r.set_related_entity_ids(1, "two")
    assert (r.get_origin_entity_id(), r.get_destination_entity_id()) == (1, "two")


def test_array_operations():
    a = lg.ArrayValue()
    assert a.put_value_at(2, "s")
    assert a.values == [None, None, "s"]
    assert a.put_value_at(0, 5) and a.values == [5, None, "s"]
    assert not a.put_value_at(-1, 1) and a.count() == 3
    assert a.get_value_at(3) is None and a.get_value_at(-1) is None
    a.values = [True, 1.5]
    assert a.count() == 2 and a.get_value_at(0) is True


def test_array_shows_later_changes_of_shared_objects():
    o = lg.ObjectValue()
    a = lg.ArrayValue()
    a.add_value(o)
    o.set_key_value("k", "v")
    assert a.get_value_at(0).query_value("k") == "v"


def test_path_is_empty_and_read_only():
    p = lg.PathValue()
    assert (p.entity_count(), p.relationship_count(), p.entities, p.relationships) == (0, 0, [], [])
    assert p.get_entity_at(0) is None and p.get_relationship_at(-1) is None
    with pytest.raises(AttributeError):
        p.entities = []


def test_geometry_fields():
    g = lg.GeometryValue()
    assert (g.has_z, g.has_m, g.geometry_type, g.lengths, g.coords) == (
        False, False, lg.ovraGeometryNull, [], [])
    g.geometry_type = lg.ovraGeometryPolyline
    g.lengths = [2]
    g.coords = [0, 1, 2, 3]
    assert g.coords == [0.0, 1.0, 2.0, 3.0] and g.lengths == [2]
    g.lengths, g.coords = (1, 1), (0.5, 1.5)  # tuples of exact numbers: the direct setters
    assert (g.lengths, g.coords) == ([1, 1], [0.5, 1.5])


@pytest.mark.parametrize("name, value", [
    ("coords", [1.0, "x"]), ("coords", None), ("lengths", [2 ** 31]), ("lengths", [1.0]),
    ("geometry_type", 1),
])
def test_geometry_setters_refuse_what_the_binding_refuses(name, value):
    g = lg.GeometryValue()
    g.coords, g.lengths = [1.0], [1]
    with pytest.raises(TypeError, match="incompatible function arguments"):
        setattr(g, name, value)
    assert (g.coords, g.lengths, g.geometry_type) == ([1.0], [1], lg.ovraGeometryNull)


@pytest.mark.parametrize("cls", PROPERTY_CLASSES + [lg.GeometryValue])
def test_constructors_take_no_arguments(cls):
    for args, kwargs in [((1,), {}), ((), {"x": 1})]:
        with pytest.raises(TypeError, match=r"__init__\(\): incompatible constructor arguments"):
            cls(*args, **kwargs)

    class Forgets(cls):
        def __init__(self):
            pass

    class Calls(cls):
        def __init__(self, tag):
            super().__init__()
            self.tag = tag

    with pytest.raises(TypeError, match=r"__init__\(\) must be called when overriding __init__"):
        Forgets()
    assert Calls("t").tag == "t" and type(Calls("t")) is Calls


def test_init_again_keeps_the_object():
    e = lg.EntityValue()
    e.set_key_value("k", 1)
    e.__init__()
    assert e.key_count() == 1
    a = lg.ArrayValue()
    a.add_value(e)
    assert a.get_value_at(0) is e  # one native object, one Python object


# Releasing a chain of 200,000 nested objects overflowed the stack (SIGSEGV); run in a child
# so that a crash fails this test instead of ending pytest.
DEEP_CHAIN = r"""
import sys
import _lorengraph as lg
make, attach = {
    "array": (lg.ArrayValue, lambda cur, n: cur.add_value(n)),
    "object": (lg.ObjectValue, lambda cur, n: cur.set_key_value("k", n)),
    "id": (lg.EntityValue, lambda cur, n: cur.set_id(n)),
}[sys.argv[1]]
top = cur = make()
for _ in range(200000):
    n = make()
    attach(cur, n)
    cur = n
del cur, top
print("released")
"""


@pytest.mark.parametrize("kind", ["array", "object", "id"])
def test_deep_chains_are_released_without_overflowing_the_stack(kind):
    out = subprocess.run([sys.executable, "-c", DEEP_CHAIN, kind], capture_output=True, text=True)
    assert (out.returncode, out.stdout) == (0, "released\n"), out.stderr


def _encoder():
    return lg.GraphApplyEditsEncoder(False, "", "", lg.SpatialReference.WGS84(),
                                     lg.InputQuantizationParameters.WGS84_lossless())


@pytest.mark.parametrize("call", [
    lambda: lg.EntityValue.set_key_value(None, "k", 1),
    lambda: lg.RelationshipValue.append_key_value(lg.ObjectValue(), "k", 1),
    lambda: lg.EntityValue.set_id(lg.ObjectValue(), 1),
    lambda: lg.EntityValue.__dict__["type_name"].__set__(lg.ObjectValue(), "T"),
    lambda: lg.GeometryValue.__dict__["coords"].__set__(None, [1.0]),
    lambda: lg.GraphApplyEditsEncoder.add(None, {}),
    lambda: _encoder().delete(),
    lambda: _encoder().update(object=lg.EntityValue()),
], ids=["set_key_value", "append_key_value", "set_id", "type_name", "coords", "add", "delete", "update"])
def test_calls_the_fast_paths_refuse_get_the_bindings_type_error(call):
    with pytest.raises(TypeError, match=r"incompatible function arguments"):
        call()


# Runs out of memory inside a fast setter and a fast method: the native copy of a long list
# is refused by an address-space cap set just above what the process already holds.
OUT_OF_MEMORY = r"""
import resource, sys
import _lorengraph as lg
count = 1 << 24
floats, ints, blob = [0.5] * count, [1] * count, bytes(8 * count)
g, e = lg.GeometryValue(), lg.EntityValue()
calls = {"coords": lambda: setattr(g, "coords", floats),
         "lengths": lambda: setattr(g, "lengths", ints),
         "set_key_value": lambda: e.set_key_value("k", blob)}
with open("/proc/self/statm") as f:
    held = int(f.read().split()[0]) * resource.getpagesize()
resource.setrlimit(resource.RLIMIT_AS, (held + (32 << 20), resource.RLIM_INFINITY))
try:
    calls[sys.argv[1]]()
except MemoryError:
    print("MemoryError")
"""


@pytest.mark.parametrize("call", ["coords", "lengths", "set_key_value"])
def test_running_out_of_memory_in_a_fast_path_raises_memory_error(call):
    out = subprocess.run([sys.executable, "-c", OUT_OF_MEMORY, call], capture_output=True, text=True)
    assert (out.returncode, out.stdout) == (0, "MemoryError\n"), out.stderr
