// The older engines' statuses: the engines' one Status
// (records/engineStatus.h), named by the family's `status` entries (its own
// numbers, the TRW reader's file-level and the property reader's codes), or
// a host callback's error number passed on as it is (Status::passOn).
#ifndef KV_IMG_OLDER_OLDER_STATUS_H
#define KV_IMG_OLDER_OLDER_STATUS_H

#include "records/engineStatus.h"

namespace kv::img::older {

using core::Status;

// The names the develop's statuses had beside the others.
namespace develop_status {
constexpr Status BadSizeMode = status::BadSizeMode;
constexpr Status Cancelled = status::Cancelled;
} // namespace develop_status

} // namespace kv::img::older

#endif
