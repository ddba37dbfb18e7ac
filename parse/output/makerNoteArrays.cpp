#include "output/makerNoteArrays.h"

#include "support/fixedWidth.h"

#include <cstring>

namespace kv::parse {

namespace {

// Element ranges [first, last] and their value; elements not listed are 0.
struct Run {
    uint8_t first;
    uint8_t last;
    uint16_t value;
};

constexpr Run kArray1Defaults[] = {
    {0, 0, 92},       {3, 5, 0xFFFF},   {7, 7, 4},        {8, 11, 0xFFFF},  {13, 16, 0x7FFF},
    {17, 17, 0xFFFF}, {18, 18, 2},      {20, 22, 0xFFFF}, {25, 25, 32},     {28, 28, 0xFFFF},
    {32, 34, 0xFFFF}, {39, 40, 0xFFFF}, {42, 43, 0x7FFF}, {44, 45, 0xFFFF},
};

constexpr Run kArray4Defaults[] = {
    {0, 0, 66}, {7, 7, 0xFFFF}, {8, 8, 3}, {10, 11, 8}, {27, 29, 0xFFFF},
};

// The arrays are packed records: the values are built aside and copied in.
template <size_t N, size_t R> void fill(void *array, const Run (&runs)[R]) {
    uint16_t values[N] = {};
    for (const Run &run : runs)
        for (uint32_t i = run.first; i <= run.last; ++i) values[i] = run.value;
    std::memcpy(array, values, sizeof values);
}

} // namespace

void kvParseInitMakerNoteArrays(kvlMakerNoteArray4 *array4, kvlMakerNoteArray1 *array1) {
    if (array4 != nullptr) fill<33>(array4, kArray4Defaults);
    if (array1 != nullptr) fill<46>(array1, kArray1Defaults);
}

uint16_t kvParseRescaleFocal(uint16_t focal, uint16_t unit) {
    return kvParseLow16(kvParseTruncU32(static_cast<double>(focal) * unit * 0.03125 + 0.5));
}

} // namespace kv::parse
