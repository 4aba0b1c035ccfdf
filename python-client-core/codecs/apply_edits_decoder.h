// Reads the service's answers to apply-edits requests and keeps their results, per type
// name in the order the names were first met. Results of several answers accumulate.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.h"
#include "named_object_type.h"
#include "value.h"

namespace lorengraph {

// Values kept per name, listed in the order their names were first met.
template <class T>
class FirstSeenOrder {
 public:
  T& operator[](const std::string& name) {
    const auto [it, inserted] = index_.try_emplace(name, entries_.size());
    if (inserted) entries_.emplace_back(name, T{});
    return entries_[it->second].second;
  }
  const std::vector<std::pair<std::string, T>>& entries() const { return entries_; }

  // Adds each of `other`'s entries to the entry of its name, with `append(target, source)`.
  template <class Append>
  void merge(FirstSeenOrder&& other, Append append) {
    for (auto& [name, value] : other.entries_) append((*this)[name], std::move(value));
  }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::pair<std::string, T>> entries_;
};

struct EditResult {
  value_t id;
  kg_error_t error;
};

struct TypeEditResults {
  std::vector<EditResult> add_results;
  std::vector<EditResult> update_results;
  std::vector<EditResult> delete_results;
};

struct CascadedDelete {
  value_t id;
  value_t origin_id;
  value_t destination_id;
  kg_error_t error;
};

// Everything read from answers so far (or from one answer, before it joins the rest).
struct ApplyEditsResults {
  bool object_error_seen = false;
  bool has_service_error = false;
  kg_error_t service_error;
  FirstSeenOrder<TypeEditResults> edit_results;
  FirstSeenOrder<std::vector<CascadedDelete>> cascaded_deletes;
  FirstSeenOrder<std::vector<EndPoint>> schema_changes;

  // Appends `answer` after what is kept; its service error, if it has one, replaces ours.
  void merge(ApplyEditsResults&& answer);
};

// Null elements one answer may decode to: a null array carries only its count, so nulls are
// held to what the answer holds, as every other identifier costs at least one byte of it.
constexpr std::int64_t kNullsPerAnswerFloor = 65536;
std::int64_t null_budget_for_answer(std::size_t answer_bytes);

class GraphApplyEditsDecoder : public std::enable_shared_from_this<GraphApplyEditsDecoder> {
 public:
  // Adds the results of one serialized response. Bad data give -3 "Error decoding
  // ApplyEdits response!", as do null arrays beyond the answer's budget (then nothing of
  // the answer is kept); an identifier whose geometry is invalid throws
  // std::invalid_argument, keeping what was decoded before it.
  kg_error_t decode(std::string_view data);

  // Set when any single object reported an error.
  bool object_error_seen() const { return results_.object_error_seen; }
  const kg_error_t& service_error() const { return results_.service_error; }
  const FirstSeenOrder<TypeEditResults>& edit_results() const { return results_.edit_results; }
  const FirstSeenOrder<std::vector<CascadedDelete>>& cascaded_deletes() const {
    return results_.cascaded_deletes;
  }
  const FirstSeenOrder<std::vector<EndPoint>>& schema_changes() const { return results_.schema_changes; }

 private:
  ApplyEditsResults results_;
};

}  // namespace lorengraph
