// The linear-assignment solver: against brute force, SciPy's choices on ties, hand cases.
#include <Halvern/assignment.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using halvern::solve_assignment;

// The least total cost over all assignments of min(rows, cols) pairs, by enumeration.
double brute_force_cost(const cv::Mat1d& cost) {
  const bool wide = cost.rows <= cost.cols;
  const cv::Mat1d c = wide ? cost : cv::Mat1d(cost.t());
  std::vector<int> cols(c.cols);
  std::iota(cols.begin(), cols.end(), 0);
  double best = std::numeric_limits<double>::infinity();
  do {  // every permutation of the columns; the first c.rows of it are the rows' columns
    double total = 0.0;
    for (int i = 0; i < c.rows; ++i) total += c(i, cols[i]);
    best = std::min(best, total);
  } while (std::next_permutation(cols.begin(), cols.end()));
  return best;
}

// Checks that `assigned` is a valid assignment for `cost` and returns its total cost.
double checked_cost(const cv::Mat1d& cost, const std::vector<int>& assigned) {
  EXPECT_EQ(assigned.size(), static_cast<std::size_t>(cost.rows));
  std::vector<int> used(cost.cols, 0);
  int pairs = 0;
  double total = 0.0;
  for (int i = 0; i < cost.rows; ++i) {
    const int j = assigned[i];
    if (j < 0) {
      EXPECT_EQ(j, -1);
      continue;
    }
    EXPECT_LT(j, cost.cols);
    if (j >= cost.cols) continue;
    EXPECT_EQ(used[j]++, 0) << "column " << j << " assigned twice";
    total += cost(i, j);
    ++pairs;
  }
  EXPECT_EQ(pairs, std::min(cost.rows, cost.cols));
  return total;
}

cv::Mat1d random_matrix(int rows, int cols, std::mt19937& rng, bool integer) {
  cv::Mat1d m(rows, cols);
  std::uniform_real_distribution<double> real(-10.0, 10.0);
  std::uniform_int_distribution<int> small(0, 2);  // many ties
  for (double& v : m) v = integer ? small(rng) : real(rng);
  return m;
}

TEST(Assignment, MatchesBruteForceOnRandomMatrices) {
  std::mt19937 rng(28);
  const int shapes[][2] = {{1, 1}, {1, 5}, {5, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6},
                           {2, 5}, {5, 2}, {3, 6}, {6, 3}, {4, 7}, {7, 4}, {3, 4}, {4, 3}};
  for (const auto& shape : shapes) {
    for (int trial = 0; trial < 40; ++trial) {
      const bool integer = trial % 2 == 1;
      const cv::Mat1d cost = random_matrix(shape[0], shape[1], rng, integer);
      const std::vector<int> assigned = solve_assignment(cost);
      EXPECT_NEAR(checked_cost(cost, assigned), brute_force_cost(cost), 1e-9)
          << shape[0] << "x" << shape[1] << " trial " << trial << "\n"
          << cost;
    }
  }
}

TEST(Assignment, PicksWhatScipyPicksOnTies) {
  // Expected columns from scipy.optimize.linear_sum_assignment (SciPy 1.10.1) on integer
  // matrices drawn with numpy.random.default_rng(7).integers(0, 3), and on constant ones.
  struct Case {
    int rows, cols;
    std::vector<double> cost;
    std::vector<int> expected;
  };
  const std::vector<Case> cases = {
      {3, 3, {2, 1, 2, 2, 1, 2, 2, 0, 0}, {1, 0, 2}},
      {3, 3, {0, 0, 2, 2, 0, 1, 2, 0, 2}, {0, 2, 1}},
      {4, 4, {0, 1, 2, 0, 1, 0, 2, 0, 2, 1, 1, 1, 1, 1, 1, 2}, {0, 1, 3, 2}},
      {4, 4, {2, 2, 2, 1, 1, 2, 1, 0, 2, 0, 2, 1, 0, 0, 1, 0}, {2, 3, 1, 0}},
      {3, 5, {0, 1, 2, 1, 2, 2, 2, 1, 1, 1, 0, 1, 1, 0, 2}, {0, 2, 3}},
      {3, 5, {0, 0, 0, 2, 2, 2, 0, 2, 1, 1, 0, 1, 2, 1, 0}, {0, 1, 4}},
      {5, 3, {1, 0, 2, 2, 0, 1, 2, 2, 2, 1, 0, 2, 1, 0, 0}, {0, 1, -1, -1, 2}},
      {5, 3, {1, 2, 1, 1, 2, 2, 1, 1, 1, 0, 0, 1, 1, 1, 0}, {-1, 0, -1, 1, 2}},
      {4, 6, {0, 0, 1, 2, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 2, 0, 1, 1, 1, 0, 0, 1}, {0, 2, 5, 3}},
      {4, 6, {2, 0, 1, 2, 2, 0, 0, 2, 0, 0, 1, 2, 0, 1, 1, 0, 2, 2, 1, 2, 1, 2, 2, 1}, {1, 0, 3, 2}},
      {6, 4, {0, 0, 1, 0, 2, 2, 0, 1, 0, 0, 1, 2, 2, 1, 1, 1, 0, 1, 2, 1, 0, 0, 2, 0}, {0, 2, 1, -1, -1, 3}},
      {6, 4, {2, 2, 1, 1, 2, 1, 1, 0, 1, 2, 0, 0, 2, 1, 2, 0, 2, 0, 1, 2, 0, 1, 2, 1}, {-1, 3, 2, -1, 1, 0}},
      {5, 5, {0, 1, 1, 2, 2, 1, 0, 1, 0, 2, 2, 1, 2, 1, 1, 2, 2, 2, 2, 0, 1, 2, 0, 0, 1}, {0, 1, 3, 4, 2}},
      {5, 5, {2, 2, 2, 1, 0, 2, 1, 2, 2, 2, 0, 2, 1, 1, 2, 2, 1, 0, 2, 0, 0, 0, 0, 2, 1}, {3, 1, 0, 4, 2}},
      {3, 3, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 2}},
      {2, 4, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1}},
      {4, 2, {1, 1, 1, 1, 1, 1, 1, 1}, {0, 1, -1, -1}},
      // Negated gains as association's match() builds them (overlap where allowed, the
      // least minus one elsewhere): the tie among rows 1, 2 and 5 goes to row 1 only when
      // reduced costs are summed in SciPy's order.
      {6,
       4,
       {1.0,
        -0.8508697894344951,
        -0.807518492894449,
        1.0,
        1.0,
        1.0,
        1.0,
        1.0,
        1.0,
        1.0,
        1.0,
        1.0,
        -0.5786684590309615,
        -0.7876088558839688,
        -0.6877111671880187,
        -0.5199612014138226,
        -0.7301958277604687,
        -0.8914619111764501,
        1.0,
        -0.5868517608175802,
        1.0,
        1.0,
        1.0,
        1.0},
       {2, 3, -1, 1, 0, -1}},
  };
  for (const Case& c : cases) {
    const cv::Mat1d cost = cv::Mat1d(c.cost, true).reshape(1, c.rows);
    EXPECT_EQ(solve_assignment(cost), c.expected) << cost;
  }
}

TEST(Assignment, HandCases) {
  // The classic 3x3: rows to columns 1, 0, 2 for 1 + 2 + 2 = 5.
  EXPECT_EQ(solve_assignment(cv::Mat1d({3, 3}, {4, 1, 3, 2, 0, 5, 3, 2, 2})), (std::vector<int>{1, 0, 2}));
  // A greedy pick of the cheapest entry (0 at (0, 0)) is not optimal here.
  EXPECT_EQ(solve_assignment(cv::Mat1d({2, 2}, {0, 1, 1, 100})), (std::vector<int>{1, 0}));
  // Wide: the single row takes its cheapest column.
  EXPECT_EQ(solve_assignment(cv::Mat1d({1, 4}, {3, -2, 7, -1})), (std::vector<int>{1}));
  // Tall: only the column's cheapest row is assigned.
  EXPECT_EQ(solve_assignment(cv::Mat1d({4, 1}, {3, -2, 7, -1})), (std::vector<int>{-1, 0, -1, -1}));
  // Negative and large costs (a maximisation passed negated).
  EXPECT_EQ(solve_assignment(cv::Mat1d({2, 3}, {-1e9, -2e9, 0, -3e9, -1e9, 5})), (std::vector<int>{1, 0}));
  // A view into a larger matrix (not continuous).
  const cv::Mat1d big({3, 4}, {9, 9, 9, 9, 9, 1, 2, 9, 9, 2, 5, 9});
  EXPECT_EQ(solve_assignment(big(cv::Rect(1, 1, 2, 2))), (std::vector<int>{1, 0}));
}

TEST(Assignment, EmptyMatrices) {
  EXPECT_TRUE(solve_assignment(cv::Mat1d()).empty());
  EXPECT_TRUE(solve_assignment(cv::Mat1d(0, 5)).empty());
  EXPECT_EQ(solve_assignment(cv::Mat1d(3, 0)), (std::vector<int>{-1, -1, -1}));
}

TEST(Assignment, RejectsNonFiniteCosts) {
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
    cv::Mat1d cost(3, 4, 1.0);
    cost(2, 1) = bad;
    EXPECT_THROW(solve_assignment(cost), std::invalid_argument);
    EXPECT_THROW(solve_assignment(cv::Mat1d(cost.t())), std::invalid_argument);
  }
}

TEST(Assignment, LargeMatricesAreFast) {
  // Cubic time: a 60x60 solve takes microseconds, a 300x300 one a few milliseconds (Release);
  // the bound is loose enough for a sanitised Debug build.
  std::mt19937 rng(60);
  for (int n : {60, 300}) {
    const cv::Mat1d cost = random_matrix(n, n, rng, false);
    const auto start = std::chrono::steady_clock::now();
    const int repeats = n == 60 ? 100 : 1;
    std::vector<int> assigned;
    for (int r = 0; r < repeats; ++r) assigned = solve_assignment(cost);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / repeats;
    checked_cost(cost, assigned);
    std::printf("solve_assignment %dx%d: %.3f ms\n", n, n, ms);
    EXPECT_LT(ms, n == 60 ? 20.0 : 2000.0);
  }
  // The optimum of a shuffled diagonal of zeros among ones is that diagonal.
  const int n = 60;
  std::vector<int> perm(n);
  std::iota(perm.begin(), perm.end(), 0);
  std::shuffle(perm.begin(), perm.end(), rng);
  cv::Mat1d cost(n, n, 1.0);
  for (int i = 0; i < n; ++i) cost(i, perm[i]) = 0.0;
  EXPECT_EQ(solve_assignment(cost), perm);
}

}  // namespace
