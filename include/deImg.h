/* The interface of the development engines: the records that cross from the
 * develop library into an engine, and the five entry points each engine
 * exports. The develop library loads an engine by file name and takes its
 * entry points by name; an engine defines them with these prototypes. The
 * newer generations (JD, JE, JF) share one develop entry and one record; the
 * older ones (JA1, JB1, JC1, JC2) take a develop entry of nine arguments and
 * a small record of each engine's own layout, whose names carry the engine
 * code (EngineDevParamsJC1, ...; their region is EngineRegionOld). The JA1
 * engine exports one function more, kvGetTRWdevelopInfo, with its public
 * record TRWDevelopInfo. Compiles on its own in C and C++. */
#ifndef DE_IMG_H
#define DE_IMG_H

#include "kvlTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

/* The click white balance exchanged with an engine (20 bytes): with valid 1
 * the engine uses the coefficients and hands the block back unchanged;
 * otherwise it returns the coefficients of the white balance it used. */
typedef struct ClickWbBlock {
    int32_t valid;
    int32_t coefficients[4];
} ClickWbBlock;

/* One tone curve of the develop record (100 bytes): a point count and twelve
 * points, each value widened to 32 bits. */
typedef struct EngineToneCurve {
    int32_t count;
    struct {
        int32_t x;
        int32_t y;
    } points[12];
} EngineToneCurve;

/* A 4-byte slot that carries an address across the engine interface: a
 * handle of the kit's handle table, resolved by the engine while the call
 * runs. The develop library lends its blocks with their lengths
 * (kvParseRegisterAddressSized, resolved by kvParseResolveAddressSized); a
 * plain kvParseRegisterAddress carries the address itself on 32-bit x86.
 * 0 means none. */
typedef uint32_t kvlAddressSlot;

/* The develop parameters of one develop (8336 bytes, little-endian). With the
 * property head {71, 8336} in front it is also property record 71
 * (PROP_DEVELOP_PARAMS), the parameters stored in a raw file. Fields a
 * generation does not use are 0. */
typedef struct EngineDevParamBlock {
    int32_t neutral;               /* 0 */
    int32_t developRecord;         /* 4: 1 in a develop record, 0 in the stored one */
    ClickWbBlock clickWb;          /* 8 */
    int32_t wbMode;                /* 28 */
    int32_t clickPoint;            /* 32: x << 16 | y, 0x7FFFFFFF none */
    int32_t colorTemperature;      /* 36: kelvin */
    int32_t wbShiftCross;          /* 40 */
    int32_t wbShiftTemp;           /* 44 */
    int32_t styleMode;             /* 48: JE (stored record also JF1) */
    int32_t levelA;                /* 52 */
    int32_t preset;                /* 56: JD */
    int32_t colorSpace;            /* 60: 1 or 2 */
    int32_t toneLevel;             /* 64 */
    int32_t matrixLevel;           /* 68 */
    int32_t levelB;                /* 72 */
    int32_t reserved76;            /* 76 */
    int32_t exposure;              /* 80: tenths of a stop */
    int32_t internalWord;          /* 84: the engines overwrite it with 1 */
    int32_t reservedWord;          /* 88: stored record only */
    EngineToneCurve toneCurves[3]; /* 92, 192, 292: JD */
    int32_t altOption1;            /* 392: JE, JF1 */
    int32_t altOption2;            /* 396: JE, JF1 */
    int32_t lookSet;               /* 400: JF1 */
    uint8_t lookSetLevels[216];    /* 404: nine 24-byte level records (stored record only) */
    int32_t lookSetItemValue;      /* 620: the selected item's value for the colour space */
    kvlAddressSlot lookTable;      /* 624: 3 x 729 i32 3D lookup table (develop record only) */
    kvlAddressSlot
        externalLookSet; /* 628: external LookSet record, 1460 bytes (develop record only) */
    uint8_t userLookSetList[364];        /* 632: stored record only */
    int32_t selectedLookSet;             /* 996 */
    int32_t lookSetCodeAtCapture;        /* 1000: stored record only */
    int32_t userLookSetValues[3];        /* 1004: stored record only */
    int32_t userLookSetBases[3];         /* 1016: stored record only */
    uint8_t selectedLookSetItem[5848];   /* 1028 */
    uint8_t externalLookSetRecord[1460]; /* 6876 */
} EngineDevParamBlock;

/* The record a develop entry receives (8342 bytes). */
typedef struct EngineDevParams {
    int16_t head0; /* 0 */
    int16_t valid; /* 1: the block holds the parameters; 0: take the file's record 71 */
    int16_t head4; /* 0 */
    EngineDevParamBlock block;
} EngineDevParams;

/* The part of the image a develop writes (22 bytes, passed by value):
 * inclusive bounds in full-size pixels and the scale, 4096 = full size. */
typedef struct EngineRegion {
    int16_t version; /* 2 */
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
    int32_t scale;
} EngineRegion;

/* ---- The older generations (JA1, JB1, JC1, JC2) ---- */

/* The white balance exchanged with the JA1, JC1 and JC2 engines (44 bytes):
 * with valid 1 the engine uses the gains and computes none; it returns the
 * gains it used with valid 1. Gains are in 1/832. */
typedef struct EngineWbResult {
    int16_t valid;             /* 0 */
    int16_t reserved2;         /* 2 */
    int16_t stored;            /* 4: 1 when the gains come from stored coefficients */
    int32_t gains[4];          /* 6: R, G1, G2, B */
    uint8_t reserved22[18];    /* 22 */
    uint32_t colorTemperature; /* 40: kelvin (JC2); 0 otherwise */
} EngineWbResult;

/* The develop record of the JA1 engine (284 bytes, little-endian). */
typedef struct EngineDevParamsJA1 {
    int16_t head0;           /* 0 */
    int16_t valid;           /* 2: 1; any other value takes the camera's settings */
    int16_t head4;           /* 4 */
    int16_t neutral;         /* 6 */
    int16_t levelA;          /* 8 */
    int16_t matrixLevel;     /* 10 */
    int16_t levelB;          /* 12 */
    int16_t internalWord;    /* 14 */
    uint8_t reserved16[24];  /* 16 */
    int16_t wbMode;          /* 40 */
    int16_t clickGiven;      /* 42: 1 when clickX and clickY hold a click point */
    int32_t clickX;          /* 44 */
    int32_t clickY;          /* 48 */
    EngineWbResult wb;       /* 52 */
    uint8_t reserved96[188]; /* 96 */
} EngineDevParamsJA1;

/* The develop record of the JC1 engine (288 bytes, little-endian). */
typedef struct EngineDevParamsJC1 {
    int16_t head0;            /* 0 */
    int16_t valid;            /* 2 */
    int16_t head4;            /* 4 */
    int16_t neutral;          /* 6 */
    int16_t levelA;           /* 8 */
    int16_t matrixLevel;      /* 10 */
    int16_t levelB;           /* 12: the level 2 is sent as 3 */
    int16_t toneLevel;        /* 14 */
    int16_t internalWord;     /* 16 */
    int16_t exposure;         /* 18 */
    uint8_t reserved20[24];   /* 20 */
    int16_t wbMode;           /* 44 */
    int16_t clickGiven;       /* 46 */
    int32_t clickX;           /* 48 */
    int32_t clickY;           /* 52 */
    EngineWbResult wb;        /* 56 */
    uint8_t reserved100[188]; /* 100 */
} EngineDevParamsJC1;

/* The develop record of the JC2 engine (290 bytes, little-endian). */
typedef struct EngineDevParamsJC2 {
    int16_t head0;            /* 0 */
    int16_t valid;            /* 2 */
    int16_t head4;            /* 4 */
    int16_t neutral;          /* 6 */
    int16_t levelA;           /* 8 */
    int16_t matrixLevel;      /* 10 */
    int16_t levelB;           /* 12 */
    int16_t toneLevel;        /* 14 */
    int16_t colorSpace;       /* 16: the colour space - 1 */
    int16_t internalWord;     /* 18 */
    int16_t exposure;         /* 20 */
    uint8_t reserved22[24];   /* 22 */
    int16_t wbMode;           /* 46 */
    int16_t clickGiven;       /* 48 */
    int32_t clickX;           /* 50 */
    int32_t clickY;           /* 54 */
    EngineWbResult wb;        /* 58: colorTemperature for WB mode 9 */
    uint8_t reserved102[188]; /* 102 */
} EngineDevParamsJC2;

/* The develop record of the JB1 engine (186 bytes, little-endian). */
typedef struct EngineDevParamsJB1 {
    int16_t head0;             /* 0 */
    int16_t valid;             /* 2 */
    int16_t head4;             /* 4 */
    int16_t neutral;           /* 6 */
    int16_t levelB;            /* 8 */
    int16_t levelC;            /* 10 */
    int16_t internalWord;      /* 12 */
    int16_t storedGains;       /* 14: 1 when gains holds stored coefficients */
    int16_t wbMode;            /* 16 */
    int16_t clickGiven;        /* 18 */
    int16_t clickX;            /* 20 */
    int16_t clickY;            /* 22 */
    uint16_t gains[3];         /* 24: R, G, B; the engine returns the gains it used */
    uint8_t reserved30[18];    /* 30 */
    uint16_t gainScale[3];     /* 48: 512 each with stored coefficients */
    uint8_t reserved54[18];    /* 54 */
    uint16_t colorTemperature; /* 72 */
    uint8_t reserved74[2];     /* 74 */
    uint16_t curvePoints[24];  /* 76: three tone curves of four points {x, y} */
    uint8_t reserved124[48];   /* 124 */
    int16_t exposure;          /* 172 */
    int16_t preset;            /* 174 */
    uint8_t reserved176[10];   /* 176 */
} EngineDevParamsJB1;

/* The part of the image an older engine develops (20 bytes, passed by
 * value): inclusive bounds in pixels and the scale, 4096 = full size. */
typedef struct EngineRegionOld {
    int16_t version; /* 0 */
    int32_t left;
    int32_t right;
    int32_t top;
    int32_t bottom;
    int16_t scale;
} EngineRegionOld;

/* The develop information of a TRW file of the JA1 generation (3380 bytes,
 * little-endian host values): each slot holds one heap record of the file,
 * copied up to the slot's size; a record the file lacks leaves its slot
 * zero. It is what kvGetTRWdevelopInfo fills, and the JA1 engine's own
 * record of a raw file. The offsets are part of the interface. */
typedef struct TRWDevelopInfo {
    uint32_t imageFormat[2];         /* 0: record 0x1803 (top level) */
    uint32_t imageInfo[7];           /* 8: record 0x1810 (top level) */
    uint16_t record100A;             /* 36: record 0x100A (top level) */
    uint16_t reserved38;             /* 38: always 0 */
    uint32_t record1814;             /* 40: record 0x1814 (sub-heap 0x3003) */
    char makeModel[64];              /* 44: record 0x080A (sub-heap 0x2807): make and model */
    uint32_t record180B;             /* 108: record 0x180B (sub-heap 0x3004 in 0x2807) */
    uint32_t cameraModelId;          /* 112: record 0x1834; this and all below in sub-heap 0x300B */
    uint16_t shotRecord[13];         /* 116: record 0x102C, begins 276, 1 */
    uint8_t wbParamRecord[768];      /* 142: record 0x0032, the camera's white-balance model */
    uint16_t wbStatisticsWeights[4]; /* 910: record 0x1028 */
    uint16_t record1029[4];          /* 918: record 0x1029 */
    uint16_t shotInfo[25];           /* 926: record 0x102A: sensitivity, WB mode at capture, ... */
    uint16_t cameraSettings[32];     /* 976: record 0x102D: the levels at capture */
    uint16_t record1030[69];         /* 1040: record 0x1030 */
    uint16_t sensorInfo[17];         /* 1178: record 0x1031: sensor, crop and mask rectangles */
    uint32_t decoderTable[4];        /* 1212: record 0x1835: code tables and data offsets */
    uint8_t developParamTable[2152]; /* 1228: record 0x0036 */
} TRWDevelopInfo;

#pragma pack(pop)

/* Develop modes and output kinds as the develop library sends them. */
#define DEIMG_MODE_WB_ONLY 7         /* compute the white balance, write no rows */
#define DEIMG_MODE_WB_COEFS 8        /* as 7, and always return the coefficients */
#define DEIMG_OUTPUT_RGB8 4          /* 8-bit RGB rows, 3 bytes per pixel */
#define DEIMG_OUTPUT_RGB16 7         /* 16-bit RGB rows, 6 bytes per pixel */
#define DEIMG_OUTPUT_RGB8_WHOLE 0x87 /* 8-bit RGB rows without the margin crop */

/* An engine's own object for one raw file. */
typedef struct DEImgRawObject DEImgRawObject;

/* The five entry points of an engine of the newer generations; each returns
 * 0 or a bare error number without a component. */
typedef int32_t(KVL_STDCALL *DEImgCreateRawObjectFn)(kvlStream *file, DEImgRawObject **out);
typedef int32_t(KVL_STDCALL *DEImgUnFocusRawObjectFn)(DEImgRawObject *object);
typedef int32_t(KVL_STDCALL *DEImgReplaceStreamFn)(DEImgRawObject *object, kvlStream *file);
typedef int32_t(KVL_STDCALL *DEImgDisposeRawObjectFn)(DEImgRawObject *object);
typedef int32_t(KVL_STDCALL *DEImgDevelopFn)(DEImgRawObject *object, int32_t mode,
                                             EngineRegion region, int32_t outputKind,
                                             EngineDevParams *params, kvlStream *output);

/* The four entry points every engine has besides its develop entry. */
#define DEIMG_DECLARE_ENGINE_OBJECT(code)                                                          \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_Create##code##RawObject(kvlStream *file,                  \
                                                                 DEImgRawObject **out);            \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocus##code##RawObject(DEImgRawObject *object);         \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOf##code##Raw(DEImgRawObject *object,        \
                                                                    kvlStream *file);              \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_Dispose##code##RawObject(DEImgRawObject *object)

#define DEIMG_DECLARE_NEWER_ENGINE(code)                                                           \
    DEIMG_DECLARE_ENGINE_OBJECT(code);                                                             \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_Develop##code(DEImgRawObject *object, int32_t mode,       \
                                                       EngineRegion region, int32_t outputKind,    \
                                                       EngineDevParams *params, kvlStream *output)

DEIMG_DECLARE_NEWER_ENGINE(JD1);
DEIMG_DECLARE_NEWER_ENGINE(JD2);
DEIMG_DECLARE_NEWER_ENGINE(JE1);
DEIMG_DECLARE_NEWER_ENGINE(JE2);
DEIMG_DECLARE_NEWER_ENGINE(JF1);

/* The older engines' size argument. */
#define DEIMG_SIZE_FULL 0        /* the whole image at full size */
#define DEIMG_SIZE_SCALED 32     /* the region at the region's scale */
#define DEIMG_SIZE_QUARTER 256   /* a quarter */
#define DEIMG_SIZE_THUMBNAIL 512 /* an eighth */
#define DEIMG_SIZE_WB_ONLY 7     /* the white balance only, no rows */
/* JB1: the output kind that only fills the record's curve points with the
 * camera's tone curves. */
#define DEIMG_OUTPUT_JB1_CURVES 100

/* Asked by an older engine before its image work, with the argument given
 * beside it (C calling convention); an answer with 4 in bits 16 to 19 ends
 * the develop with 131. */
typedef uint32_t (*DEImgCancelFn)(uintptr_t argument);

/* The develop entries of the older engines. JA1, JC1 and JC2: object, size
 * mode, a reserved 0, output kind, record (or null), output stream, region,
 * cancel callback (or null) and its argument. JB1 takes the thumbnail stream
 * (or null) second and the size mode third. */
#define DEIMG_OLDER_DEVELOP_ARGUMENTS(Record)                                                      \
    DEImgRawObject *object, uint32_t sizeMode, uint32_t reserved, uint32_t outputKind,             \
        Record *params, kvlStream *output, EngineRegionOld region, DEImgCancelFn cancel,           \
        uintptr_t cancelArgument
#define DEIMG_JB1_DEVELOP_ARGUMENTS                                                                \
    DEImgRawObject *object, kvlStream *thumbnail, uint32_t sizeMode, uint32_t outputKind,          \
        EngineDevParamsJB1 *params, kvlStream *output, EngineRegionOld region,                     \
        DEImgCancelFn cancel, uintptr_t cancelArgument

typedef int32_t(KVL_STDCALL *DEImgDevelopJA1Fn)(DEIMG_OLDER_DEVELOP_ARGUMENTS(EngineDevParamsJA1));
typedef int32_t(KVL_STDCALL *DEImgDevelopJC1Fn)(DEIMG_OLDER_DEVELOP_ARGUMENTS(EngineDevParamsJC1));
typedef int32_t(KVL_STDCALL *DEImgDevelopJC2Fn)(DEIMG_OLDER_DEVELOP_ARGUMENTS(EngineDevParamsJC2));
typedef int32_t(KVL_STDCALL *DEImgDevelopJB1Fn)(DEIMG_JB1_DEVELOP_ARGUMENTS);

DEIMG_DECLARE_ENGINE_OBJECT(JA1);
DEIMG_DECLARE_ENGINE_OBJECT(JB1);
DEIMG_DECLARE_ENGINE_OBJECT(JC1);
DEIMG_DECLARE_ENGINE_OBJECT(JC2);
KVL_EXPORT int32_t KVL_STDCALL DEImg_DevelopJA1(DEIMG_OLDER_DEVELOP_ARGUMENTS(EngineDevParamsJA1));
KVL_EXPORT int32_t KVL_STDCALL DEImg_DevelopJC1(DEIMG_OLDER_DEVELOP_ARGUMENTS(EngineDevParamsJC1));
KVL_EXPORT int32_t KVL_STDCALL DEImg_DevelopJC2(DEIMG_OLDER_DEVELOP_ARGUMENTS(EngineDevParamsJC2));
KVL_EXPORT int32_t KVL_STDCALL DEImg_DevelopJB1(DEIMG_JB1_DEVELOP_ARGUMENTS);

/* The JA1 engine's sixth export: fills `info` with the develop information
 * of the TRW file behind `stream` without decoding anything. 0, a result of
 * the parsing library (component 4) unchanged, or 0x0500002C for a file
 * whose heap is not a TRW file's (a JPEG or TIFF carrying a heap); 98 when
 * info is null. The stream is neither opened nor closed here: the caller
 * opens it for reading around the call, as the engine itself does. */
KVL_EXPORT int32_t KVL_STDCALL kvGetTRWdevelopInfo(kvlStream *stream, TRWDevelopInfo *info);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
#include <cstddef>
static_assert(sizeof(ClickWbBlock) == 20, "ClickWbBlock is 20 bytes");
static_assert(sizeof(EngineToneCurve) == 100, "a tone curve of the develop record is 100 bytes");
static_assert(sizeof(EngineDevParamBlock) == 8336, "EngineDevParamBlock is 8336 bytes");
static_assert(sizeof(EngineDevParams) == 8342, "EngineDevParams is 8342 bytes");
static_assert(sizeof(EngineRegion) == 22, "EngineRegion is 22 bytes");
static_assert(offsetof(EngineDevParamBlock, clickWb) == 8, "click block at 8");
static_assert(offsetof(EngineDevParamBlock, wbMode) == 28, "WB mode at 28");
static_assert(offsetof(EngineDevParamBlock, exposure) == 80, "exposure at 80");
static_assert(offsetof(EngineDevParamBlock, toneCurves) == 92, "tone curves at 92");
static_assert(offsetof(EngineDevParamBlock, altOption1) == 392, "options at 392");
static_assert(offsetof(EngineDevParamBlock, lookSetLevels) == 404, "LookSet levels at 404");
static_assert(offsetof(EngineDevParamBlock, lookSetItemValue) == 620, "item value at 620");
static_assert(offsetof(EngineDevParamBlock, lookTable) == 624, "3D table slot at 624");
static_assert(offsetof(EngineDevParamBlock, externalLookSet) == 628, "external record slot at 628");
static_assert(offsetof(EngineDevParamBlock, userLookSetList) == 632, "user LookSet list at 632");
static_assert(offsetof(EngineDevParamBlock, selectedLookSet) == 996, "selected LookSet at 996");
static_assert(offsetof(EngineDevParamBlock, selectedLookSetItem) == 1028, "LookSet item at 1028");
static_assert(offsetof(EngineDevParamBlock, externalLookSetRecord) == 6876,
              "external LookSet record at 6876");
static_assert(offsetof(EngineDevParams, block) == 6, "the block follows a 6-byte head");
static_assert(offsetof(EngineRegion, scale) == 18, "scale at 18");
static_assert(sizeof(EngineWbResult) == 44, "EngineWbResult is 44 bytes");
static_assert(offsetof(EngineWbResult, gains) == 6, "gains at 6");
static_assert(offsetof(EngineWbResult, colorTemperature) == 40, "colour temperature at 40");
static_assert(sizeof(EngineDevParamsJA1) == 284, "the JA1 record is 284 bytes");
static_assert(offsetof(EngineDevParamsJA1, internalWord) == 14, "JA1 internal word at 14");
static_assert(offsetof(EngineDevParamsJA1, wbMode) == 40, "JA1 WB mode at 40");
static_assert(offsetof(EngineDevParamsJA1, clickX) == 44, "JA1 click x at 44");
static_assert(offsetof(EngineDevParamsJA1, wb) == 52, "JA1 white balance at 52");
static_assert(sizeof(EngineDevParamsJC1) == 288, "the JC1 record is 288 bytes");
static_assert(offsetof(EngineDevParamsJC1, exposure) == 18, "JC1 exposure at 18");
static_assert(offsetof(EngineDevParamsJC1, wbMode) == 44, "JC1 WB mode at 44");
static_assert(offsetof(EngineDevParamsJC1, clickY) == 52, "JC1 click y at 52");
static_assert(offsetof(EngineDevParamsJC1, wb) == 56, "JC1 white balance at 56");
static_assert(sizeof(EngineDevParamsJC2) == 290, "the JC2 record is 290 bytes");
static_assert(offsetof(EngineDevParamsJC2, colorSpace) == 16, "JC2 colour space at 16");
static_assert(offsetof(EngineDevParamsJC2, exposure) == 20, "JC2 exposure at 20");
static_assert(offsetof(EngineDevParamsJC2, wbMode) == 46, "JC2 WB mode at 46");
static_assert(offsetof(EngineDevParamsJC2, clickX) == 50, "JC2 click x at 50");
static_assert(offsetof(EngineDevParamsJC2, wb) == 58, "JC2 white balance at 58");
static_assert(sizeof(EngineDevParamsJB1) == 186, "the JB1 record is 186 bytes");
static_assert(offsetof(EngineDevParamsJB1, storedGains) == 14, "JB1 stored flag at 14");
static_assert(offsetof(EngineDevParamsJB1, clickX) == 20, "JB1 click x at 20");
static_assert(offsetof(EngineDevParamsJB1, gains) == 24, "JB1 gains at 24");
static_assert(offsetof(EngineDevParamsJB1, gainScale) == 48, "JB1 gain scale at 48");
static_assert(offsetof(EngineDevParamsJB1, colorTemperature) == 72, "JB1 colour temperature at 72");
static_assert(offsetof(EngineDevParamsJB1, curvePoints) == 76, "JB1 curve points at 76");
static_assert(offsetof(EngineDevParamsJB1, exposure) == 172, "JB1 exposure at 172");
static_assert(offsetof(EngineDevParamsJB1, preset) == 174, "JB1 preset at 174");
static_assert(sizeof(EngineRegionOld) == 20, "EngineRegionOld is 20 bytes");
static_assert(offsetof(EngineRegionOld, scale) == 18, "the older region's scale at 18");
static_assert(sizeof(TRWDevelopInfo) == 3380, "TRWDevelopInfo is 3380 bytes");
static_assert(offsetof(TRWDevelopInfo, imageInfo) == 8, "image information at 8");
static_assert(offsetof(TRWDevelopInfo, record100A) == 36, "record 0x100A at 36");
static_assert(offsetof(TRWDevelopInfo, reserved38) == 38, "two reserved bytes at 38");
static_assert(offsetof(TRWDevelopInfo, record1814) == 40, "record 0x1814 at 40");
static_assert(offsetof(TRWDevelopInfo, makeModel) == 44, "make and model at 44");
static_assert(offsetof(TRWDevelopInfo, record180B) == 108, "record 0x180B at 108");
static_assert(offsetof(TRWDevelopInfo, cameraModelId) == 112, "model identifier at 112");
static_assert(offsetof(TRWDevelopInfo, shotRecord) == 116, "shot record at 116");
static_assert(offsetof(TRWDevelopInfo, wbParamRecord) == 142, "white-balance model at 142");
static_assert(offsetof(TRWDevelopInfo, wbStatisticsWeights) == 910, "record 0x1028 at 910");
static_assert(offsetof(TRWDevelopInfo, record1029) == 918, "record 0x1029 at 918");
static_assert(offsetof(TRWDevelopInfo, shotInfo) == 926, "shot information at 926");
static_assert(offsetof(TRWDevelopInfo, cameraSettings) == 976, "camera settings at 976");
static_assert(offsetof(TRWDevelopInfo, record1030) == 1040, "record 0x1030 at 1040");
static_assert(offsetof(TRWDevelopInfo, sensorInfo) == 1178, "sensor information at 1178");
static_assert(offsetof(TRWDevelopInfo, decoderTable) == 1212, "decoder table at 1212");
static_assert(offsetof(TRWDevelopInfo, developParamTable) == 1228,
              "develop-parameter table at 1228");
#else
typedef char kvDeImgBlockSizeCheck[(sizeof(EngineDevParamBlock) == 8336) ? 1 : -1];
typedef char kvDeImgParamsSizeCheck[(sizeof(EngineDevParams) == 8342) ? 1 : -1];
typedef char kvDeImgRegionSizeCheck[(sizeof(EngineRegion) == 22) ? 1 : -1];
typedef char kvDeImgWbResultSizeCheck[(sizeof(EngineWbResult) == 44) ? 1 : -1];
typedef char kvDeImgJA1SizeCheck[(sizeof(EngineDevParamsJA1) == 284) ? 1 : -1];
typedef char kvDeImgJB1SizeCheck[(sizeof(EngineDevParamsJB1) == 186) ? 1 : -1];
typedef char kvDeImgJC1SizeCheck[(sizeof(EngineDevParamsJC1) == 288) ? 1 : -1];
typedef char kvDeImgJC2SizeCheck[(sizeof(EngineDevParamsJC2) == 290) ? 1 : -1];
typedef char kvDeImgOldRegionSizeCheck[(sizeof(EngineRegionOld) == 20) ? 1 : -1];
typedef char kvDeImgTrwDevelopInfoSizeCheck[(sizeof(TRWDevelopInfo) == 3380) ? 1 : -1];
typedef char kvDeImgTrwReservedCheck[(offsetof(TRWDevelopInfo, reserved38) == 38) ? 1 : -1];
typedef char kvDeImgTrwTableCheck[(offsetof(TRWDevelopInfo, developParamTable) == 1228) ? 1 : -1];
#endif

#endif
