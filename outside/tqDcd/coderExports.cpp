// The exports every coder shares: rows in, and the end.
#include "coder.h"

using kv::dcd::resultOf;

extern "C" {

KVL_EXPORT kvlResult KVL_STDCALL KVCode_TransferData(KVCodeCoder *coder, const void *rows,
                                                     uint32_t rowCount) {
    if (coder == nullptr || (rows == nullptr && rowCount != 0)) return resultOf(INVALID_POINTER);
    return coder->transfer(rows, rowCount);
}

KVL_EXPORT kvlResult KVL_STDCALL KVCode_Close(KVCodeCoder *coder) {
    if (coder == nullptr) return resultOf(INVALID_POINTER);
    const kvlResult result = coder->finish();
    delete coder;
    return result;
}

} // extern "C"
