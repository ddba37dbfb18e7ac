// The field walker on an invented layout of 16 000 values, written once with
// repetitions that step by bits (and rows of them that step by bytes) and
// once expanded into one row per value, both unpacking the same packed
// bytes in the same run; the JE engines' own layout is timed beside them.
#include "JE2/je2Layout.h"
#include "JE2/je2Records.h"
#include "core/camParamHolder.h"
#include "core/packedFields.h"
#include "sideBySide.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace kv::img::core;
using namespace kv::img::core::field;

namespace {

constexpr uint32_t kValues = 16000;
constexpr uint32_t kRows = kValues / 16; // 16 values from each 8 bytes
constexpr uint32_t kPackedBytes = 8 * kRows + 2;

// Rows of four kinds in turn: sixteen nibbles, sixteen single bits, sixteen
// signed 3-bit fields, and four rows of four 2-bit fields a byte apart.
std::vector<PackedFieldSpec> bitStepLayout() {
    std::vector<PackedFieldSpec> table;
    for (uint32_t r = 0; r < kRows; ++r) {
        const auto index = uint16_t(16 * r), at = uint16_t(8 * r);
        switch (r % 4) {
        case 0: table.push_back(U(index, at, 0, 3).timesBits(16, 1, 4)); break;
        case 1: table.push_back(Bit(index, at, 0).timesBits(16, 1, 1)); break;
        case 2: table.push_back(S(index, at, 1, 3).timesBits(16, 1, 3)); break;
        default: table.push_back(U(index, at, 0, 1).timesBits(4, 1, 2).rows(4, 4, 1)); break;
        }
    }
    return table;
}

// The same fields, one row per value, at the places the walker reads them.
std::vector<PackedFieldSpec> expanded(const std::vector<PackedFieldSpec> &layout) {
    std::vector<PackedFieldSpec> table;
    for (const PackedFieldSpec &f : layout)
        for (int32_t o = 0; o < f.outer.count; ++o)
            for (int32_t k = 0; k < f.inner.count; ++k) {
                const FieldPlace p = placeOf(f, copyOffsetBits(f, o, k));
                PackedFieldSpec single = f;
                single.index = uint16_t(f.index + o * f.outer.indexStep + k * f.inner.indexStep);
                single.at = uint16_t(p.byte);
                single.low = uint8_t(p.bit);
                single.high = uint8_t(p.bit + f.high - f.low);
                single.inner = single.outer = FieldRepeat{};
                table.push_back(single);
            }
    return table;
}

std::vector<uint8_t> randomBytes(size_t n) {
    std::mt19937 random(54);
    std::vector<uint8_t> bytes(n);
    for (uint8_t &b : bytes) b = uint8_t(random());
    return bytes;
}

double gJeUnpackMicroseconds = 0;

void BM_BitStepsBesideSingleRows(benchmark::State &state) {
    const std::vector<PackedFieldSpec> steps = bitStepLayout();
    const std::vector<PackedFieldSpec> singles = expanded(steps);
    const std::vector<uint8_t> packed = randomBytes(kPackedBytes);
    const kv::ByteView view(packed.data(), kPackedBytes);
    std::vector<int16_t> fromSteps(kValues), fromSingles(kValues);
    unpackFields(view, steps.data(), steps.size(), fromSteps.data(), kValues);
    unpackFields(view, singles.data(), singles.size(), fromSingles.data(), kValues);
    if (singles.size() != kValues || fromSteps != fromSingles) {
        state.SkipWithError("the two forms of the layout unpack differently");
        return;
    }
    // Both sides unpack into the same memory every time.
    side_by_side::timePair(
        state, "bit-step rows / single rows (16000 values), both reuse memory",
        [&] {
            unpackFields(view, steps.data(), steps.size(), fromSteps.data(), kValues);
            benchmark::DoNotOptimize(fromSteps.data());
        },
        [&] {
            unpackFields(view, singles.data(), singles.size(), fromSingles.data(), kValues);
            benchmark::DoNotOptimize(fromSingles.data());
        });
}
BENCHMARK(BM_BitStepsBesideSingleRows)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

// The JE engines' layout: 4638 values from the packed colour data.
void BM_JeUnpack(benchmark::State &state) {
    RawInfoBlock info;
    const std::unique_ptr<CCamParamHolder> holder =
        CCamParamHolder::Create(&info, kv::img::je2::kRecordSizes, kv::img::je2::kCamParamLayout);
    const std::vector<uint8_t> packed = randomBytes(kPackedColorDataSize);
    std::memcpy(info.packedColorData, packed.data(), packed.size());
    side_by_side::Clock::duration spent{};
    for (auto _ : state) {
        const auto t0 = side_by_side::Clock::now();
        holder->UnpackCamParams();
        benchmark::DoNotOptimize(holder->unpacked());
        spent += side_by_side::Clock::now() - t0;
    }
    gJeUnpackMicroseconds =
        std::chrono::duration<double, std::micro>(spent).count() / double(state.iterations());
    state.counters["us"] = gJeUnpackMicroseconds;
}
BENCHMARK(BM_JeUnpack)->Unit(benchmark::kMicrosecond)->MinTime(0.5);

} // namespace

int main(int argc, char **argv) {
    const int result = side_by_side::runAndPrintRatios(
        argc, argv, "kit / reference (target: bit-step rows at most 1.1 x single rows)");
    std::printf("  %-40s %.2f us\n", "JE engines' unpack (4638 values)", gJeUnpackMicroseconds);
    return result;
}
