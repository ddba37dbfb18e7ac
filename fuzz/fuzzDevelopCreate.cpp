// Any bytes as a raw file for KVDevelopCreateRAWObject: the parse into the
// property table, the stored parameters, the style block and the camera
// settings every adapter reads. A raw object comes back exactly when the
// result is 0, and the file stream is left closed.
#include "fuzzHostStream.h"
#include "tqDvlp.h"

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
