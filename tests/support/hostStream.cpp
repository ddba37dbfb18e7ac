/*
 * Serves a stream record from a byte vector: the record's context points back to the object, and
 * static callbacks use it to reach the shared data and position. Each callback first asks failing,
 * which counts and stamps the call and decides whether it is to fail. A call that fails leaves the
 * data and the position as they were. Copying is ruled out because the record would still point to
 * the first object.
 */
#include "hostStream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace testing_support {

namespace {
// Incremented before use, so the first stamp is 1 and 0 can mean that no call has happened.
std::atomic<uint64_t> clockTicks{0};
} // namespace

HostStream::HostStream(std::vector<uint8_t> data) : data_(std::move(data)) {
    record_.context = this;
    record_.version = 2;
    record_.Open = open;
    record_.Close = close;
    record_.Read = read;
    record_.Write = write;
    record_.Seek = seek;
    record_.Tell = tell;
    record_.Progress = progress;
}

void HostStream::drop(Call c) {
    switch (c) {
    case Call::Open: record_.Open = nullptr; break;
    case Call::Close: record_.Close = nullptr; break;
    case Call::Read: record_.Read = nullptr; break;
    case Call::Write: record_.Write = nullptr; break;
    case Call::Seek: record_.Seek = nullptr; break;
    case Call::Tell: record_.Tell = nullptr; break;
    case Call::Progress: record_.Progress = nullptr; break;
    case Call::Count: break;
    }
}

void HostStream::failCall(Call c, int nth, int32_t error) {
    auto i = static_cast<size_t>(c);
    // The target is an absolute count: after 3 reads, asking for the 2nd from now stores 5. It is
    // matched by equality, so one call fails and later ones work again. Since resetCalls does not
    // move the target, reset before choosing it.
    failAt_[i] = calls_[i] + nth;
    failError_[i] = error;
}

bool HostStream::failing(Call c, int32_t *err) {
    auto i = static_cast<size_t>(c);
    ++calls_[i];
    lastAt_[i] = ++clockTicks;
    if (firstAt_[i] == 0) firstAt_[i] = lastAt_[i];
    // The count is raised before this test, so the chosen read itself already fails. Seek and Tell
    // look at the read count too, not at their own.
    if (diesAt_ != 0 && calls_[static_cast<size_t>(Call::Read)] >= diesAt_) {
        const int32_t gone = c == Call::Read   ? STREAM_READ_ERROR
                             : c == Call::Seek ? STREAM_SEEK_ERROR
                             : c == Call::Tell ? STREAM_TELL_ERROR
                                               : 0;
        // Open, Close, Write and Progress have no error here and go on to the ordinary check
        // below.
        if (gone != 0) {
            *err = gone;
            return true;
        }
    }
    if (failAt_[i] != 0 && calls_[i] == failAt_[i]) {
        failedAt_ = lastAt_[i];
        *err = failError_[i];
        return true;
    }
    *err = 0;
    return false;
}

void KVL_STDCALL HostStream::open(void *context, uint16_t mode, int32_t *err) {
    HostStream *s = self(context);
    if (s->failing(Call::Open, err)) return;
    s->lastOpenMode_ = mode;
    // Only create mode empties the data; every open goes back to the start.
    if (mode == KVL_OPEN_CREATE) s->data_.clear();
    s->position_ = 0;
    s->open_ = true;
    s->note("open " + std::to_string(mode));
}

void KVL_STDCALL HostStream::close(void *context, int32_t *err) {
    HostStream *s = self(context);
    if (s->failing(Call::Close, err)) return;
    s->open_ = false;
    s->note("close");
}

void KVL_STDCALL HostStream::read(void *context, void *buffer, uint32_t *length, int32_t *err) {
    HostStream *s = self(context);
    if (s->failing(Call::Read, err)) {
        *length = 0;
        return;
    }
    if (s->endError_ != 0 && (s->dead_ || s->position_ >= s->data_.size())) {
        // Without endKills_ this stays false, and a seek back makes reads work again. With it,
        // every later read fails wherever the position is.
        s->dead_ = s->endKills_;
        *err = s->endError_;
        *length = 0;
        return;
    }
    if (s->transfers_) s->note("read " + std::to_string(*length));
    // A seek may have gone past the end. The comparison keeps the unsigned subtraction from
    // wrapping and gives 0 bytes instead.
    size_t available = s->position_ < s->data_.size() ? s->data_.size() - s->position_ : 0;
    size_t count = std::min<size_t>(*length, available);
    if (s->readPiece_ != 0) count = std::min<size_t>(count, s->readPiece_);
    // Tests whether the bytes about to be delivered, after the piece limit, overlap the damaged
    // range. With [10, 20), 6 bytes from position 4 end at 10 and are served, while 7 would
    // include byte 10 and fail. The default range of 0 to 0 matches nothing.
    if (count != 0 && s->position_ < s->failTo_ && s->position_ + count > s->failFrom_) {
        *err = s->failRangeError_;
        *length = 0;
        return;
    }
    if (count != 0) std::memcpy(buffer, s->data_.data() + s->position_, count);
    s->position_ += static_cast<uint32_t>(count);
    *length = static_cast<uint32_t>(count);
}

void KVL_STDCALL HostStream::write(void *context, const void *buffer, uint32_t *length,
                                   int32_t *err) {
    HostStream *s = self(context);
    if (s->failing(Call::Write, err)) {
        *length = 0;
        return;
    }
    uint32_t count = *length;
    if (s->writePiece_ != 0) count = std::min(count, s->writePiece_);
    size_t end = size_t{s->position_} + count;
    // After a seek past the end, the gap before the new bytes is filled with zeros.
    if (end > s->data_.size()) s->data_.resize(end);
    if (count != 0) std::memcpy(s->data_.data() + s->position_, buffer, count);
    s->position_ = static_cast<uint32_t>(end);
    *length = count;
    // Keeps the bytes actually stored, after the piece limit, whereas the read log gives the
    // length asked for.
    if (s->recording_) {
        const auto *bytes = static_cast<const uint8_t *>(buffer);
        s->writes_.emplace_back(bytes, bytes + count);
        s->note("write " + std::to_string(count));
    }
}

int32_t KVL_STDCALL HostStream::seek(void *context, uint16_t origin, int32_t offset, int32_t *err) {
    HostStream *s = self(context);
    if (s->failing(Call::Seek, err)) return -1;
    int64_t base = origin == KVL_SEEK_CUR   ? int64_t{s->position_}
                   : origin == KVL_SEEK_END ? static_cast<int64_t>(s->data_.size())
                                            : 0;
    // Worked out in 64 bits, so a negative result or one above 32 bits is refused before the
    // position changes. Any origin other than current or end counts from the start.
    int64_t target = base + offset;
    if (target < 0 || target > 0xFFFFFFFF) {
        *err = STREAM_SEEK_ERROR;
        return -1;
    }
    s->position_ = static_cast<uint32_t>(target);
    if (s->transfers_) s->note("seek " + std::to_string(origin) + " " + std::to_string(offset));
    return static_cast<int32_t>(s->position_);
}

uint32_t KVL_STDCALL HostStream::tell(void *context, int32_t *err) {
    HostStream *s = self(context);
    if (s->failing(Call::Tell, err)) return 0;
    return s->position_;
}

void KVL_STDCALL HostStream::progress(void *context, uint16_t percent, int32_t *err) {
    HostStream *s = self(context);
    if (s->failing(Call::Progress, err)) return;
    s->progress_.push_back(percent);
    s->note("progress " + std::to_string(percent));
}

} // namespace testing_support
