// Validation of a wire value without building it: fails exactly where decoding it into a
// value_t fails, so a decoder can keep cells on the wire and build them later on demand.
#pragma once

#include "value_codec.h"

namespace lorengraph {

// Throws what decode_any_value(context, message) would throw ("Invalid geometry.", the null
// budget's std::length_error) and draws on the context's null budget the same way. Dates are
// the exception: a date that no nanosecond time point holds is no failure here, since a
// reader that does not go through value_t can still take it.
void check_any_value(const DecodingContext& context, const ovraPBuffer::graph::AnyValue& message);

}  // namespace lorengraph
