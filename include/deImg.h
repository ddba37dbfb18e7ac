/* The interface of the development engines: the records that cross from the
 * develop library into an engine of the JD, JE and JF generations, and the
 * five entry points each of these engines exports. The develop library loads
 * an engine by file name and takes its entry points by name; an engine
 * defines them with these prototypes. Compiles on its own in C and C++. */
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

/* A 4-byte slot that carries an address across the engine interface: the
 * address itself on 32-bit x86, elsewhere a handle of the kit's handle table
 * (kvParseRegisterAddress), resolved by the engine while the call runs.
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

#define DEIMG_DECLARE_NEWER_ENGINE(code)                                                           \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_Create##code##RawObject(kvlStream *file,                  \
                                                                 DEImgRawObject **out);            \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_UnFocus##code##RawObject(DEImgRawObject *object);         \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_ReplaceStreamOf##code##Raw(DEImgRawObject *object,        \
                                                                    kvlStream *file);              \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_Dispose##code##RawObject(DEImgRawObject *object);         \
    KVL_EXPORT int32_t KVL_STDCALL DEImg_Develop##code(DEImgRawObject *object, int32_t mode,       \
                                                       EngineRegion region, int32_t outputKind,    \
                                                       EngineDevParams *params, kvlStream *output)

DEIMG_DECLARE_NEWER_ENGINE(JD1);
DEIMG_DECLARE_NEWER_ENGINE(JD2);
DEIMG_DECLARE_NEWER_ENGINE(JE1);
DEIMG_DECLARE_NEWER_ENGINE(JE2);
DEIMG_DECLARE_NEWER_ENGINE(JF1);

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
#else
typedef char kvDeImgBlockSizeCheck[(sizeof(EngineDevParamBlock) == 8336) ? 1 : -1];
typedef char kvDeImgParamsSizeCheck[(sizeof(EngineDevParams) == 8342) ? 1 : -1];
typedef char kvDeImgRegionSizeCheck[(sizeof(EngineRegion) == 22) ? 1 : -1];
#endif

#endif
