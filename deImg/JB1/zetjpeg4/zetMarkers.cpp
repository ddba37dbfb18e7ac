// The JPEG headers (ITU-T T.81, Annex B) from the byte after SOI up to the
// first scan: table segments, the frame header and the scan header. Each
// marker segment is read inside a view of exactly its own bytes, so a
// handler cannot read past it; a segment that reaches beyond the data is
// refused when its marker is read.
#include "zetjpeg4/zetDecoder.h"

#include <algorithm>
#include <cstring>

namespace kv::img::zetjpeg4 {
namespace {

// Only SOF0 to SOF3 are decoded further; a stop marker outside this range ends frameHeader as
// Unsupported.
bool isFrameMarker(uint32_t m) { return m >= marker::Sof0 && m <= marker::Sof3; }

// Markers that end the walk of table segments and go back to the caller.
bool isStopMarker(uint32_t m) {
    // 0xFFC4 (DHT) sits inside the range of frame codes but stays out of this set, because the
    // walk reads it as a table. 0xFFCC (DAC) is in the set, and since neither header accepts it, a
    // stream that carries one before its scan is refused as Unsupported.
    return (m >= 0xFFC0 && m <= 0xFFC3) || m == 0xFFC5 || m == 0xFFC6 ||
           (m >= 0xFFC9 && m <= 0xFFCF) || m == marker::Sos;
}

// RST0 to RST7, SOI and EOI have no segment.
bool hasNoSegment(uint32_t m) { return m >= marker::Rst0 && m <= marker::Eoi; }

// Holds the one read position both headers share: scanHeader goes on where frameHeader stopped, so
// the two must run in that order. Tables may stand before or after the frame header, since both
// calls go through skipToStopMarker.
class HeaderWalk {
public:
    explicit HeaderWalk(ZetDecoder &decoder) : d_(decoder), data_(decoder.data) {}

    ZetStatus frameHeader();
    ZetStatus scanHeader();

private:
    ZetStatus nextMarker(uint32_t &m, ByteView &segment);
    ZetStatus skipToStopMarker(uint32_t &m, ByteView &segment);
    ZetStatus readDht(ByteView segment);
    ZetStatus readDqt(ByteView segment);
    ZetStatus readDri(ByteView segment);
    void readApp0(ByteView segment);
    void readApp14(ByteView segment);

    ZetDecoder &d_;
    ByteView data_;
    uint32_t at_ = 2; // behind SOI
};

// A marker is 0xFF and its code; fill bytes (0xFF 0xFF) are not taken as
// padding, so they read as "no marker" like any other byte.
ZetStatus HeaderWalk::nextMarker(uint32_t &m, ByteView &segment) {
    // Both outputs are cleared first, so a failed read never leaves the caller with the previous
    // marker or segment.
    m = 0;
    segment = ByteView();
    const auto first = data_.u8(at_);
    if (!first) return ZetStatus::NotJpeg;
    uint32_t value = *first;
    if (value == 0xFF) {
        const auto code = data_.u8(uint64_t{at_} + 1);
        if (!code) return ZetStatus::NotJpeg;
        value = 0xFF00u | *code;
    }
    // A first byte other than 0xFF is still a plain byte here, at most 0xFE, so the same
    // comparison refuses it along with codes below 0xC0.
    if (value < 0xFFC0 || value == 0xFFFF) return ZetStatus::NotJpeg;
    at_ += 2;
    m = value;
    if (hasNoSegment(value)) {
        segment = data_.sub(at_, 0);
        return ZetStatus::Ok;
    }
    const auto length = data_.u16(at_);
    if (!length) return ZetStatus::DataEnded;
    // The length counts its own two bytes. A DQT with one 8-bit table has length 67: the view gets
    // 65 bytes (id and 64 entries) and at_ moves by 67. A length below 2 would make the
    // subtraction wrap.
    if (*length < 2) return ZetStatus::Malformed;
    segment = data_.sub(uint64_t{at_} + 2, *length - 2u);
    if (!segment.present()) return ZetStatus::DataEnded;
    at_ += *length;
    return ZetStatus::Ok;
}

// Applies table segments to the decoder until a stop marker turns up, whose segment is handed back
// unread. at_ is then already behind that segment, which scanHeader relies on to find the scan
// data.
ZetStatus HeaderWalk::skipToStopMarker(uint32_t &m, ByteView &segment) {
    for (;;) {
        ZetStatus status = nextMarker(m, segment);
        if (status != ZetStatus::Ok) return status;
        if (isStopMarker(m)) return ZetStatus::Ok;
        switch (m) {
        case marker::Dht: status = readDht(segment); break;
        case marker::Dqt: status = readDqt(segment); break;
        case marker::Dri: status = readDri(segment); break;
        case marker::App0: readApp0(segment); break;
        case marker::App14: readApp14(segment); break;
        default: break; // skipped with its segment
        }
        if (status != ZetStatus::Ok) return status;
    }
}

ZetStatus HeaderWalk::frameHeader() {
    uint32_t m;
    ByteView segment;
    ZetStatus status = skipToStopMarker(m, segment);
    if (status != ZetStatus::Ok) return status;
    if (!isFrameMarker(m)) return ZetStatus::Unsupported;
    d_.frameMarker = m;

    ByteCursor c(segment);
    const auto p = c.u8();
    const auto y = c.u16();
    const auto x = c.u16();
    const auto nf = c.u8();
    if (!p || !y || !x || !nf) return ZetStatus::Malformed;
    // The count is limited before the loop because it bounds the index into frameComponents. A
    // count of 0 passes here, but no scan component can then find its match in scanHeader.
    if (*nf > 4) return ZetStatus::Unsupported;
    d_.precision = *p;
    d_.lines = *y;
    d_.samples = *x;
    d_.components = *nf;
    uint32_t hMax = 0, vMax = 0;
    for (uint32_t i = 0; i < *nf; ++i) {
        const auto id = c.u8();
        const auto sampling = c.u8();
        const auto tq = c.u8();
        if (!id || !sampling || !tq) return ZetStatus::Malformed;
        ZetComponent &component = d_.frameComponents[i];
        component.id = *id;
        component.sampling = *sampling;
        component.quantTable = *tq;
        hMax = std::max<uint32_t>(hMax, *sampling >> 4);
        vMax = std::max<uint32_t>(vMax, *sampling & 15u);
    }
    // A lone component is coded one block at a time whatever its factors say. Forcing 0x11 before
    // the limit below means a grey image marked 0x41 is accepted and later gets blocks = 1,
    // instead of being refused for hMax = 4.
    if (*nf == 1) {
        d_.frameComponents[0].sampling = 0x11;
        hMax = vMax = 1;
    }
    if (hMax > 2 || vMax > 2) return ZetStatus::Unsupported;
    return ZetStatus::Ok;
}

// Runs in three steps: finish the pending Huffman tables, read the scan fields, then bind each
// scan component to its frame component and table slots. The bit reader is started last, once
// everything has been accepted.
ZetStatus HeaderWalk::scanHeader() {
    uint32_t m;
    ByteView segment;
    ZetStatus status = skipToStopMarker(m, segment);
    if (status != ZetStatus::Ok) return status;

    // Look-up tables of the tables defined since the last build.
    if (d_.pendingCount != 0) {
        if (!isFrameMarker(d_.frameMarker)) return ZetStatus::Unsupported;
        for (uint32_t i = 0; i < d_.pendingCount; ++i) {
            const uint8_t id = d_.pendingTables[i];
            // The id holds the class in its high nibble and the slot in its low one, so 0x11 is AC
            // slot 1. readDht admits slots 0 to 3 only, so the mask loses nothing. A slot defined
            // twice is listed twice and simply built twice.
            ZetHuffmanSlot &slot = id < 16 ? d_.dcSlots[id & 3u] : d_.acSlots[id & 3u];
            status = buildZetLookup(slot);
            if (status != ZetStatus::Ok) return status;
        }
        d_.pendingCount = 0;
    }
    if (m != marker::Sos) return ZetStatus::Unsupported;

    ByteCursor c(segment);
    const auto ns = c.u8();
    if (!ns) return ZetStatus::Malformed;
    // The limit of 4 keeps the loop within ids and tables.
    if (*ns == 0 || *ns > 4) return ZetStatus::Unsupported;
    uint8_t ids[4] = {}, tables[4] = {};
    for (uint32_t i = 0; i < *ns; ++i) {
        const auto cs = c.u8();
        const auto t = c.u8();
        if (!cs || !t) return ZetStatus::Malformed;
        ids[i] = *cs;
        tables[i] = *t;
    }
    const auto ss = c.u8();
    const auto se = c.u8();
    const auto a = c.u8();
    if (!ss || !se || !a) return ZetStatus::Malformed;
    d_.scanComponentCount = *ns;
    d_.firstScanComponent = ids[0];
    d_.ss = *ss;
    d_.se = *se;
    d_.ah = static_cast<uint8_t>(*a >> 4);
    d_.al = static_cast<uint8_t>(*a & 15u);

    for (uint32_t i = 0; i < *ns; ++i) {
        // There are four table slots of each class.
        const uint32_t td = tables[i] >> 4, ta = tables[i] & 15u;
        if (td > 3 || ta > 3) return ZetStatus::Malformed;
        const ZetComponent *frame = nullptr;
        // The first frame component with the id wins if the frame header repeats one.
        for (uint32_t k = 0; k < d_.components && frame == nullptr; ++k)
            if (d_.frameComponents[k].id == ids[i]) frame = &d_.frameComponents[k];
        if (frame == nullptr) return ZetStatus::Unsupported;
        ZetComponent &scan = d_.scanComponents[i];
        scan.id = frame->id;
        scan.sampling = frame->sampling;
        scan.quantTable = frame->quantTable;
        // These point into the decoder's own slots, so they hold only while the decoder stays
        // where it is.
        scan.dc = &d_.dcSlots[td];
        scan.ac = &d_.acSlots[ta];
        // Blocks of this component in one MCU: sampling 0x21 gives 2 * 1 = 2, and 0x22 gives 4.
        scan.blocks = uint32_t(frame->sampling >> 4) * (frame->sampling & 15u);
    }
    d_.restartCounter = 0;
    // at_ is behind the SOS segment here, at the first byte of entropy-coded data.
    d_.reader.start(data_, at_);
    return ZetStatus::Ok;
}

// One segment may define several tables, each an id byte, 16 code counts by length and the
// symbols. Only the code list is made here; the look-up table waits in pendingTables for
// scanHeader.
ZetStatus HeaderWalk::readDht(ByteView segment) {
    ByteCursor c(segment);
    while (c.left() > 0) {
        const uint8_t id = *c.u8();
        const uint32_t tc = id >> 4, th = id & 15u;
        if (tc > 1 || th > 3) return ZetStatus::Malformed;
        // Redefining a slot takes another entry, so the limit is on definitions since the last
        // build, not on distinct slots.
        if (d_.pendingCount == d_.pendingTables.size()) return ZetStatus::Malformed;
        d_.pendingTables[d_.pendingCount++] = id;
        uint8_t counts[16];
        if (!c.read(counts, sizeof counts)) return ZetStatus::Malformed;
        uint32_t total = 0;
        for (uint8_t n : counts) total += n;
        // Sixteen counts can add up to 4080, while byte symbols allow no more than 256 different
        // values.
        if (total > 256) return ZetStatus::Malformed;
        const ByteView symbols = c.take(total);
        if (!symbols.present()) return ZetStatus::Malformed;
        ZetHuffmanSlot &slot = tc == 0 ? d_.dcSlots[th] : d_.acSlots[th];
        const ZetStatus status = buildZetCodeList(slot, counts, symbols.data(), total);
        if (status != ZetStatus::Ok) return status;
    }
    return ZetStatus::Ok;
}

ZetStatus HeaderWalk::readDqt(ByteView segment) {
    ByteCursor c(segment);
    while (c.left() > 0) {
        const uint8_t pqTq = *c.u8();
        const uint32_t tq = pqTq & 15u;
        if (tq > 3) return ZetStatus::Malformed;
        const bool wide = (pqTq >> 4) == 1;
        // Checking the whole table at once is what allows the unchecked reads in the loop. An id
        // byte of 0x11 means table 1 with 16-bit entries, 128 bytes. Entries keep the order they
        // have in the segment.
        if (c.left() < (wide ? 128u : 64u)) return ZetStatus::Malformed;
        for (uint32_t &entry : d_.quantTables[tq]) entry = wide ? *c.u16() : *c.u8();
    }
    return ZetStatus::Ok;
}

ZetStatus HeaderWalk::readDri(ByteView segment) {
    if (segment.size() != 2) return ZetStatus::Malformed;
    d_.restartInterval = *segment.u16(0);
    return ZetStatus::Ok;
}

void HeaderWalk::readApp0(ByteView segment) {
    // Fourteen bytes are required, which covers every offset read below. A segment that is too
    // short or has another identifier is ignored, not refused.
    if (segment.size() <= 13) return;
    // Five bytes are compared, so the zero that ends the identifier has to be there too.
    if (std::memcmp(segment.data(), "JFIF", 5) != 0) return;
    d_.flags |= kZetJfifSeen;
    d_.densityUnits = *segment.u8(7);
    d_.densityX = *segment.u16(8);
    d_.densityY = *segment.u16(10);
}

void HeaderWalk::readApp14(ByteView segment) {
    // Byte 11 is the last one read, so twelve bytes suffice. The six compared bytes are five
    // letters and a zero.
    if (segment.size() <= 11) return;
    if (std::memcmp(segment.data(), "Adobe", 6) != 0) return;
    d_.flags |= kZetAdobeSeen;
    d_.adobeTransform = *segment.u8(11);
}

} // namespace

// flags and pendingCount must be reset before the walk, since the APP handlers OR bits into the
// one and readDht appends at the other.
ZetStatus parseZetHeaders(ZetDecoder &decoder) {
    decoder.flags = kZetFirstLine;
    decoder.linesDecoded = 0;
    decoder.restartCounter = 0;
    decoder.pendingCount = 0;
    HeaderWalk walk(decoder);
    const ZetStatus status = walk.frameHeader();
    if (status != ZetStatus::Ok) return status;
    return walk.scanHeader();
}

} // namespace kv::img::zetjpeg4
