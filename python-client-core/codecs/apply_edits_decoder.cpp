/*
 * Decodes apply-edits answers and collects them across calls. GraphApplyEditsDecoder::decode
 * parses one answer, then read_answer fills a fresh ApplyEditsResults with per-type add, update
 * and delete records, cascaded deletes and new relationship end points. Each record pairs a
 * decoded identifier with the error reported at its position. The answer is then merged into
 * results_, whose lists grow with each call. The null budget given to value decoding grows with
 * the answer's size.
 */
#include "apply_edits_decoder.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <stdexcept>

#include "applyedits.pb.h"
#include "objects.h"
#include "value_codec.h"

namespace pb = ovraPBuffer::graph;

namespace lorengraph {

namespace {

constexpr const char* kDecodeFailure = "Error decoding ApplyEdits response!";

// The identifiers of an array message; an array holding nothing gives none.
std::vector<value_t> decode_ids(const DecodingContext& context, pb::ArrayValue& ids) {
  // A null array pointer gives an empty list; otherwise the values are moved out of the decoded
  // array.
  value_t decoded = decode_array_value(context, ids);
  const auto& array = std::get<std::shared_ptr<ArrayValue>>(decoded);
  return array ? std::move(array->values) : std::vector<value_t>{};
}

// The error reported for position `index`, if any; `seen` is set when there is one.
kg_error_t error_at(const pb::EditResults& results, std::size_t index, bool& seen) {
  // Errors are keyed by position: with three ids and an error under key 1, only the second record
  // carries it and the others get a default kg_error_t.
  const auto it = results.errors().find(index);
  if (it == results.errors().end()) return kg_error_t{};
  seen = true;
  return kg_error_t{it->second.error_code(), it->second.error_message()};
}

// Reads one parsed answer into `out`; false when cascade arrays differ in length.
bool read_answer(pb::GraphApplyEditsResult& response, const DecodingContext& context,
                 ApplyEditsResults& out) {
  // A service error is recorded, but the per-object results are still read.
  if (response.has_error()) {
    out.has_service_error = true;
    out.service_error = kg_error_t{response.error().error_code(), response.error().error_message()};
  }

  using ResultList = std::vector<EditResult> TypeEditResults::*;
  // Pairs each response map with the TypeEditResults list it fills, so entity and relationship
  // results of the same kind share a list under their type name.
  const std::pair<google::protobuf::Map<std::string, pb::EditResults>*, ResultList> groups[] = {
      {response.mutable_entity_add_results(), &TypeEditResults::add_results},
      {response.mutable_relationship_add_results(), &TypeEditResults::add_results},
      {response.mutable_entity_update_results(), &TypeEditResults::update_results},
      {response.mutable_relationship_update_results(), &TypeEditResults::update_results},
      {response.mutable_entity_delete_results(), &TypeEditResults::delete_results},
      {response.mutable_relationship_delete_results(), &TypeEditResults::delete_results},
  };
  for (const auto& [map, list] : groups) {
    for (auto& [type_name, results] : *map) {
      std::vector<EditResult>& records = out.edit_results[type_name].*list;
      std::vector<value_t> ids = decode_ids(context, *results.mutable_ids());
      records.reserve(records.size() + ids.size());
      for (std::size_t i = 0; i < ids.size(); ++i) {
        // Each identifier's error is looked up by its position, and the flag stays set once any
        // error is found.
        records.push_back(EditResult{std::move(ids[i]), error_at(results, i, out.object_error_seen)});
      }
    }
  }

  for (auto& [type_name, cascade] : *response.mutable_cascading_relationship_delete_results()) {
    std::vector<value_t> ids = decode_ids(context, *cascade.mutable_results()->mutable_ids());
    std::vector<value_t> origins = decode_ids(context, *cascade.mutable_origin_ids());
    std::vector<value_t> destinations = decode_ids(context, *cascade.mutable_destination_ids());
    // Mismatched lengths stop the read with the types read so far already in `out`; decode still
    // merges them and reports failure.
    if (ids.size() != origins.size() || ids.size() != destinations.size()) return false;
    std::vector<CascadedDelete>& records = out.cascaded_deletes[type_name];
    records.reserve(records.size() + ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
      records.push_back(CascadedDelete{std::move(ids[i]), std::move(origins[i]), std::move(destinations[i]),
                                       error_at(cascade.results(), i, out.object_error_seen)});
    }
  }

  for (const auto& [type_name, changes] : response.rel_type_schema_changes()) {
    std::vector<EndPoint>& end_points = out.schema_changes[type_name];
    for (const pb::EndPoint& e : changes.new_end_points()) {
      end_points.push_back(EndPoint{e.origin_entity_type(), e.destination_entity_type()});
    }
  }
  return true;
}

template <class T>
void append_all(std::vector<T>& to, std::vector<T>&& from) {
  // A moved whole vector when the target is empty; otherwise the elements are appended after the
  // kept ones.
  if (to.empty()) {
    to = std::move(from);
  } else {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  }
}

}  // namespace

void ApplyEditsResults::merge(ApplyEditsResults&& answer) {
  // Flags only go from false to true, and a later service error replaces an earlier one.
  object_error_seen = object_error_seen || answer.object_error_seen;
  if (answer.has_service_error) {
    has_service_error = true;
    service_error = std::move(answer.service_error);
  }
  // For a type present in both, the answer's lists are appended after the kept lists of the same
  // kind.
  edit_results.merge(std::move(answer.edit_results), [](TypeEditResults& to, TypeEditResults&& from) {
    append_all(to.add_results, std::move(from.add_results));
    append_all(to.update_results, std::move(from.update_results));
    append_all(to.delete_results, std::move(from.delete_results));
  });
  cascaded_deletes.merge(std::move(answer.cascaded_deletes), append_all<CascadedDelete>);
  schema_changes.merge(std::move(answer.schema_changes), append_all<EndPoint>);
}

std::int64_t null_budget_for_answer(std::size_t answer_bytes) {
  // One null allowed per answer byte on top of a fixed floor, capped at kMaxNullElements, so a
  // 1,000-byte answer gets the floor plus 1,000 unless that exceeds the cap.
  return std::min<std::int64_t>(kMaxNullElements,
                                kNullsPerAnswerFloor + static_cast<std::int64_t>(answer_bytes));
}

kg_error_t GraphApplyEditsDecoder::decode(std::string_view data) {
  const kg_error_t failure{KG_E_INVALIDARG, kDecodeFailure};
  // ParseFromArray takes an int size, so answers larger than INT_MAX are refused as well as empty
  // ones.
  if (data.empty() || data.size() > static_cast<std::size_t>(INT_MAX)) return failure;
  pb::GraphApplyEditsResult response;
  if (!response.ParseFromArray(data.data(), static_cast<int>(data.size()))) return failure;

  DecodingContext context;  // identity transform
  context.null_budget = null_budget_for_answer(data.size());
  // The answer is read on its own and joins the kept results once read, so an answer over
  // its budget leaves nothing behind.
  ApplyEditsResults answer;
  bool complete = false;
  try {
    complete = read_answer(response, context, answer);
  } catch (const std::length_error&) {
    return failure;
  } catch (...) {
    results_.merge(std::move(answer));  // what came before the failing identifier stays
    throw;
  }
  results_.merge(std::move(answer));
  // An answer stopped by a cascade length mismatch is still merged, but decode reports the generic
  // failure.
  return complete ? kg_error_t{} : failure;
}

}  // namespace lorengraph
