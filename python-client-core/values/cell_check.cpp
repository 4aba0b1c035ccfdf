#include "cell_check.h"

#include "cell_reader.h"
#include "message_reader.h"

namespace pb = ovraPBuffer::graph;

namespace lorengraph {

namespace {

// Builds nothing, and fails where decoding fails: on a geometry whose parts do not fit its
// coordinates (the reader checks them), and on a null array beyond the budget, which it draws
// on as decoding does.
class Checker : public cell_wire::NoVisitor {
 public:
  struct Nothing {};
  using Properties = Nothing;
  using Steps = Nothing;
  explicit Checker(const DecodingContext& context) : context_(context) {}

  bool no_object(Result&) { return true; }
  bool no_path(Result&) { return true; }
  bool geometry(const pb::GeometryValue&, Result&) { return true; }
  bool nulls(std::int64_t count, Result&) {
    take_nulls(context_, count);
    return true;
  }
  Nothing properties(std::size_t) { return {}; }
  void property(Nothing&, const std::string&, Result&&) {}
  bool object(Nothing&&, Result&) { return true; }
  bool entity(const std::string&, Result&&, Nothing&&, Result&) { return true; }
  bool relationship(const std::string&, Result&&, Result&&, Result&&, Nothing&&, Result&) { return true; }
  Nothing steps(std::size_t) { return {}; }
  void step(Nothing&, Result&&) {}
  bool path(Nothing&&, Result&) { return true; }

 private:
  const DecodingContext& context_;
};

}  // namespace

void check_any_value(const DecodingContext& context, const pb::AnyValue& message) {
  Checker visitor(context);
  char unused;
  MessageReader<Checker>(visitor).any(message, unused);
}

}  // namespace lorengraph
