// The statuses JB1's own code answers, by name: the engines' one Status
// (records/engineStatus.h) with JB1's numbers: 0, the kit's error numbers
// where the raw object, the maker note and the file are concerned, or
// 0xFFFF0000 | n from the image code. The entry points hand out the number.
#ifndef KV_IMG_JB1_JB1_STATUS_H
#define KV_IMG_JB1_JB1_STATUS_H

#include "records/engineStatus.h"

namespace kv::img::jb1 {

using core::Status;

namespace status {
constexpr Status Ok{};
constexpr Status NoSamples = core::Jb1Error::NoSamples;
constexpr Status OutOfMemory = core::Jb1Error::OutOfMemory;
constexpr Status UnknownModel = core::Jb1Error::UnknownModel;
constexpr Status UnsupportedSizeMode = core::Jb1Error::UnsupportedSizeMode;
constexpr Status MissingPointer = core::Jb1Error::MissingPointer;
constexpr Status InvalidParameter = core::Jb1Error::InvalidParameter;
constexpr Status WrongRecord = core::Jb1Error::WrongRecord;
constexpr Status NoMemory = core::Jb1Error::NoMemory;
constexpr Status BadKind = core::Jb1Error::BadKind;
constexpr Status BadValue = core::Jb1Error::BadValue;
constexpr Status NoData = core::Jb1Error::NoData;
} // namespace status

} // namespace kv::img::jb1

#endif
