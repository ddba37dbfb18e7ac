// Stream paths that must stay linear: row-by-row writing into a growable
// stream created with capacity 0, and the buffered window over a large file.
// Each is reported beside a reference measured in the same run.
#include "io/source.h"
#include "support/kvlFileStream.h"
#include "support/kvlMemStream.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kv::parse;

namespace {

// A 24-megapixel 8-bit RGB image is 4000 rows of 6000 x 3 bytes.
constexpr uint32_t kRowBytes = 6000 * 3;

void BM_GrowStreamRowByRow(benchmark::State &state) {
    const int rows = static_cast<int>(state.range(0));
    std::vector<uint8_t> row(kRowBytes, 0x5A);
    for (auto _ : state) {
        kvlStream *s = kvlCreateGrowStream(0, 0, nullptr, "rows");
        int32_t err = 0;
        for (int y = 0; y < rows && err == 0; ++y) {
            uint32_t n = kRowBytes;
            s->Write(s->context, row.data(), &n, &err);
        }
        if (err != 0) state.SkipWithError("write failed");
        benchmark::DoNotOptimize(kvlMemStreamData(s));
        kvlDisposeMemStream(s, 1);
    }
    state.SetComplexityN(rows);
    state.SetBytesProcessed(int64_t(state.iterations()) * rows * kRowBytes);
}
BENCHMARK(BM_GrowStreamRowByRow)
    ->RangeMultiplier(2)
    ->Range(500, 4000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// Reference: appending the same rows to a std::vector.
void BM_ReferenceVectorAppend(benchmark::State &state) {
    const int rows = static_cast<int>(state.range(0));
    std::vector<uint8_t> row(kRowBytes, 0x5A);
    for (auto _ : state) {
        std::vector<uint8_t> image;
        for (int y = 0; y < rows; ++y) image.insert(image.end(), row.begin(), row.end());
        benchmark::DoNotOptimize(image.data());
    }
    state.SetComplexityN(rows);
    state.SetBytesProcessed(int64_t(state.iterations()) * rows * kRowBytes);
}
BENCHMARK(BM_ReferenceVectorAppend)
    ->RangeMultiplier(2)
    ->Range(500, 4000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A 30 MB file for the readers, written once. It is unlinked at once and
// reached through its open descriptor, so no run leaves it behind.
const std::string &largeFile() {
    static const std::string path = [] {
        char name[] = "/tmp/kvBenchRead-XXXXXX";
        const int fd = ::mkstemp(name);
        if (fd < 0) return std::string();
        ::unlink(name);
        std::vector<uint8_t> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 31);
        for (int i = 0; i < 30; ++i) {
            if (::write(fd, block.data(), block.size()) != ssize_t(block.size()))
                return std::string();
        }
        return "/proc/self/fd/" + std::to_string(fd);
    }();
    return path;
}

// The buffered window, reading the file byte by byte as the marker walks do.
void BM_WindowByteByByte(benchmark::State &state) {
    const std::string &path = largeFile();
    for (auto _ : state) {
        kvlStream *file = kvlCreateFileStream(path.c_str(), 0, nullptr);
        Source source(file);
        uint32_t sum = 0;
        if (path.empty() || !source.open(KVL_OPEN_READ).ok()) {
            state.SkipWithError("cannot open the file");
            kvlDestroyFileStream(file, 0);
            break;
        }
        {
            Window window(source);
            uint8_t byte;
            while (window.readU8(&byte).ok()) sum += byte;
        }
        (void)source.close();
        benchmark::DoNotOptimize(sum);
        kvlDestroyFileStream(file, 0);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 30 * (1 << 20));
}
BENCHMARK(BM_WindowByteByByte)->Unit(benchmark::kMillisecond);

// Reference: stdio's own buffered reader, byte by byte.
void BM_ReferenceStdioByteByByte(benchmark::State &state) {
    const std::string &path = largeFile();
    for (auto _ : state) {
        FILE *f = std::fopen(path.c_str(), "rb");
        uint32_t sum = 0;
        int c;
        while ((c = getc_unlocked(f)) != EOF) sum += static_cast<uint32_t>(c);
        std::fclose(f);
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * 30 * (1 << 20));
}
BENCHMARK(BM_ReferenceStdioByteByByte)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
