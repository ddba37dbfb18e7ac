// Any bytes as a parameter-value file or LookSet file for
// KVDevelopReadParamValueFile (the first byte picks a parameter-only raw
// object of a generation with a file form and the item), as a parameter
// stream for KVDevelopCopyStrmPrmToRawObj, and as a LookSet file, style block
// and camera image for the style store, every item of which is then asked
// for in both forms. A refused file leaves the edit set exactly as it was;
// every stream is left closed.
#include "base/rawObject.h"
#include "fuzzHostStream.h"
#include "style/codecMng.h"
#include "tqDvlp.h"

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kModels[] = {0x71473247, 0x80000E54, 0x80000E55, 0x80000E78, 0x80000E79};
constexpr int32_t kItems[] = {KVDEV_LOOKSET, KVDEV_CURVE_POINTS, KVDEV_TONE_CURVES, KVDEV_WB_COEFS,
                              KVDEV_PARAM_SET};

bool sameEdit(const DevRawObject &raw, const kv::develop::DevParamSet &before) {
    return std::memcmp(&raw.edit, &before, sizeof before) == 0;
}

void readStyles(const uint8_t *data, size_t size) {
    using namespace kv::develop;
    std::vector<uint8_t> buffer(kCameraImageBytes);
    for (uint32_t version :
         {kCodecLookSetFile, kCodecStyleBlock | kOrderLittle, kCodecCameraImage | kOrderBig}) {
        CCodecMng *made = nullptr;
        (void)CodecMngCreate(version, static_cast<uint32_t>(size), data, &made);
        const CodecMngPtr manager(made);
        KV_FUZZ_CHECK(manager != nullptr);
        for (uint32_t kind = 1; kind <= 9; ++kind)
            for (uint32_t index : {0u, 33u, 35u, 129u, 133u})
                for (uint32_t form : {kHostForm, kEngineForm}) {
                    uint32_t length = static_cast<uint32_t>(buffer.size());
                    const uint32_t key = kind << 24 | index;
                    if (CodecMngGetItem(manager.get(), key, form, &length, buffer.data()) ==
                        CodecStatus::Ok)
                        KV_FUZZ_CHECK(length <= buffer.size());
                }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const uint8_t pick = data[0];
    ++data;
    --size;
    DevRawObject *raw = nullptr;
    if (KVDevelopCreatePluralRAWObject(kModels[pick % 5], &raw) != 0) return 0;
    {
        const kv::develop::DevParamSet before = raw->edit;
        fuzzing::InputStream input(data, size);
        const kvlResult read =
            KVDevelopReadParamValueFile(input.stream(), kItems[pick / 5 % 5], raw);
        fuzzing::checkClosed(input);
        KV_FUZZ_CHECK(read == 0 || sameEdit(*raw, before));
    }
    {
        const kv::develop::DevParamSet before = raw->edit;
        fuzzing::InputStream input(data, size);
        const kvlResult read = KVDevelopCopyStrmPrmToRawObj(input.stream(), raw);
        fuzzing::checkClosed(input);
        KV_FUZZ_CHECK(read == 0 || sameEdit(*raw, before));
    }
    (void)KVDevelopDisposeRAWObject(raw);
    readStyles(data, size);
    return 0;
}
