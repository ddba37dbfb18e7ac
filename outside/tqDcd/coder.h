// What every coder behind a KVCodeCoder handle does: take rows, complete its
// output. The JPEG decoder and encoder and the Exif-TIFF writer each derive
// from it; the exports KVCode_TransferData and KVCode_Close dispatch here.
#ifndef KV_OUTSIDE_TQDCD_CODER_H
#define KV_OUTSIDE_TQDCD_CODER_H

#include "tqDcd.h"

namespace kv::dcd {

// The results of the library: 0 or the decode component with a number.
constexpr kvlResult resultOf(uint32_t number) {
    return number == 0 ? 0 : KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, number);
}

// The component base handed to the support layer's transfer loops, so that
// a transfer that moves nothing is this library's short read or write
// (0x060000A7, 0x060000A8); a host callback's own error passes unchanged.
constexpr int32_t kTransferBase = static_cast<int32_t>(KVL_MAKE_RESULT(KVL_COMPONENT_DECODE, 0));

} // namespace kv::dcd

struct KVCodeCoder {
    virtual ~KVCodeCoder() = default;
    // Whole rows for an encoder or writer; a decoder refuses them.
    virtual kvlResult transfer(const void *rows, uint32_t rowCount) = 0;
    // Completes the output (an encoder or writer); the handle is freed after.
    virtual kvlResult finish() = 0;
};

#endif
