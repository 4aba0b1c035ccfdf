// Python bindings of the value objects.
#include <pybind11/stl.h>

#include "fast_methods.h"
#include "objects.h"
#include "plain_forms.h"
#include "registration.h"
#include "value_caster.h"

namespace py = pybind11;

namespace lorengraph::bindings {

namespace {

using py_values::value_or_none;

// The property-list members are identical on ObjectValue, EntityValue and RelationshipValue.
template <class T>
void def_property_list(py::class_<T, std::shared_ptr<T>>& cls) {
  // object_value_type ignores the instance and returns the class constant T::object_value_type, so
  // it is the same for every instance of a class. The query and get methods use value_or_none, and
  // key_value_pairs is converted anew on each read.
  cls.def_property_readonly("object_value_type", [](const T&) { return T::object_value_type; })
      .def(
          "key_count", [](const T& o) { return o.properties.key_count(); }, docs::PropertyHolder_key_count)
      .def(
          "query_value",
          [](const T& o, const std::string& key) { return value_or_none(o.properties.query_value(key)); },
          docs::PropertyHolder_query_value)
      .def(
          "get_value_at",
          [](const T& o, int index) { return value_or_none(o.properties.get_value_at(index)); },
          docs::PropertyHolder_get_value_at)
      .def(
          "clear", [](T& o) { o.properties.clear(); }, docs::PropertyHolder_clear)
      .def(
          "set_key_value",
          [](T& o, std::string key, value_t value) {
            return o.properties.set_key_value(std::move(key), std::move(value));
          },
          docs::PropertyHolder_set_key_value)
      .def(
          "append_key_value",
          [](T& o, std::string key, value_t value) {
            return o.properties.append_key_value(std::move(key), std::move(value));
          },
          docs::PropertyHolder_append_key_value)
      .def(
          "put_value_at",
          [](T& o, int index, value_t value) { return o.properties.put_value_at(index, std::move(value)); },
          docs::PropertyHolder_put_value_at)
      .def_property_readonly("key_value_pairs", [](const T& o) { return o.properties.key_value_pairs(); });
  // The fast property-list members are added after the ordinary ones above.
  def_fast_property_list<T>(cls);
}

// Type name and identifier, shared by EntityValue and RelationshipValue.
template <class T>
void def_named_type(py::class_<T, std::shared_ptr<T>>& cls) {
  // def_property_list runs first, so EntityValue and RelationshipValue carry every property-list
  // member in addition to type_name and the id methods.
  def_property_list(cls);
  // set_id takes the value_t by value and moves it into the object. get_id returns whatever the
  // native get_id yields.
  cls.def_readwrite("type_name", &T::type_name)
      .def(
          "set_id", [](T& o, value_t id) { o.set_id(std::move(id)); }, docs::Named_set_id)
      .def(
          "get_id", [](const T& o) { return o.get_id(); }, docs::Named_get_id);
  // The fast named-type members are added after the ordinary ones, as in def_property_list.
  def_fast_named_type<T>(cls);
}

}  // namespace

void register_value_classes(py::module_& m) {
  register_enum<ObjectValueType>(m, "ObjectValueType",
                                 {{"Object", ObjectValueType::Object},
                                  {"Entity", ObjectValueType::Entity},
                                  {"Relationship", ObjectValueType::Relationship}},
                                 docs::ObjectValueType);

  // Each value class follows the same order: py::init, then the fast default init, then its shared
  // members.
  py::class_<ObjectValue, std::shared_ptr<ObjectValue>> object(m, "ObjectValue", docs::ObjectValue);
  object.def(py::init<>());
  def_fast_default_init<ObjectValue>(object);
  def_property_list(object);

  py::class_<EntityValue, std::shared_ptr<EntityValue>> entity(m, "EntityValue", docs::EntityValue);
  entity.def(py::init<>());
  def_fast_default_init<EntityValue>(entity);
  def_named_type(entity);

  py::class_<RelationshipValue, std::shared_ptr<RelationshipValue>> relationship(m, "RelationshipValue",
                                                                                 docs::RelationshipValue);
  relationship.def(py::init<>());
  def_fast_default_init<RelationshipValue>(relationship);
  def_named_type(relationship);
  // set_related_entity_ids sets both ends in one call, origin first, then destination.
  relationship
      .def(
          "set_related_entity_ids",
          [](RelationshipValue& r, value_t origin, value_t destination) {
            r.set_related_entity_ids(std::move(origin), std::move(destination));
          },
          docs::RelationshipValue_set_related_entity_ids)
      .def(
          "get_origin_entity_id", [](const RelationshipValue& r) { return r.get_origin_entity_id(); },
          docs::RelationshipValue_get_origin_entity_id)
      .def(
          "get_destination_entity_id",
          [](const RelationshipValue& r) { return r.get_destination_entity_id(); },
          docs::RelationshipValue_get_destination_entity_id);

  // entities and relationships return the path's containers by value, so changing the returned
  // lists leaves the path unchanged.
  py::class_<PathValue, std::shared_ptr<PathValue>>(m, "PathValue", docs::PathValue)
      .def(py::init<>())
      .def("entity_count", &PathValue::entity_count, docs::PathValue_entity_count)
      .def("get_entity_at", &PathValue::get_entity_at, docs::PathValue_get_entity_at)
      .def("relationship_count", &PathValue::relationship_count, docs::PathValue_relationship_count)
      .def("get_relationship_at", &PathValue::get_relationship_at, docs::PathValue_get_relationship_at)
      .def_property_readonly("entities", [](const PathValue& p) { return p.entities; })
      .def_property_readonly("relationships", [](const PathValue& p) { return p.relationships; });

  // get_value_at goes through value_or_none, while values is writable as a whole field.
  py::class_<ArrayValue, std::shared_ptr<ArrayValue>>(m, "ArrayValue", docs::ArrayValue)
      .def(py::init<>())
      .def("count", &ArrayValue::count, docs::ArrayValue_count)
      .def(
          "get_value_at", [](const ArrayValue& a, int index) { return value_or_none(a.get_value_at(index)); },
          docs::ArrayValue_get_value_at)
      .def(
          "add_value", [](ArrayValue& a, value_t value) { a.add_value(std::move(value)); },
          docs::ArrayValue_add_value)
      .def(
          "put_value_at",
          [](ArrayValue& a, int index, value_t value) { return a.put_value_at(index, std::move(value)); },
          docs::ArrayValue_put_value_at)
      .def_readwrite("values", &ArrayValue::values);
}

// to_plain_object is called here with the value alone, without the spatial reference that
// current_row passes for geometries.
void register_to_value_object(py::module_& m) {
  m.def(
      "to_value_object", [](const value_t& value) { return py_values::to_plain_object(value); },
      docs::to_value_object);
}

}  // namespace lorengraph::bindings
