// An output kvlStream for tests that records what a producer sends it: every
// Write call's bytes as one chunk, every progress report, and the order of
// all calls ("open 3", "write 480", "progress 5", "close"). Any kind of call
// can be made to fail on its nth occurrence, and callbacks can be left out.
#ifndef KV_TEST_RECORDING_STREAM_H
#define KV_TEST_RECORDING_STREAM_H

#include "kvlTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace testing_support {

class RecordingStream {
public:
    enum class Kind { Open, Close, Write, Progress };

    explicit RecordingStream(uint16_t progressMode = KVL_PROGRESS_STEPS);
    RecordingStream(const RecordingStream &) = delete;
    RecordingStream &operator=(const RecordingStream &) = delete;

    kvlStream *stream() { return &record_; }

    const std::vector<std::vector<uint8_t>> &writes() const { return writes_; }
    const std::vector<uint16_t> &progress() const { return progress_; }
    const std::vector<std::string> &log() const { return log_; }
    int count(Kind kind) const { return counts_[static_cast<size_t>(kind)]; }
    bool isOpen() const { return open_; }

    // The nth call (1-based) of that kind stores error and does nothing else.
    void failCall(Kind kind, int nth, int32_t error);
    // Leaves the callback out of the record (Open, Close and Progress).
    void drop(Kind kind);

private:
    static RecordingStream *self(void *context) { return static_cast<RecordingStream *>(context); }
    bool failing(Kind kind, int32_t *err);

    static void KVL_STDCALL open(void *context, uint16_t mode, int32_t *err);
    static void KVL_STDCALL close(void *context, int32_t *err);
    static void KVL_STDCALL read(void *context, void *buffer, uint32_t *length, int32_t *err);
    static void KVL_STDCALL write(void *context, const void *buffer, uint32_t *length,
                                  int32_t *err);
    static int32_t KVL_STDCALL seek(void *context, uint16_t origin, int32_t offset, int32_t *err);
    static uint32_t KVL_STDCALL tell(void *context, int32_t *err);
    static void KVL_STDCALL progressReport(void *context, uint16_t percent, int32_t *err);

    kvlStream record_{};
    std::vector<std::vector<uint8_t>> writes_;
    std::vector<uint16_t> progress_;
    std::vector<std::string> log_;
    int counts_[4] = {};
    int failAt_[4] = {};
    int32_t failError_[4] = {};
    bool open_ = false;
};

} // namespace testing_support

#endif
