/*
 * Turns each cell of a query result row into plain Python objects. put_row builds one RowContext
 * per row, then for each cell either replays the tape entries recorded when the cell was checked,
 * through TapeBuilder, or walks the parsed message with MessageReader and the PythonValues
 * visitor. Both paths share the context's name cache, spatial reference dictionary, scratch
 * geometry and datetime maker. RowNames sits in the decoder's reader state, so its cached names
 * and dictionary carry over from row to row of one decoder. Each cell's object is moved into the
 * caller's preallocated list.
 */
#include "wire_rows.h"

#include <cstring>

#include "cell_tape.h"
#include "gc_untrack.h"
#include "message_reader.h"
#include "plain_forms.h"
#include "time_convert.h"
#include "uuid_objects.h"

namespace py = pybind11;

namespace lorengraph::py_values {

namespace {

// Takes ownership of a new reference from a CPython call; a null result means that call set a
// Python error, which is raised here.
py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

py::object utf8(std::string_view text) {
  return steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), nullptr));
}

// Text known to be ASCII: copied into a new str without decoding.
py::object ascii(std::string_view text) {
  // A maximum character of 127 gives a compact str with one byte per character, so the bytes can
  // be copied straight in; the text must really be ASCII for the str to be valid.
  PyObject* s = PyUnicode_New(static_cast<Py_ssize_t>(text.size()), 127);
  if (s == nullptr) throw py::error_already_set();
  std::memcpy(PyUnicode_1BYTE_DATA(s), text.data(), text.size());
  return py::reinterpret_steal<py::object>(s);
}

py::object bytes_of(std::string_view bytes) {
  return steal(PyBytes_FromStringAndSize(bytes.data(), static_cast<Py_ssize_t>(bytes.size())));
}

py::object float_of(double v) { return steal(PyFloat_FromDouble(v)); }
py::object int_of(std::int64_t v) { return steal(PyLong_FromLongLong(v)); }
// True and False are singletons, so borrowing adds a reference instead of allocating.
py::object bool_of(bool v) { return py::reinterpret_borrow<py::object>(v ? Py_True : Py_False); }

py::object uuid_of(const char* sixteen_bytes) {
  uuid_t id;
  // The pointer must cover at least 16 readable bytes.
  std::memcpy(id.bytes.data(), sixteen_bytes, 16);
  return uuid_to_python(id);
}

// A list of `n` items made by item(i); no object when an item is none.
template <class Item>
py::object list_of(std::size_t n, Item item) {
  py::object list = steal(PyList_New(static_cast<Py_ssize_t>(n)));
  for (std::size_t i = 0; i < n; ++i) {
    py::object element = item(i);
    // An empty object reports the failure to the caller; the unfilled slots of the dropped list
    // are still null.
    if (!element) return py::object();
    // PyList_SET_ITEM steals the reference, so release hands ownership to the list.
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), element.release().ptr());
  }
  return list;
}

// What a row's cells share while they are built: the transform, the names, the spatial
// reference's form, the datetime maker and the scratch geometry.
struct RowContext {
  const GeometryTransform& transform;
  RowNames& names;
  py::handle sr_form;
  geometry_t& scratch;
  LocalDatetimes datetimes;

  // A decoded geometry's plain form: its parts were checked as it was read.
  template <class Wire>
  py::object geometry(const Wire& wire) {
    // The scratch geometry is reused from one geometry to the next. Coordinates are restored
    // before the plain form reads them.
    unpack_geometry(wire, scratch);
    restore_coordinates(scratch, transform);
    py::dict form = read_geometry_plain_form(scratch, sr_form);
    untrack_if_atomic(form.ptr());
    return std::move(form);
  }
};

// Plain Python data from the tape the check recorded of a plain cell.
class TapeBuilder {
 public:
  TapeBuilder(RowContext& row, const cell_wire::TapeEntry* at) : row_(row), at_(at) {}

  py::object value() {
    using cell_wire::TapeKind;
    // Each call consumes one entry and advances the cursor; a list's elements follow it as the
    // next entries, so nested values are read depth first.
    const cell_wire::TapeEntry& e = *at_++;
    switch (e.kind) {
      case TapeKind::null:
      case TapeKind::no_array: return py::none();
      case TapeKind::text: {
        const std::string_view text(e.bytes, e.size);
        return e.ascii ? ascii(text) : utf8(text);
      }
      case TapeKind::blob: return bytes_of(std::string_view(e.bytes, e.size));
      case TapeKind::uuid: return uuid_of(e.bytes);
      case TapeKind::single: return float_of(e.single);
      case TapeKind::real: return float_of(e.real);
      case TapeKind::integer: return int_of(e.integer);
      case TapeKind::boolean: return bool_of(e.integer != 0);
      // The entry's integer holds milliseconds since the epoch.
      case TapeKind::date_time: return row_.datetimes.from_millis(e.integer);
      case TapeKind::geometry: {
        // A geometry spans kEntries consecutive entries. read takes them all starting at e, and
        // since the cursor is already past e, it skips the other kEntries - 1.
        const cell_wire::GeometryWire g = cell_wire::TapeGeometry::read(&e);
        at_ += cell_wire::TapeGeometry::kEntries - 1;
        return row_.geometry(g);
      }
      case TapeKind::list: {
        // e.size is the element count. Each element is read by a recursive value() call, in tape
        // order. If one throws, the list is dropped with its remaining slots null.
        py::object list = steal(PyList_New(static_cast<Py_ssize_t>(e.size)));
        for (std::uint32_t i = 0; i < e.size; ++i) {
          PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), value().release().ptr());
        }
        return list;
      }
    }
    // Reached only when kind holds a value outside the enum.
    throw std::logic_error("A tape entry of no known kind.");
  }

 private:
  RowContext& row_;
  const cell_wire::TapeEntry* at_;
};

// Plain Python data from a parsed cell (objects, entities, relationships, paths and the other
// cells the bytes route leaves to the parse).
class PythonValues {
 public:
  using Result = py::object;
  using Properties = py::dict;
  using Steps = py::list;
  explicit PythonValues(RowContext& row) : row_(row) {}

  // Every callback stores its object in r, and set always returns true; a failure while making an
  // object surfaces as an exception instead.
  bool null(Result& r) { return set(r, py::none()); }
  bool no_array(Result& r) { return set(r, py::none()); }
  bool no_object(Result& r) { return set(r, py::none()); }
  bool no_path(Result& r) { return set(r, py::none()); }
  bool single(float v, Result& r) { return set(r, float_of(v)); }
  bool text(const std::string& v, Result& r) { return set(r, utf8(v)); }
  bool blob(const std::string& v, Result& r) { return set(r, bytes_of(v)); }
  bool uuid(const char* v, Result& r) { return set(r, uuid_of(v)); }
  bool real(double v, Result& r) { return set(r, float_of(v)); }
  bool integer(std::int64_t v, Result& r) { return set(r, int_of(v)); }
  bool boolean(bool v, Result& r) { return set(r, bool_of(v)); }
  bool date_time(std::int64_t millis, Result& r) { return set(r, row_.datetimes.from_millis(millis)); }
  bool geometry(const ovraPBuffer::graph::GeometryValue& g, Result& r) { return set(r, row_.geometry(g)); }
  template <class Next>
  bool list(std::size_t n, Next next, Result& r) {
    // The index is ignored: each next() call yields the reader's following element. An element for
    // which next returns false gives an empty object, so list_of stops, r stays empty and false is
    // returned.
    r = list_of(n, [&](std::size_t) {
      py::object item;
      return next(item) ? item : py::object();
    });
    return static_cast<bool>(r);
  }
  // The count was checked against the budget when the cell was kept.
  bool nulls(std::int64_t count, Result& r) {
    // A count of 3 gives [None, None, None].
    return set(r, list_of(static_cast<std::size_t>(count), [](std::size_t) { return py::none(); }));
  }

  Properties properties(std::size_t) { return py::dict(); }
  // A later pair with a key already present overwrites the earlier value in place.
  void property(Properties& d, const std::string& key, Result&& value) {
    // Repeated keys reuse the cached str from names instead of decoding the key again.
    set_item(d, row_.names.name(key), value);
  }
  bool object(Properties&& props, Result& r) { return set(r, object_form(props)); }
  bool entity(const std::string& label, Result&& id, Properties&& props, Result& r) {
    return set(r, entity_form(row_.names.name(label), id, props));
  }
  bool relationship(const std::string& type, Result&& id, Result&& origin, Result&& destination,
                    Properties&& props, Result& r) {
    return set(r, relationship_form(row_.names.name(type), id, origin, destination, props));
  }
  Steps steps(std::size_t) { return py::list(); }
  void step(Steps& steps, Result&& step) { steps.append(step); }
  bool path(Steps&& steps, Result& r) { return set(r, path_form(steps)); }

 private:
  static bool set(Result& r, py::object value) {
    r = std::move(value);
    return true;
  }

  RowContext& row_;
};

}  // namespace

// Found names come from the cache. A new name is cached only while fewer than kMaxNames entries
// exist and it has at most kMaxNameBytes bytes. A 300-byte key, for example, is converted again on
// every call but still returned.
py::object RowNames::name(const std::string& name) {
  const auto found = names_.find(name);
  if (found != names_.end()) return found->second;
  py::object text = c_text(name);
  if (names_.size() < kMaxNames && name.size() <= kMaxNameBytes) names_.emplace(name, text);
  return text;
}

py::handle RowNames::spatial_reference_form(const SpatialReference* sr) {
  // Null when sr is null or not set; no dictionary is made then.
  sr = plain_form_spatial_reference(sr);
  if (sr == nullptr) return py::handle();
  // The dictionary is rebuilt only when wkid, latestWkid or wkt differ from the copy in sr_.
  // Otherwise the same object is returned, and every geometry shares it. The returned handle is
  // borrowed and stays valid until a different reference replaces sr_form_.
  if (!sr_form_ || sr->wkid != sr_.wkid || sr->latestWkid != sr_.latestWkid || sr->wkt != sr_.wkt) {
    sr_form_ = spatial_reference_dict(*sr);
    sr_ = *sr;
  }
  return sr_form_;
}

RowNames& row_names(const GraphQueryDecoder& decoder) {
  // The decoder's reader state is an untyped shared slot. The RowNames made here on first use is
  // cast back on every later call, so the slot must hold nothing else.
  std::shared_ptr<void>& state = decoder.reader_state();
  if (!state) state = std::make_shared<RowNames>();
  return *static_cast<RowNames*>(state.get());
}

// sr_form_ is taken once, as a handle borrowed from the cache in names, so it lives only as long
// as that cache keeps the dictionary.
WireCellConverter::WireCellConverter(const GeometryTransform& transform, const SpatialReference* sr,
                                     RowNames& names)
    : transform_(transform), names_(names), sr_form_(names.spatial_reference_form(sr)) {}

void WireCellConverter::put_row(const WireCell* cells, std::size_t n, const cell_wire::CellTape& tape,
                                PyObject* row) {
  // One context per row: its LocalDatetimes looks up the datetime C API once, for all the row's
  // cells.
  RowContext context{transform_, names_, sr_form_, scratch_, LocalDatetimes()};
  for (std::size_t i = 0; i < n; ++i) {
    py::object out;
    // A cell with a message goes through the parse; any other cell has only its tape position
    // recorded.
    if (cells[i].message != nullptr) {
      PythonValues visitor(context);
      MessageReader<PythonValues>(visitor).any(*cells[i].message, out);
    } else {
      out = TapeBuilder(context, tape.at(cells[i].tape)).value();
    }
    // row must be a new list with at least n slots. SET_ITEM steals the reference and releases no
    // earlier item, so the slots are expected to be empty.
    PyList_SET_ITEM(row, static_cast<Py_ssize_t>(i), out.release().ptr());
  }
}

}  // namespace lorengraph::py_values
