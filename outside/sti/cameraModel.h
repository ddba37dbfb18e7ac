// The simulated camera behind a device of the still-image service stand-in:
// a card that is a folder tree in the state folder (sti/<device>/card/, one
// subfolder per volume), numbered settings, the blocks of the settings
// family, customise data, open files, and release and viewfinder images.
// A device has the camera once its card is inserted (the folder exists); a
// command a test scripts is answered by the script instead.
#ifndef KV_STI_CAMERA_MODEL_H
#define KV_STI_CAMERA_MODEL_H

#include "kvlTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace sti_model {

// What the camera answers to one command: a failure code, the reply bytes,
// bytes written over the payload and bulk data served to raw reads.
struct Answer {
    kvlResult result = 0;
    std::vector<uint8_t> reply;
    std::vector<uint8_t> writeBack;
    std::vector<uint8_t> data;
};

// The card folder of a device (with a slash), made when asked.
std::string cardFolder(const std::string &device, bool make);

// The camera's answer to a command of a device with a card; false when the
// device has no card or the command is not the camera's. The caller holds
// the simulation's lock for every call here.
bool answer(const std::string &device, uint32_t number, const std::vector<uint8_t> &payload,
            Answer *out);

// Raw writes: the bytes of an upload the camera waits for; it commits them
// once all the announced bytes have come. The write that brings the last
// byte answers the commit's failure (a file whose folder is missing cannot
// be written), every other write 0.
kvlResult rawWritten(const std::string &device, const uint8_t *bytes, uint32_t count);

// Forgets every camera's settings, blocks, open files and pending uploads.
void reset();

// The driver's codes for what the camera refuses.
constexpr kvlResult kNoSuchFile = 0x0B000022u;
constexpr kvlResult kBadRequest = 0x0B000060u;

} // namespace sti_model

#endif
