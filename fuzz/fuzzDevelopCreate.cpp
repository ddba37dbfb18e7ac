// Any bytes as a raw file for KVDevelopCreateRAWObject: the parse into the
// property table, the stored parameters, the style block and the camera
// settings every adapter reads. A raw object comes back exactly when the
// result is 0, and the file stream is left closed.
#include "fuzzHostStream.h"
#include "tqDvlp.h"

#include <cstdlib>

// The engine plug-ins beside the fuzz targets are built with coverage
// counters that libFuzzer keeps reading after a disposal unloads them, so
// the target runs without them: creation stops where the engine object
// would be made, after everything the develop library reads itself.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    setenv("KV_HIDE_MODULES",
           "dvEngJA1.tvl,dvEngJB1.tvl,dvEngJC1.tvl,dvEngJC2.tvl,dvEngJD1.tvl,dvEngJD2.tvl,"
           "dvEngJE1.tvl,dvEngJE2.tvl,dvEngJF1.tvl",
           1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::InputStream input(data, size);
    DevRawObject *raw = nullptr;
    const kvlResult result = KVDevelopCreateRAWObject(input.stream(), &raw);
    fuzzing::checkClosed(input);
    KV_FUZZ_CHECK((result == 0) == (raw != nullptr));
    if (raw != nullptr) {
        int32_t item = 0;
        for (kvlResult walked = KVDevelopGetSupportParamItemHead(raw, &item);
             walked == 0 && item != KVDEV_ITEM_LIST_END;
             walked = KVDevelopGetSupportParamItemNext(raw, &item)) {
            int32_t value[128];
            (void)KVDevelopGetParamValue(raw, KVDEV_SET_AT_CAPTURE, item, value);
        }
        KV_FUZZ_CHECK(KVDevelopDisposeRAWObject(raw) == 0);
    }
    return 0;
}
