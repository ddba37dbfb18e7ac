// Message exchange with the camera: over the serial library's factory table
// (the message as sent, replies of the expected code, packets into a host
// stream with their progress, the time-out, the keep-alive, stream errors, a
// caller cancelled while it waits) and over the still-image device (the
// reply code, the data in chunks, the stream's callbacks, and the close and
// unlock on every path).
#include "exports/messageExchange.h"

#include "attachedLibrary.h"
#include "deviceFixture.h"
#include "eventTestSupport.h"
#include "exports/waitLimits.h"
#include "hostStream.h"
#include "platform/kvThread.h"
#include "simLLFactory.h"

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <future>
#include <pthread.h>
#include <thread>

namespace camera_testing {
namespace message_exchange_tests {
namespace {

using namespace kv::camera;
using testing_support::Call;
using testing_support::HostStream;

// These tests get this one code for a time-out and for a missing library, table or poll slot
// alike, so they use poll counts and elapsed time to tell the cases apart.
constexpr uint32_t kSerialFailed = 0x02000085;
constexpr uint32_t kSerialBadPointer = 0x02000062;
constexpr uint32_t kNoMessageData = 0x0A0000A0;
constexpr uint32_t kStreamIncomplete = 0x0A0000AB;
constexpr uint32_t kStreamWriteError = 0x0A0000A8;
// Stands for an error the device itself reports; the tests expect it back unchanged as the result.
constexpr uint32_t kVendorCode = 0x0B000321;
// Signed because stream callbacks report errors through an int32_t; the library returns it as a
// uint32_t, hence the casts in the tables below.
constexpr int32_t kHostError = 0x7001;
constexpr uint32_t kExpectedReply = 0x55;

// The i / 241 term keeps blocks distinguishable. 13 * i alone repeats every 256 bytes, so each
// 3072-byte chunk would begin alike; with the term, byte 0 is 0 and byte 3072 is 12, and a
// repeated or swapped chunk fails the comparison.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 13 + i / 241);
    return bytes;
}

// The message the kit builds: code, parameter, total length, extra, payload.
std::vector<uint8_t> message(uint32_t code, uint32_t parameter, uint32_t extra,
                             const std::string &payload) {
    // The third word counts the header too: "abc" gives 16 + 3 = 19. The words are copied as they
    // lie in memory, so they are in the host's byte order.
    const uint32_t words[4] = {code, parameter, static_cast<uint32_t>(16 + payload.size()), extra};
    std::vector<uint8_t> bytes(16 + payload.size());
    std::memcpy(bytes.data(), words, sizeof words);
    if (!payload.empty()) std::memcpy(bytes.data() + 16, payload.data(), payload.size());
    return bytes;
}

// What the host's reply callback saw, and what it answers.
struct ReplySeen {
    int calls = 0;
    void *value = nullptr;
    std::vector<uint8_t> reply;
    // The callback's return value becomes the result of the exchange, so a test that gets 0x777
    // knows the callback ran and its answer was passed through.
    uint32_t answer = 0x777;

    // Static, because the library takes a plain function pointer; the object travels in the value
    // argument, which each caller must set to a ReplySeen.
    static uint32_t KVL_STDCALL callback(void *reply, void *value, int32_t *) {
        ReplySeen &self = *static_cast<ReplySeen *>(value);
        ++self.calls;
        self.value = value;
        uint32_t total;
        // The total length is the third header word, at offset 8. The callback copies as many
        // bytes as that word claims, so it relies on the library having limited the length to its
        // own buffer beforehand.
        std::memcpy(&total, static_cast<uint8_t *>(reply) + 8, sizeof total);
        const auto *bytes = static_cast<const uint8_t *>(reply);
        self.reply.assign(bytes, bytes + total);
        return self.answer;
    }
};

// A keep-alive callback that answers 0 until its nth call.
struct KeepAliveSeen {
    int calls = 0;
    int endAt = 0;
    uint32_t answer = 0x4242;

    static uint32_t KVL_STDCALL callback(void *value) {
        KeepAliveSeen &self = *static_cast<KeepAliveSeen *>(value);
        // The count rises before the comparison, so endAt = 3 answers on the third call, and the
        // default endAt = 0 is not matched and keeps the exchange going.
        return ++self.calls == self.endAt ? self.answer : 0;
    }
};

// The factory table's test controls, from the stand-in the library loads.
class FactoryStandIn {
public:
    FactoryStandIn() : library_(openStandIn(KV_SERIAL_STANDIN)) {
        if (library_ == nullptr) return;
        resolveControl(library_, "simLLFactoryReset", reset);
        resolveControl(library_, "simLLFactorySetSendResult", setSendResult);
        resolveControl(library_, "simLLFactorySetSlotPresent", setSlotPresent);
        resolveControl(library_, "simLLFactoryQueueReply", queueReply);
        resolveControl(library_, "simLLFactoryQueuePacket", queuePacket);
        resolveControl(library_, "simLLFactorySent", sentInto);
        resolveControl(library_, "simLLFactoryCounts", counts);
        resolveControl(library_, "simLLFactoryWakeupCode", wakeupCode);
    }
    ~FactoryStandIn() {
        if (library_ != nullptr) dlclose(library_);
    }
    FactoryStandIn(const FactoryStandIn &) = delete;
    FactoryStandIn &operator=(const FactoryStandIn &) = delete;

    // Asks twice: a null buffer yields the length, then the second call fills a vector of that
    // size. Nothing sent gives an empty vector.
    std::vector<uint8_t> sent() const {
        std::vector<uint8_t> bytes(sentInto(nullptr, 0));
        sentInto(bytes.data(), static_cast<uint32_t>(bytes.size()));
        return bytes;
    }
    // The counters come back through out pointers, and null is passed for the ones not wanted.
    uint32_t polls() const {
        uint32_t polls = 0;
        counts(nullptr, &polls, nullptr, nullptr);
        return polls;
    }

    decltype(&simLLFactoryReset) reset = nullptr;
    decltype(&simLLFactorySetSendResult) setSendResult = nullptr;
    decltype(&simLLFactorySetSlotPresent) setSlotPresent = nullptr;
    decltype(&simLLFactoryQueueReply) queueReply = nullptr;
    decltype(&simLLFactoryQueuePacket) queuePacket = nullptr;
    decltype(&simLLFactorySent) sentInto = nullptr;
    decltype(&simLLFactoryCounts) counts = nullptr;
    decltype(&simLLFactoryWakeupCode) wakeupCode = nullptr;

private:
    void *library_;
};

class SerialExchangeTest : public AttachedLibraryTest {
protected:
    void SetUp() override {
        AttachedLibraryTest::SetUp();
        factory.reset();
        // The third limit is the wait handed to each poll of the serial library; the reply test
        // checks that it arrives there as waitMs.
        setWaitLimitsForTests({30000, 60000, kStep});
    }
    void TearDown() override {
        AttachedLibraryTest::TearDown();
        // The limits live outside the fixture, so the short step has to be taken back here or
        // later tests would run with it.
        setWaitLimitsForTests({});
    }

    // Sends code 0x1234 to port 3 with payload "abc", parameter 7 and extra 9, which is
    // message(0x1234, 7, 9, "abc") on the wire. The result is 0x777 when the expected reply
    // reaches the callback.
    uint32_t txRx(uint32_t timeoutMs, KeepAliveSeen *keepAlive = nullptr) {
        return RS232C_MessageTxRx(3, 0x1234, "abc", 3, 7, kExpectedReply, 9, ReplySeen::callback,
                                  &seen, 0, keepAlive ? KeepAliveSeen::callback : nullptr,
                                  keepAlive, timeoutMs);
    }
    // Sends a message without payload and lets the reply data go to the host's stream; there is no
    // keep-alive, so only data, an error or the time-out ends it.
    uint32_t withData(HostStream &host, uint32_t timeoutMs = 10000) {
        return RS232C_MessageTxAndRecievedData(3, 0x21, nullptr, 0, 0, kExpectedReply, 0,
                                               host.stream(), nullptr, nullptr, timeoutMs);
    }
    // Packets of a 10-byte transfer: 4, 4 and 2 bytes, the last marked.
    void queueTenBytes(const std::vector<uint8_t> &data) const {
        // The arguments are status, size of the whole transfer, offset, bytes, their count and the
        // last-packet mark. After this packet offset 4 is due, so the repeat at offset 0 must be
        // dropped; if it were taken the host would receive 14 bytes.
        factory.queuePacket(0, 10, 0, data.data(), 4, 0);
        factory.queuePacket(0, 10, 0, data.data(), 4, 0); // a repeat: out of order
        factory.queuePacket(0, 10, 4, data.data() + 4, 4, 0);
        factory.queuePacket(0, 10, 8, data.data() + 8, 2, 1);
    }

    static constexpr uint32_t kStep = 5;
    FactoryStandIn factory;
    ReplySeen seen;
};

TEST_F(SerialExchangeTest, ReplyOfTheExpectedCodeReachesTheCallbackOnBothEntries) {
    for (bool throughConnection : {false, true}) {
        SCOPED_TRACE(throughConnection ? "kvlNewMessageTxRx" : "RS232C_MessageTxRx");
        factory.reset();
        // Both passes share the fixture's member, so the call count has to start again at 0 for
        // the second one.
        seen = ReplySeen{};
        // The connected entry picks its path by the open connection and would go to the
        // still-image path without one; the RS232C entry needs none, so the first pass runs before
        // any is opened.
        if (throughConnection) openSerial(0);
        factory.queueReply(0x66, 0, "no", 2); // another code: not handed on
        factory.queueReply(kExpectedReply, 0, "ok!", 3);
        const uint32_t result =
            throughConnection
                ? kvlNewMessageTxRx(3, 0x1234, "abc", 3, 7, kExpectedReply, 9, ReplySeen::callback,
                                    &seen, 0, nullptr, nullptr, 1000)
                : txRx(1000);
        EXPECT_EQ(result, 0x777u);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.value, &seen);
        // A reply carries its code in the second word, where a sent message has its parameter; the
        // first word is 0 here.
        EXPECT_EQ(seen.reply, message(0, kExpectedReply, 0, "ok!"));
        EXPECT_EQ(factory.sent(), message(0x1234, 7, 9, "abc"));
        uint32_t waitMs = 0, port = 0;
        factory.counts(nullptr, nullptr, &waitMs, &port);
        EXPECT_EQ(waitMs, kStep);
        EXPECT_EQ(port, 3u);
    }
}

TEST_F(SerialExchangeTest, SilentCameraTimesOut) {
    // A time-out of 0 still has to poll once, so a reply that is already waiting would not be
    // missed.
    for (uint32_t timeoutMs : {0u, 40u}) {
        SCOPED_TRACE(timeoutMs);
        factory.reset();
        const uint64_t start = kvPlatform::monotonicMilliseconds();
        EXPECT_EQ(txRx(timeoutMs), kSerialFailed);
        EXPECT_GE(kvPlatform::monotonicMilliseconds() - start, timeoutMs);
        EXPECT_GE(factory.polls(), 1u);
        EXPECT_EQ(seen.calls, 0);
    }
}

TEST_F(SerialExchangeTest, KeepAliveAnswerEndsTheExchange) {
    KeepAliveSeen keepAlive;
    keepAlive.endAt = 3;
    const uint64_t start = kvPlatform::monotonicMilliseconds();
    // The time-out is 20 s and the limit below 10 s, so only the third keep-alive call can have
    // ended the exchange in time. Its answer becomes the result.
    EXPECT_EQ(txRx(20000, &keepAlive), 0x4242u);
    EXPECT_EQ(keepAlive.calls, 3);
    EXPECT_LT(kvPlatform::monotonicMilliseconds() - start, 10000u);
}

TEST_F(SerialExchangeTest, MissingLibraryTableOrSlotAndRefusedSend) {
    {
        SCOPED_TRACE("send refused");
        // The send's own error is handed on as it is, and no poll follows a message that did not
        // go out.
        factory.setSendResult(0x02000099);
        EXPECT_EQ(txRx(1000), 0x02000099u);
        EXPECT_EQ(factory.polls(), 0u);
        factory.setSendResult(0);
    }
    {
        SCOPED_TRACE("no poll slot");
        factory.setSlotPresent(SIM_LL_FACTORY_POLL, 0);
        EXPECT_EQ(txRx(1000), kSerialFailed);
        factory.setSlotPresent(SIM_LL_FACTORY_POLL, 1);
    }
    // The first value hides just the factory table, the second the whole library; both must look
    // the same to the caller.
    for (const char *hidden : {"kvcLL.dll:g_kvlFactryAPI", "kvcLL.dll"}) {
        SCOPED_TRACE(hidden);
        // The variable changes between detach and attach, so the library is looked up afresh with
        // the hiding in force.
        kv::camera::processDetach();
        setenv("KV_HIDE_MODULES", hidden, 1);
        kv::camera::processAttach();
        EXPECT_EQ(txRx(1000), kSerialFailed);
        HostStream host;
        EXPECT_EQ(withData(host), kSerialFailed);
        // The two entries differ when the library is missing: the RS232C one reports the failure,
        // the kvl one still answers 0.
        EXPECT_EQ(RS232C_SetWakeupCode(5), kSerialFailed);
        EXPECT_EQ(kvlSetWakeupCode(5), 0u);
    }
    EXPECT_EQ(factory.wakeupCode(), -1);
}

TEST_F(SerialExchangeTest, WakeupCodeGoesAsItsLowByte) {
    // 0x1A7 is cut to its low eight bits, 0xA7; the excess is dropped without an error.
    EXPECT_EQ(kvlSetWakeupCode(0x1A7), 0u);
    EXPECT_EQ(factory.wakeupCode(), 0xA7);
    EXPECT_EQ(RS232C_SetWakeupCode(0x12), 0u);
    EXPECT_EQ(factory.wakeupCode(), 0x12);
}

// One progress mode with the nested flag on or off, and the exact order of callbacks expected for
// it.
struct PacketProgressCase {
    uint16_t mode;
    bool nested;
    std::vector<std::string> log;
};

TEST_F(SerialExchangeTest, PacketsInOrderWithProgress) {
    // Steps follow the bytes written: 4 of 10 is 40, 8 of 10 is 80. The 0 is reported before the
    // stream opens. A nested stream gets no 0 and ends at 99 in step mode, and gets no report at
    // all in end mode.
    const std::vector<PacketProgressCase> cases = {
        {KVL_PROGRESS_STEPS,
         false,
         {"progress 0", "open 3", "write 4", "progress 40", "write 4", "progress 80", "write 2",
          "progress 100", "close"}},
        {KVL_PROGRESS_STEPS,
         true,
         {"open 3", "write 4", "progress 40", "write 4", "progress 80", "write 2", "progress 99",
          "close"}},
        {KVL_PROGRESS_END,
         false,
         {"open 3", "write 4", "write 4", "write 2", "progress 100", "close"}},
        {KVL_PROGRESS_END, true, {"open 3", "write 4", "write 4", "write 2", "close"}},
    };
    const std::vector<uint8_t> data = pattern(10);
    for (const PacketProgressCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " nested " << c.nested);
        factory.reset();
        queueTenBytes(data);
        HostStream host;
        host.setProgressMode(c.mode);
        // Set on the stream itself, before the exchange, because it changes which reports are
        // made.
        host.stream()->nested = c.nested ? 1 : 0;
        host.recordCalls();
        EXPECT_EQ(withData(host), 0u);
        EXPECT_EQ(host.data(), data);
        EXPECT_EQ(host.log(), c.log);
        EXPECT_FALSE(host.isOpen());
    }
}

// A failed packet, a stream that fails, or an exchange that ends early: the
// error is the result at once (never the time-out), and the stream is left
// closed.
TEST_F(SerialExchangeTest, ErrorsEndTheExchangeWithTheStreamClosed) {
    const std::vector<uint8_t> data = pattern(10);
    struct Case {
        const char *name;
        Call failing;
        bool errorPacket;
        uint32_t expected;
        int closes;
    };
    // Call::Count marks a case in which no callback fails. The close count is 1 once the stream
    // has opened and 0 when the open itself failed.
    const Case cases[] = {
        {"error packet after data", Call::Count, true, 0x02000044, 1},
        {"write fails", Call::Write, false, kHostError, 1},
        {"progress fails", Call::Progress, false, kHostError, 1},
        {"open fails", Call::Open, false, kHostError, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        factory.reset();
        HostStream host;
        host.setProgressMode(KVL_PROGRESS_STEPS);
        // The first report is the 0 made before the stream opens. Failing the second one places
        // the error after the first write, with an open stream that must be closed.
        if (c.failing == Call::Progress)
            host.failCall(c.failing, 2, kHostError);
        else if (c.failing != Call::Count)
            host.failCall(c.failing, 1, kHostError);
        factory.queuePacket(0, 10, 0, data.data(), 4, 0);
        if (c.errorPacket) factory.queuePacket(0x02000044, 10, 4, nullptr, 0, 0);
        // This packet would complete the transfer, so an exchange that carried on after the error
        // would return 0 instead of the expected code.
        factory.queuePacket(0, 10, 4, data.data() + 4, 6, 1);
        const uint64_t start = kvPlatform::monotonicMilliseconds();
        EXPECT_EQ(withData(host, 20000), c.expected);
        EXPECT_LT(kvPlatform::monotonicMilliseconds() - start, 10000u);
        EXPECT_FALSE(host.isOpen());
        EXPECT_EQ(host.calls(Call::Close), c.closes);
    }
    {
        SCOPED_TRACE("silence after the first packet");
        factory.reset();
        HostStream host;
        factory.queuePacket(0, 10, 0, data.data(), 4, 0);
        // The first packet opened the stream, so the time-out has to close it as well.
        EXPECT_EQ(withData(host, 30), kSerialFailed);
        EXPECT_EQ(host.calls(Call::Close), 1);
        EXPECT_FALSE(host.isOpen());
    }
}

TEST_F(SerialExchangeTest, PacketsBeyondTheTransferAreNotTaken) {
    const std::vector<uint8_t> data = pattern(11);
    factory.queuePacket(0, 10, 0, data.data(), 4, 0);
    factory.queuePacket(0, 10, 4, data.data() + 4, 7, 1); // 4 + 7 > 10
    HostStream host;
    // The oversized packet carries the last-packet mark, but as it is dropped whole its mark does
    // not count either, and the exchange runs into its time-out.
    EXPECT_EQ(withData(host, 30), kSerialFailed);
    EXPECT_EQ(host.data(), std::vector<uint8_t>(data.begin(), data.begin() + 4));
}

// A reply of the expected code in a data exchange is shorter than a
// packet's fields: it is not taken for one (and never read past its
// length); the serial library ends the exchange with it.
TEST_F(SerialExchangeTest, AReplyInADataExchangeIsNotTakenForAPacket) {
    factory.queueReply(kExpectedReply, 0, nullptr, 0);
    HostStream host;
    EXPECT_EQ(withData(host, 30), 0u);
    EXPECT_TRUE(host.data().empty());
    EXPECT_FALSE(host.isOpen());
}

TEST_F(SerialExchangeTest, StreamWithoutWriteIsRefusedBeforeSending) {
    HostStream host;
    host.drop(Call::Write);
    // A missing Write and a missing stream get the same answer on the serial path; the still-image
    // path has a different code for both.
    EXPECT_EQ(withData(host), kSerialBadPointer);
    EXPECT_EQ(
        RS232C_MessageTxAndRecievedData(3, 1, nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr, 100),
        kSerialBadPointer);
    EXPECT_TRUE(factory.sent().empty());
}

// A host thread cancelled while its camera call waits for the camera (in
// the serial library's poll, a cancellation point): the thread unwinds
// through the library and ends as cancelled, the process lives on, and the
// unwind gave the connection lock back: a close from another thread, which
// waits for every use of the connection, is neither kept waiting nor
// answered busy.
TEST_F(SerialExchangeTest, ACancelledCallUnwindsAndGivesTheConnectionBack) {
    openSerial(0);
    const auto waitForever = [](void *seenByCall) -> void * {
        // Nothing is queued: the exchange polls until the thread is cancelled.
        (void)kvlNewMessageTxRx(3, 0x1234, "abc", 3, 7, kExpectedReply, 9, ReplySeen::callback,
                                seenByCall, 0, nullptr, nullptr, 600000);
        return nullptr;
    };
    pthread_t caller;
    ASSERT_EQ(pthread_create(&caller, nullptr, waitForever, &seen), 0);
    while (factory.polls() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The loop above waited for a first poll, so the caller is inside the exchange when the cancel
    // arrives, not still on its way there.
    ASSERT_EQ(pthread_cancel(caller), 0);
    void *ended = nullptr;
    ASSERT_EQ(pthread_join(caller, &ended), 0);
    EXPECT_EQ(ended, PTHREAD_CANCELED);
    EXPECT_EQ(seen.calls, 0);

    // Runs on its own thread so that the wait can be limited. The future of a packaged_task does
    // not block in its destructor, as one from std::async would, so the test can leave while the
    // close hangs.
    std::packaged_task<uint32_t()> close([] { return baseCloseCameraComm(1); });
    std::future<uint32_t> closed = close.get_future();
    std::thread closer(std::move(close));
    if (closed.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // FAIL returns from the test, and destroying a thread that is still joinable would
        // terminate the whole program.
        closer.detach();
        FAIL() << "the close still waits for the cancelled call's hold of the connection";
    }
    closer.join();
    EXPECT_EQ(closed.get(), 0u);
}

// The still-image path, on the simulated device.
class StillImageMessageTest : public DeviceFixture {
protected:
    // The answer holds a pointer into bytes, not a copy, so the caller's vector must stay alive
    // until the exchange is over.
    static SimStiAnswer replyWith(const std::vector<uint8_t> &bytes) {
        SimStiAnswer answer{};
        answer.reply = bytes.data();
        answer.replyLength = static_cast<uint32_t>(bytes.size());
        return answer;
    }
    // replySize is the room for the reply's payload; the 16-byte header comes on top, so 8 asks
    // the device for 24 bytes.
    uint32_t send(uint32_t replySize) {
        return stillImageMessage(link, {0, 0x31, "xy", 2, 4, kExpectedReply, 6},
                                 ReplySeen::callback, &seen, replySize);
    }
    uint32_t withData(HostStream &host) {
        return stillImageMessageData(link, {0, 0x32, "q", 1, 0, kExpectedReply, 0}, host.stream());
    }

    ReplySeen seen;
};

TEST_F(StillImageMessageTest, ReplyCodeDecidesWhetherTheCallbackRuns) {
    for (uint32_t code : {kExpectedReply, kExpectedReply + 1}) {
        SCOPED_TRACE(code);
        seen = ReplySeen{};
        const std::vector<uint8_t> reply = message(0x31, code, 0, "four");
        standIn.script(KVUSD_MESSAGE, replyWith(reply));
        // Another reply code ends the exchange with 0 and without a callback; unlike the serial
        // path, nothing waits for a further reply.
        const bool matches = code == kExpectedReply;
        EXPECT_EQ(send(8), matches ? 0x777u : 0u);
        EXPECT_EQ(seen.calls, matches ? 1 : 0);
        if (matches) {
            EXPECT_EQ(seen.reply, reply);
        }
        const std::vector<StiCall> calls = standIn.transcript();
        ASSERT_FALSE(calls.empty());
        // The last three device calls must be lock, command, unlock. Only the tail is compared, so
        // calls made earlier do not matter.
        EXPECT_EQ(callLetters(calls).substr(callLetters(calls).size() - 3), "LEU");
        const StiCall &escape = calls[calls.size() - 2];
        EXPECT_EQ(escape.record.command, KVUSD_MESSAGE);
        EXPECT_EQ(escape.record.replyLength, 24u);
        EXPECT_EQ(escape.payload, message(0x31, 4, 6, "xy"));
        EXPECT_EQ(lockDepth(), 0u);
    }
}

TEST_F(StillImageMessageTest, ReplyLengthNeverReachesPastTheBuffer) {
    std::vector<uint8_t> reply = message(0x31, kExpectedReply, 0, "");
    const uint32_t huge = 0xFFFFFFF0u;
    std::memcpy(reply.data() + 8, &huge, sizeof huge);
    standIn.script(KVUSD_MESSAGE, replyWith(reply));
    // The buffer is 16 + 4 = 20 bytes while the reply claims nearly 4 GiB. The callback copies
    // what the header says, so 20 bytes below show that the length was lowered before the callback
    // ran.
    EXPECT_EQ(send(4), 0x777u);
    EXPECT_EQ(seen.reply.size(), 20u);
}

// A transfer size with the raw reads it must be split into and the progress reports the host must
// see.
struct ChunkCase {
    uint32_t size;
    std::vector<uint32_t> reads;
    std::vector<uint16_t> reports;
};

TEST_F(StillImageMessageTest, DataArrivesInChunksWithRoundedProgress) {
    // Chunks hold up to 3072 bytes and percentages are rounded, so 100 can come before the end:
    // 3072 of 3073 is 99.97, reported as 100, and the last byte reports 100 again. For 6145 bytes
    // the first chunk is 49.99, reported as 50.
    const ChunkCase cases[] = {
        {1, {1}, {0, 100}},
        {3072, {3072}, {0, 100}},
        {3073, {3072, 1}, {0, 100, 100}},
        {6145, {3072, 3072, 1}, {0, 50, 100, 100}},
    };
    for (const ChunkCase &c : cases) {
        SCOPED_TRACE(c.size);
        // Set up again for each size, so the transcript compared below belongs to this transfer
        // alone.
        SetUp();
        const std::vector<uint8_t> data = pattern(c.size);
        standIn.serve(KVUSD_MESSAGE_DATA, data);
        HostStream host;
        host.setProgressMode(KVL_PROGRESS_STEPS);
        EXPECT_EQ(withData(host), 0u);
        EXPECT_EQ(host.data(), data);
        EXPECT_EQ(host.lastOpenMode(), KVL_OPEN_CREATE);
        EXPECT_FALSE(host.isOpen());
        EXPECT_EQ(host.progressReports(), c.reports);
        const std::vector<StiCall> calls = standIn.transcript();
        EXPECT_EQ(rawCounts(calls), c.reads);
        // One lock spans the command and all reads: 6145 bytes must end in LERRRU, with no unlock
        // between chunks.
        EXPECT_EQ(callLetters(calls).substr(callLetters(calls).size() - c.reads.size() - 3),
                  "LE" + std::string(c.reads.size(), 'R') + "U");
        EXPECT_EQ(lockDepth(), 0u);
    }
}

// Which callbacks the stream needs: Open, Close and Write always, Progress
// unless the stream takes no reports.
TEST_F(StillImageMessageTest, StreamCallbacksAreCheckedBeforeSending) {
    struct Case {
        Call dropped;
        uint16_t mode;
        uint32_t expected;
    };
    const Case cases[] = {
        {Call::Open, KVL_PROGRESS_STEPS, kStreamIncomplete},
        {Call::Close, KVL_PROGRESS_STEPS, kStreamIncomplete},
        {Call::Write, KVL_PROGRESS_STEPS, kStreamIncomplete},
        {Call::Progress, KVL_PROGRESS_STEPS, kStreamIncomplete},
        {Call::Progress, KVL_PROGRESS_END, kStreamIncomplete},
        {Call::Progress, 1, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.dropped) << " mode " << c.mode);
        SetUp();
        standIn.serve(KVUSD_MESSAGE_DATA, pattern(10));
        HostStream host;
        host.setProgressMode(c.mode);
        host.drop(c.dropped);
        EXPECT_EQ(withData(host), c.expected);
        // A refused stream must leave the device untouched, not even locked; an accepted one must
        // have reached it.
        EXPECT_EQ(standIn.transcript().empty(), c.expected != 0);
        EXPECT_EQ(lockDepth(), 0u);
    }
    EXPECT_EQ(stillImageMessageData(link, {0, 0x32, nullptr, 0, 0, 0, 0}, nullptr),
              kStreamIncomplete);
}

// Every failure after the command leaves the stream closed (when it opened)
// and the device unlocked.
TEST_F(StillImageMessageTest, FailuresCloseTheStreamAndUnlock) {
    struct Case {
        const char *name;
        uint32_t expected;
        int closes;
    };
    // Closes are 0 for the failures that come before the stream is open and 1 for all later ones,
    // including a Close that fails itself and is not tried again.
    const Case cases[] = {
        {"announces nothing", kNoMessageData, 0},
        {"command fails", kVendorCode, 0},
        {"open fails", static_cast<uint32_t>(kHostError), 0},
        {"short write", kStreamWriteError, 1},
        {"write fails", static_cast<uint32_t>(kHostError), 1},
        {"progress fails", static_cast<uint32_t>(kHostError), 1},
        {"raw read fails", kVendorCode, 1},
        {"close fails", static_cast<uint32_t>(kHostError), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        const std::string name = c.name;
        HostStream host;
        host.setProgressMode(KVL_PROGRESS_STEPS);
        SimStiAnswer answer{};
        // 3073 bytes make two chunks, so a failure on a second read or write strikes after one
        // chunk has gone through.
        const std::vector<uint8_t> data = pattern(3073);
        answer.data = data.data();
        answer.dataLength = name == "announces nothing" ? 0 : 3073;
        if (name == "command fails") answer.result = kVendorCode;
        standIn.script(KVUSD_MESSAGE_DATA, answer);
        if (name == "open fails") host.failCall(Call::Open, 1, kHostError);
        // The host takes 100 bytes of a 3072-byte chunk and reports no error, which must still
        // count as a failed write.
        if (name == "short write") host.setWritePiece(100);
        if (name == "write fails") host.failCall(Call::Write, 2, kHostError);
        // The first report is the 0 at the start; the second follows the first chunk.
        if (name == "progress fails") host.failCall(Call::Progress, 2, kHostError);
        if (name == "raw read fails") standIn.failRaw(false, 2, kVendorCode);
        // All data has arrived by then, yet the error from Close still becomes the result.
        if (name == "close fails") host.failCall(Call::Close, 1, kHostError);
        EXPECT_EQ(withData(host), c.expected);
        EXPECT_EQ(host.calls(Call::Close), c.closes);
        EXPECT_EQ(lockDepth(), 0u);
        EXPECT_EQ(callLetters(standIn.transcript()).back(), 'U');
    }
}

// The data of a message hold the device's lock while they go to the host's
// stream: a host thread cancelled there (its Write waits at a cancellation
// point) gives the lock back as it unwinds.
TEST_F(StillImageMessageTest, ACancelledTransferGivesTheDeviceLockBack) {
    standIn.serve(KVUSD_MESSAGE_DATA, pattern(10));
    struct Transfer {
        const kv::camera::DeviceLink *link;
        kvlStream output;
        std::atomic<bool> writing{false};
    } transfer{&link, {}};
    transfer.output.context = &transfer;
    // A mode without progress reports, so the missing Progress callback is accepted.
    transfer.output.progressMode = 1;
    transfer.output.Open = [](void *, uint16_t, int32_t *err) { *err = 0; };
    transfer.output.Close = [](void *, int32_t *err) { *err = 0; };
    transfer.output.Write = [](void *context, const void *, uint32_t *, int32_t *) {
        // Set before the endless wait, and atomic because the test thread reads it to learn that
        // the transfer is inside Write, with the device locked.
        static_cast<Transfer *>(context)->writing = true;
        for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    const auto run = [](void *context) -> void * {
        auto &t = *static_cast<Transfer *>(context);
        (void)stillImageMessageData(*t.link, {0, 0x32, "q", 1, 0, kExpectedReply, 0}, &t.output);
        return nullptr;
    };
    pthread_t caller;
    ASSERT_EQ(pthread_create(&caller, nullptr, run, &transfer), 0);
    while (!transfer.writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Write does not return by itself, so the thread can only end by unwinding through the
    // library.
    ASSERT_EQ(pthread_cancel(caller), 0);
    void *ended = nullptr;
    ASSERT_EQ(pthread_join(caller, &ended), 0);
    EXPECT_EQ(ended, PTHREAD_CANCELED);
    EXPECT_EQ(lockDepth(), 0u);
    EXPECT_EQ(callLetters(standIn.transcript()).back(), 'U');
}

TEST_F(StillImageMessageTest, PayloadLengthWithoutPayloadIsRefused) {
    // A length of 5 with a null payload is turned down before any device call, so the null is not
    // read.
    EXPECT_EQ(stillImageMessage(link, {0, 1, nullptr, 5, 0, 0, 0}, ReplySeen::callback, &seen, 0),
              0x0A000062u);
    EXPECT_TRUE(standIn.transcript().empty());
}

// Without a connection the message goes to the still-image path, which has
// no device.
TEST_F(SerialExchangeTest, NoConnectionAnswersWithoutDevice) {
    EXPECT_EQ(kvlNewMessageTxRx(0, 1, nullptr, 0, 0, 0, 0, ReplySeen::callback, &seen, 0, nullptr,
                                nullptr, 100),
              0x0A000002u);
    HostStream host;
    EXPECT_EQ(
        kvlMessageTxAndRecieveData(0, 1, nullptr, 0, 0, 0, 0, host.stream(), nullptr, nullptr, 100),
        0x0A000002u);
    // These three answer 0 even though no connection is open.
    EXPECT_EQ(kvlSuspend(1), 0u);
    EXPECT_EQ(kvlFlashMessage(1, 2, 3), 0u);
    EXPECT_EQ(kvlTestWakeupCode(1, 2), 0u);
    EXPECT_EQ(factory.polls(), 0u);
}

// The exports on an open still-image connection take the device's path.
class StillImageExportTest : public EventTest {};

TEST_F(StillImageExportTest, ExportsUseTheOpenDevice) {
    describe("cam", SIM_STI_EVENTS_NONE);
    const uint32_t remoteApiWord = 0;
    SimStiAnswer remoteApi{};
    // The answer keeps only the address, so the word is a local that lives to the end of the test.
    // It is scripted before the open.
    remoteApi.reply = &remoteApiWord;
    remoteApi.replyLength = sizeof remoteApiWord;
    sti.script(25, remoteApi);
    CameraPortRecord port{};
    port.portKind = KVPORT_STI;
    std::strcpy(port.portName, "STI PORT");
    std::strcpy(port.deviceDescription, kModelName);
    std::strcpy(port.deviceName, "cam");
    uint32_t handle = 0;
    ASSERT_EQ(baseOpenCameraComm(&port, nullptr, 0, &handle), 0u);

    for (uint32_t code : {kExpectedReply + 1, kExpectedReply}) {
        SCOPED_TRACE(code);
        // Declared inside the loop so that each reply code starts with a call count of 0.
        ReplySeen seen;
        const std::vector<uint8_t> reply = message(0x31, code, 0, "");
        SimStiAnswer answer{};
        answer.reply = reply.data();
        answer.replyLength = static_cast<uint32_t>(reply.size());
        sti.script(KVUSD_MESSAGE, answer);
        // No room for a payload is asked for, and the scripted reply is just the 16-byte header,
        // so it fits exactly. The time-out of 0 does not keep the device's answer from being used.
        EXPECT_EQ(kvlNewMessageTxRx(0, 0x31, nullptr, 0, 0, kExpectedReply, 0, ReplySeen::callback,
                                    &seen, 0, nullptr, nullptr, 0),
                  code == kExpectedReply ? 0x777u : 0u);
        EXPECT_EQ(seen.calls, code == kExpectedReply ? 1 : 0);
    }
    const std::vector<uint8_t> data = pattern(3073);
    SimStiAnswer served{};
    served.data = data.data();
    served.dataLength = static_cast<uint32_t>(data.size());
    sti.script(KVUSD_MESSAGE_DATA, served);
    HostStream host;
    // Called through the exported table instead of by name, so the table's slot is tested on the
    // device path too.
    EXPECT_EQ(g_kvlNewFactryAPI.kvlMessageTxAndRecieveData(0, 0x32, nullptr, 0, 0, 0, 0,
                                                           host.stream(), nullptr, nullptr, 0),
              0u);
    EXPECT_EQ(host.data(), data);
    // Read before the close, so it shows that the transfer itself gave the lock back.
    EXPECT_EQ(sti.transcript().back().record.lockDepth, 0u);
    EXPECT_EQ(baseCloseCameraComm(handle), 0u);
}

} // namespace
} // namespace message_exchange_tests
} // namespace camera_testing
