/*
 * Defines the snapshot's members where its element types are complete, since copying or destroying
 * a vector needs the full type.
 */
#include "vault/superapp/snapshot_document.h"

#include "base/json.h"
#include "vault/superapp/snapshot_records.h"

namespace varmello::vault {

SuperAppSnapshotDto::SuperAppSnapshotDto() = default;
SuperAppSnapshotDto::SuperAppSnapshotDto(const SuperAppSnapshotDto&) = default;
// A moved-from snapshot still has its lists present, only emptied: moving out of an optional does
// not reset it.
SuperAppSnapshotDto::SuperAppSnapshotDto(SuperAppSnapshotDto&&) noexcept = default;
SuperAppSnapshotDto& SuperAppSnapshotDto::operator=(const SuperAppSnapshotDto&) = default;
SuperAppSnapshotDto& SuperAppSnapshotDto::operator=(SuperAppSnapshotDto&&) noexcept = default;
SuperAppSnapshotDto::~SuperAppSnapshotDto() = default;
// An absent list and an empty one compare unequal.
bool operator==(const SuperAppSnapshotDto&, const SuperAppSnapshotDto&) = default;

}  // namespace varmello::vault

VARMELLO_DEFINE_CODEC(varmello::vault::SuperAppSnapshotDto);
