// Reading and writing the list API's flat record lists.
#include "record_list.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include <boost/python/extract.hpp>
#include <boost/python/object.hpp>

#include <Halvern/trackerapi.h>

#include "list_element.h"

namespace bp = boost::python;

namespace halvern::detail {

namespace {

// The names of a record's ten elements, for the errors of a wrong type.
constexpr const char* kElementNames[kRecordElements] = {"id",    "class name", "age",    "score", "box x",
                                                        "box y", "width",      "height", "mask",  "status"};

// Element k of record i (k < 10), as T.
template <typename T>
T element(const bp::list& list, const ListHeader& header, int32_t i, int32_t k,
          const char* expected = kind_of<T>()) {
  // The two header elements come first, so record i starts at 2 + i·stride. For example, stride
  // 12, record 3, element 4 (box x) sits at index 2 + 36 + 4 = 42. Widening i to int64 keeps the
  // product from overflowing int32.
  const int64_t index = 2 + int64_t{i} * header.stride + k;
  return list_element<T>(
      list, index,
      [&] {
        return "record list element " + std::to_string(index) + ", the " + kElementNames[k] + " of record " +
               std::to_string(i) + ",";
      },
      expected);
}

}  // namespace

ListHeader read_header(const bp::list& list) {
  const int64_t length = bp::len(list);
  // Without both header elements there is nothing to check the rest against, so this refusal comes
  // before any element is read.
  if (length < 2)
    throw std::invalid_argument("a record list starts with its record count and stride; this one has " +
                                std::to_string(length) + (length == 1 ? " element" : " elements"));
  const auto header_element = [&](int64_t index, const char* what) {
    return list_element<int32_t>(
        list, index, [&] { return "record list element " + std::to_string(index) + ", " + what + ","; });
  };
  // Count and stride are read as int32 first. The refusals below quote both of them.
  const ListHeader header{header_element(0, "the record count"), header_element(1, "the record stride")};
  const int64_t held = length - 2;  // elements after the header
  const auto refuse = [&](const std::string& why) {
    throw std::invalid_argument("record list [" + std::to_string(header.count) + ", " +
                                std::to_string(header.stride) + ", ...] of " + std::to_string(length) +
                                " elements: " + why);
  };
  if (header.stride < 0) refuse("the record stride (element 1) must not be negative");
  if (header.stride > kMaxStride)
    refuse("the record stride (element 1) must be at most " + std::to_string(kMaxStride));
  // This test applies only when records are claimed; a zero or negative count reads nothing, so
  // any stride up to kMaxStride passes. Count 1, stride 20 and 10 held elements is refused here,
  // although the length check below would need only 12.
  if (header.count > 0 && header.stride > kRecordElements && header.stride > held)
    refuse("a record stride (element 1) above " + std::to_string(kRecordElements) +
           " must not be wider than the " + std::to_string(held) + " elements after the header");
  // A stride of 0 makes every record read elements 2 to 11. This bound therefore keeps the count
  // tied to the list's real length.
  if (header.stride == 0 && header.count > held)
    refuse(
        "with a record stride (element 1) of 0 the record count (element 0) must not "
        "exceed the " +
        std::to_string(held) + " elements after the header");
  // The last record read ends with its tenth element; a stride above 10 leaves the last
  // record's padding out.
  const int64_t needed =
      header.count > 0 ? 2 + int64_t{header.count - 1} * header.stride + kRecordElements : 2;
  // Count 3 with stride 12 needs 2 + 2·12 + 10 = 36 elements, so the last record may lack its two
  // padding elements. A count of 0 or below needs only the header.
  if (length < needed) refuse("the records it claims need " + std::to_string(needed) + " elements");
  return header;
}

int32_t read_id(const bp::list& list, const ListHeader& header, int32_t i) {
  return element<int32_t>(list, header, i, 0);
}

Tracker::TrackObject read_record(const bp::list& list, const ListHeader& header, int32_t i, bool with_mask) {
  Tracker::TrackObject r;
  // Elements are read in record order. The first one of the wrong type throws, and no partial
  // record is returned.
  r.id = element<int32_t>(list, header, i, 0);
  r.class_name = element<std::string>(list, header, i, 1);
  r.age = element<int32_t>(list, header, i, 2);
  r.score = element<float>(list, header, i, 3);
  r.rect.x = element<int>(list, header, i, 4);
  r.rect.y = element<int>(list, header, i, 5);
  r.rect.width = element<int>(list, header, i, 6);
  r.rect.height = element<int>(list, header, i, 7);
  if (with_mask) r.mask = element<cv::Mat>(list, header, i, 8, "an H x W uint8 NumPy array");
  r.status = element<int32_t>(list, header, i, 9);
  return r;
}

bp::list result_list(std::vector<Tracker::TrackObject>& records, int32_t stride) {
  // A stride below 10 is written as 10. A stride of 4, for example, yields records of 10 elements,
  // so written records never overlap.
  const int32_t written = std::max(stride, kRecordElements);
  bp::list out;
  out.append(static_cast<int64_t>(records.size()));
  out.append(written);
  for (Tracker::TrackObject& r : records) {
    out.append(r.id);
    out.append(r.class_name);
    out.append(r.age);
    out.append(static_cast<double>(r.score));
    out.append(r.rect.x);
    out.append(r.rect.y);
    out.append(r.rect.width);
    out.append(r.rect.height);
    // The mask is moved out of the record, so the caller's records end with empty masks.
    out.append(r.mask.empty() ? bp::object() : bp::object(ReleasedMat{std::move(r.mask)}));
    out.append(r.status);
    // Stride 12 appends two None per record after the status.
    for (int32_t k = kRecordElements; k < written; ++k) out.append(bp::object());
  }
  return out;
}

}  // namespace halvern::detail
