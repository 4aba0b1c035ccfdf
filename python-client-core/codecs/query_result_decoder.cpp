#include "query_result_decoder.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>

#include <google/protobuf/io/coded_stream.h>

#include "cell_check.h"
#include "cell_reader.h"
#include "cell_tape.h"
#include "inflate.h"
#include "length_prefix.h"

namespace pb = ovraPBuffer::graph;

namespace lorengraph {

namespace {

constexpr const char* kHeaderParseFailure = "Result header parsing failure!";
constexpr const char* kFrameParseFailure = "Result frame parsing failure!";
constexpr const char* kOutOfMemory = "Out of memory!";

// The bytes the chunk being consumed on this thread may still give to its arena. Arena blocks
// are taken through the hooks below, so a frame that would parse into more fails while it
// parses, not after.
thread_local std::size_t* arena_budget = nullptr;

void* take_arena_block(std::size_t size) {
  if (arena_budget != nullptr) {
    if (size > *arena_budget) throw std::bad_alloc();
    *arena_budget -= size;
  }
  return ::operator new(size);
}

void give_back_arena_block(void* block, std::size_t size) {
  if (arena_budget != nullptr) *arena_budget += size;  // a frame released while its chunk is consumed
  ::operator delete(block);
}

google::protobuf::ArenaOptions budgeted_arena() {
  google::protobuf::ArenaOptions options;
  options.block_alloc = take_arena_block;
  options.block_dealloc = give_back_arena_block;
  return options;
}

// Points the arena hooks at a budget for one scope.
class ArenaBudgetScope {
 public:
  explicit ArenaBudgetScope(std::size_t& budget) : previous_(arena_budget) { arena_budget = &budget; }
  ~ArenaBudgetScope() { arena_budget = previous_; }
  ArenaBudgetScope(const ArenaBudgetScope&) = delete;
  ArenaBudgetScope& operator=(const ArenaBudgetScope&) = delete;

 private:
  std::size_t* previous_;
};

}  // namespace

GraphQueryDecoder::GraphQueryDecoder(CellRoute route) : route_(route), arena_(budgeted_arena()) {}

bool GraphQueryDecoder::push_buffer(std::string chunk) {
  if (chunk.empty() || chunk.size() > static_cast<std::size_t>(INT_MAX) ||
      failed_.load(std::memory_order_acquire)) {
    return false;
  }
  std::lock_guard<std::mutex> lock(queue_lock_);
  queue_.push_back(std::move(chunk));
  return true;
}

const value_t* GraphQueryDecoder::get_value(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= column_count() || !has_current_row()) return nullptr;
  const auto i = static_cast<std::size_t>(index);
  if (route_ == CellRoute::native_values) return &native_.values[current_ + i];
  if (!wire_.is_decoded[i]) {
    // The kept cell stays as it is for other readers: decode a copy, with a fresh null
    // budget (the cell passed the chunk's budget when it was checked).
    const WireCell& cell = wire_.cells[current_ + i];
    pb::AnyValue copy;
    if (cell.message != nullptr) {
      copy = *cell.message;
    } else {
      copy.ParseFromArray(cell.bytes.data(), static_cast<int>(cell.bytes.size()));
    }
    DecodingContext context;
    context.output_transform = context_.output_transform;
    wire_.decoded[i] = decode_any_value(context, copy);
    wire_.is_decoded[i] = true;
    wire_.any_decoded = true;
  }
  return &wire_.decoded[i];
}

void GraphQueryDecoder::fail(std::int64_t code, std::string message) {
  error_.error_code = code;
  error_.error_message = std::move(message);
  failed_.store(true, std::memory_order_release);
}

// The service's own error, when it reports one: an error sub-message that holds neither a
// code nor a text reports nothing.
bool GraphQueryDecoder::take_service_error(pb::Error& e) {
  if (e.error_code() == 0 && e.error_message().empty()) return false;
  fail(e.error_code(), std::move(*e.mutable_error_message()));
  return true;
}

// A failure thrown while decoding cells may have cut a row: the rows before it are still
// served, as they are whatever the chunking.
void GraphQueryDecoder::fail_in_decoding(std::int64_t code, std::string message) {
  fail(code, std::move(message));
  const std::size_t columns = column_count();
  keep_cells(columns == 0 ? 0 : cell_count() / columns * columns);
}

void GraphQueryDecoder::keep_cells(std::size_t count) {
  native_.keep_first(count);
  wire_.keep_first(count);
}

void GraphQueryDecoder::release_rows() {
  native_.clear();
  wire_.clear();
  current_ = 0;
  arena_.Reset();
}

bool GraphQueryDecoder::next_row() {
  if (advance_in_chunk()) return true;
  release_rows();
  read_next_chunk();
  if (route_ == CellRoute::wire_cells) wire_.size_decoded(column_count());
  return cell_count() > 0;
}

// The next row of the chunk read last; false when it has none left.
bool GraphQueryDecoder::advance_in_chunk() {
  if (!has_current_row()) return false;
  current_ += column_count();
  wire_.forget_decoded();
  return current_ < cell_count();
}

// Reads the next queued chunk, after the message the last one cut, into rows. A failure is
// recorded, keeps the rows before it, and ends the stream.
void GraphQueryDecoder::read_next_chunk() {
  try {
    hold_input(pop_chunk());
    if (!held_.empty()) {
      consume_held();
      carry_tail();
    }
  } catch (const std::bad_alloc&) {
    fail_in_decoding(KG_E_FAIL, kOutOfMemory);
  } catch (const std::exception& e) {
    fail_in_decoding(KG_E_FAIL, e.what());
  } catch (...) {
    fail_in_decoding(KG_E_FAIL, "Unexpected error has occurred!");
  }
  if (has_error()) drop_unread_input();
}

// The oldest queued chunk; empty when none waits.
std::string GraphQueryDecoder::pop_chunk() {
  std::string chunk;
  std::lock_guard<std::mutex> lock(queue_lock_);
  if (!queue_.empty()) {
    chunk = std::move(queue_.front());
    queue_.pop_front();
  }
  return chunk;
}

// The input is read where it lies, and stays there while rows point into it: the chunk itself,
// or the carried message with the chunk after it.
void GraphQueryDecoder::hold_input(std::string chunk) {
  if (carry_.empty()) {
    held_ = std::move(chunk);
  } else {
    carry_ += chunk;
    held_.swap(carry_);
    carry_.clear();
  }
}

// Reads the held input under the chunk's budgets (memory, and nulls).
void GraphQueryDecoder::consume_held() {
  tail_ = {};
  context_.null_budget = kMaxNullElements;
  chunk_budget_ = std::max(kChunkMemoryFloor, kChunkMemoryPerByte * held_.size());
  if (has_error()) return;
  ArenaBudgetScope scope(chunk_budget_);
  consume(held_);
}

// Keeps the cut message for the next chunk; when nothing before it was read, the input is
// kept whole, without a copy.
void GraphQueryDecoder::carry_tail() {
  if (!tail_.empty() && tail_.size() == held_.size()) {
    carry_.swap(held_);
  } else {
    carry_.assign(tail_.data(), tail_.size());
  }
}

// Nothing is read after a failure.
void GraphQueryDecoder::drop_unread_input() {
  carry_.clear();
  carry_.shrink_to_fit();
  inflater_.release();
}

bool GraphQueryDecoder::take_message(std::string_view& rest, std::string_view& message,
                                     const char* invalid_message) {
  const LengthPrefix prefix = read_length_prefix(rest);
  switch (prefix.status) {
    case LengthPrefix::none: return false;
    case LengthPrefix::invalid: fail(KG_E_FAIL, invalid_message); return false;
    case LengthPrefix::incomplete:
      // The tail, from the prefix on, waits for the next chunk.
      tail_ = rest;
      return false;
    case LengthPrefix::complete:
      message = rest.substr(prefix.prefix_size, prefix.length);
      rest.remove_prefix(prefix.prefix_size + prefix.length);
      return true;
  }
  return false;
}

void GraphQueryDecoder::consume(std::string_view input) {
  std::string_view rest = input;
  if (!header_parsed_) {
    std::string_view header;
    if (!take_message(rest, header, kHeaderParseFailure)) return;
    parse_header(header);
    if (!header_parsed_) return;
  }
  parse_frames(rest);
}

void GraphQueryDecoder::parse_header(std::string_view bytes) {
  pb::GraphQueryResultHeader header;
  if (!header.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    fail(KG_E_FAIL, kHeaderParseFailure);
    return;
  }
  if (header.has_error() && take_service_error(*header.mutable_error())) return;
  if (!header.has_transform()) {
    fail(KG_E_FAIL, "Result header did not include the required geometry transformation parameters!");
    return;
  }
  read_output_transform(header.transform(), context_.output_transform);
  frames_compressed_ = header.frames_compressed();
  auto& names = *header.mutable_field_names();
  field_names_.assign(std::make_move_iterator(names.begin()), std::make_move_iterator(names.end()));
  header_parsed_ = true;
}

void GraphQueryDecoder::parse_frames(std::string_view& rest) {
  std::string_view bytes;
  while (!rest.empty() && !has_error() && take_message(rest, bytes, kFrameParseFailure)) {
    if (!bytes.empty()) decode_frame(bytes);
  }
}

void GraphQueryDecoder::decode_frame(std::string_view bytes) {
  if (frames_compressed_) {
    std::string message;
    if (!inflater_.inflate(bytes, message, chunk_budget_)) {
      if (inflater_.over_limit()) throw std::bad_alloc();
      fail(KG_E_FAIL, "zlib: " + message);
      return;
    }
    bytes = inflater_.output();
  }
  // The inflated bytes count against the chunk while its frame parses.
  const std::size_t inflated = frames_compressed_ ? bytes.size() : 0;
  if (inflated > chunk_budget_) throw std::bad_alloc();
  chunk_budget_ -= inflated;
  parse_frame(bytes);
  chunk_budget_ += inflated;
}

void GraphQueryDecoder::parse_frame(std::string_view bytes) {
  // Native route: each frame lives on the arena until the next one, no per-cell allocation
  // or freeing. Wire route: the chunk's frames stay there until its rows are served.
  if (route_ == CellRoute::native_values) arena_.Reset();
  if (take_plain_frame(bytes)) return;
  auto* frame = google::protobuf::Arena::CreateMessage<pb::GraphQueryResultFrame>(&arena_);
  if (!frame->ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
    fail(KG_E_FAIL, kFrameParseFailure);
    return;
  }
  if (frame->has_error() && take_service_error(*frame->mutable_error())) return;

  // Rows up to the first of the wrong width are taken; room is reserved only for cells the
  // message really holds.
  const std::size_t columns = column_count();
  const auto& rows = frame->rows();
  int whole_rows = 0;
  while (whole_rows < rows.size() && static_cast<std::size_t>(rows[whole_rows].values_size()) == columns) {
    ++whole_rows;
  }
  take_rows(*frame, whole_rows);
  if (whole_rows < rows.size()) fail(KG_E_INVALIDARG, "Error decoding result frame!");
}

void GraphQueryDecoder::take_rows(pb::GraphQueryResultFrame& frame, int whole_rows) {
  const std::size_t cells = static_cast<std::size_t>(whole_rows) * column_count();
  auto& rows = *frame.mutable_rows();
  if (route_ == CellRoute::native_values) {
    if (cells * sizeof(value_t) > chunk_budget_) throw std::bad_alloc();
    chunk_budget_ -= cells * sizeof(value_t);
    native_.values.reserve(native_.values.size() + cells);
    for (int r = 0; r < whole_rows; ++r) {
      for (pb::AnyValue& cell : *rows[r].mutable_values())
        native_.values.push_back(decode_any_value(context_, cell));
    }
    return;
  }
  if (cells * sizeof(const pb::AnyValue*) > chunk_budget_) throw std::bad_alloc();
  chunk_budget_ -= cells * sizeof(const pb::AnyValue*);
  wire_.cells.reserve(wire_.cells.size() + cells);
  for (int r = 0; r < whole_rows; ++r) {
    for (const pb::AnyValue& cell : rows[r].values()) {
      check_any_value(context_, cell);
      wire_.cells.push_back(WireCell{{}, &cell, wire_.tape.size()});
    }
  }
}

// A frame that holds only rows of the right width (and the frame flag) is read where it lies:
// plain cells become native values or stay as their bytes, the others are parsed one by one.
// Anything else (a service error, an unknown field, a cell that does not parse) leaves the
// whole frame to the parse, which reports it. A row counts against the chunk's memory as its
// parsed form would.
bool GraphQueryDecoder::take_plain_frame(std::string_view bytes) {
  namespace w = cell_wire;
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return false;
  if (route_ == CellRoute::wire_cells && frames_compressed_ && !bytes.empty()) {
    // The inflater's buffer is reused by the next frame.
    char* copy = google::protobuf::Arena::CreateArray<char>(&arena_, bytes.size());
    std::memcpy(copy, bytes.data(), bytes.size());
    bytes = std::string_view(copy, bytes.size());
  }
  const std::size_t first = cell_count();
  charged_ = 0;
  parsed_cells_.clear();
  w::Bytes b(bytes);
  bool ok = true;
  try {
    while (ok && !b.empty()) {
      std::uint32_t field, type;
      std::uint64_t flag;
      std::string_view row;
      ok = w::read_tag(b, field, type) &&
           (field == 3 && type == w::kVarint ? w::read_varint(b, flag)
                                             : field == 2 && type == w::kLength &&
                                                   w::read_length_delimited(b, row) && take_plain_row(row));
    }
  } catch (...) {
    keep_cells(first);  // out of memory: as when the whole frame fails to parse, none of its rows
    throw;
  }
  if (!ok) {
    keep_cells(first);
    chunk_budget_ += charged_;
    return false;
  }
  finish_parsed_cells();
  return true;
}

bool GraphQueryDecoder::take_plain_row(std::string_view row) {
  namespace w = cell_wire;
  const bool native = route_ == CellRoute::native_values;
  charge(sizeof(pb::GraphQueryRow));
  w::Bytes b(row);
  std::size_t cells = 0;
  while (!b.empty()) {
    std::string_view bytes;
    if (!w::read_message_field(b, 1, bytes)) return false;
    charge(sizeof(pb::AnyValue) + (native ? sizeof(value_t) : sizeof(WireCell)));
    ++cells;
    const std::size_t index = cell_count();
    if (native) {
      native_.values.emplace_back();
      if (w::read_native_value(bytes, context_, native_.values.back())) continue;
    } else {
      WireCell& cell = wire_.cells.emplace_back();
      cell.bytes = bytes;
      cell.tape = wire_.tape.size();
      if (w::record_cell(bytes, wire_.tape)) {
        charge((wire_.tape.size() - cell.tape) * sizeof(w::TapeEntry));
        continue;
      }
    }
    pb::AnyValue* message = parse_cell(bytes);
    if (message == nullptr) return false;
    parsed_cells_.emplace_back(index, message);
    if (!native) wire_.cells.back().message = message;
  }
  return cells == column_count();
}

// A cell the plain reader does not take, parsed as the frame's parse would: two message
// levels (row, cell) below the frame, under the same nesting limit.
pb::AnyValue* GraphQueryDecoder::parse_cell(std::string_view bytes) {
  auto* message = google::protobuf::Arena::CreateMessage<pb::AnyValue>(&arena_);
  google::protobuf::io::CodedInputStream input(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                               static_cast<int>(bytes.size()));
  input.SetRecursionLimit(google::protobuf::io::CodedInputStream::GetDefaultRecursionLimit() - 2);
  if (!message->ParseFromCodedStream(&input) || !input.ConsumedEntireMessage()) return nullptr;
  return message;
}

// Once the whole frame is known to parse, its parsed cells are decoded (native route) or
// checked (wire route) in order, as every parsed cell is; a failure keeps only the cells
// before it.
void GraphQueryDecoder::finish_parsed_cells() {
  for (const auto& [index, message] : parsed_cells_) {
    try {
      if (route_ == CellRoute::native_values) {
        native_.values[index] = decode_any_value(context_, *message);
      } else {
        check_any_value(context_, *message);
      }
    } catch (...) {
      keep_cells(index);
      throw;
    }
  }
}
}  // namespace lorengraph
