// Fields of the packed develop record, reached by copy: the record's i32
// fields stand at offsets that are not multiples of four.
#ifndef KV_IMG_CORE_PARAM_RECORD_H
#define KV_IMG_CORE_PARAM_RECORD_H

#include "deImg.h"

#include <cstddef>
#include <cstring>

namespace kv::img::core {

namespace block {
constexpr size_t DevelopRecord = offsetof(EngineDevParamBlock, developRecord); // 4
constexpr size_t ClickWb = offsetof(EngineDevParamBlock, clickWb);             // 8
constexpr size_t WbMode = offsetof(EngineDevParamBlock, wbMode);               // 28
constexpr size_t Exposure = offsetof(EngineDevParamBlock, exposure);           // 80
constexpr size_t MedianSwitch = offsetof(EngineDevParamBlock, internalWord);   // 84
constexpr size_t ReservedWord = offsetof(EngineDevParamBlock, reservedWord);   // 88
} // namespace block

inline int32_t fieldOf(const EngineDevParamBlock &b, size_t offset) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t *>(&b) + offset, sizeof v);
    return v;
}
inline void setField(EngineDevParamBlock &b, size_t offset, int32_t v) {
    std::memcpy(reinterpret_cast<uint8_t *>(&b) + offset, &v, sizeof v);
}
inline ClickWbBlock clickWbOf(const EngineDevParamBlock &b) {
    ClickWbBlock c;
    std::memcpy(&c, reinterpret_cast<const uint8_t *>(&b) + block::ClickWb, sizeof c);
    return c;
}
inline void setClickWb(EngineDevParamBlock &b, const ClickWbBlock &c) {
    std::memcpy(reinterpret_cast<uint8_t *>(&b) + block::ClickWb, &c, sizeof c);
}

} // namespace kv::img::core

#endif
