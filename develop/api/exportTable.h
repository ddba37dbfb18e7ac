// Every export of the develop library with its ordinal, in one place (the
// ordinals 1, 2 and 45 to 47 are not used).
#ifndef KV_DEVELOP_EXPORT_TABLE_H
#define KV_DEVELOP_EXPORT_TABLE_H

#include <cstdint>

namespace kv::develop {

// Ties export names to ordinals as constant data that other code can walk at compile time or at
// run time. An entry holds no function address, so the table by itself neither defines nor exports
// anything. Adding, renaming or renumbering an export therefore means changing its definition and
// its entry here together.
struct ExportEntry {
    // Zero marks an export known by name only. Four entries share it, so a search by ordinal must
    // leave zero out; the other values occur once each.
    uint16_t ordinal;
    // Points to a string literal, so it stays valid for the whole run and is not to be freed. The
    // spelling has to match the extern "C" function exactly, as "KVDevelopEncodeJFIF" does.
    const char *name;
    bool built; // false: the export arrives with a later part of the library
};

// Numbered entries stand in ascending order, with the unnumbered ones last. The position is not
// the ordinal: 3 is at index 0 and 44 at index 41, but 48 follows at index 42 because of the gap,
// so look entries up by field, not by arithmetic. Being inline, the array is one object shared by
// all the sources that include the header.
inline constexpr ExportEntry kExports[] = {
    {3, "KVDevelop", true},
    {4, "KVDevelopGetRAWDevelopParameterInfo", true},
    {5, "KVDevelopGetRAWDevelopFaculties", true},
    {6, "KVDevelopReadDevParamFromRAW", true},
    {7, "KVDevelopReadAtCapDevParamFromRAW", true},
    {8, "KVDevelopWriteDevParamToRAW", true},
    {9, "KVDevelopReduction", true},
    {10, "KVDevelopRotateBMP", true},
    {11, "KVDevelopGetThinImageSize", true},
    {12, "KVDevelopGetThinImageSizeOfRAW_ByModelName", true},
    {13, "KVDevelopGetExtractJpegSize_ByModelName", true},
    {14, "KVDevelopGetExtractJpegSize", true},
    {15, "KVDevelopRotateJPEG", true},
    {16, "KVDevelopEncodeJFIF", true},
    {17, "KVDevelopConvertToDCFeX", true},
    {18, "KVDevelopConvertToExifTiffeX", true},
    {19, "KVDevelopConvertToExifTiff", true},
    {20, "KVDevelopGetThumbnailFromExifTiff", true},
    {21, "KVDevelopGetSplineArray", true},
    {22, "KVDevelopNormalTblToLogTbl", true},
    {23, "KVDevelopNomalPosToLogPos", true},
    {24, "KVDevelopLogPosToNormalPos", true},
    {25, "KVDevelopFullViewM4X2", true},
    {26, "KVDevelopFullView", true},
    {27, "KVDevelopConvertToTVIFJPEG", true},
    {28, "KVDevelopConvertToDCF", true},
    {29, "KVDevelopGetDllsVersion", true},
    {30, "KVDevelopCreateRAWObject", true},
    {31, "KVDevelopDisposeRAWObject", true},
    {32, "KVDevelopIsSupportParamItem", true},
    {33, "KVDevelopGetSupportParamItemHead", true},
    {34, "KVDevelopGetSupportParamItemNext", true},
    {35, "KVDevelopIsSupportParamValue", true},
    {36, "KVDevelopGetSupportParamValueHead", true},
    {37, "KVDevelopGetSupportParamValueNext", true},
    {38, "KVDevelopGetParamValue", true},
    {39, "KVDevelopSetParamValue", true},
    {40, "KVDevelopCopyClickWBCoefs", true},
    {41, "KVDevelopEx", true},
    {42, "KVDevelopWriteDevParamToRawEx", true},
    {43, "KVDevelopCopyStrmPrmToRawObj", true},
    {44, "KVDevelopCopyRawObjPrmToStrm", true},
    {48, "KVDevelopUnFocusRAWObject", true},
    {49, "KVDevelopReplaceStreamOfRAW", true},
    {50, "KVDevelopReflectParamValues", true},
    {51, "KVDevelopGetSplineArrayEx", true},
    {52, "KVDevelopSetAllParamValueToAtCapture", true},
    {53, "KVDevelopConvertToDCFeX2", true},
    {54, "KVDevelopConvertToExifTiffeX2", true},
    {55, "KVDevelopCreatePluralRAWObject", true},
    {56, "KVDevelopReadParamValueFile", true},
    {57, "KVDevelopWriteParamValueFile", true},
    {58, "KVDevelopGetAtCaptureThumbnail", true},
    {59, "KVDevelopCompareParamValues", true},
    {60, "KVDevelopConvertToDCFeX3", true},
    {61, "KVDevelopRotatePropertiesWithRttArray", true},
    // Exported without an ordinal: the start-up routine, the model table and
    // the memory stream a host makes for a rotation record.
    {0, "DevDllMain", true},
    {0, "ModelToEngine", true},
    {0, "KVDevelopCreateGrowStream", true},
    {0, "KVDevelopDisposeMemStream", true},
};

} // namespace kv::develop

#endif
