// The coding library's JPEG readers on any bytes a host may hand in: a
// decoder opened and closed, a whole decode into a stream that keeps
// nothing, and a lossless rotation by a code taken from the input.
#include "fuzzHostStream.h"
#include "tqDcd.h"

namespace {

// An output that counts what it is given and keeps nothing, so decoding an
// image of up to the pixel cap does not fill the run's memory.
class DiscardingStream {
public:
    DiscardingStream() {
        record_.context = this;
        record_.version = 2;
        record_.Open = open;
        record_.Close = close;
        record_.Read = read;
        record_.Write = write;
        record_.Seek = seek;
        record_.Tell = tell;
    }
    kvlStream *stream() { return &record_; }
    bool isOpen() const { return open_; }

private:
    static DiscardingStream &self(void *context) {
        return *static_cast<DiscardingStream *>(context);
    }
    static void KVL_STDCALL open(void *context, uint16_t, int32_t *err) {
        self(context).open_ = true;
        self(context).position_ = 0;
        *err = 0;
    }
    static void KVL_STDCALL close(void *context, int32_t *err) {
        self(context).open_ = false;
        *err = 0;
    }
    static void KVL_STDCALL read(void *, void *, uint32_t *length, int32_t *err) {
        *length = 0;
        *err = 0;
    }
    static void KVL_STDCALL write(void *context, const void *, uint32_t *length, int32_t *err) {
        self(context).position_ += *length;
        *err = 0;
    }
    static int32_t KVL_STDCALL seek(void *context, uint16_t, int32_t offset, int32_t *err) {
        self(context).position_ = static_cast<uint32_t>(offset);
        *err = 0;
        return offset;
    }
    static uint32_t KVL_STDCALL tell(void *context, int32_t *err) {
        *err = 0;
        return self(context).position_;
    }

    kvlStream record_{};
    uint32_t position_ = 0;
    bool open_ = false;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    {
        fuzzing::InputStream source(data, size);
        PixmapInfo info{};
        KVCodeCoder *coder = nullptr;
        if (KVCode_Open(source.stream(), KVCODE_OPEN_DECODE, &info, 0, 0, 0, &coder) == 0) {
            KV_FUZZ_CHECK(coder != nullptr);
            (void)KVCode_Close(coder);
        }
        fuzzing::checkClosed(source);
    }
    {
        fuzzing::InputStream source(data, size);
        DiscardingStream output;
        (void)KVCode_DecodeView(source.stream(), output.stream(), 0, 0, 0);
        fuzzing::checkClosed(source);
        KV_FUZZ_CHECK(!output.isOpen());
    }
    {
        // Codes 0 to 3 and the refused 4, in both modes.
        const uint32_t rotation = static_cast<uint32_t>(size % 5);
        const uint32_t mode = (size / 5) % 2 == 0 ? 0 : 2;
        fuzzing::InputStream source(data, size);
        fuzzing::HostStream output;
        const kvlResult result =
            KVCode_RotateJPEG(source.stream(), output.stream(), rotation, mode);
        fuzzing::checkClosed(source);
        fuzzing::checkClosed(output);
        const std::vector<uint8_t> &written = output.data();
        // A refusal leaves the output alone; code 0 copies; a turn writes a
        // whole JPEG.
        if (result != 0) {
            KV_FUZZ_CHECK(written.empty());
        } else if (rotation == 0) {
            KV_FUZZ_CHECK(written.size() == size && std::memcmp(written.data(), data, size) == 0);
        } else {
            KV_FUZZ_CHECK(rotation < 4);
            KV_FUZZ_CHECK(written.size() >= 4 && written[0] == 0xFF && written[1] == 0xD8 &&
                          written[written.size() - 2] == 0xFF && written.back() == 0xD9);
        }
    }
    return 0;
}
