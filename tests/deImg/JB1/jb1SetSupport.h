// Test-side help for the JB1 file tests: maker-note sets filled straight
// from a fixture spec (each block its words in host order, as the tag
// lookup delivers SHORT values), without reading a file.
#ifndef KV_TESTS_JB1_SET_SUPPORT_H
#define KV_TESTS_JB1_SET_SUPPORT_H

#include "JB1/makerNoteSet.h"
#include "jb1Fixtures.h"
#include "support/kvlAlloc.h"

#include <cstring>

namespace jb1_tests {

using kv::img::jb1::JB1MakerNoteSet;

inline void fillSet(JB1MakerNoteSet &set, const fixtures::Jb1MakerNoteSpec &spec) {
    set.clear();
    set.model = spec.model;
    set.sensorOffset = spec.sensorOffset;
    for (const auto &rule : kv::img::jb1::kMakerBlockRules) {
        const auto block = spec.blocks.find(rule.tag);
        if (block == spec.blocks.end() || spec.leaveOut.count(rule.tag) != 0) continue;
        const uint32_t size = uint32_t(block->second.size() * 2);
        auto *bytes = static_cast<uint8_t *>(kvlAlloc(size));
        if (size != 0) std::memcpy(bytes, block->second.data(), size);
        set.adopt(rule.block, bytes, size);
    }
}

// A block's words with the given ones changed.
inline void setWords(fixtures::Jb1MakerNoteSpec &spec, uint16_t tag, uint32_t first,
                     std::initializer_list<uint16_t> values) {
    std::vector<uint16_t> &words = spec.blocks[tag];
    if (words.size() < first + values.size()) words.resize(first + values.size(), 0);
    for (uint16_t v : values) words[first++] = v;
}

} // namespace jb1_tests

#endif
