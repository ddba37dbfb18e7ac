// The port chooser: an outside library ("PortChooser.tvl") whose dialog lets
// the user pick one of the cameras the library lists.
#ifndef KV_CAMERA_PORT_CHOOSER_H
#define KV_CAMERA_PORT_CHOOSER_H

#include "Kvcl2STI.h"

#include <cstdint>

namespace kv::camera {

constexpr const char kPortChooserLibrary[] = "PortChooser.tvl";
constexpr const char kPortChooserEntryName[] = "OpenSelectDialog";

// The port chooser's dialog: count NUL-terminated descriptions one after the
// other in; the chosen description out, or a text beginning with the digit 0
// when the user cancelled. The text belongs to the chooser.
using OpenSelectDialogFn = const char *(KVL_STDCALL *)(const char *list, uint32_t count);

} // namespace kv::camera

#endif
