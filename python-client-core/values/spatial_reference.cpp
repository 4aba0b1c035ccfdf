/*
 * Converts a SpatialReference to and from its wire message. Writing leaves out an empty wkt and
 * each negative id. Reading copies all five fields as they are and returns a default-constructed
 * reference when there is no message.
 */
#include "spatial_reference.h"

#include "ovra_types.pb.h"

namespace lorengraph {

void write_spatial_reference(const SpatialReference& sr, ovraPBuffer::OvraTypes_SpatialReference* message) {
  if (!sr.wkt.empty()) message->set_wkt(sr.wkt);
  // Only ids of zero and up are written. A negative id leaves its field unset.
  if (sr.wkid >= 0) message->set_wkid(static_cast<std::uint32_t>(sr.wkid));
  if (sr.latestWkid >= 0) message->set_latestwkid(static_cast<std::uint32_t>(sr.latestWkid));
  if (sr.vcsWkid >= 0) message->set_vcswkid(static_cast<std::uint32_t>(sr.vcsWkid));
  if (sr.latestVcsWkid >= 0) message->set_latestvcswkid(static_cast<std::uint32_t>(sr.latestVcsWkid));
}

SpatialReference read_spatial_reference(const ovraPBuffer::OvraTypes_SpatialReference* message) {
  SpatialReference sr;
  if (message == nullptr) return sr;
  // Each unsigned wire id is cast to int32, so a value above 2^31-1 reads back negative.
  sr.wkid = static_cast<std::int32_t>(message->wkid());
  sr.latestWkid = static_cast<std::int32_t>(message->latestwkid());
  sr.vcsWkid = static_cast<std::int32_t>(message->vcswkid());
  sr.latestVcsWkid = static_cast<std::int32_t>(message->latestvcswkid());
  sr.wkt = message->wkt();
  return sr;
}

}  // namespace lorengraph
