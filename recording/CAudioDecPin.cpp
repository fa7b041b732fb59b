// The audio decoder's pins: the input pins that turn what must reach the
// agent in step with the data into records of the command ring, the writer
// of that ring, and the multi-channel output pin's agent connection.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/osal.h"
#include "platform/pli.h"
#include "recording/CAudioDecoder.h"

#define DASSERT_SOURCE "CAudioDecPin"

namespace {

constexpr int32_t kWriteRetryMs = 100;
constexpr int kMaxCommandWords = 5;

// The position of private information 35 in the modes other than 0 and 3:
// the one mode 3 remembered, for the whole process.
std::atomic<uint32_t> g_taggedPosition{0};
enum : int32_t { kTaggedRelative = 0, kTaggedHere = 3 };
// Private information 35: words 0 mode and 1 offset, words 2 and 3 the
// type-8 header, then the payload.
constexpr int kTaggedHeaderAt = 8;
constexpr int kTaggedMinLength = 16;

// The private information types that become one record each.
struct InBandRow {
    int infoType;
    uint32_t type;
    int dataLength;           // -1: no data
    const char* lengthCheck;  // the broken contract's text
    int words;                // words after the header
};
const InBandRow kInBand[] = {
    {AUDIO_DEC_INFO_PTS, INBAND_CMD_PTS, 8, "length == sizeof(int64_t)", 2},
    {AUDIO_DEC_INFO_VALUE13, INBAND_CMD_VALUE, 4, "length == sizeof(int)", 1},
    // A 32-byte record: its fifth word stays 0.
    {AUDIO_DEC_INFO_DECODE_CMD, INBAND_CMD_DECODE, 24, "length == sizeof(AUDIODECODECOMMAND)", 5},
    {AUDIO_DEC_INFO_MARK16, INBAND_CMD_MARK, -1, nullptr, 0},
    {AUDIO_DEC_INFO_VALUE44, INBAND_CMD_VALUE44, 4, "length == sizeof(int)", 1},
    {AUDIO_DEC_INFO_VALUE45, INBAND_CMD_VALUE45, 4, "length == sizeof(int)", 1},
    {AUDIO_DEC_INFO_WMAPRO_DRC, INBAND_CMD_WMAPRO_DRC, 16, "length == sizeof(WMAPRODRC)", 4},
    {AUDIO_DEC_INFO_WMAPRO_DOWNMIX, INBAND_CMD_WMAPRO_DOWNMIX, 8, "length == sizeof(WMAPRODOWNMIXMATRIX)", 2},
};

const InBandRow* FindInBand(int infoType)
{
    for (const InBandRow& row : kInBand)
        if (row.infoType == infoType)
            return &row;
    return nullptr;
}

// The record's words after the header, from the caller's data.
void CommandWords(const InBandRow& row, const BYTE* data, uint32_t* words)
{
    switch (row.infoType) {
    case AUDIO_DEC_INFO_PTS: {
        uint64_t pts = 0;
        memcpy(&pts, data, sizeof pts);
        words[0] = uint32_t(pts >> 32);
        words[1] = uint32_t(pts);
        return;
    }
    case AUDIO_DEC_INFO_DECODE_CMD: {
        AUDIODECODECOMMAND command;
        memcpy(&command, data, sizeof command);
        // Each 64-bit value high word first.
        const int order[] = {3, 2, 5, 4};
        for (int i = 0; i < 4; ++i)
            words[i] = uint32_t(command.c[order[i]]);
        return;
    }
    case AUDIO_DEC_INFO_VALUE44: {
        int32_t v = 0;
        memcpy(&v, data, sizeof v);
        words[0] = v == 2 ? 2 : v == 3 ? 1 : 0;
        return;
    }
    default:
        if (row.words > 0)
            memcpy(words, data, size_t(row.words) * 4);  // the caller's longs in order
        return;
    }
}

}  // namespace

// ---- CAudioDecInputPin --------------------------------------------------------------------

CAudioDecFilter* CAudioDecInputPin::Filter()
{
    CAudioDecFilter* filter = dynamic_cast<CAudioDecFilter*>(m_pFilter);
    DASSERT(filter != nullptr);
    return filter;
}

CMemRingAllocator* CAudioDecInputPin::InputRing() { return dynamic_cast<CMemRingAllocator*>(m_pAllocator); }

bool CAudioDecInputPin::WritePosition(uint32_t* wPtr)
{
    CMemRingAllocator* ring = InputRing();
    if (ring == nullptr)
        return false;
    *wPtr = ring->ToPhysical(ring->GetWritePointer());
    return true;
}

HRESULT CAudioDecInputPin::MyMemcpy(BYTE* dst, const BYTE* src, long length)
{
    DASSERT(length % 4 == 0);
    for (long at = 0; at < length; at += 4) {
        uint32_t word = 0;
        memcpy(&word, src + at, 4);
        pli_IPCWriteULONG(dst + at, word);
    }
    return S_OK;
}

HRESULT CAudioDecInputPin::WriteCommand(const uint32_t* record, long length)
{
    CMemRingAllocator* ring = Filter()->CommandRing();
    BYTE* lower = nullptr;
    long size = 0;
    ring->GetBuffer(&lower, &size);
    auto notCommitted = [] {
        printf("CAudioDecInputPin::WriteCommand: the command ring is not committed\n");
        return E_FAIL;
    };
    // Before the first commit the ring has no memory yet.
    if (lower == nullptr)
        return notCommitted();
    // A record the ring can never hold would wait for ever.
    if (length < INBAND_MIN_SIZE || length % 4 != 0 || length >= size) {
        printf("CAudioDecInputPin::WriteCommand: a record of %ld bytes does not fit the command ring\n", length);
        return E_FAIL;
    }
    BYTE* upper = lower + size;
    BYTE* wp = nullptr;
    HRESULT hr = E_FAIL;
    for (;;) {
        // A decommitted ring is read by nobody: give up rather than wait.
        if (ring->IsCommitted() != S_OK)
            return notCommitted();
        hr = ring->RequestWriteSpace(&wp, nullptr, length, 0);
        if (hr != E_FAIL)
            break;
        // The writer holds the receive lock that Stop takes, and a stopped
        // agent reads no more: the record is dropped rather than waited for.
        if (Filter()->StopAsked()) {
            printf("CAudioDecInputPin::WriteCommand: the filter stops, a record of %ld bytes is dropped\n", length);
            return E_FAIL;
        }
        osal_Sleep(kWriteRetryMs);
    }
    if (wp < lower || wp >= upper || (wp - lower) % 4 != 0) {
        printf("CAudioDecInputPin::WriteCommand: write pointer outside the command ring\n");
        return E_FAIL;
    }
    const BYTE* src = reinterpret_cast<const BYTE*>(record);
    if (hr == E_RING_OVERRUN) {
        const long first = long(upper - wp);
        MyMemcpy(wp, src, first);
        if (first < length)
            MyMemcpy(lower, src + first, length - first);
        wp = lower + length - first;
    } else {
        MyMemcpy(wp, src, length);
        wp += length;
    }
    ring->SetWritePointer(wp);
    return S_OK;
}

HRESULT CAudioDecInputPin::WriteRecord(uint32_t type, const uint32_t* words, int count)
{
    uint32_t record[3 + kMaxCommandWords] = {type, uint32_t(INBAND_HEADER_SIZE + 4 * count), 0};
    if (!WritePosition(&record[2]))
        return E_FAIL;
    if (count > 0)
        memcpy(&record[3], words, size_t(count) * 4);
    return WriteCommand(record, long(record[1]));
}

HRESULT CAudioDecInputPin::WriteTaggedData(BYTE* data, int length)
{
    // Shorter than its two words and the type-8 header, the record would be
    // written from past the caller's block with a size below its header.
    if (length < kTaggedMinLength || length % 4 != 0 || length - kTaggedHeaderAt >= Filter()->kCommandRingSize) {
        printf("CAudioDecInputPin::PrivateInfo: a position-tagged payload of %d bytes refused\n", length);
        return E_FAIL;
    }
    CMemRingAllocator* ring = InputRing();
    if (ring == nullptr)
        return E_FAIL;
    int32_t mode = 0;
    int32_t offset = 0;
    memcpy(&mode, data, 4);
    memcpy(&offset, data + 4, 4);
    uint32_t wp = 0;
    WritePosition(&wp);
    BYTE* begin = nullptr;
    ring->GetBuffer(&begin, nullptr);
    const int64_t lower = int64_t(ring->ToPhysical(begin));
    int64_t position = g_taggedPosition.load();
    if (mode == kTaggedHere) {
        position = wp;
        g_taggedPosition.store(wp);
    } else if (mode == kTaggedRelative) {
        position = int64_t(wp) - offset;
    }
    if (position < lower)
        position += ring->GetBufferSize();
    const uint32_t mark[3] = {INBAND_CMD_WRITE_POSITION, uint32_t(INBAND_HEADER_SIZE), uint32_t(position)};
    HRESULT hr = WriteCommand(mark, INBAND_HEADER_SIZE);
    if (hr != S_OK)
        return hr;
    const uint32_t header[2] = {INBAND_CMD_TAGGED_DATA, uint32_t(length - kTaggedHeaderAt)};
    memcpy(data + kTaggedHeaderAt, header, sizeof header);
    uint32_t* record = reinterpret_cast<uint32_t*>(data + kTaggedHeaderAt);
    return WriteCommand(record, length - kTaggedHeaderAt);
}

HRESULT CAudioDecInputPin::PrivateInfo(int infoType, BYTE* data, int length)
{
    const bool main = m_agentPinID == CAudioDecFilter::kInputPin;
    if (infoType == AUDIO_DEC_INFO_TAGGED_DATA)
        return main ? WriteTaggedData(data, length) : S_OK;
    const InBandRow* row = FindInBand(infoType);
    if (row == nullptr)
        return CAudioInputPin::PrivateInfo(infoType, data, length);
    if (row->dataLength >= 0 && length != row->dataLength)
        fw_AssertFail(row->lengthCheck, DASSERT_SOURCE, __LINE__, __PRETTY_FUNCTION__);
    if (!main)
        return S_OK;
    uint32_t words[kMaxCommandWords] = {};
    CommandWords(*row, data, words);
    return WriteRecord(row->type, words, row->words);
}

HRESULT CAudioDecInputPin::EndOfStream(unsigned int eos)
{
    if (m_agentPinID != CAudioDecFilter::kInputPin)
        return E_FAIL;
    const uint32_t words[1] = {eos};
    return WriteRecord(INBAND_CMD_EOS, words, 1);
}

HRESULT CAudioDecInputPin::NotifyWritePointer()
{
    if (m_agentPinID != CAudioDecFilter::kInputPin)
        return E_FAIL;
    return WriteRecord(INBAND_CMD_WRITE_POSITION, nullptr, 0);
}

HRESULT CAudioDecInputPin::Flush()
{
    CAudioDecFilter* filter = Filter();
    if (filter->GetInstanceID() != -1)
        filter->FlushAgentPin(m_agentPinID);
    else
        filter->DeliverFlush(CAudioDecFilter::kOutputPin);
    return S_OK;
}

// ---- CAudioDecOutputPin -------------------------------------------------------------------

HRESULT CAudioDecOutputPin::Connect(IPin* peer, const MEDIA_TYPE* mt)
{
    HRESULT hr = CAudioMultiOutputPin::Connect(peer, mt);
    if (hr != S_OK)
        return hr;
    CAudioDecFilter* filter = dynamic_cast<CAudioDecFilter*>(m_pFilter);
    DASSERT(filter != nullptr);
    filter->ConnectAgent(peer);
    SetAllocator(filter->OutputRing());
    return hr;
}

HRESULT CAudioDecOutputPin::GetConnectedInputPin(int n, IMemInputPin** pin)
{
    DASSERT_RETURN(pin != nullptr, E_NULL_ARGUMENT);
    if (n < 0 || n >= m_connectedPins.GetSize()) {
        *pin = nullptr;
        return E_FAIL;
    }
    *pin = m_connectedPins[n];
    return S_OK;
}
