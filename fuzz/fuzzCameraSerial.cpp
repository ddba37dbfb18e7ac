// A serial camera that answers anything: the input scripts the serial
// library stand-in's slot results, its remote API word and the replies and
// data packets of message exchanges, every field of them as it comes (a
// packet's status, total, offset, length and last flag, a reply's code and
// words), and the events the serial library relays with their data. The
// library opens the connection, runs the message exchanges (reply and data,
// through both export families), relays the events (to the settings window
// and the host) and closes. Every call answers a status; every stream it
// opened is closed.
#include "fuzzCameraSupport.h"
#include "simLL.h"
#include "simLLFactory.h"

#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Controls {
    decltype(&simLLReset) reset = nullptr;
    decltype(&simLLSetResult) setResult = nullptr;
    decltype(&simLLSetRemoteApiWord) setRemoteApiWord = nullptr;
    decltype(&simLLRaiseEvent) raiseEvent = nullptr;
    decltype(&simLLFactoryReset) factoryReset = nullptr;
    decltype(&simLLFactoryQueueRaw) queueRaw = nullptr;
    decltype(&simLLFactorySetSendResult) setSendResult = nullptr;

    kvPlatform::ModuleHandle module = fuzzing::standIn("kvcLL.dll");

    Controls() {
        using fuzzing::control;
        reset = control<decltype(reset)>(module, "simLLReset");
        setResult = control<decltype(setResult)>(module, "simLLSetResult");
        setRemoteApiWord = control<decltype(setRemoteApiWord)>(module, "simLLSetRemoteApiWord");
        raiseEvent = control<decltype(raiseEvent)>(module, "simLLRaiseEvent");
        factoryReset = control<decltype(factoryReset)>(module, "simLLFactoryReset");
        queueRaw = control<decltype(queueRaw)>(module, "simLLFactoryQueueRaw");
        setSendResult = control<decltype(setSendResult)>(module, "simLLFactorySetSendResult");
    }
};

uint32_t KVL_STDCALL hostEvent(uint32_t code, const void *data, uint32_t size, uintptr_t) {
    const auto *bytes = static_cast<const uint8_t *>(data);
    uint32_t sum = code;
    for (uint32_t i = 0; i < size; ++i) sum += bytes[i];
    return sum;
}

// The camera's answers to the next exchange: replies and packets as bytes.
void queueAnswers(FuzzedDataProvider &input, const Controls &sim, uint32_t expected) {
    if (input.ConsumeIntegralInRange(0, 7) == 0)
        sim.setSendResult(input.ConsumeIntegral<uint32_t>());
    const int items = input.ConsumeIntegralInRange(0, 6);
    for (int i = 0; i < items; ++i) {
        const bool packet = input.ConsumeBool();
        const uint32_t code = input.ConsumeBool() ? expected : input.ConsumeIntegral<uint32_t>();
        const Bytes bytes = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 2048));
        sim.queueRaw(packet ? 1 : 0, code, bytes.data(), static_cast<uint32_t>(bytes.size()));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzzing::attachCameraLibrary();
    static const Controls sim;
    FuzzedDataProvider input(data, size);
    sim.reset();
    sim.factoryReset();
    sim.setRemoteApiWord(input.ConsumeIntegral<uint32_t>(),
                         input.ConsumeIntegralInRange(0, 15) == 0);
    const int results = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < results; ++i)
        sim.setResult(input.ConsumeIntegralInRange(0, 67), input.ConsumeIntegral<uint32_t>());

    CameraPortRecord port{};
    port.portKind = KVPORT_SERIAL;
    std::strcpy(port.portName, "COM1");
    uint32_t handle = 0;
    (void)baseOpenCameraComm(&port, hostEvent, 0, &handle);
    uint8_t setting[64];
    (void)baseReadSetting(handle, 7, setting);

    const int exchanges = input.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < exchanges; ++i) {
        const uint32_t expected = input.ConsumeIntegral<uint32_t>();
        queueAnswers(input, sim, expected);
        const Bytes payload = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64));
        const auto length = static_cast<uint32_t>(payload.size());
        const bool viaFactory = input.ConsumeBool();
        // A time-out long enough for the scripted answers, short enough for
        // an exchange the camera never finishes.
        constexpr uint32_t kTimeoutMs = 20;
        if (input.ConsumeBool()) {
            uint32_t replySum = 0;
            (void)(viaFactory ? kvlNewMessageTxRx(1, 7, payload.data(), length, 1, expected, 2,
                                                  fuzzing::readReply, &replySum, 256, nullptr,
                                                  nullptr, kTimeoutMs)
                              : RS232C_MessageTxRx(1, 7, payload.data(), length, 1, expected, 2,
                                                   fuzzing::readReply, &replySum, 256, nullptr,
                                                   nullptr, kTimeoutMs));
        } else {
            fuzzing::HostStream sink;
            sink.setProgressMode(input.ConsumeIntegralInRange<uint16_t>(1, 3));
            (void)(viaFactory
                       ? kvlMessageTxAndRecieveData(1, 8, payload.data(), length, 1, expected, 2,
                                                    sink.stream(), nullptr, nullptr, kTimeoutMs)
                       : RS232C_MessageTxAndRecievedData(1, 8, payload.data(), length, 1, expected,
                                                         2, sink.stream(), nullptr, nullptr,
                                                         kTimeoutMs));
            fuzzing::checkClosed(sink);
        }
        sim.factoryReset();
    }

    const int events = input.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < events; ++i) {
        const uint32_t code = input.ConsumeIntegral<uint32_t>();
        const Bytes event = input.ConsumeBytes<uint8_t>(input.ConsumeIntegralInRange(0, 64));
        (void)sim.raiseEvent(code, event.empty() ? nullptr : event.data(),
                             static_cast<uint32_t>(event.size()));
    }
    (void)baseCloseCameraComm(handle);
    return 0;
}
