// Reads a chunked query result stream (a header, then frames of rows, each message behind a
// varint length prefix) and hands out the rows one at a time.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "data_model.h"
#include "error.h"
#include "inflate.h"
#include "query.pb.h"
#include "route_rows.h"
#include "value_codec.h"

namespace lorengraph {

// What a consumed chunk leaves behind for its rows.
enum class CellRoute {
  // Every cell decoded into a value_t when the chunk is consumed (C++ callers).
  native_values,
  // Every cell checked when the chunk is consumed and kept as its wire bytes (cells of the
  // plain shapes cell_reader.h reads, with the tape their check recorded) or its parsed
  // message (the others), for readers that build their own objects from them (Python rows);
  // get_value decodes a cell into a value_t only when asked.
  wire_cells,
};

class GraphQueryDecoder : public std::enable_shared_from_this<GraphQueryDecoder> {
 public:
  // What a consumed chunk may hold in inflated frames and parsed rows: this floor, or this
  // many times the chunk's own bytes when that is more. A chunk that needs more fails with
  // "Out of memory!" and releases what it took.
  static constexpr std::size_t kChunkMemoryFloor = std::size_t{256} << 20;
  static constexpr std::size_t kChunkMemoryPerByte = 64;

  explicit GraphQueryDecoder(CellRoute route = CellRoute::native_values);
  virtual ~GraphQueryDecoder() = default;
  GraphQueryDecoder(const GraphQueryDecoder&) = delete;
  GraphQueryDecoder& operator=(const GraphQueryDecoder&) = delete;

  // Used only when rows become plain Python data (its spatial reference).
  std::shared_ptr<DataModel> data_model;

  // Queues a copy of the chunk; false (nothing stored) for an empty or oversized chunk,
  // or once the decoder has failed. Never parses. Safe to call from another thread.
  bool push_buffer(std::string chunk);

  // Makes the next row current. False means no row is available from the chunks
  // consumed so far (not the end of the result).
  bool next_row();

  // Cell `index` of the current row; nullptr outside the row or without one. On the wire
  // route the value is decoded on the first call for the current row (and shared by later
  // ones); a date that no time point holds throws std::overflow_error.
  const value_t* get_value(int index) const;
  bool has_current_row() const { return current_ < cell_count(); }
  // The current row's cells (column_count() of them); only while has_current_row().
  // current_row() serves the native route, current_cells() the wire route.
  const value_t* current_row() const { return native_.values.data() + current_; }
  const WireCell* current_cells() const { return wire_.cells.data() + current_; }
  // What the checks of the plain cells recorded: where each begins is in its WireCell.
  const cell_wire::CellTape& tape() const { return wire_.tape; }

  // What a reader of the rows keeps from one row to the next (the Python module: the names and
  // the spatial reference's form it made); the decoder never looks at it.
  std::shared_ptr<void>& reader_state() const { return reader_state_; }

  CellRoute route() const { return route_; }
  bool header_parsed() const { return header_parsed_; }
  std::size_t column_count() const { return field_names_.size(); }
  const std::vector<std::string>& field_names() const { return field_names_; }
  // The transform that restores result geometries, from the header.
  const GeometryTransform& output_transform() const { return context_.output_transform; }

  // On the consuming thread.
  bool has_error() const { return !error_.empty(); }
  const kg_error_t& error() const { return error_; }

 protected:
  // Reads a frame of plain rows straight from its bytes; false leaves the frame to be parsed
  // whole as one message, which gives the same rows, values and errors.
  virtual bool take_plain_frame(std::string_view bytes);

 private:
  std::size_t cell_count() const {
    return route_ == CellRoute::native_values ? native_.size() : wire_.size();
  }
  // The steps of next_row.
  bool advance_in_chunk();
  void read_next_chunk();
  std::string pop_chunk();
  void hold_input(std::string chunk);
  void consume_held();
  void carry_tail();
  void drop_unread_input();
  void release_rows();
  void consume(std::string_view input);
  // The message behind the prefix at the front of `rest`, or nothing (then the stream
  // waits for more bytes, or has failed with `invalid_message`).
  bool take_message(std::string_view& rest, std::string_view& message, const char* invalid_message);
  void parse_header(std::string_view bytes);
  void parse_frames(std::string_view& rest);
  void decode_frame(std::string_view bytes);
  void parse_frame(std::string_view bytes);
  bool take_plain_row(std::string_view row);
  ovraPBuffer::graph::AnyValue* parse_cell(std::string_view bytes);
  void finish_parsed_cells();
  // Takes `bytes` of the chunk's memory for a plain frame; std::bad_alloc when none is left.
  void charge(std::size_t bytes) {
    if (bytes > chunk_budget_) throw std::bad_alloc();
    chunk_budget_ -= bytes;
    charged_ += bytes;
  }
  void take_rows(ovraPBuffer::graph::GraphQueryResultFrame& frame, int whole_rows);
  bool within_memory_budget();
  void fail(std::int64_t code, std::string message);
  bool take_service_error(ovraPBuffer::graph::Error& error);
  void fail_in_decoding(std::int64_t code, std::string message);
  // Keeps at most the first `count` cells of the route's rows.
  void keep_cells(std::size_t count);

  const CellRoute route_;
  DecodingContext context_;  // the output transform of the header
  std::mutex queue_lock_;
  std::deque<std::string> queue_;
  std::atomic<bool> failed_{false};  // what push_buffer reads of the error, from any thread
  std::string carry_;                // an incomplete message, from its length prefix on
  std::string held_;                 // the chunk being read, which plain cells point into
  std::string_view tail_;            // the cut message at the end of the input; empty when none
  NativeRows native_;                // native route: the rows of the last chunk
  WireRows wire_;                    // wire route: the same, in held_ or on arena_
  std::size_t current_ = 0;          // start of the current row; the cell count when none
  std::size_t chunk_budget_ = 0;     // bytes the chunk being consumed may still hold
  std::size_t charged_ = 0;          // what the plain frame being read has taken of it
  // The cells of that frame parsed one by one, by their index among the route's cells.
  std::vector<std::pair<std::size_t, ovraPBuffer::graph::AnyValue*>> parsed_cells_;
  bool header_parsed_ = false;
  bool frames_compressed_ = false;
  std::vector<std::string> field_names_;
  kg_error_t error_;
  // Holds the frame being decoded (native route) or every frame of the chunk (wire route:
  // parsed frames, inflated bytes of plain ones).
  google::protobuf::Arena arena_;
  Inflater inflater_;  // reused for every compressed frame
  mutable std::shared_ptr<void> reader_state_;
};

}  // namespace lorengraph
