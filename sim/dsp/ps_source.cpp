/*
 * Holds a program stream in memory together with a list of its VOBUs, and turns both into the
 * sequence of records and data samples a consumer would be given. The stream comes either from
 * Load, which cuts existing sectors at their navigation packs and scans the video for pictures,
 * rate and aspect, or from AddSyntheticVobu, which appends generated packs and continues the
 * timeline. The setters then alter the VOBU list without touching the stream bytes, so they have
 * to follow whatever created the entries they address. Deliveries reads the result and places each
 * VOBU's record after the sample that completes it.
 */
#include "sim/dsp/ps_source.h"

#include <algorithm>
#include <cstring>

namespace sim {

namespace {

constexpr uint8_t kPackStart = 0xBA;
constexpr uint8_t kSystemHeader = 0xBB;
constexpr uint8_t kPaddingStream = 0xBE;
constexpr uint8_t kPrivateStream2 = 0xBF;
constexpr uint8_t kVideoStream = 0xE0;
constexpr uint8_t kPictureStart = 0x00;
constexpr uint8_t kSequenceHeader = 0xB3;

constexpr size_t kPackHeaderBytes = 14;
constexpr uint8_t kPackStuffingMask = 0x07;
constexpr uint8_t kPtsFlag = 0x80;
constexpr uint8_t kPictureTypeI = 1;
constexpr uint8_t kFrameRate25 = 3;

// Navigation pack as the DVD muxer writes it: system header, then the PCI
// and DSI packets of private stream 2.
constexpr uint16_t kPciLength = 0x03D4;
constexpr uint16_t kDsiLength = 0x03FA;
constexpr uint8_t kSystemHeaderBody[] = {0x80, 0x01, 0x89, 0xC3, 0x04, 0xE1, 0xFF, 0xE0, 0xE0, 0xE8,
                                         0xBD, 0xE0, 0x3A, 0xBF, 0xE0, 0x02};

// One second on the 90 kHz clock; the first synthetic VOBU starts here when the list is empty.
constexpr uint32_t kFirstPtm = 90000;

// Reads four bytes, so the caller has to make sure they exist.
bool IsStartCode(const uint8_t* p, uint8_t code) { return p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == code; }

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }

// Gathers the 33-bit stamp from its 3, 15 and 15 bit groups, skipping the marker bits, and keeps
// the low 32 bits. The bytes 21 00 05 BF 21 give 2 * 32768 + 191 * 128 + 16 = 90000.
uint32_t Pts(const uint8_t* p)
{
    const uint64_t pts = uint64_t(p[0] >> 1 & 7) << 30 | uint64_t(p[1]) << 22 | uint64_t(p[2] >> 1) << 15 |
                         uint64_t(p[3]) << 7 | uint64_t(p[4] >> 1);
    return uint32_t(pts);
}

// Stores the value in the host's byte order. The record must have four bytes left at the offset,
// which need not be aligned.
void Put32(std::vector<uint8_t>& record, size_t offset, uint32_t value)
{
    memcpy(record.data() + offset, &value, sizeof value);
}

// A pack header with SCR 0, the DVD mux rate and no stuffing.
void PutPackHeader(uint8_t* pack)
{
    static const uint8_t kHeader[kPackHeaderBytes] = {0x00, 0x00, 0x01, kPackStart, 0x44, 0x00, 0x04,
                                                      0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8};
    memcpy(pack, kHeader, sizeof kHeader);
}

// Writes the start code and the 16-bit length, high byte first, and returns the six bytes used so
// that callers can step past them. The length counts what follows these six bytes.
size_t PutPesStart(uint8_t* at, uint8_t stream, uint16_t length)
{
    at[0] = 0;
    at[1] = 0;
    at[2] = 1;
    at[3] = stream;
    at[4] = uint8_t(length >> 8);
    at[5] = uint8_t(length);
    return 6;
}

// Writes just the headers and the two substream bytes; the rest keeps what the sector held, and
// AddSyntheticVobu passes in zero-filled sectors. IsNavPack relies on the substream byte 0 of the
// first packet.
void PutNavPack(uint8_t* pack)
{
    PutPackHeader(pack);
    size_t at = kPackHeaderBytes;
    at += PutPesStart(pack + at, kSystemHeader, uint16_t(sizeof kSystemHeaderBody));
    memcpy(pack + at, kSystemHeaderBody, sizeof kSystemHeaderBody);
    at += sizeof kSystemHeaderBody;
    at += PutPesStart(pack + at, kPrivateStream2, kPciLength);
    pack[at] = 0;  // PCI
    at += kPciLength;
    at += PutPesStart(pack + at, kPrivateStream2, kDsiLength);
    pack[at] = 1;  // DSI
}

void PutPaddingPack(uint8_t* pack)
{
    PutPackHeader(pack);
    const size_t at = kPackHeaderBytes;
    // The length is what remains of the sector after the pack header and the six bytes of the
    // packet start, so the packet ends exactly with the sector.
    PutPesStart(pack + at, kPaddingStream, uint16_t(kPsSectorBytes - at - 6));
    memset(pack + at + 6, 0xFF, kPsSectorBytes - at - 6);
}

bool IsNavPack(const uint8_t* pack)
{
    if (!IsStartCode(pack, kPackStart))
        return false;
    // The low three bits of byte 13 count the stuffing bytes after the pack header.
    const size_t at = kPackHeaderBytes + (pack[13] & kPackStuffingMask);
    if (at + 6 > kPsSectorBytes || !IsStartCode(pack + at, kSystemHeader))
        return false;
    // With no stuffing and a system header of length 16, the system header starts at 14 and the
    // next packet at 14 + 6 + 16 = 36, so the substream byte tested is byte 42.
    const size_t next = at + 6 + Be16(pack + at + 4);
    return next + 7 <= kPsSectorBytes && IsStartCode(pack + next, kPrivateStream2) && pack[next + 6] == 0;
}

// Start codes of the video elementary stream across its PES packets.
struct VideoScan {
    int zeros = 0;
    int pending = -1;  // bytes of a picture header still to read before its type
    uint32_t pictureSector = 0;
    bool prefix = false;  // 00 00 01 seen: the next byte is a start code
    int afterSequence = -1;

    // Takes the payload one byte at a time and keeps its state between calls, so a start code or
    // header split across packets or sectors is still recognised. The countdowns run before the
    // prefix test, so they count from the byte after the start code.
    void Byte(uint8_t b, uint32_t sector, PsVobu& vobu, uint32_t& pictures, bool& refSeen, uint8_t& rateCode)
    {
        if (pending > 0 && --pending == 0) {
            const uint8_t type = b >> 3 & 7;
            if (type != kPictureTypeI && !refSeen) {
                refSeen = true;
                vobu.firstRefEnd = pictureSector - vobu.firstSector;
            }
        }
        if (afterSequence > 0 && --afterSequence == 0) {
            // The fourth byte after a sequence start code holds the aspect above the frame rate:
            // 0x23 means aspect 2, rate 3. The first nonzero aspect of a VOBU is kept, while the
            // rate follows the latest header.
            rateCode = b & 0x0F;
            if (vobu.aspect == 0)
                vobu.aspect = b >> 4;
        }
        if (prefix) {
            prefix = false;
            if (b == kPictureStart) {
                ++pictures;
                pictureSector = sector;
                pending = 2;
            } else if (b == kSequenceHeader) {
                afterSequence = 4;
            }
            zeros = 0;
            return;
        }
        if (b == 0) {
            ++zeros;
        } else {
            // Two or more zeros are accepted, so extra zero bytes ahead of a start code do no
            // harm.
            if (b == 1 && zeros >= 2)
                prefix = true;
            zeros = 0;
        }
    }
};

}  // namespace

bool PsSource::Load(const std::vector<uint8_t>& stream)
{
    // The first sector must be a navigation pack, because the loop below takes m_vobus.back() for
    // each sector and needs an entry from the start. A refused stream leaves the previous contents
    // in place.
    if (stream.empty() || stream.size() % kPsSectorBytes != 0 || !IsNavPack(stream.data()))
        return false;
    m_stream = stream;
    m_vobus.clear();
    const uint32_t packs = uint32_t(stream.size() / kPsSectorBytes);
    VideoScan scan;
    uint32_t pictures = 0;
    bool refSeen = false;
    bool havePts = false;
    // Declared outside the loop, so a VOBU without a sequence header keeps the rate found before
    // it; 25 frames a second is assumed until one is seen.
    uint8_t rateCode = kFrameRate25;
    // Completes the VOBU at the back of the list once its pictures are counted. It runs at the
    // next navigation pack, before the counters are reset, and once more after the loop for the
    // last VOBU.
    auto close = [&] {
        if (m_vobus.empty())
            return;
        PsVobu& v = m_vobus.back();
        if (!refSeen)
            v.firstRefEnd = v.sectors - 1;
        v.fields = 2 * pictures;
        m_start.tvSystem = rateCode == kFrameRate25 ? kPsTv625 : kPsTv525;
        // With 3600 ticks a frame, 12 pictures starting at 90000 end at 133200.
        v.endPtm = v.startPtm + pictures * FrameTicks();
    };
    for (uint32_t s = 0; s < packs; ++s) {
        const uint8_t* pack = stream.data() + size_t(s) * kPsSectorBytes;
        if (IsNavPack(pack)) {
            close();
            PsVobu v;
            v.firstSector = s;
            m_vobus.push_back(v);
            pictures = 0;
            refSeen = false;
            havePts = false;
        }
        PsVobu& vobu = m_vobus.back();
        ++vobu.sectors;
        vobu.statedSectors = vobu.sectors;
        // A sector that does not begin with a pack header still counts towards the VOBU's size but
        // is not parsed.
        if (!IsStartCode(pack, kPackStart))
            continue;
        size_t at = kPackHeaderBytes + (pack[13] & kPackStuffingMask);
        while (at + 6 <= kPsSectorBytes && pack[at] == 0 && pack[at + 1] == 0 && pack[at + 2] == 1) {
            const uint8_t id = pack[at + 3];
            // The end is cut to the sector, so a packet length that is too large cannot lead the
            // scan outside it.
            const size_t end = std::min<size_t>(at + 6 + Be16(pack + at + 4), kPsSectorBytes);
            if (id == kVideoStream && at + 9 <= end) {
                // Byte 8 of the packet gives the length of the optional header fields, which are
                // skipped to reach the video data.
                const size_t payload = at + 9 + pack[at + 8];
                if ((pack[at + 7] & kPtsFlag) != 0 && at + 14 <= end) {
                    const uint32_t pts = Pts(pack + at + 9);
                    // Keeps the smallest stamp of the VOBU, since pictures are coded in a
                    // different order from the one they are shown in. havePts lets the first stamp
                    // in whatever startPtm held.
                    if (!havePts || pts < vobu.startPtm)
                        vobu.startPtm = pts;
                    havePts = true;
                }
                for (size_t i = payload; i < end; ++i)
                    scan.Byte(pack[i], s, vobu, pictures, refSeen, rateCode);
            }
            at = end;
        }
    }
    close();
    return true;
}

void PsSource::AddSyntheticVobu(uint32_t sectors, uint32_t fields)
{
    // At least one sector is needed for the navigation pack.
    if (sectors == 0)
        sectors = 1;
    PsVobu v;
    v.firstSector = uint32_t(m_stream.size() / kPsSectorBytes);
    v.sectors = v.statedSectors = sectors;
    v.firstRefEnd = sectors > 1 ? 1 : 0;
    v.fields = fields;
    v.startPtm = m_vobus.empty() ? kFirstPtm : m_vobus.back().endPtm;
    // Multiplied before halving, so an odd field count keeps its half frame: 3 fields at 3600
    // ticks a frame last 5400.
    v.endPtm = v.startPtm + fields * FrameTicks() / 2;
    // The old size is kept as an offset, not a pointer, because resize may move the buffer.
    const size_t at = m_stream.size();
    m_stream.resize(at + size_t(sectors) * kPsSectorBytes);
    PutNavPack(m_stream.data() + at);
    for (uint32_t k = 1; k < sectors; ++k)
        PutPaddingPack(m_stream.data() + at + size_t(k) * kPsSectorBytes);
    m_vobus.push_back(v);
}

// Changes just the count that VobuRecord reports. Deliveries goes on using the real one to decide
// when the record is due. An index out of range is ignored.
void PsSource::SetStatedSectors(size_t index, uint32_t sectors)
{
    if (index < m_vobus.size())
        m_vobus[index].statedSectors = sectors;
}

void PsSource::RepeatStartPtm(size_t index)
{
    // Index 0 has no predecessor to copy from. The end time stays as it was.
    if (index >= 1 && index < m_vobus.size())
        m_vobus[index].startPtm = m_vobus[index - 1].startPtm;
}

// Reaches the VOBUs present now, not ones added later. Code 0 makes Deliveries skip the aspect
// record for them.
void PsSource::SetAspectFrom(size_t index, uint8_t code)
{
    for (size_t i = index; i < m_vobus.size(); ++i)
        m_vobus[i].aspect = code;
}

uint32_t PsSource::EndPtm() const { return m_vobus.empty() ? 0 : m_vobus.back().endPtm; }

// The first word of a record is its type: 0 here, 1 for a VOBU, 3 for the end.
std::vector<uint8_t> PsSource::StartRecord() const
{
    std::vector<uint8_t> r(kPsStartRecordBytes, 0);
    Put32(r, kPsRecType, 0);
    Put32(r, kPsStartVideoCoding, m_start.videoCoding);
    Put32(r, kPsStartTvSystem, m_start.tvSystem);
    Put32(r, kPsStartResolution, m_start.resolution);
    Put32(r, kPsStartVideoBitRate, m_start.videoBitRate);
    Put32(r, kPsStartAudioCoding, m_start.audioCoding);
    Put32(r, kPsStartAudioBitRate, m_start.audioBitRate);
    return r;
}

std::vector<uint8_t> PsSource::VobuRecord(const PsVobu& vobu)
{
    std::vector<uint8_t> r(kPsVobuRecordBytes, 0);
    Put32(r, kPsRecType, 1);
    Put32(r, kPsVobuFirstRefEnd, vobu.firstRefEnd);
    Put32(r, kPsVobuFields, vobu.fields);
    Put32(r, kPsVobuSectors, vobu.statedSectors);
    Put32(r, kPsVobuStartPtm, vobu.startPtm);
    Put32(r, kPsVobuEndPtm, vobu.endPtm);
    return r;
}

std::vector<uint8_t> PsSource::EndRecord(uint32_t ptm)
{
    std::vector<uint8_t> r(kPsEndRecordBytes, 0);
    Put32(r, kPsRecType, 3);
    Put32(r, kPsEndPtm, ptm);
    return r;
}

std::vector<uint8_t> PsSource::AspectRecord(uint8_t code)
{
    std::vector<uint8_t> r(kPsAspectRecordBytes, 0);
    Put32(r, kPsRecType, kPsRecAspect);
    Put32(r, kPsAspectCode, code);
    return r;
}

// Builds the whole sequence: the start record, then samples with the records that fall due, then
// the end record. The flag is true for a record and false for stream bytes; the last sample may be
// shorter than the others.
std::vector<PsDelivery> PsSource::Deliveries(size_t sampleBytes) const
{
    std::vector<PsDelivery> out;
    out.push_back({true, StartRecord()});
    size_t next = 0;
    uint8_t announced = 0;
    if (sampleBytes == 0)
        sampleBytes = kPsSampleBytes;
    for (size_t at = 0; at < m_stream.size(); at += sampleBytes) {
        const size_t end = std::min(m_stream.size(), at + sampleBytes);
        out.push_back({false, std::vector<uint8_t>(m_stream.begin() + long(at), m_stream.begin() + long(end))});
        // With VOBUs of 3 and 5 sectors and samples of 4, the first record follows sample one (3
        // <= 4) and the second follows sample two (8 <= 8). A large sample can release several
        // records.
        while (next < m_vobus.size() &&
               (size_t(m_vobus[next].firstSector) + m_vobus[next].sectors) * kPsSectorBytes <= end) {
            const uint8_t aspect = m_vobus[next].aspect;
            // An aspect is announced ahead of the VOBU it applies to, and again only when it
            // changes; 0 means none is known.
            if (aspect != 0 && aspect != announced) {
                out.push_back({true, AspectRecord(aspect)});
                announced = aspect;
            }
            out.push_back({true, VobuRecord(m_vobus[next++])});
        }
    }
    out.push_back({true, EndRecord(EndPtm())});
    return out;
}

}  // namespace sim
