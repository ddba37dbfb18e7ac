// The white balance of a parameter set in one place: what a set's
// white-balance block sends an engine, keeps after a develop, saves, reads
// back, copies and answers, and what a failure leaves. The adapters, the
// develop requests, the parameter exports and the parameter files ask the
// functions below; the table says what they answer.
//
// The block (`ClickWbBlock`: a valid flag, four coefficients) has an
// origin, kept beside the set's saved bytes and never saved:
//   none    no coefficients (a zero among them): a new object's block, the
//           values at capture, zeros a host or a file gave
//   host    the host's: a click run's, given coefficients (KVDEV_WB_COEFS,
//           a coefficient file), a copy from another object, and a host's
//           block read from a file that marks it so
//   engine  the report of a develop whose white balance the engine computed
// Beside the block a set may hold an "as shot" report (below), never saved.
// The substitute word (`asShotSubstitute`) is the mode an engine receives in
// place of "as shot" (-2): its low 16 bits, zero-extended; bit 16 is the
// mark of a host's block saved in -1 or "as shot". It is 0 unless a
// whole-set file or a parameter stream gave it, and it belongs to the block
// read with it. "The click word": a substitute whose low 16 bits are 0xFFFF,
// which the engines develop as the click mode (-1); in -2 it stands only
// over a valid block.
//
// WB modes: -2 "as shot"; -1 the click mode; "other": a preset or a colour
// temperature (9). Valid: the block's flag.
//
// A develop sends (the engine develops with a block sent valid, else
// computes its own white balance):
//             -2                          -1                 other
//   none      no block                    refused (1)        no block
//   host      the block                   the block          - (2)
//   engine    no block; with the click    the block (3)      no block
//             word, the block
//   A block is sent only while valid; in -1 one not valid is refused as none
//   is, unless the set holds a click not yet run: a click point stored in
//   -1 over a block not valid (stored while another mode was selected, or
//   read so from a raw file's stored parameters). The click run (below)
//   then runs first at that point, and the develop sends its block: the
//   click's picture on every develop. (1) 0x05000060; JB1's engine
//   0x05000002 (its click window has no samples). (2) Never valid in
//   another mode.
//   (3) After "as shot", the capture's white balance develops as a click;
//   after a preset or a colour temperature the block is not valid (refused)
//   unless "as shot" was set in between.
//
// A develop that succeeds leaves:
//   - a block sent valid and used as sent: the block with its origin (the
//     engine's report of it is not taken: JB1 reports its green as 512);
//   - a host's block sent "as shot" (not the click word) that JA1, JC1 or
//     JC2 did not use (they develop the white balance at capture): the
//     block with its origin, and their report held beside it while the
//     mode stays -2 and the block stays;
//   - otherwise the engine's report, origin engine (none without four
//     coefficients);
//   - valid in -2 and -1 when the block holds four non-zero coefficients,
//     not valid in other modes;
//   - the substitute word in -2; a develop in any other mode ends it (0),
//     whichever path served it (the engine, or the camera's JPEG: a JC1 or
//     JC2 thumbnail of the camera's own settings, an eighth of a TR2 file
//     at the camera's own settings, modes 4, 5 and 7), so that "as shot" is
//     then the capture's white balance, as on a set never read from a file;
//     the block and its origin stay. The camera's JPEG runs no click;
//   - after a click not yet run, what the click run leaves (below), its
//     block used as sent.
//   The edit set takes the block, its origin, the held report, the
//   substitute and the click point the develop left only while its own
//   settings (everything in WhiteBalanceSettings) are the reflected set's as
//   they were when the develop began; otherwise it stays as the host left
//   it.
//
// Setting an item on the edit set:
//   - a WB mode, a colour temperature or a click point that starts no click
//     run: in a mode other than -1 the block is not valid, except that
//     setting -2 makes it valid when its coefficients take (1 to 32767);
//     -1 leaves the flag as it was; a mode other than -2 drops a held
//     report. The origin and the block stay, and so does the substitute,
//     except that the click word ends where the block goes not valid in -2
//     (a colour temperature or a click point set under it): "as shot" is
//     then the capture's white balance on every develop, as on the object
//     that saved the set. A click point stored so is no click: the engines
//     receive a point only in the click run, and -1 set after it holds a
//     click not yet run.
//   - a click point in -1: the click run (a white-balance-only develop of a
//     copy, at the point clamped 20 pixels inside the image) gives a host's
//     block, valid, clears the point and ends the substitute; a run that
//     fails, or leaves a zero coefficient (0x05000060), leaves the set as it
//     was.
//   - given coefficients: four that take give a host's block, valid, and
//     outside -1 and -2 the mode -1 without a click point; four zeros give
//     no coefficients in the mode as it was; both end a held report and the
//     substitute. Anything else is refused (0x05000060), nothing changed.
//
// A click not yet run is run, as a click is, by whatever first needs the
// set's white balance: a develop the engine serves and a save (on the
// reflected set, which keeps the click; the edit set follows as it follows
// a develop), the coefficient query and JB1's write into the raw file (on a
// copy: they change neither set). A run that fails answers as the click
// run does and leaves both sets as they were; the save or the write then
// writes nothing.
//
// A copy (KVDevelopCopyClickWBCoefs) gives the source's picture's
// coefficients (the held report, else the block), whatever their origin and
// flag, when they take; it is refused (0x05000060), the target unchanged,
// when they do not or when the source is in -1 with a block not valid (a
// click not yet run too: a copy runs no engine). The target takes them as a
// host's block, valid, in -1 without a click point.
// The coefficient query answers the picture's coefficients of a
// white-balance-only develop of a copy, after a click not yet run (refused
// without four non-zero ones).
//
// A save (whole-set file, parameter stream) in -2, -1, 6, 10, 11 or 12 runs
// a white-balance-only develop of a copy of the reflected set first and
// saves the picture's coefficients (valid when non-zero); the edit set
// follows that run as it follows a develop; the reflected set stays, but for
// a click not yet run, which runs before the save's run: the file holds the
// click. The saved substitute is marked (0x10000 | its low 16 bits) when the
// mode is -1 or -2 and the saved block is a host's and valid; otherwise a
// marked word is saved as its low 16 bits and any other as it stands. In
// other modes the block is saved as it stands. No other run sends the set's
// click point, and no saved set holds one.
//
// A read (whole-set file, parameter stream) gives a block valid only in -2,
// -1, 6, 10, 11 and 12 and only when it takes; -1, 6, 10, 11 and 12 become
// -2 with the substitute the mode; a click word over a block that does not
// take gives no word (0). The origin: host with the mark, engine otherwise
// (none without coefficients). So a file saved after a click reopens as the
// click until a develop in another mode (and, "as shot" again, as the host's
// block, as on the object that saved it), one that saved the capture's white
// balance developed as a click reopens as that and then as the engine's
// report, and one saved by an earlier kit reads as it was saved. The stored
// parameters of a raw file (record 71, JB1's records 39 to 42) hold no
// substitute: host in -1, engine otherwise. Record 71 keeps the click
// point: -1 with a point over a block that does not take reads as a click
// not yet run; JB1's records hold no point, and its write stores a click
// not yet run as the click's coefficients.
//
// A develop, a click run or a parameter file's read that fails leaves the
// sets as they were (guardedUndoing); a save's white-balance run stays when
// the save's write fails (the set is then as after a clean save), but a
// parameter-value file's save that then cannot open the host's stream
// leaves both sets as they were: it saved nothing.
#ifndef KV_DEVELOP_WHITE_BALANCE_H
#define KV_DEVELOP_WHITE_BALANCE_H

#include "base/paramSet.h"
#include "base/status.h"

#include <cstdint>

namespace kv::develop {

enum class WbOrigin : uint8_t {
    None,   // no coefficients
    Host,   // a click's, given coefficients, a copy's, a host's block read from a file
    Engine, // the engine's report
};

// True when all four coefficients of the block are non-zero: only such a
// block can be valid, so that an engine never takes zero gains (one engine
// refuses them, another develops a wrong picture with them).
bool holdsCoefficients(ClickWbBlock block);
// The largest coefficient an engine takes as it stands: each takes its
// coefficients as signed 16-bit gains.
constexpr int32_t kLargestCoefficient = 0x7FFF;
// True when all four coefficients take: 1 to kLargestCoefficient. A block
// from outside the engines (a host's, a file's, a stored record's) is valid
// only then: another would be developed as other gains (a negative one, the
// low 16 bits of a larger one), a wrong picture with status 0.
bool takesCoefficients(ClickWbBlock block);

// The WB modes whose block a save computes and a read keeps: -2, -1 and
// the camera's own presets 6, 10, 11 and 12.
bool keepsCoefficients(int32_t wbMode);

// The set's WB mode as an engine receives it: -2 is replaced by the low 16
// bits of the substitute word.
int32_t engineWbMode(const DevParamSet &set);

// A click not yet run: WB mode -1 with a click point stored and no valid
// block (the point was stored while another mode was selected, or a raw
// file's stored parameters hold it so; a parameter-only object's unset
// point is none). Whatever first needs the set's
// white balance (a develop the engine serves, a save's run, the coefficient
// query, JB1's write into the file) runs the click at that point first.
bool holdsClickNotYetRun(const DevParamSet &set);
// What a click run leaves in the set: its coefficients as a host's block,
// valid when they hold four non-zero ones; the point cleared; the held
// report and the substitute ended.
void takeClick(DevParamSet &set, ClickWbBlock clicked);

// ---- Setting ----

// After a WB mode, a colour temperature or a click point stored in the edit
// set without a click run: the flag and the held report as the table says.
void afterWhiteBalanceSetting(DevParamSet &edit, int32_t item, int32_t value);
// The block of a click run, given coefficients or a copy: a host's, valid
// when it holds four non-zero coefficients; the held report and the
// substitute end.
void putHostWhiteBalance(DevParamSet &set, ClickWbBlock block);
// Coefficients a host gives (KVDEV_WB_COEFS, a coefficient file), each as
// the engine will receive it: as the table says; InvalidParameter, nothing
// changed, for coefficients that neither take nor are all zero.
Status setGivenCoefficients(DevParamSet &edit, ClickWbBlock given);
// The target's side of a copy: the coefficients as a host's block, WB mode
// -1, no click point.
void takeCopiedWhiteBalance(DevParamSet &edit, ClickWbBlock given);

// ---- Develop ----

// Whether a develop sends the set's block to the engine as coefficients to
// use (the set's own flag stays either way).
bool sendsCoefficients(const DevParamSet &set);
// Takes into the set what a develop left: `sent` the block as it went
// (sent.valid: as coefficients to use), `usedAsSent` whether the engine
// developed with it as it was sent, `returned` the engine's report. Called
// whatever the engine answered; a develop that fails is undone by its
// caller.
void takeDevelopedWhiteBalance(DevParamSet &set, ClickWbBlock sent, bool usedAsSent,
                               ClickWbBlock returned);
// After a develop that succeeded, whichever path served it (the engine, the
// embedded image, the embedded JPEG): outside "as shot" the substitute word
// ends.
void endSubstituteAfterDevelop(DevParamSet &set);

// ---- What a picture used ----

// The coefficients of the white balance the set's picture used: the report
// held beside the block, else the block; their origin in *origin when it is
// not null.
ClickWbBlock pictureWhiteBalance(const DevParamSet &set, WbOrigin *origin);
// The coefficients a copy gives; false when there are none to give.
bool givesWhiteBalance(const DevParamSet &set, ClickWbBlock *given);

// ---- Saved and read ----

// The white balance of a saved set: `out` is the reflected set, after the
// save's white-balance run when `ran`; it receives the block and the
// substitute word the save writes.
void saveWhiteBalance(DevParamSet &out, bool ran);
// The white balance of a set read from a whole-set file or a parameter
// stream into the edit set (its click point is cleared by the reader).
void readWhiteBalance(DevParamSet &set);
// The origin of a block read from the stored parameters of a raw file,
// which hold no substitute word: a host's in -1, the engine's otherwise.
void takeStoredOrigin(DevParamSet &set);

// ---- The edit set after a develop ----

// A set's white-balance settings: everything a develop's picture depends on
// (the WB mode, its substitute, the click point, the colour temperature,
// both shifts, the block with its origin).
struct WhiteBalanceSettings {
    int32_t wbMode;
    int32_t asShotSubstitute;
    int32_t clickPoint;
    int32_t colorTemperature;
    int32_t wbShiftCross;
    int32_t wbShiftTemp;
    ClickWbBlock block;
    WbOrigin origin;

    bool operator==(const WhiteBalanceSettings &o) const;
    bool operator!=(const WhiteBalanceSettings &o) const { return !(*this == o); }
};
WhiteBalanceSettings whiteBalanceOf(const DevParamSet &set);

// After a develop (or a save's white-balance run) of a set whose settings
// were `before` when it began: the edit set takes what the develop left in
// `developed` (the block, its origin, the held report, the substitute, the
// click point a click not yet run leaves cleared) only while its own
// settings still are `before`.
void followDevelopedWhiteBalance(DevParamSet &edit, const DevParamSet &developed,
                                 const WhiteBalanceSettings &before);

} // namespace kv::develop

#endif
