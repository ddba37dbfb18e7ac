/*
 * Lets the parser drive a host's kvlStream through a record of function slots. Each adapter slot
 * translates its arguments, calls the host through outer with a local error slot, and passes the
 * outcome to keep, which splits it into a 16-bit status for the parser and the host's own number
 * in keptError. kvParseWrapStream must fill the record before any other call. The kvParseInternal
 * functions at the end call through the slots, and the read and write ones also turn a differing
 * byte count into an error.
 */
#include "io/internalStream.h"

#include "support/kvlStreamCalls.h"

namespace kv::parse {

namespace {

// Every adapter slot: call the host with a local slot; a host error is kept
// for the export and turns into PARSE_ST_STREAM_ERROR.
void keep(kvParseInternalStream *is, int32_t err, kvParseStatus *status) {
    if (err != 0) {
        // A later success does not clear this, so the number survives calls made after the
        // failure, such as a Close; a later failure replaces it.
        is->keptError = err;
        *status = PARSE_ST_STREAM_ERROR;
    } else {
        *status = PARSE_ST_OK;
    }
}

void adapterOpen(kvParseInternalStream *is, uint16_t mode, kvParseStatus *status) {
    kvlStream *s = is->outer;
    int32_t err = 0;
    // The numbers cannot be passed through, since create and read-write are swapped between the
    // two sets. A mode that is neither of these opens for reading.
    uint16_t hostMode = mode == PARSE_OPEN_CREATE      ? KVL_OPEN_CREATE
                        : mode == PARSE_OPEN_READWRITE ? KVL_OPEN_READWRITE
                                                       : KVL_OPEN_READ;
    // A host without an Open slot counts as opened: err stays 0 and keep reports PARSE_ST_OK.
    if (s->Open) s->Open(s->context, hostMode, &err);
    keep(is, err, status);
}

void adapterClose(kvParseInternalStream *is, kvParseStatus *status) {
    kvlStream *s = is->outer;
    int32_t err = 0;
    if (s->Close) s->Close(s->context, &err);
    keep(is, err, status);
}

void adapterRead(kvParseInternalStream *is, void *buffer, uint32_t *length, kvParseStatus *status) {
    kvlStream *s = is->outer;
    int32_t err = 0;
    // Read has no slot check here, unlike Open, Close and Progress, so the host must supply it;
    // Write, Seek and Tell rely on the same. The host updates length directly, and a short count
    // alone is no error at this level.
    s->Read(s->context, buffer, length, &err);
    keep(is, err, status);
}

void adapterWrite(kvParseInternalStream *is, const void *buffer, uint32_t *length,
                  kvParseStatus *status) {
    kvlStream *s = is->outer;
    int32_t err = 0;
    s->Write(s->context, buffer, length, &err);
    keep(is, err, status);
}

void adapterSeek(kvParseInternalStream *is, uint16_t origin, int32_t offset,
                 kvParseStatus *status) {
    kvlStream *s = is->outer;
    int32_t err = 0;
    // An origin other than PARSE_SEEK_SET or PARSE_SEEK_CUR is taken as the end of the stream.
    uint16_t hostOrigin = origin == PARSE_SEEK_SET   ? KVL_SEEK_SET
                          : origin == PARSE_SEEK_CUR ? KVL_SEEK_CUR
                                                     : KVL_SEEK_END;
    s->Seek(s->context, hostOrigin, offset, &err);
    keep(is, err, status);
}

uint32_t adapterTell(kvParseInternalStream *is, kvParseStatus *status) {
    kvlStream *s = is->outer;
    int32_t err = 0;
    uint32_t position = s->Tell(s->context, &err);
    keep(is, err, status);
    return position;
}

void adapterProgress(kvParseInternalStream *is, uint16_t percent, kvParseStatus *status) {
    kvlStream *s = is->outer;
    int32_t err = 0;
    if (s->Progress) s->Progress(s->context, percent, &err);
    keep(is, err, status);
}

uint32_t adapterSize(kvParseInternalStream *is, kvParseStatus *status) {
    int32_t err = 0;
    uint32_t size = kvlStreamSize(is->outer, &err);
    keep(is, err, status);
    return size;
}

} // namespace

kvParseInternalStream *kvParseWrapStream(kvlStream *outer, kvParseInternalStream *record) {
    // Callers pass context as the first argument of every slot, and the adapters find outer and
    // keptError through it. A plain copy of the record would therefore still work on the original,
    // which has to stay in place while it is used.
    record->context = record;
    record->Open = adapterOpen;
    record->Close = adapterClose;
    record->Read = adapterRead;
    record->Write = adapterWrite;
    record->Seek = adapterSeek;
    record->Tell = adapterTell;
    record->Progress = adapterProgress;
    record->Size = adapterSize;
    record->outer = outer;
    record->keptError = 0;
    return record;
}

void kvParseInternalRead(kvParseInternalStream *istream, void *buffer, uint32_t length,
                         kvParseStatus *status) {
    uint32_t delivered = length;
    istream->Read(istream->context, buffer, &delivered, status);
    // The count is judged only after a successful call, so a host error keeps its own status.
    // Asking for 8 bytes and getting 5 without an error gives PARSE_ST_BUF_PAST_END.
    if (*status == PARSE_ST_OK && delivered != length) *status = PARSE_ST_BUF_PAST_END;
}

void kvParseInternalWrite(kvParseInternalStream *istream, const void *buffer, uint32_t length,
                          kvParseStatus *status) {
    uint32_t stored = length;
    istream->Write(istream->context, buffer, &stored, status);
    // Here the host reported no error, so keptError is not set by this failure although the status
    // is PARSE_ST_STREAM_ERROR.
    if (*status == PARSE_ST_OK && stored != length) *status = PARSE_ST_STREAM_ERROR;
}

kvParseStatus kvParseInternalOpen(kvParseInternalStream *istream, uint16_t mode) {
    kvParseStatus status = PARSE_ST_OK;
    istream->Open(istream->context, mode, &status);
    return status;
}

kvParseStatus kvParseInternalClose(kvParseInternalStream *istream) {
    kvParseStatus status = PARSE_ST_OK;
    istream->Close(istream->context, &status);
    return status;
}

void kvParseInternalSeek(kvParseInternalStream *istream, uint16_t origin, int32_t offset,
                         kvParseStatus *status) {
    *status = PARSE_ST_OK;
    istream->Seek(istream->context, origin, offset, status);
}

uint32_t kvParseInternalTell(kvParseInternalStream *istream, kvParseStatus *status) {
    return istream->Tell(istream->context, status);
}

uint32_t kvParseInternalSize(kvParseInternalStream *istream, kvParseStatus *status) {
    return istream->Size(istream->context, status);
}

} // namespace kv::parse
