// What the property replacement tests share: property lists and payloads
// built as the developed-output tests build them, and one replacement run
// over a host stream holding a file.
#ifndef KV_TEST_REPLACE_TEST_SUPPORT_H
#define KV_TEST_REPLACE_TEST_SUPPORT_H

#include "hostStream.h"
#include "outputTestSupport.h"
#include "tqParse.h"

namespace replace_test {

using fixtures::Bytes;
using output_test::cat;
using output_test::f32;
using output_test::noExposure;
using output_test::Records;
using output_test::text;
using output_test::u16s;
using output_test::u32s;

// The information records a replacement may take besides the list.
struct Inputs {
    const PixmapInfo *description = nullptr;
    const PixmapInfo *description2 = nullptr;
    const kvlCaptureInfo *capture = nullptr;
    const kvlExposureInfo *exposure = nullptr;
};

struct Replaced {
    kvlResult result;
    Bytes file;
    bool leftOpen;
};

// KVParseReplaceProperties2 over a host stream holding the file.
inline Replaced replace(const Bytes &file, Records &list, const Inputs &in = {}) {
    testing_support::HostStream host(file);
    const kvlResult result = KVParseReplaceProperties2(
        host.stream(), in.description, in.description2, in.capture, in.exposure, list.list());
    return {result, host.data(), host.isOpen()};
}

} // namespace replace_test

#endif
