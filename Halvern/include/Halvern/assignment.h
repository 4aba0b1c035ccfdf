// Linear assignment: the one-to-one pairing of rows with columns of least total cost.
//
// A shortest-augmenting-path solver in the Jonker-Volgenant family, in the form for
// rectangular matrices described by Crouse ("On implementing 2D rectangular assignment
// algorithms", IEEE TAES 2016): one Dijkstra-like search per row over reduced costs, with
// dual variables kept so that reduced costs stay non-negative. O(rows^2 * cols) time for
// rows <= cols (a wide matrix; a tall one is solved transposed), O(rows + cols) extra memory.
//
// Among optimal assignments it picks the one SciPy's linear_sum_assignment picks (the same
// order of scanning columns and the same rule among equal path costs), so that a port of code
// that called SciPy keeps its choices on ties.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace halvern {

// For each row of `cost` (rows x cols, any shape, also empty), the column assigned to it, or
// -1 for a row left without one (only when rows > cols). The assignment has min(rows, cols)
// pairs, no column twice, and the least total cost of all such assignments. To maximise a
// gain, pass its negation. Throws std::invalid_argument when a cost is NaN or infinite.
std::vector<int> solve_assignment(const cv::Mat1d& cost);

}  // namespace halvern
