/*
 * Builds lists of autofocus areas in pixel coordinates from one of two sources. For models in a
 * built-in table, corner fractions are scaled to the image size and a bit mask tells which areas
 * are in focus. For models with the identifier's top bit set, counts, sizes, offsets and focus
 * bits all come from an array in the maker note. Both paths take their list from one allocator and
 * fill it point by point. Both report success with a null list when they have nothing to build, so
 * callers must test the pointer as well as the status.
 */
#include "props/afPoints.h"

#include "support/fixedWidth.h"
#include "support/kvlAlloc.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kv::parse {

namespace {

// Slot corners relative to the image centre, as fractions of the image
// size, x to the right and y upward. Unused slots hold (-0.5, 0.5), which
// lands on x 0 and so marks them invalid.
struct LayoutTable {
    // The box size is a fraction too: the width of the image width, the height of the image
    // height.
    double boxWidth;
    double boxHeight;
    double ty[5];        // rows: slots 2-8, 11-20, 21-31, 32-41, 44-50
    double txShort[7];   // rows 1 and 5
    double txMiddle[10]; // rows 2 and 4
    double txLong[11];   // row 3
};

constexpr LayoutTable kTableA = {
    0.032468,
    0.069175,
    {0.244539, 0.139563, 0.034587, -0.069782, -0.174757},
    {-0.178571, -0.123782, -0.068588, -0.016234, 0.035714, 0.090909, 0.146104},
    {-0.251623, -0.199269, -0.146916, -0.094968, -0.042614, 0.00974, 0.062094, 0.114448, 0.166396,
     0.21875},
    {-0.277597, -0.225244, -0.173295, -0.120942, -0.068588, -0.016234, 0.035714, 0.088068, 0.140422,
     0.192776, 0.24513},
};

constexpr LayoutTable kTableB = {
    0.026083,
    0.055473,
    {0.194527, 0.110947, 0.027737, -0.055473, -0.139053},
    {-0.14247, -0.098671, -0.054626, -0.013041, 0.028543, 0.072589, 0.116388},
    {-0.200541, -0.158957, -0.117126, -0.075541, -0.033957, 0.007874, 0.049459, 0.091043, 0.132874,
     0.174459},
    {-0.221457, -0.179626, -0.138041, -0.096457, -0.054626, -0.013041, 0.028543, 0.070374, 0.111959,
     0.153543, 0.195374},
};

// Ties a model to its image size and to a fraction table. Because the tables hold fractions,
// models of different resolution can share one.
struct LayoutModel {
    uint32_t modelId;
    uint32_t width;
    uint32_t height;
    const LayoutTable *table;
};

constexpr LayoutModel kModels[] = {
    {0x80000E01u, 2464, 1648, &kTableA}, {0x80000E54u, 3504, 2336, &kTableA},
    {0x80000E79u, 3504, 2336, &kTableA}, {0x80000E31u, 4064, 2704, &kTableB},
    {0x80000E55u, 4992, 3328, &kTableB},
};

// The corner fractions of slot k.
void slotCorner(const LayoutTable &t, uint32_t k, double *tx, double *ty) {
    // One run of consecutive slots that share a height; tx points at the run's own column
    // fractions.
    struct Row {
        uint32_t first, count;
        const double *tx;
        double ty;
    };
    // The runs leave gaps: slots 0, 1, 9, 10, 42, 43 and 51 up belong to no row. Slot 13 falls in
    // the second row at column 2, giving (-0.146916, 0.139563).
    const Row rows[] = {{2, 7, t.txShort, t.ty[0]},
                        {11, 10, t.txMiddle, t.ty[1]},
                        {21, 11, t.txLong, t.ty[2]},
                        {32, 10, t.txMiddle, t.ty[3]},
                        {44, 7, t.txShort, t.ty[4]}};
    for (const Row &r : rows) {
        if (k >= r.first && k < r.first + r.count) {
            *tx = r.tx[k - r.first];
            *ty = r.ty;
            return;
        }
    }
    *tx = -0.5;
    *ty = 0.5;
}

// floor(x + 0.5) of a non-negative pixel position.
uint32_t roundPixel(double x) { return kvParseTruncU32(std::floor(x + 0.5)); }

// A list of n points over a frame of width x height; null when its block
// cannot be had.
kvlAfList *newList(uint32_t n, uint32_t width, uint32_t height) {
    uint32_t bytes;
    if (!kvParseAfListBytes(n, &bytes)) return nullptr;
    auto *list = static_cast<kvlAfList *>(kvlAlloc(bytes));
    if (list == nullptr) return nullptr;
    // The frame bounds are inclusive, so a width of 3504 ends at 3503.
    list->frameLeft = 0;
    list->frameRight = width - 1; // u32: a width of 0 wraps as the stored value does
    list->frameTop = 0;
    list->frameBottom = height - 1;
    list->pointCount = n;
    return list;
}

// Stores point i, which also carries i as its first field. There is no bounds check, so i must be
// below the n the list was allocated for.
void putPoint(kvlAfList *list, uint32_t i, uint32_t inFocus, int32_t left, int32_t right,
              int32_t top, int32_t bottom) {
    kvlAfPoint p{i, 1, inFocus, left, right, top, bottom};
    std::memcpy(&list->points[i], &p, sizeof p);
}

} // namespace

bool kvParseAfListBytes(uint64_t n, uint32_t *bytes) {
    const uint64_t total = sizeof(kvlAfList) + n * sizeof(kvlAfPoint);
    // The test on n is needed beside the one on the total, because for a huge 64-bit n the product
    // could wrap to a small number. On false *bytes is not written.
    if (n > 0xFFFFFFFFu || total > 0xFFFFFFFFu) return false;
    *bytes = static_cast<uint32_t>(total);
    return true;
}

void kvParseAfLayout(kvlAfLayout *out, uint32_t modelId) {
    // A model without a table entry leaves the loop with this zeroed layout, and a zero image size
    // is how the caller recognises it.
    std::memset(out, 0, sizeof *out);
    for (const LayoutModel &m : kModels) {
        if (m.modelId != modelId) continue;
        const double w = m.width;
        const double h = m.height;
        out->imageWidth = m.width;
        out->imageHeight = m.height;
        // For a width of 2464 and table A, 2464 * 0.032468 is about 80.001, so the box is 80
        // pixels wide.
        out->boxWidth = roundPixel(w * m.table->boxWidth);
        out->boxHeight = roundPixel(h * m.table->boxHeight);
        for (uint32_t k = 0; k < kvlAfSlotCount; ++k) {
            double tx, ty;
            slotCorner(*m.table, k, &tx, &ty);
            kvlAfLayout::Slot &s = out->slots[k];
            // Moves the origin from the centre to the left edge. Slot 2 at width 2464 gives
            // (-0.178571 + 0.5) * 2464, about 792.
            s.slotX = roundPixel((tx + 0.5) * w);
            // The fraction counts upward and pixels count downward, hence the subtraction. Slot 2
            // at height 1648 gives (0.5 - 0.244539) * 1648, about 421.
            s.slotY = roundPixel((0.5 - ty) * h);
            // An unused slot comes out at (0, 0) and is marked invalid; the seven, ten, eleven,
            // ten and seven real ones add up to a slotCount of 45.
            s.slotValid = s.slotX != 0 && s.slotY != 0 ? 1 : 0;
            out->slotCount += s.slotValid;
        }
        return;
    }
}

Status kvParseAfListFromLayout(const uint8_t *mask, uint32_t maskBytes, uint32_t modelId,
                               kvlAfList **built) {
    *built = nullptr;
    kvlAfLayout layout;
    kvParseAfLayout(&layout, modelId);
    if (layout.imageWidth == 0 || layout.imageHeight == 0) return Code::OK;
    // Sized by the valid slots alone, so the loop below must skip exactly the slots that slotCount
    // left out.
    kvlAfList *list = newList(layout.slotCount, layout.imageWidth, layout.imageHeight);
    if (list == nullptr) return Code::NO_MEMORY;
    // Points are numbered without gaps, unlike slots: slot 2 becomes point 0 and slot 11 becomes
    // point 7.
    uint32_t n = 0;
    for (uint32_t k = 0; k < kvlAfSlotCount; ++k) {
        const kvlAfLayout::Slot &s = layout.slots[k];
        if (!s.slotValid) continue;
        const uint32_t byte = 1 + k / 8; // byte 0 of the mask is not used
        // A null or short mask is no error; the slots it does not reach are listed as out of
        // focus.
        const uint32_t bits = mask != nullptr && byte < maskBytes ? mask[byte] : 0;
        const int32_t x = static_cast<int32_t>(s.slotX);
        const int32_t y = static_cast<int32_t>(s.slotY);
        // Slot 13 reads bit 5 of mask byte 2. The right edge is exclusive here: left 792 and width
        // 80 give 872.
        putPoint(list, n, (bits >> (k % 8)) & 1u, x, x + static_cast<int32_t>(layout.boxWidth), y,
                 y + static_cast<int32_t>(layout.boxHeight));
        ++n;
    }
    *built = list;
    return Code::OK;
}

Status kvParseAfListFromMakerNote(const void *words, uint32_t byteCount, uint32_t modelId,
                                  kvlAfList **built) {
    constexpr uint32_t kHeadWords = 8;
    *built = nullptr;
    if ((modelId & 0x80000000u) == 0 || words == nullptr) return Code::OK;
    // Guarantees the eight head words, which are read before the full length is known.
    if (byteCount < 2 * kHeadWords) return Code::OK;
    const auto *bytes = static_cast<const uint8_t *>(words);
    auto word = [bytes](uint64_t i) { // host order; every index is checked below first
        uint16_t v;
        std::memcpy(&v, bytes + 2 * i, sizeof v);
        return v;
    };
    const uint32_t n = word(0);
    // One bit for each point, rounded up to whole words: 45 points take 3 words, and the whole
    // array must then be at least 2 * (90 + 3) + 18 = 204 bytes.
    const uint32_t focusWords = (n + 15) / 16;
    // The array must hold the head, n x and n y offsets and the in-focus
    // words, and one word more (the stored rule).
    if (uint64_t{byteCount} < 2 * (2 * uint64_t{n} + focusWords) + 18) return Code::OK;

    const uint32_t boxW = word(6);
    const uint32_t boxH = word(7);
    // The width is the largest of the four stored sizes, and the height is the larger of the two
    // pairs' smaller values. Pairs of 3888 and 2592 give 3888 x 2592 in whichever order each pair
    // is stored.
    const uint32_t w = std::max({word(2), word(3), word(4), word(5)});
    const uint32_t h = std::max(std::min(word(2), word(3)), std::min(word(4), word(5)));
    kvlAfList *list = newList(n, w, h);
    if (list == nullptr) return Code::NO_MEMORY;
    // Halves by unsigned division; coordinates in int32, where they may be negative.
    const int32_t halfBoxW = static_cast<int32_t>(boxW / 2);
    const int32_t halfBoxH = static_cast<int32_t>(boxH / 2);
    const int32_t halfW = static_cast<int32_t>(w / 2);
    const int32_t halfH = static_cast<int32_t>(h / 2);
    for (uint32_t i = 0; i < n; ++i) {
        // All x offsets come first, then all y offsets, then the focus words. The offsets are
        // signed and are measured from the image centre to the centre of the area.
        const int32_t dx = kvParseSigned16(word(kHeadWords + i));
        const int32_t dy = kvParseSigned16(word(kHeadWords + uint64_t{n} + i));
        // Point 20 is bit 4 of the second focus word.
        const uint32_t focus = word(kHeadWords + 2 * uint64_t{n} + i / 16);
        // With a width of 3888, a box of 101 and an offset of -100, left is -100 - 50 + 1944 =
        // 1794 and the inclusive right edge is 1894.
        const int32_t left = dx - halfBoxW + halfW;
        // Positive y offsets point up, so they are subtracted: height 2592, offset 200 and box
        // height 100 give 1296 - 200 - 50 = 1046.
        const int32_t top = halfH - dy - halfBoxH;
        putPoint(list, i, (focus >> (i % 16)) & 1u, left, left + static_cast<int32_t>(boxW) - 1,
                 top, top + static_cast<int32_t>(boxH) - 1);
    }
    *built = list;
    return Code::OK;
}

} // namespace kv::parse
