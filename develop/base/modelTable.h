// The camera models the library knows and the engine generation of each.
#ifndef KV_DEVELOP_MODEL_TABLE_H
#define KV_DEVELOP_MODEL_TABLE_H

#include "base/status.h"

#include <cstdint>

namespace kv::develop {

struct ModelEngine {
    uint32_t modelId;
    int32_t type;
    int32_t subtype;
};

inline constexpr ModelEngine kModelEngines[] = {
    {0x01C30000, 1, 0}, {0x71473231, 1, 0},                     // JA1
    {0x71473247, 2, 1}, {0x80000E01, 2, 1}, {0x80000E31, 2, 2}, // JB1
    {0x0000B900, 3, 1}, {0x01A52000, 3, 1}, {0x71473253, 3, 1}, // JC1
    {0x80000E42, 3, 2}, {0x80000E43, 3, 2},                     // JC2
    {0x80000E54, 4, 0}, {0x80000E55, 4, 1},                     // JD1, JD2
    {0x80000E66, 5, 0}, {0x80000E67, 6, 0},                     // JE1, JE2
    {0x80000E78, 7, 0}, {0x80000E79, 7, 0},                     // JF1
};

// The engine of a model: NotSupported for a model outside the table (type
// and subtype 0).
Status modelToEngine(uint32_t modelId, int32_t *type, int32_t *subtype);

} // namespace kv::develop

#endif
