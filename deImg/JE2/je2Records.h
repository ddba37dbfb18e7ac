// The records of the JE2 engine (and of JE1, which shares them): the core's
// develop-information record, camera records and unpacked parameters, the
// part of the develop record the engine reads, and where its camera record
// keeps the black levels.
#ifndef KV_IMG_JE2_RECORDS_H
#define KV_IMG_JE2_RECORDS_H

#include "core/camParamHolder.h"
#include "core/devInfoRecord.h"
#include "core/rawInfo.h"

#include <cstdint>

namespace kv::img::je2 {

// The bytes of the develop record the engine reads: its head and the first
// 400 bytes of the block.
constexpr uint32_t kUsedBlockBytes = 400;
constexpr uint32_t kUsedRecordBytes = 6 + kUsedBlockBytes;
// The camera record's four u16 black levels: elements 166 to 169.
constexpr uint32_t kBlackLevelsAt = 2 * 166;

// What the engine's holder of camera records is made for.
inline constexpr core::EngineRecordSizes kRecordSizes{
    core::kDevInfoLayout,       core::kUnpackedParams, core::kCameraRecordSize,
    core::kPackedColorDataSize, kUsedRecordBytes,      kBlackLevelsAt};
static_assert(core::recordSizesFit(kRecordSizes), "the JE2 engine's records");

} // namespace kv::img::je2

#endif
