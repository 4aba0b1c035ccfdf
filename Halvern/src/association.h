// The matchings of the detection tracker: one-to-one pairs of objects and boxes of greatest
// gain, by overlap with the objects' predicted boxes and by likeness of colour.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include <Halvern/appearance.h>

namespace halvern::association {

// Intersection over union of two boxes (x, y, width, height), through their corners (right =
// left + width) as the metrics compute it, so that overlaps on a threshold fall on the same
// side; 0 where either box has no area.
double iou(const cv::Rect2d& a, const cv::Rect2d& b);

// What a matching sees of an object and of a box.
struct Candidate {
  cv::Rect2d box;
  const std::optional<ColourHistogram>* colours;  // empty where none were taken (neither like nor unlike)
};

struct Pair {
  int object;
  int box;
};

// The pairs (object index, box index) of greatest total overlap plus `colour_weight` times
// (likeness - 0.5), each pair overlapping at least `min_iou`, in object order. With
// `colour_weight` 0 the colours are not read.
std::vector<Pair> match_by_overlap(const std::vector<Candidate>& objects, const std::vector<Candidate>& boxes,
                                   double min_iou, double colour_weight);

// The pairs of greatest total likeness of colour, each at least `min_likeness`, of objects and
// boxes whose centre lies within `reach` times the object's height of the object's centre.
std::vector<Pair> match_by_colour(const std::vector<Candidate>& objects, const std::vector<Candidate>& boxes,
                                  double min_likeness, double reach);

}  // namespace halvern::association
