// KVParseGetJPEGInfo and KVParseGetSOFData on any bytes a host may hand in.
#include "fuzzHostStream.h"
#include "tqParse.h"

#include <algorithm>

using namespace kv::parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        fuzzing::InputStream source(data, size);
        kvlJpegInfo info{1, 1, 1, 1};
        kvlResult result = KVParseGetJPEGInfo(source.stream(), &info);
        fuzzing::checkClosed(source);
        // A failure leaves the record cleared.
        if (result != 0)
            KV_FUZZ_CHECK(info.width == 0 && info.height == 0 && info.components == 0 &&
                          info.sampling == 0);
    }
    {
        fuzzing::InputStream source(data, size);
        fuzzing::HostStream output;
        kvlResult result = KVParseGetSOFData(source.stream(), output.stream());
        fuzzing::checkClosed(source);
        fuzzing::checkClosed(output);
        const std::vector<uint8_t> &written = output.data();
        if (!written.empty()) {
            // What was written is a whole frame header segment of the input,
            // from its length field on.
            KV_FUZZ_CHECK(result == 0);
            KV_FUZZ_CHECK(written.size() > 2 &&
                          size_t(written[0] << 8 | written[1]) == written.size());
            KV_FUZZ_CHECK(std::search(data, data + size, written.begin(), written.end()) !=
                          data + size);
        }
    }
    return 0;
}
