// The statuses JA1's own code answers, by name: the engines' one Status
// (records/engineStatus.h) with JA1's numbers. The parsing library's
// results pass through unchanged beside them (Status::passOn); the entry
// points hand out the number.
#ifndef KV_IMG_JA1_JA1_STATUS_H
#define KV_IMG_JA1_JA1_STATUS_H

#include "records/engineStatus.h"

namespace kv::img::ja1 {

using core::Status;

namespace status {
constexpr Status Ok{};
constexpr Status MissingRecord = core::Ja1Error::MissingRecord;
constexpr Status NotTrwFile = core::Ja1Error::NotTrwFile;
constexpr Status BadModel = core::Ja1Error::BadModel;
constexpr Status NoWorkBuffer = core::Ja1Error::NoWorkBuffer;
constexpr Status EmptyBlackColour = core::Ja1Error::EmptyBlackColour;
constexpr Status BadBlackMask = core::Ja1Error::BadBlackMask;
constexpr Status StatisticsRowUnread = core::Ja1Error::StatisticsRowUnread;
constexpr Status BadArgument = core::Ja1Error::BadArgument;
constexpr Status NoMemory = core::Ja1Error::NoMemory;
} // namespace status

} // namespace kv::img::ja1

#endif
