// The exports that work without a connection: port selection and the camera
// selector. They need the still-image service, the port chooser and the
// camera settings, which this build of the library does not carry yet: each
// answers NOT_SUPPORTED and touches nothing handed in.
#include "exports/exportFrame.h"

namespace kv::camera {

kvlResult Export<1>::run(uint32_t, uint32_t, uint32_t, CameraPortRecord *) { return kNotSupported; }

kvlResult Export<24>::run(uint32_t) { return kNotSupported; }

kvlResult Export<25>::run(uint32_t, uint32_t, uint32_t, CameraPortRecord *, uint32_t) {
    return kNotSupported;
}

kvlResult Export<26>::run(kvlStream *) { return kNotSupported; }

} // namespace kv::camera
