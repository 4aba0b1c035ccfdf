// Rectangular linear assignment by shortest augmenting paths (Crouse 2016, after Jonker and
// Volgenant 1987). See Halvern/assignment.h.
#include <Halvern/assignment.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <utility>

namespace halvern {
namespace {

// Solves a wide problem (n_rows <= n_cols) held row-major in `c`; returns each row's column.
std::vector<int> solve_wide(const double* c, int n_rows, int n_cols) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::vector<double> row_dual(n_rows, 0.0), col_dual(n_cols, 0.0);
  std::vector<double> dist(n_cols);       // shortest reduced path cost to each column
  std::vector<int> previous_row(n_cols);  // the row the shortest path reaches a column from
  std::vector<int> col_of_row(n_rows, -1), row_of_col(n_cols, -1);
  std::vector<int> unvisited(n_cols);  // columns not yet settled, in scan order
  std::vector<char> row_visited(n_rows), col_visited(n_cols);

  for (int start = 0; start < n_rows; ++start) {
    // Dijkstra from the free row `start` over reduced costs c[i][j] - u[i] - v[j] >= 0, until
    // it settles a free column (the sink). Columns are scanned last to first at the outset
    // (SciPy's order: a constant matrix then gives the identity).
    int n_unvisited = n_cols;
    for (int k = 0; k < n_cols; ++k) unvisited[k] = n_cols - 1 - k;
    std::fill(row_visited.begin(), row_visited.end(), 0);
    std::fill(col_visited.begin(), col_visited.end(), 0);
    std::fill(dist.begin(), dist.end(), inf);

    double settled = 0.0;  // the path cost of the column settled last
    int row = start;
    int sink = -1;
    while (sink < 0) {
      row_visited[row] = 1;
      const double* cost_row = c + static_cast<std::size_t>(row) * n_cols;
      const double u = row_dual[row];
      int best_k = -1;
      double best = inf;
      for (int k = 0; k < n_unvisited; ++k) {
        const int j = unvisited[k];
        // Summed in this order (SciPy's), so that equal path costs come out equal alike.
        const double through_row = settled + cost_row[j] - u - col_dual[j];
        if (through_row < dist[j]) {
          dist[j] = through_row;
          previous_row[j] = row;
        }
        // Among equally short paths, one that ends at a free column ends the search sooner.
        if (dist[j] < best || (dist[j] == best && row_of_col[j] < 0)) {
          best = dist[j];
          best_k = k;
        }
      }
      if (best_k < 0 || !(best < inf))
        throw std::invalid_argument("solve_assignment: no finite augmenting path");
      settled = best;
      const int j = unvisited[best_k];
      col_visited[j] = 1;
      unvisited[best_k] = unvisited[--n_unvisited];
      if (row_of_col[j] < 0)
        sink = j;
      else
        row = row_of_col[j];
    }

    // Dual update: keeps reduced costs non-negative and zero along the assigned pairs.
    row_dual[start] += settled;
    for (int i = 0; i < n_rows; ++i)
      if (row_visited[i] && i != start) row_dual[i] += settled - dist[col_of_row[i]];
    for (int j = 0; j < n_cols; ++j)
      if (col_visited[j]) col_dual[j] -= settled - dist[j];

    // Augment: flip the pairs along the path from the sink back to `start`.
    for (int j = sink;;) {
      const int i = previous_row[j];
      row_of_col[j] = i;
      std::swap(col_of_row[i], j);
      if (i == start) break;
    }
  }
  return col_of_row;
}

}  // namespace

std::vector<int> solve_assignment(const cv::Mat1d& cost) {
  const int rows = cost.rows, cols = cost.cols;
  for (int i = 0; i < rows; ++i) {
    const double* p = cost[i];
    for (int j = 0; j < cols; ++j)
      if (!std::isfinite(p[j]))
        throw std::invalid_argument("solve_assignment: the cost matrix holds a NaN or infinity");
  }
  if (rows == 0 || cols == 0) return std::vector<int>(rows, -1);

  if (rows <= cols) {
    if (cost.isContinuous()) return solve_wide(cost.ptr<double>(), rows, cols);
    const cv::Mat1d dense = cost.clone();
    return solve_wide(dense.ptr<double>(), rows, cols);
  }
  // Tall: assign the columns to the rows instead.
  const cv::Mat1d transposed = cost.t();
  const std::vector<int> row_of_col = solve_wide(transposed.ptr<double>(), cols, rows);
  std::vector<int> col_of_row(rows, -1);
  for (int j = 0; j < cols; ++j) col_of_row[row_of_col[j]] = j;
  return col_of_row;
}

}  // namespace halvern
