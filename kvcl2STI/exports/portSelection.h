// Port selection: the maker's cameras among the still-image service's
// devices, as port records.
#ifndef KV_CAMERA_PORT_SELECTION_H
#define KV_CAMERA_PORT_SELECTION_H

#include "Kvcl2STI.h"
#include "transport/stillImageService.h"

namespace kv::camera {

constexpr const char kPortChooserLibrary[] = "PortChooser.tvl";
constexpr const char kPortChooserEntryName[] = "OpenSelectDialog";

// The port chooser's dialog: count NUL-terminated descriptions one after the
// other in; the chosen description out, or a text beginning with the digit 0
// when the user cancelled. The text belongs to the chooser.
using OpenSelectDialogFn = const char *(KVL_STDCALL *)(const char *list, uint32_t count);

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
