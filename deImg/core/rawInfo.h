// What an engine knows about its raw file, read once when the engine object
// is made: the image description, the camera's shot settings, the sensor
// geometry, the camera records and where the compressed sensor data lies.
#ifndef KV_IMG_CORE_RAW_INFO_H
#define KV_IMG_CORE_RAW_INFO_H

#include "kvlTypes.h"
#include "records/engineRecords.h"

#include <array>
#include <cstdint>

namespace kv::img::core {

// The image as a develop sees it (width and height first).
struct ImageDescription {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t reserved0 = 0;
    int32_t orientation = 0; // degrees (property record 7)
    uint32_t bitsPerSample = 0;
    uint32_t bitsPerPixel = 0; // 24 colour, 8 grey
    uint32_t reserved1 = 0;
};

constexpr uint32_t kShotValues = 79;          // maker-note tag 4 as the engines read it
constexpr uint32_t kInverseToneEntries = 256; // the last 512 bytes of record 68
// The JE engines' camera records.
constexpr uint32_t kCameraRecordSize = 1164;    // property record 67
constexpr uint32_t kPackedColorDataSize = 5352; // property record 68

struct RawInfoBlock {
    uint32_t imageKind = 0;             // the image information's kind code
    ImageDescription image;             // current: a thumbnail develop changes it
    ImageDescription savedImage;        // as read from the file
    uint32_t firmwareWord = 0;          // property record 14
    uint32_t modelId = 0;               // property record 58
    uint16_t shot[kShotValues] = {};    // maker-note tag 4; entry 42 := the image kind
    SensorInfoRecord sensor{};          // current: a thumbnail develop changes it
    SensorInfoRecord savedSensor{};     // as read from the file
    uint8_t wbAtCapture[28] = {};       // property record 34
    uint8_t styleOptions[32] = {};      // property record 32
    uint8_t record69[44] = {};          // property record 69
    uint8_t toneCurves[608] = {};       // property record 70
    uint8_t *cameraRecord = nullptr;    // property record 67, of the engine's size
    uint8_t *packedColorData = nullptr; // property record 68, of the engine's size
    uint16_t colorSpace = 0;            // property record 57
    kvlMainImageInfo mainImage{};       // the compressed sensor data
    uint16_t blackLevels[4] = {};       // one per colour-filter position
    uint16_t isoSpeed = 0;              // property record 12
    // The matrix a neutral develop's 4x3 matrix stage uses, kept by a colour
    // calculation that computes it (flag 1) at every develop.
    uint16_t neutralMatrixFlag = 0;
    int16_t neutralMatrix[12] = {};
};

// The record the white-balance calculation receives: the sensor geometry in
// the form the calculation reads, all u16 after two order bytes.
#pragma pack(push, 1)
struct PlaneGeometry {
    char order[2];
    uint16_t sensorWidth;
    uint16_t sensorHeight;
    uint16_t cropLeft;
    uint16_t cropTop;
    uint16_t cropWidth;
    uint16_t cropHeight;
    uint16_t maskLeft;
    uint16_t maskTop;
    uint16_t maskWidth;
    uint16_t maskHeight;
    uint16_t cropHeight2;
    uint16_t cropLeft2;
    uint16_t cropTop2;
    uint16_t cropWidth2;
    uint16_t cropHeight3;
};
#pragma pack(pop)
static_assert(sizeof(PlaneGeometry) == 32, "PlaneGeometry is 32 bytes");

// Fills the plane geometry from a sensor record and clears the lowest bit of
// the record's black-mask top and bottom (u16 arithmetic throughout).
PlaneGeometry sensorInfoToPlaneGeometry(SensorInfoRecord &record);

// The four black levels in the order the sensor decoder subtracts them for
// the file's colour-filter pattern code (K0, K1 on even rows, K2, K3 on odd).
std::array<uint16_t, 4> decoderBlackLevels(const RawInfoBlock &info);

} // namespace kv::img::core

#endif
