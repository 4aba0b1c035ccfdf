// What each route of the query result decoder keeps of a consumed chunk: its rows, cell after
// cell, until the next chunk is read.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <vector>

#include "cell_tape.h"
#include "query.pb.h"
#include "value.h"

namespace lorengraph {

// Native route: every cell decoded into a value.
struct NativeRows {
  std::vector<value_t> values;

  std::size_t size() const { return values.size(); }
  void keep_first(std::size_t count) { values.resize(std::min(values.size(), count)); }
  void clear() { values.clear(); }
};

// A cell on the wire route: its AnyValue bytes, and its parsed message when it is not of the
// plain shapes, or else where its tape starts. The bytes live in the decoder until its rows
// are released.
struct WireCell {
  std::string_view bytes;
  const ovraPBuffer::graph::AnyValue* message = nullptr;
  std::size_t tape = 0;  // the first entry of the cell's tape, for a cell with no message
};

// Wire route: every cell checked and kept as it came, with what its check read on the tape (for
// plain cells), and the cells of the current row that were asked for as values, decoded once
// each.
struct WireRows {
  std::vector<WireCell> cells;
  cell_wire::CellTape tape;
  // Filled by readers of a const decoder.
  mutable std::vector<value_t> decoded;  // by column, for the current row
  mutable std::vector<bool> is_decoded;  // which of `decoded` hold the current row's cell
  mutable bool any_decoded = false;      // whether is_decoded holds a true to clear

  std::size_t size() const { return cells.size(); }
  void keep_first(std::size_t count) {
    if (count >= cells.size()) return;
    tape.truncate(cells[count].tape);
    cells.resize(count);
  }
  void clear() {
    cells.clear();
    tape.clear();
  }

  // A new current row: no cell of it is decoded yet.
  void forget_decoded() {
    if (!any_decoded) return;
    std::fill(is_decoded.begin(), is_decoded.end(), false);
    any_decoded = false;
  }
  // Room for one row of `columns` decoded cells.
  void size_decoded(std::size_t columns) {
    decoded.assign(columns, value_t{});
    is_decoded.assign(columns, false);
    any_decoded = false;
  }
};

}  // namespace lorengraph
