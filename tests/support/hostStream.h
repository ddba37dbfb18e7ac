// A host-side kvlStream over a byte vector, as a host program would write
// one: counts every call, can leave callbacks out, fail a chosen call with an
// error number, and deliver reads in short pieces. It records the progress
// reports it receives and, when asked, each Write call's bytes and the order
// of the opens, writes, reports and closes.
#ifndef KV_TEST_HOST_STREAM_H
#define KV_TEST_HOST_STREAM_H

#include "kvlTypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

enum class Call { Open, Close, Read, Write, Seek, Tell, Progress, Count };

class HostStream {
public:
    explicit HostStream(std::vector<uint8_t> data = {});
    HostStream(const HostStream &) = delete;
    HostStream &operator=(const HostStream &) = delete;

    kvlStream *stream() { return &record_; }
    std::vector<uint8_t> &data() { return data_; }
    uint32_t position() const { return position_; }

    int calls(Call c) const { return calls_[static_cast<size_t>(c)]; }
    void resetCalls() { calls_.fill(0); }
    // Removes a callback from the record.
    void drop(Call c);
    // The nth call (1-based, counted from now) of kind c stores error.
    void failCall(Call c, int nth, int32_t error);
    // Every read that would deliver a byte of [from, to) stores error and
    // delivers nothing, as a medium damaged there would (a read that ends
    // before `from` or starts at `to` or later is served).
    void failReadsOf(uint32_t from, uint32_t to, int32_t error) {
        failFrom_ = from;
        failTo_ = to;
        failRangeError_ = error;
    }
    // Every read asked at or past the data's end stores error and delivers
    // nothing, as some stream classes answer there; with `thenEvery`, every
    // read after that first one fails too, as a device that dies there would.
    void failReadsAtEnd(int32_t error, bool thenEvery = false) {
        endError_ = error;
        endKills_ = thenEvery;
    }
    // From the nth read (1-based, counted from now) on, every Read, Seek and
    // Tell fails, each with its own stream error (STREAM_READ_ERROR,
    // STREAM_SEEK_ERROR, STREAM_TELL_ERROR), as a device that is gone
    // answers them.
    void dieAtRead(int nth) { diesAt_ = calls(Call::Read) + nth; }
    // Reads deliver at most this many bytes per call (0: no limit).
    void setReadPiece(uint32_t piece) { readPiece_ = piece; }
    // Writes store at most this many bytes per call (0: no limit).
    void setWritePiece(uint32_t piece) { writePiece_ = piece; }
    uint16_t lastOpenMode() const { return lastOpenMode_; }
    bool isOpen() const { return open_; }
    void setProgressMode(uint16_t mode) { record_.progressMode = mode; }

    // The percentages of the Progress calls that succeeded, in order.
    const std::vector<uint16_t> &progressReports() const { return progress_; }
    // From now on, keep each successful Write call's bytes and a log of the
    // successful Open ("open <mode>"), Write ("write <length>"), Progress
    // ("progress <percent>") and Close ("close") calls.
    void recordCalls() { recording_ = true; }
    // recordCalls, and the successful Seek ("seek <origin> <offset>") and
    // Read ("read <length asked>") calls in the log as well.
    void recordTransfers() { recording_ = transfers_ = true; }
    const std::vector<std::vector<uint8_t>> &writes() const { return writes_; }
    const std::vector<std::string> &log() const { return log_; }

    // Every callback of every HostStream is stamped with the next tick of one
    // process-wide clock, so that a test can order calls across streams.
    // Stamp of the last call of kind c (0: none yet).
    uint64_t lastCallAt(Call c) const { return lastAt_[static_cast<size_t>(c)]; }
    // Stamp of the first call of kind c (0: none yet).
    uint64_t firstCallAt(Call c) const { return firstAt_[static_cast<size_t>(c)]; }
    // Stamp of the call that failed by failCall (0: it has not happened).
    uint64_t failedAt() const { return failedAt_; }

private:
    static HostStream *self(void *context) { return static_cast<HostStream *>(context); }
    bool failing(Call c, int32_t *err);

    static void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err);
    static void KVL_STDCALL close(void *context, int32_t *err);
    static void KVL_STDCALL read(void *context, void *buffer, uint32_t *length, int32_t *err);
    static void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length,
                                  int32_t *err);
    static int32_t KVL_STDCALL seek(void *context, uint16_t origin, int32_t offset, int32_t *err);
    static uint32_t KVL_STDCALL tell(void *context, int32_t *err);
    static void KVL_STDCALL progress(void *context, uint16_t percent, int32_t *err);

    kvlStream record_{};
    std::vector<uint8_t> data_;
    uint32_t position_ = 0;
    std::array<int, static_cast<size_t>(Call::Count)> calls_{};
    std::array<int, static_cast<size_t>(Call::Count)> failAt_{};
    std::array<int32_t, static_cast<size_t>(Call::Count)> failError_{};
    std::array<uint64_t, static_cast<size_t>(Call::Count)> lastAt_{};
    std::array<uint64_t, static_cast<size_t>(Call::Count)> firstAt_{};
    uint64_t failedAt_ = 0;
    uint32_t failFrom_ = 0, failTo_ = 0;
    int32_t failRangeError_ = 0;
    int32_t endError_ = 0;
    bool endKills_ = false, dead_ = false;
    int diesAt_ = 0;
    uint32_t readPiece_ = 0;
    uint32_t writePiece_ = 0;
    uint16_t lastOpenMode_ = 0;
    bool open_ = false;
    bool recording_ = false;
    bool transfers_ = false;
    std::vector<uint16_t> progress_;
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<std::string> log_;
    void note(const std::string &call) {
        if (recording_) log_.push_back(call);
    }
};

} // namespace testing_support

#endif
