// KVParseGetWAVEInfo and KVParseSoundProperties on any bytes a host may hand in.
#include "fuzzHostStream.h"
#include "tqParse.h"

using namespace kv::parse;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        fuzzing::InputStream source(data, size);
        kvlWaveInfo info{};
        KVParseGetWAVEInfo(source.stream(), &info);
        fuzzing::checkClosed(source);
    }
    {
        fuzzing::InputStream source(data, size);
        kvlSoundInfo info{};
        KV_FUZZ_CHECK(KVParseSoundProperties(source.stream(), &info, 0) == 0);
        fuzzing::checkClosed(source);
    }
    return 0;
}
