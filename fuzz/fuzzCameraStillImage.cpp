// A still-image camera that answers anything: the input scripts the
// simulated driver's answers to the commands the library sends (result,
// reply bytes, bytes written back over the payloads the driver writes into,
// bulk data and the size it announces, a fault), the remote API word and the events the driver
// raises with their data. The library then opens the camera and runs the
// exports that read what the camera sends (model, port, volumes, listings,
// files, settings and their blocks, camera data, released, viewfinder and
// print data, open files, message replies and message data, an upload) and
// closes it. Every export answers a status; every stream it opened is
// closed, and the device's lock is given back.
//
// The library reads a failing transfer on to the size the camera announced
// (without the camera's stream reset), as designed; announced sizes stay
// within 1 MiB here so that one input stays quick.
#include "contract/usdCommand.h"
#include "exports/eventListener.h"
#include "fuzzCameraSupport.h"
#include "simSti.h"

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The command numbers the library sends.
constexpr uint32_t kCommands[] = {
    1,   2,   3,   4,   5,   6,   7,   8,   9,   12,  13,  14,  15,  17,  18,  20,  21,  22,
    23,  24,  25,  26,  40,  41,  42,  60,  61,  62,  63,  64,  65,  66,  67,  68,  69,  70,
    71,  72,  100, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 130, 131, 132, 133, 134,
    135, 136, 137, 138, 139, 140, 150, 151, 152, 153, 154, 155, 156, 157, 158, 159};
constexpr uint32_t kMaxAnnounced = 1u << 20;
// The commands whose payload the driver writes back into, as the command
// set says (the volume count, the develop record and the settings blocks
// read); every other payload may be the host's own constant data.
constexpr uint32_t kWriteBackCommands[] = {4,   24,  115, 117, 119, 121, 123,
                                           131, 138, 151, 153, 155, 157, 159};

bool writesBack(uint32_t command) {
    for (const uint32_t c : kWriteBackCommands)
        if (c == command) return true;
    return false;
}

struct Controls {
    decltype(&simStiReset) reset = nullptr;
    decltype(&simStiDescribeDevice) describe = nullptr;
    decltype(&simStiScript) script = nullptr;
    decltype(&simStiRaiseEvent) raiseEvent = nullptr;
    decltype(&simStiRecordCount) recordCount = nullptr;
    decltype(&simStiRecordAt) recordAt = nullptr;

    kvPlatform::ModuleHandle module = fuzzing::standIn("Sti.dll");

    Controls() {
        using fuzzing::control;
        reset = control<decltype(reset)>(module, "simStiReset");
        describe = control<decltype(describe)>(module, "simStiDescribeDevice");
        script = control<decltype(script)>(module, "simStiScript");
        raiseEvent = control<decltype(raiseEvent)>(module, "simStiRaiseEvent");
        recordCount = control<decltype(recordCount)>(module, "simStiRecordCount");
        recordAt = control<decltype(recordAt)>(module, "simStiRecordAt");
    }
};

uint32_t KVL_STDCALL hostEvent(uint32_t code, const void *data, uint32_t size, uintptr_t) {
    KV_FUZZ_CHECK(size <= 56);
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint32_t sum = code;
    for (uint32_t i = 0; i < size; ++i) sum += bytes[i];
    return sum;
}

// A download into a fresh host stream, which must be closed afterwards.
template <class Export> void download(Export call) {
    fuzzing::HostStream sink;
    (void)call(sink.stream());
    fuzzing::checkClosed(sink);
}

void scriptAnswers(FuzzedDataProvider &input, const Controls &sim) {
    const uint32_t remoteApi = input.ConsumeIntegral<uint32_t>();
    SimStiAnswer word{};
    word.reply = &remoteApi;
    word.replyLength = sizeof remoteApi;
    word.persistent = 1;
    sim.script(kv::camera::KVUSD_GET_REMOTE_API_VERSION, &word);

    const int answers = input.ConsumeIntegralInRange(0, 16);
    for (int i = 0; i < answers; ++i) {
        const uint32_t command = input.PickValueInArray(kCommands);
        SimStiAnswer answer{};
        if (!input.ConsumeBool())
            answer.result = input.ConsumeBool() ? 0x0B000000u | input.ConsumeIntegral<uint8_t>()
                                                : input.ConsumeIntegral<uint32_t>();
        const Bytes reply = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 1024));
        const Bytes writeBack =
            writesBack(command) ? input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64))
                                : Bytes();
        const Bytes data = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 16384));
        answer.reply = reply.data();
        answer.replyLength = static_cast<uint32_t>(reply.size());
        answer.writeBack = writeBack.data();
        answer.writeBackLength = static_cast<uint32_t>(writeBack.size());
        answer.data = data.data();
        answer.dataLength = static_cast<uint32_t>(data.size());
        answer.announce = input.ConsumeBool() ? 1 : 0;
        answer.announced = input.ConsumeIntegralInRange<uint32_t>(0, kMaxAnnounced);
        answer.throws = input.ConsumeIntegralInRange(0, 15) == 0 ? 1 : 0;
        answer.persistent = input.ConsumeBool() ? 1 : 0;
        sim.script(command, &answer);
    }
}

void raiseEvents(FuzzedDataProvider &input, const Controls &sim) {
    const int events = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < events; ++i) {
        const uint32_t code = input.ConsumeIntegral<uint32_t>();
        const uint32_t size = input.ConsumeIntegral<uint32_t>();
        Bytes data = input.ConsumeBytes<uint8_t>(56);
        data.resize(56);
        if (kv::camera::listenerRunning())
            (void)sim.raiseEvent("cam", code, data.data(), size, 50, nullptr);
    }
}

void runExports(FuzzedDataProvider &input) {
    constexpr uint32_t h = 100;
    ModelDescription model;
    (void)baseGetModelDescrip(h, &model);
    CameraPortRecord port;
    (void)baseGetOpenCameraPort(h, &port);
    uint32_t word = 0;
    (void)baseGetRemoteAPIVersion(h, &word);
    (void)baseGetFunctionMapNum(h, &word);
    (void)baseGetDirectWhiteBalanceSetting(h, &word);
    (void)baseGetPersonalFunctionExSize(h, &word);

    download([&](kvlStream *s) { return baseGetVols(h, s); });
    Bytes requests = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 300));
    requests.resize(300, 0);
    download([&](kvlStream *s) { return baseGetDirs(h, requests.data(), s); });
    download([&](kvlStream *s) { return baseGetFile(h, "A/DCIM/IMG_0001.JPG", s); });
    download([&](kvlStream *s) { return baseGetJpegParsingHeader(h, "A/DCIM/IMG_0001.JPG", s); });
    download([&](kvlStream *s) { return baseGetCameraCustomizeSpec(h, s); });
    download([&](kvlStream *s) { return baseGetCustomizeData(h, 1, s); });
    download([&](kvlStream *s) { return baseReleaseControlGetReleasedData(h, 1, 2, s); });
    download([&](kvlStream *s) { return baseReleaseControlGetViewFinderData(h, s); });
    download([&](kvlStream *s) { return baseGetPrintData(h, s); });

    uint8_t out[1024];
    for (uint32_t id = 0; id < 16; ++id) (void)baseReadSetting(h, id, out);
    (void)baseGetDevelopParamSetting(h, out);
    const uint32_t size = input.ConsumeIntegralInRange<uint32_t>(0, sizeof out);
    (void)baseGetDevelopParamSettingFor153(h, size, out);
    (void)baseGetGammaLockupTable(h, size, out);
    (void)baseGetWhiteBalanceParameters(h, size, out);
    (void)baseGetCustomFunctionSetting(h, size, out);
    (void)baseGetPersonalFunctionSetting(h, size, out);
    (void)baseGetPersonalFunctionEx(h, size, out);
    (void)baseGetUserColorMatrix(h, size, out);
    (void)baseGetLookSetDescription(h, size, out);

    const Bytes release = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64));
    (void)baseReleaseControlEx(h, 1, static_cast<uint32_t>(release.size()), release.data(), size,
                               out);
    uint8_t dcf[9];
    (void)baseCreateDCFDir(h, "A/NEW", dcf);

    uint32_t file = 0;
    if (baseOpenFile(h, "A/DCIM/IMG_0001.JPG", &file) == 0) {
        (void)baseSeekFile(h, file, 10, 1);
        const uint32_t count = input.ConsumeIntegralInRange<uint32_t>(0, 65536);
        download([&](kvlStream *s) { return baseReadFile(h, file, count, s); });
        (void)baseCloseFile(h, file);
    }

    const Bytes payload = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64));
    const uint32_t expected = input.ConsumeIntegral<uint32_t>();
    uint32_t replySum = 0;
    (void)kvlNewMessageTxRx(0, 7, payload.data(), static_cast<uint32_t>(payload.size()), 1,
                            expected, 2, fuzzing::readReply, &replySum,
                            input.ConsumeIntegralInRange<uint32_t>(0, 4096), nullptr, nullptr, 100);
    download([&](kvlStream *s) {
        return kvlMessageTxAndRecieveData(0, 8, payload.data(),
                                          static_cast<uint32_t>(payload.size()), 1, expected, 2, s,
                                          nullptr, nullptr, 100);
    });

    fuzzing::InputStream upload(payload.data(), payload.size());
    (void)basePutFile(h, "A/DCIM/UP.JPG", upload.stream());
    fuzzing::checkClosed(upload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::attachCameraLibrary();
    static const Controls sim;
    FuzzedDataProvider input(data, size);
    sim.reset();
    SimStiDeviceInfo info{};
    info.name = "cam";
    info.description = "Kivra X1";
    info.vendor = "Tavex";
    info.portName = "\\\\.\\Usbscan0";
    info.type = 0x00020007;
    info.events = input.ConsumeIntegralInRange(0, 2);
    sim.describe(&info);
    scriptAnswers(input, sim);

    CameraPortRecord port{};
    port.portKind = KVPORT_STI;
    std::strcpy(port.deviceDescription, info.description);
    std::strcpy(port.deviceName, info.name);
    uint32_t handle = 0;
    (void)baseOpenCameraComm(&port, hostEvent, 0, &handle);
    raiseEvents(input, sim);
    runExports(input);
    (void)baseCloseCameraComm(100);
    KV_FUZZ_CHECK(!kv::camera::listenerHeld());

    // Every path gave the device's lock back; when one did not, the calls
    // that led there are printed first.
    const uint32_t records = sim.recordCount();
    SimStiRecord last{};
    if (records != 0 && sim.recordAt(records - 1, &last) == 0 && last.lockDepth != 0) {
        for (uint32_t i = records > 40 ? records - 40 : 0; i < records; ++i) {
            SimStiRecord r{};
            (void)sim.recordAt(i, &r);
            std::fprintf(stderr, "call %u: kind %d command %u result 0x%08X depth %u\n", i, r.kind,
                         r.command, static_cast<uint32_t>(r.result), r.lockDepth);
        }
    }
    KV_FUZZ_CHECK(last.lockDepth == 0);
    return 0;
}
