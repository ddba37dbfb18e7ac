// The statuses JA1's own code answers: the engines' one Status
// (records/engineStatus.h), named by JA1's `status` entries. The parsing
// library's results pass through unchanged beside them (Status::passOn);
// the entry points hand out the number.
#ifndef KV_IMG_JA1_JA1_STATUS_H
#define KV_IMG_JA1_JA1_STATUS_H

#include "records/engineStatus.h"

namespace kv::img::ja1 {

using core::Status;

} // namespace kv::img::ja1

#endif
