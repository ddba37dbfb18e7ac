// Any bytes as a file with IIM and as a preserved IIM block. Every export
// closes its streams; what KVParseGetIIMInfo and KVParseReadPreserveIIMInfo
// write are whole dataset records, each no longer than the input (or the
// default block) holds; an in-place rewrite never changes the file's
// length; a copy grows only by the default block it adds.
#include "fuzzHostStream.h"
#include "iim/iimRecords.h"
#include "tqParse.h"

using namespace kv::parse;

namespace {

using fuzzing::HostStream;
using fuzzing::InputStream;

constexpr kvlResult kNoIim = 0x04000050;

// The records tile the output; each holds at most `limit` data bytes.
void checkRecords(const std::vector<uint8_t> &bytes, uint64_t limit) {
    size_t at = 0;
    while (at < bytes.size()) {
        KV_FUZZ_CHECK(bytes.size() - at >= sizeof(kvlIimDataset));
        uint32_t length;
        std::memcpy(&length, bytes.data() + at + 2, 4);
        KV_FUZZ_CHECK(length <= limit && bytes.size() - at - sizeof(kvlIimDataset) >= length);
        at += sizeof(kvlIimDataset) + size_t{length};
    }
}

void getInfo(const uint8_t *data, size_t size) {
    InputStream input(data, size);
    HostStream output;
    const kvlResult result = KVParseGetIIMInfo(input.stream(), output.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(output);
    checkRecords(output.data(), result == kNoIim ? kvlDefaultIimSize : size);
}

void rewrite(const uint8_t *data, size_t size, kvlIimDataset **datasets) {
    InputStream file(data, size);
    KVParseReplaceIIMInfo(file.stream(), datasets);
    fuzzing::checkClosed(file);
    KV_FUZZ_CHECK(file.data().size() == size);

    InputStream source(data, size);
    HostStream output;
    const kvlResult result = KVParseSetIIMInfo(source.stream(), datasets, output.stream());
    fuzzing::checkClosed(source);
    fuzzing::checkClosed(output);
    if (result == 0) {
        // Unchanged in length, or an APP13 segment or a directory entry and the block added.
        const size_t grown = output.data().size() - size;
        KV_FUZZ_CHECK(
            output.data().size() >= size &&
            (grown == 0 || grown == kvlDefaultIimSize + 31 || grown == kvlDefaultIimSize + 12));
    }
}

void preserved(const uint8_t *data, size_t size) {
    InputStream input(data, size);
    HostStream output;
    KVParseReadPreserveIIMInfo(input.stream(), output.stream());
    fuzzing::checkClosed(input);
    fuzzing::checkClosed(output);
    checkRecords(output.data(), size);

    // The input as the records of a preserved block of kind 1.
    InputStream records(data, size);
    HostStream block;
    const kvlResult made = KVParseMakePreserveIIMInfo(1, records.stream(), block.stream());
    fuzzing::checkClosed(records);
    fuzzing::checkClosed(block);
    if (made == 0) KV_FUZZ_CHECK(block.data().size() == size + 20);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> caption(sizeof(kvlIimDataset) + 9, 0);
    caption[0] = 2;
    caption[1] = 120;
    caption[2] = 9;
    std::memcpy(caption.data() + 6, "a caption", 9);
    kvlIimDataset *datasets[] = {reinterpret_cast<kvlIimDataset *>(caption.data()), nullptr};

    getInfo(data, size);
    rewrite(data, size, datasets);
    preserved(data, size);
    return 0;
}
