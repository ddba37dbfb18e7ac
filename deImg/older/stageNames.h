// The node names of the older engines' stages whose names are Japanese, as
// the Shift-JIS bytes they have always been stored as. Each engine names
// its stages in its assembly; these are the names more than one engine
// gives.
#ifndef KV_IMG_OLDER_STAGE_NAMES_H
#define KV_IMG_OLDER_STAGE_NAMES_H

namespace kv::img::older {

// "Interpolation circuit".
constexpr char kInterpCircuitName[] = "\x95\xE2\x8A\xD4\x89\xF1\x98\x48";
// "4x3" and "matrix" in katakana.
constexpr char kMatrix4x3Name[] = "4x3\x83\x7D\x83\x67\x83\x8A\x83\x4E\x83\x58";
// Four characters that read colour-system processing.
constexpr char kColourSystemName[] = "\x90\x46\x8C\x6E\x8F\x88\x97\x9D";
// "A-Filter" and "main body".
constexpr char kAFilterBodyName[] = "A-Filter\x96\x7B\x91\xCC";
// "LastStage - RGB" and the four characters of "output circuit".
constexpr char kRgbOutputStageName[] = "LastStage - RGB\x8F\x6F\x97\xCD\x89\xF1\x98\x48";

} // namespace kv::img::older

#endif
