"""Lorengraph client core for Python.

Encodes requests to a knowledge-graph service (queries, full-text searches, apply-edits) into
protocol-buffer bytes and decodes its answers (result streams, apply-edits results, data
models) into Python objects. The module does no networking. Every argument is positional.
"""
import datetime
import decimal
import fractions
import uuid
from typing import (Any, ClassVar, Dict, List, Optional, SupportsFloat, SupportsIndex, Tuple, TypeAlias,
                    TypedDict, Union)

from _typeshed import ReadableBuffer

# What a value argument takes: None (null_t), bool, int and other integers (__index__), float
# and other numbers that float() takes (decimal.Decimal, fractions.Fraction, NumPy's scalars:
# 64-bit floats), uuid.UUID (uuid_t), datetime.datetime, datetime.date (local midnight),
# datetime.time (that local time on 1970-01-01), str, bytes (blob_t), and the value objects.
Value: TypeAlias = Union[
    None,
    bool,
    int,
    SupportsIndex,
    float,
    decimal.Decimal,
    fractions.Fraction,
    SupportsFloat,
    uuid.UUID,
    datetime.datetime,
    datetime.date,
    datetime.time,
    str,
    bytes,
    GeometryValue,
    ObjectValue,
    EntityValue,
    RelationshipValue,
    PathValue,
    ArrayValue,
]
# A value read back from the module: any member of the union, so callers need not narrow it
# before use.
ValueOut: TypeAlias = Any
# A value's plain form: scalars, lists, and dictionaries with fixed keys ("_objectType",
# "_typeName", "_id", "_properties", "_path"; geometries as JSON-style dictionaries).
PlainForm: TypeAlias = Any
# Text arguments also take bytes, which are used as they are.
Text: TypeAlias = Union[str, bytes]
# Bytes as network clients hand them out: any object with the buffer protocol (bytes,
# bytearray, memoryview, array.array, mmap); never str.
Buffer: TypeAlias = ReadableBuffer


class _BoundType(type):
    """The binding library's class type, which every class of the module has."""


class _Bound(metaclass=_BoundType):
    """A class of the module: positional arguments only."""


class _EndPoint(TypedDict):
    """One allowed pair of end types of a relationship type."""

    origin_entity_type: str
    dest_entity_type: str


class _Enumeration(_Bound):
    """Members of an enumeration: name, value, int() and pickling by value."""

    __members__: ClassVar[Dict[str, Any]]
    def __init__(self, value: int) -> None: ...
    def __eq__(self, other: object) -> bool: ...
    def __ne__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...
    def __index__(self) -> int: ...
    def __int__(self) -> int: ...
    def __getstate__(self) -> int: ...
    def __setstate__(self, state: int) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def value(self) -> int: ...


class ovraGraphNamedObjectTypeRole(_Enumeration):
    """Role of an entity or relationship type."""
    Regular: ClassVar[ovraGraphNamedObjectTypeRole]
    Provenance: ClassVar[ovraGraphNamedObjectTypeRole]
    Document: ClassVar[ovraGraphNamedObjectTypeRole]


class ovraFieldType(_Enumeration):
    """Type of a property's values."""
    ovraFieldTypeSmallInteger: ClassVar[ovraFieldType]
    ovraFieldTypeInteger: ClassVar[ovraFieldType]
    ovraFieldTypeSingle: ClassVar[ovraFieldType]
    ovraFieldTypeDouble: ClassVar[ovraFieldType]
    ovraFieldTypeString: ClassVar[ovraFieldType]
    ovraFieldTypeDate: ClassVar[ovraFieldType]
    ovraFieldTypeOID: ClassVar[ovraFieldType]
    ovraFieldTypeGeometry: ClassVar[ovraFieldType]
    ovraFieldTypeBlob: ClassVar[ovraFieldType]
    ovraFieldTypeRaster: ClassVar[ovraFieldType]
    ovraFieldTypeGUID: ClassVar[ovraFieldType]
    ovraFieldTypeGlobalID: ClassVar[ovraFieldType]
    ovraFieldTypeXML: ClassVar[ovraFieldType]
    ovraFieldTypeBigInteger: ClassVar[ovraFieldType]


class ovraGraphPropertyRole(_Enumeration):
    """Role of a property in a document type."""
    ovraGraphPropertyUNSPECIFIED: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyRegular: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentName: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentTitle: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentUrl: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentText: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentKeywords: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentContentType: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentMetadata: ClassVar[ovraGraphPropertyRole]
    ovraGraphPropertyDocumentFileExtension: ClassVar[ovraGraphPropertyRole]


class ovraGeometryType(_Enumeration):
    """Kind of a geometry (6 and 8 have no member)."""
    ovraGeometryNull: ClassVar[ovraGeometryType]
    ovraGeometryPoint: ClassVar[ovraGeometryType]
    ovraGeometryMultipoint: ClassVar[ovraGeometryType]
    ovraGeometryPolyline: ClassVar[ovraGeometryType]
    ovraGeometryPolygon: ClassVar[ovraGeometryType]
    ovraGeometryEnvelope: ClassVar[ovraGeometryType]
    ovraGeometryAny: ClassVar[ovraGeometryType]
    ovraGeometryMultiPatch: ClassVar[ovraGeometryType]


class ovraUUIDMethodHint(_Enumeration):
    """How the service generates UUID identifiers."""
    ovraMethodHintUNSPECIFIED: ClassVar[ovraUUIDMethodHint]
    ovraUUIDOVRA: ClassVar[ovraUUIDMethodHint]
    ovraUUIDRFC4122: ClassVar[ovraUUIDMethodHint]


class ObjectValueType(_Enumeration):
    """Which object class a value object is; compares equal only to its own members."""
    Object: ClassVar[ObjectValueType]
    Entity: ClassVar[ObjectValueType]
    Relationship: ClassVar[ObjectValueType]


class ovraQuantizeMode(_Enumeration):
    """Quantization mode of result geometries: edit (1) or view (0)."""
    edit: ClassVar[ovraQuantizeMode]
    view: ClassVar[ovraQuantizeMode]


class ovraSpatialRelation(_Enumeration):
    """Relation of a search's spatial filter; 'envelope-intersects' and 'index-intersects' are reached with getattr."""
    intersects: ClassVar[ovraSpatialRelation]
    contains: ClassVar[ovraSpatialRelation]
    crosses: ClassVar[ovraSpatialRelation]
    overlaps: ClassVar[ovraSpatialRelation]
    touches: ClassVar[ovraSpatialRelation]
    within: ClassVar[ovraSpatialRelation]


class ovraNamedTypeCategory(_Enumeration):
    """Which named types a search covers (3 has no member)."""
    entity: ClassVar[ovraNamedTypeCategory]
    relationship: ClassVar[ovraNamedTypeCategory]
    both: ClassVar[ovraNamedTypeCategory]


# Every enumeration member is also a module attribute under its own name.
Regular: ovraGraphNamedObjectTypeRole
Provenance: ovraGraphNamedObjectTypeRole
Document: ovraGraphNamedObjectTypeRole
ovraFieldTypeSmallInteger: ovraFieldType
ovraFieldTypeInteger: ovraFieldType
ovraFieldTypeSingle: ovraFieldType
ovraFieldTypeDouble: ovraFieldType
ovraFieldTypeString: ovraFieldType
ovraFieldTypeDate: ovraFieldType
ovraFieldTypeOID: ovraFieldType
ovraFieldTypeGeometry: ovraFieldType
ovraFieldTypeBlob: ovraFieldType
ovraFieldTypeRaster: ovraFieldType
ovraFieldTypeGUID: ovraFieldType
ovraFieldTypeGlobalID: ovraFieldType
ovraFieldTypeXML: ovraFieldType
ovraFieldTypeBigInteger: ovraFieldType
ovraGraphPropertyUNSPECIFIED: ovraGraphPropertyRole
ovraGraphPropertyRegular: ovraGraphPropertyRole
ovraGraphPropertyDocumentName: ovraGraphPropertyRole
ovraGraphPropertyDocumentTitle: ovraGraphPropertyRole
ovraGraphPropertyDocumentUrl: ovraGraphPropertyRole
ovraGraphPropertyDocumentText: ovraGraphPropertyRole
ovraGraphPropertyDocumentKeywords: ovraGraphPropertyRole
ovraGraphPropertyDocumentContentType: ovraGraphPropertyRole
ovraGraphPropertyDocumentMetadata: ovraGraphPropertyRole
ovraGraphPropertyDocumentFileExtension: ovraGraphPropertyRole
ovraGeometryNull: ovraGeometryType
ovraGeometryPoint: ovraGeometryType
ovraGeometryMultipoint: ovraGeometryType
ovraGeometryPolyline: ovraGeometryType
ovraGeometryPolygon: ovraGeometryType
ovraGeometryEnvelope: ovraGeometryType
ovraGeometryAny: ovraGeometryType
ovraGeometryMultiPatch: ovraGeometryType
ovraMethodHintUNSPECIFIED: ovraUUIDMethodHint
ovraUUIDOVRA: ovraUUIDMethodHint
ovraUUIDRFC4122: ovraUUIDMethodHint
Object: ObjectValueType
Entity: ObjectValueType
Relationship: ObjectValueType
edit: ovraQuantizeMode
view: ovraQuantizeMode
intersects: ovraSpatialRelation
contains: ovraSpatialRelation
crosses: ovraSpatialRelation
overlaps: ovraSpatialRelation
touches: ovraSpatialRelation
within: ovraSpatialRelation
entity: ovraNamedTypeCategory
relationship: ovraNamedTypeCategory
both: ovraNamedTypeCategory


# ---- Value model ----------------------------------------------------------------------------

class GeometryValue(_Bound):
    """A geometry: type, part lengths and flat coordinates (x, y[, z][, m] per point).

    Encoding rewrites the coordinates in place into grid deltas."""

    has_z: bool
    has_m: bool
    geometry_type: ovraGeometryType
    lengths: List[int]
    coords: List[float]
    def __init__(self) -> None: ...


class _PropertyHolder(_Bound):
    """What ObjectValue, EntityValue and RelationshipValue share (no such class at run time)."""

    def __init__(self) -> None: ...
    @property
    def object_value_type(self) -> ObjectValueType: ...
    def key_count(self) -> int:
        """The number of properties."""
    def query_value(self, key: Text, /) -> ValueOut:
        """The value under `key`, or None when there is none."""
    def get_value_at(self, index: int, /) -> ValueOut:
        """The value at `index`, or None when out of range."""
    def clear(self) -> None:
        """Removes every property."""
    def set_key_value(self, key: Text, value: Value, /) -> bool:
        """Replaces the value under `key` or appends it; False for an empty key."""
    def append_key_value(self, key: Text, value: Value, /) -> bool:
        """Appends the pair even if the key is present; False for an empty key."""
    def put_value_at(self, index: int, value: Value, /) -> bool:
        """Replaces the value at `index`; False when out of range."""
    @property
    def key_value_pairs(self) -> List[Tuple[str, ValueOut]]: ...


class ObjectValue(_PropertyHolder):
    """An ordered list of (key, value) properties."""


class _Named(_PropertyHolder):
    """What EntityValue and RelationshipValue share (no such class at run time)."""

    type_name: str
    def set_id(self, id: Value, /) -> None:
        """Sets the identifier (any value: typically an int, a str or a uuid.UUID)."""
    def get_id(self) -> ValueOut:
        """The identifier, or None when there is none."""


class EntityValue(_Named):
    """An entity: a type name, an identifier and properties."""


class RelationshipValue(_Named):
    """A relationship: an entity's members plus the identifiers of its two end entities."""

    def set_related_entity_ids(self, origin: Value, destination: Value, /) -> None:
        """Sets the identifiers of the origin and the destination entity."""
    def get_origin_entity_id(self) -> ValueOut:
        """The origin entity's identifier, or None."""
    def get_destination_entity_id(self) -> ValueOut:
        """The destination entity's identifier, or None."""


class PathValue(_Bound):
    """Entities and the relationships between them, alternating along a path."""

    def __init__(self) -> None: ...
    def entity_count(self) -> int:
        """The number of entities on the path."""
    def get_entity_at(self, index: int, /) -> Optional[EntityValue]:
        """The entity at `index`, or None when out of range."""
    def relationship_count(self) -> int:
        """The number of relationships on the path."""
    def get_relationship_at(self, index: int, /) -> Optional[RelationshipValue]:
        """The relationship at `index`, or None when out of range."""
    @property
    def entities(self) -> List[EntityValue]: ...
    @property
    def relationships(self) -> List[RelationshipValue]: ...


class ArrayValue(_Bound):
    """An ordered list of values. Value objects stored in it are shared, not copied."""

    values: List[ValueOut]
    def __init__(self) -> None: ...
    def count(self) -> int:
        """The number of values."""
    def get_value_at(self, index: int, /) -> ValueOut:
        """The value at `index`, or None when out of range."""
    def add_value(self, value: Value, /) -> None:
        """Appends a value."""
    def put_value_at(self, index: int, value: Value, /) -> bool:
        """Replaces the value at `index`; False when out of range."""


# ---- Geometry settings and spatial references -----------------------------------------------

class SpatialReference(_Bound):
    """Well-known identifiers (horizontal and vertical, each with its latest) and a text."""

    wkid: int
    latestWkid: int
    vcsWkid: int
    latestVcsWkid: int
    wkt: str
    def __init__(self) -> None: ...
    @staticmethod
    def WGS84() -> SpatialReference:
        """WGS 84 (well-known identifier 4326)."""


class InputQuantizationParameters(_Bound):
    """Resolution and false origin of each axis, for the geometries a request sends."""

    xy_resolution: float
    x_false_origin: float
    y_false_origin: float
    z_resolution: float
    z_false_origin: float
    m_resolution: float
    m_false_origin: float
    def __init__(self) -> None: ...
    @staticmethod
    def WGS84_lossless() -> InputQuantizationParameters:
        """A 1e-9 degree grid with false origins at 0: WGS 84 coordinates sent as they are."""


class Envelope(_Bound):
    """A rectangle: the extent of a geometry or of the service's output."""

    xmin: float
    ymin: float
    xmax: float
    ymax: float
    def __init__(self) -> None: ...
    def empty(self) -> bool:
        """Whether the rectangle is unset: any of its four values is NaN (as when made)."""


class OutputQuantizationParameters(_Bound):
    """How the service should quantize the geometries it returns."""

    quantize_mode: ovraQuantizeMode
    extent: Envelope
    tolerance: float
    def __init__(self) -> None: ...


class DatumTransformation(_Bound):
    """A transformation between two datums, by well-known identifier or as JSON text."""

    wkid: int
    transform_direction: str
    transform_json: str
    from_spatial_reference: SpatialReference
    to_spatial_reference: SpatialReference
    def __init__(self) -> None: ...


# ---- Data model -----------------------------------------------------------------------------

class GraphProperty(_Bound):
    """A property of an entity or relationship type in the data model (read-only)."""

    def __init__(self) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def alias(self) -> str: ...
    @property
    def field_type(self) -> ovraFieldType: ...
    @property
    def geometry_type(self) -> ovraGeometryType: ...
    @property
    def has_m(self) -> bool: ...
    @property
    def has_z(self) -> bool: ...
    @property
    def nullable(self) -> bool: ...
    @property
    def editable(self) -> bool: ...
    @property
    def required(self) -> bool: ...
    @property
    def default_visibility(self) -> bool: ...
    @property
    def system_maintained(self) -> bool: ...
    @property
    def role(self) -> ovraGraphPropertyRole: ...
    @property
    def default_value(self) -> ValueOut: ...


class _NamedObjectType(_Bound):
    """What EntityType and RelationshipType share (no such class at run time)."""

    def __init__(self) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def alias(self) -> str: ...
    @property
    def role(self) -> ovraGraphNamedObjectTypeRole: ...
    @property
    def strict(self) -> bool: ...
    @property
    def properties(self) -> List[GraphProperty]: ...
    def get_property(self, name: Text, /) -> Optional[GraphProperty]:
        """The property named `name`, or None."""


class EntityType(_NamedObjectType):
    """An entity type of the data model: its name, role and properties."""


class RelationshipType(_NamedObjectType):
    """A relationship type of the data model: an entity type's members plus its end points."""

    @property
    def end_points(self) -> List[_EndPoint]: ...
    def get_end_point(self, index: int, /) -> Optional[_EndPoint]:
        """The end point at `index`, or None when out of range."""


class FieldIndex(_Bound):
    """An index over properties of a type."""

    def __init__(self) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def unique(self) -> bool: ...
    @property
    def ascending(self) -> bool: ...
    @property
    def description(self) -> str: ...
    @property
    def fields(self) -> List[str]: ...


class DatabaseNativeIdentifier(_Bound):
    """Identifiers are the database's own."""

    def __init__(self) -> None: ...


class UniformPropertyIdentifier(_Bound):
    """Identifiers are held in one property of every type, named here."""

    def __init__(self) -> None: ...
    @property
    def identifier_property_name(self) -> str: ...


class IdentifierMappingInfo(_Bound):
    """Where identifiers come from: one of its two members is set."""

    def __init__(self) -> None: ...
    @property
    def database_native_identifier(self) -> Optional[DatabaseNativeIdentifier]: ...
    @property
    def uniform_property_identifier(self) -> Optional[UniformPropertyIdentifier]: ...


class IdentifierGenerationInfo(_Bound):
    """How new identifiers are generated."""

    def __init__(self) -> None: ...
    @property
    def uuid_method_hint(self) -> ovraUUIDMethodHint: ...


class IdentifierInfo(_Bound):
    """The data model's identifier rules: mapping and generation."""

    def __init__(self) -> None: ...
    @property
    def identifier_mapping_info(self) -> Optional[IdentifierMappingInfo]: ...
    @property
    def identifier_generation_info(self) -> Optional[IdentifierGenerationInfo]: ...


class SearchAnalyzer(_Bound):
    """A text analyzer of a search index."""

    name: str
    def __init__(self) -> None: ...


class SearchIndexProperties(_Bound):
    """The properties a search index covers for one type."""

    property_names: List[str]
    def __init__(self) -> None: ...


class SearchIndex(_Bound):
    """A full-text search index: its analyzers and the properties it covers per type."""

    def __init__(self) -> None: ...
    @property
    def name(self) -> str: ...
    @property
    def supported_category(self) -> ovraNamedTypeCategory: ...
    @property
    def analyzers(self) -> List[SearchAnalyzer]: ...
    def query_analyzer(self, name: Text, /) -> Optional[SearchAnalyzer]:
        """The analyzer named `name`, or None."""
    @property
    def search_properties(self) -> Dict[str, SearchIndexProperties]: ...
    def query_search_property(self, name: Text, /) -> Optional[SearchIndexProperties]:
        """The properties covered for the type named `name`, or None."""


class DataModel(_Bound):
    """A graph's schema: entity and relationship types, indexes and identifier rules."""

    def __init__(self) -> None: ...
    @property
    def timestamp(self) -> datetime.datetime: ...
    @property
    def spatial_reference(self) -> SpatialReference: ...
    @property
    def strict(self) -> bool: ...
    @property
    def objectid_property(self) -> str: ...
    @property
    def globalid_property(self) -> str: ...
    @property
    def loren_managed(self) -> bool: ...
    @property
    def identifier_info(self) -> Optional[IdentifierInfo]: ...
    @property
    def search_indexes(self) -> List[SearchIndex]: ...
    def query_search_index(self, name: Text, /) -> Optional[SearchIndex]:
        """The search index named `name`, or None."""
    @property
    def entity_types(self) -> List[EntityType]: ...
    def query_entity_type(self, name: Text, /) -> Optional[EntityType]:
        """The entity type named exactly `name`, or None."""
    @property
    def relationship_types(self) -> List[RelationshipType]: ...
    def query_relationship_type(self, name: Text, /) -> Optional[RelationshipType]:
        """The relationship type named exactly `name`, or None."""
    def to_value_object(self) -> Dict[str, Any]:
        """The whole model as plain Python data."""


def decode_data_model_from_protocol_buffer(message: Text, /) -> Optional[DataModel]:
    """The data model in a serialized data model message, or None when the bytes are not one."""


# ---- Codecs and errors ----------------------------------------------------------------------

class Error(_Bound):
    """An error record: code 0 and an empty message when there is no error."""

    def __init__(self) -> None: ...
    @property
    def error_code(self) -> int:
        """The status code: 0 without an error; a negative code of the module (-1 failure, -3
        a result frame that cannot be decoded, ...) or the service's own code."""
    @property
    def error_message(self) -> str: ...
    def empty(self) -> bool:
        """Whether there is no error (code 0)."""


class EncodingResult(_Bound):
    """The outcome of one encoding: an error record and the request bytes. Only an encoder
    makes one: constructing it raises TypeError."""

    def __init__(self, *args: Any, **kwargs: Any) -> None: ...
    @property
    def error(self) -> Error: ...
    @property
    def byte_buffer(self) -> bytes: ...


class GraphQueryDecoder(_Bound):
    """Reads a query result stream pushed in chunks, row by row."""

    def __init__(self) -> None: ...
    @property
    def data_model(self) -> Optional[DataModel]:
        """The data model whose spatial reference get_current_row gives every geometry (None:
        none); set it before reading rows. Not used for anything else."""
    @data_model.setter
    def data_model(self, model: Optional[DataModel], /) -> None: ...
    def has_error(self) -> bool:
        """Whether the stream failed; `error` then says how. Rows read before stay valid."""
    @property
    def error(self) -> Error:
        """How the stream failed: a live view of the decoder's error record (code 0 and an
        empty message while it has not), which shows later failures too."""
    def push_buffer(self, chunk: Buffer, /) -> bool:
        """Queues the next chunk of the stream as it arrived from the network, cut anywhere: any
        bytes-like object (bytes, bytearray, memoryview, a slice of a larger buffer), copied
        once. A str raises TypeError: pass the response's bytes, not its text. False, keeping
        nothing, for an empty chunk and once the decoder has failed."""
    def next_row(self) -> bool:
        """Moves to the next complete row; False when none is available (yet) or on error."""
    def get_value(self, column: int, /) -> ValueOut:
        """The current row's cell in `column`, or None when out of range."""
    def get_current_row(self) -> List[PlainForm]:
        """The current row's cells in plain form (geometries carry the data model's spatial reference)."""


class _Encoder(_Bound):
    """What the three request encoders share (no such class at run time)."""

    def encode(self) -> None:
        """Encodes the request; failures are stored in the result's error, never raised."""
    def get_encoding_result(self) -> Optional[EncodingResult]:
        """The last encoding's result, or None before the first encode()."""


class GraphQueryRequestEncoder(_Encoder):
    """Builds a query request: an openCypher text with bind parameters."""

    @property
    def open_cypher_query(self) -> str:
        """The openCypher text of the query; its bind parameters are named $key."""
    @open_cypher_query.setter
    def open_cypher_query(self, query: str, /) -> None: ...
    input_quantization_parameters: InputQuantizationParameters
    output_spatial_reference: SpatialReference
    output_quantization_parameters: OutputQuantizationParameters
    datum_transformation: DatumTransformation
    apply_vcs_projection: bool
    def __init__(self) -> None: ...
    def param_count(self) -> int:
        """The number of bind parameters."""
    def clear_params(self) -> None:
        """Removes every bind parameter."""
    def set_param_key_value(self, key: Text, value: Value, /) -> bool:
        """Sets the bind parameter `key` ($key in the query); False for an empty key. An int
        beyond 64 bits is a TypeError."""
    def append_param_key_value(self, key: Text, value: Value, /) -> bool:
        """Appends a bind parameter even if the key is present; False for an empty key."""
    def put_param_value_at(self, index: int, value: Value, /) -> bool:
        """Replaces the value of the parameter at `index`; False when out of range."""


class GraphSearchRequestEncoder(_Encoder):
    """Builds a full-text search request with type, identifier and spatial filters."""

    search_query: str
    return_geometry: bool
    return_search_context: bool
    type_category_filter: ovraNamedTypeCategory
    named_types_filter: List[str]
    start_index: int
    max_num_results: int
    input_quantization_parameters: InputQuantizationParameters
    input_spatial_reference: SpatialReference
    spatial_filter_geometry: Optional[GeometryValue]
    spatial_filter_relation: ovraSpatialRelation
    output_spatial_reference: SpatialReference
    output_quantization_parameters: OutputQuantizationParameters
    datum_transformation: DatumTransformation
    apply_vcs_projection: bool
    def __init__(self) -> None: ...
    @property
    def ids_filter(self) -> ArrayValue:
        """The encoder's own identifier array: add to it in place."""


class GraphApplyEditsEncoder(_Encoder):
    """Builds an apply-edits request from value objects or their dictionary forms."""

    def __init__(
        self,
        flag: bool,
        first_text: Text,
        second_text: Text,
        spatial_reference: SpatialReference,
        input_quantization_parameters: InputQuantizationParameters,
        /,
    ) -> None:
        """Geometries are quantized with the spatial reference and the quantization parameters.

        The flag and the two texts take no part in the encoding. They are there because the
        constructor has always begun with them, so that code written against it runs
        unchanged; their meaning was never settled, and the request has no field that carries
        them (its header's flag and spatial reference are never written). They are kept with
        the encoder, and any values do: False, "", "" is usual."""
    def add(self, item: Union[EntityValue, RelationshipValue, Dict[str, Any]], /) -> None:
        """Adds an entity or relationship to create (a value object or its dictionary form)."""
    def update(self, item: Union[EntityValue, RelationshipValue, Dict[str, Any]], /) -> None:
        """Adds an entity or relationship to update, found by its identifier."""
    def delete(self, item: Union[EntityValue, RelationshipValue, Dict[str, Any]], /) -> None:
        """Adds an entity or relationship to delete, found by its identifier."""


class GraphApplyEditsDecoder(_Bound):
    """Reads an apply-edits result."""

    def __init__(self) -> None: ...
    def decode(self, message: bytes, /) -> Error:
        """Decodes a serialized apply-edits result; the error record is empty on success."""
    def get_results(self) -> Dict[str, Any]:
        """The decoded results as one dictionary."""


def to_value_object(value: Value, /) -> PlainForm:
    """The value's plain form (geometries without a spatial reference)."""
