// The shot values of maker-note tag 4 as the JD1 engine reads them: the
// first 42 values of the tag, which select its parameter rows (entries 2
// and 5) among others.
#ifndef KV_IMG_JD1_SHOT_VALUES_H
#define KV_IMG_JD1_SHOT_VALUES_H

#include "core/rawInfo.h"
#include "kvlTypes.h"
#include "records/engineStatus.h"

namespace kv::img::jd1 {

// Reads the tag's first 42 values into the shot values of `info` from the
// open file stream (it is neither opened nor closed): entries the file does
// not hold, and every entry from 42 on, are 0. A file without the tag reads
// as zeros (0); a failing host stream ends the read with its status.
core::Status readShotValues(kvlStream *file, core::RawInfoBlock &info);

} // namespace kv::img::jd1

#endif
