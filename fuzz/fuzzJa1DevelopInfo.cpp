// Any bytes as a TRW file of the JA1 generation: kvGetTRWdevelopInfo into a
// record the caller had filled, then the white-balance model of what it
// read. The export never opens or closes the stream, keeps the reserved
// bytes zero, answers the same twice, and leaves a record of zeros when the
// file is no TRW file; a model it accepts holds what the model promises
// (see fuzzJa1ModelChecks.h).
#include "JA1/ja1DevelopInfo.h"
#include "fuzzHostStream.h"
#include "fuzzJa1ModelChecks.h"
#include "records/engineStatus.h"
#include "statusNumbers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    TRWDevelopInfo first, second;
    std::memset(&first, 0xA5, sizeof first);
    fuzzing::InputStream input(data, size);
    const int32_t result = kvGetTRWdevelopInfo(input.stream(), &first);
    KV_FUZZ_CHECK(input.calls(testing_support::Call::Open) == 0 &&
                  input.calls(testing_support::Call::Close) == 0);
    KV_FUZZ_CHECK(first.reserved38 == 0);
    fuzzing::InputStream again(data, size);
    KV_FUZZ_CHECK(kvGetTRWdevelopInfo(again.stream(), &second) == result);
    KV_FUZZ_CHECK(std::memcmp(&first, &second, sizeof first) == 0);
    if (result == kv::img::ja1::status::NotTrwFile) {
        const auto *bytes = reinterpret_cast<const uint8_t *>(&first);
        for (size_t i = 0; i < sizeof first; ++i) KV_FUZZ_CHECK(bytes[i] == 0);
    }
    if (result != 0) return 0;

    kv::img::ja1::WbModel model;
    const kv::img::core::Status parsed = kv::img::ja1::ParseWbParamRecord(first, &model);
    KV_FUZZ_CHECK(parsed == 0 || parsed == kv::img::ja1::status::BadModel);
    if (parsed == 0) fuzzing::checkWbModel(model, data, size);
    return 0;
}
