// The older engines' statuses by name: the engines' one Status
// (records/engineStatus.h) with the family's own numbers, the TRW reader's
// file-level and reader-level codes, and a host callback's error number
// passed on as it is (Status::passOn).
#ifndef KV_IMG_OLDER_OLDER_STATUS_H
#define KV_IMG_OLDER_OLDER_STATUS_H

#include "records/engineStatus.h"

namespace kv::img::older {

using core::Status;
using Error = core::OlderError;

namespace status {
constexpr Status Ok{};
constexpr Status StageSetting = Error::StageSetting;
constexpr Status CorruptData = Error::CorruptData;
constexpr Status GraphTables = Error::GraphTables;
constexpr Status NoMemory = Error::NoMemory;
constexpr Status InputsFull = Error::InputsFull;
constexpr Status BadSizeMode = Error::BadSizeMode;
constexpr Status NotStarted = Error::NotStarted;
constexpr Status PlaneOpenFailed = Error::PlaneOpenFailed;
constexpr Status BadArgument = Error::BadArgument;
constexpr Status MissingCallback = Error::MissingCallback;
constexpr Status MissingInput = Error::MissingInput;
constexpr Status Cancelled = Error::Cancelled;
constexpr Status ShortRead = Error::ShortRead;
constexpr Status FileCorrupt = Error::FileCorrupt;
constexpr Status FileTableTooLarge = Error::FileTableTooLarge;
constexpr Status FileNoMemory = Error::FileNoMemory;
constexpr Status ReaderFreeFailed = Error::ReaderFreeFailed;
constexpr Status ReaderNoMemory = Error::ReaderNoMemory;
constexpr Status ReaderBadHandle = Error::ReaderBadHandle;
constexpr Status ReaderNotFound = Error::ReaderNotFound;
} // namespace status

// The names the develop's statuses had beside the others.
namespace develop_status {
constexpr Status BadSizeMode = status::BadSizeMode;
constexpr Status Cancelled = status::Cancelled;
} // namespace develop_status

} // namespace kv::img::older

#endif
