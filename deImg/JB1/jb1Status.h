// The statuses JB1's own code answers: the engines' one Status
// (records/engineStatus.h), named by JB1's `status` entries: 0, the kit's
// error numbers where the raw object, the maker note and the file are
// concerned, or 0xFFFF0000 | n from the image code. The entry points hand
// out the number.
#ifndef KV_IMG_JB1_JB1_STATUS_H
#define KV_IMG_JB1_JB1_STATUS_H

#include "records/engineStatus.h"

namespace kv::img::jb1 {

using core::Status;

} // namespace kv::img::jb1

#endif
