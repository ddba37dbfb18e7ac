// The expansion of the packed colour data into the unpacked camera
// parameters. Until the unpacker lands the unpacked parameters stay as the
// holder made them (zero); creation and the develop request do not read them.
#include "core/camParamHolder.h"

namespace kv::img::core {

void CCamParamHolder::UnpackCamParams() {}

} // namespace kv::img::core
