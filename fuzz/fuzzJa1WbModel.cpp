// Any bytes as the JA1 camera's white-balance record: the model parse
// refuses a record shorter than the 639 bytes it reads and leaves a
// caller's model as it was when it refuses; a model it accepts holds what
// the model promises (fuzzJa1ModelChecks.h), and parsing again gives the
// same model.
#include "fuzzJa1ModelChecks.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

using kv::img::ja1::ParseWbParamRecord;
using kv::img::ja1::WbModel;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const auto record = kv::viewOf(data, uint32_t(std::min<size_t>(size, 4096)));
    WbModel model;
    model.transform.sx = 12345; // a caller's model, to be kept on refusal
    model.band.upper[7] = 77;
    const kv::img::core::Status parsed = ParseWbParamRecord(record, &model);
    KV_FUZZ_CHECK(parsed == 0 || parsed == kv::img::ja1::status::BadModel);
    if (size < kv::img::ja1::kWbParamRecordUsed) KV_FUZZ_CHECK(parsed != 0);
    if (parsed != 0) {
        KV_FUZZ_CHECK(model.transform.sx == 12345 && model.band.upper[7] == 77);
        return 0;
    }
    fuzzing::checkWbModel(model, data, size);
    WbModel again;
    KV_FUZZ_CHECK(ParseWbParamRecord(record, &again) == 0);
    KV_FUZZ_CHECK(again.transform.sx == model.transform.sx && again.presets == model.presets &&
                  again.band.upper == model.band.upper &&
                  again.locus.first.count == model.locus.first.count);
    return 0;
}
