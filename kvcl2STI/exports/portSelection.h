// Port selection: the maker's cameras among the still-image service's
// devices, as port records.
#ifndef KV_CAMERA_PORT_SELECTION_H
#define KV_CAMERA_PORT_SELECTION_H

#include "Kvcl2STI.h"
#include "contract/portChooser.h"
#include "contract/stillImageService.h"

namespace kv::camera {

// The listing's capacity when the exports list the cameras.
constexpr uint32_t kCameraListCapacity = 128;

// Fills records with the maker's digital cameras (port kind 5, port name "STI
// PORT", description and internal name) in the service's order; *count gets
// their number. Only port kind 3 lists anything. More cameras than capacity
// fail with 0x80070005. A context this call sets up it releases again.
StiHResult enumerateStiCameras(CameraPortRecord *records, uint32_t capacity, uint32_t *count,
                               uint16_t portKind);

} // namespace kv::camera

#endif
