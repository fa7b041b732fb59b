// The DVD-VR navigator's interface records: the pending commands handed out
// by GetNextBlock with their payload records, the other answer types, the
// navigation states, the time-position record, the decoder report, the
// playback status and the representative-picture requests. Every record is
// native-endian; 64-bit values are signed.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- pending commands: each is one bit, the bit is its answer type ----------------------------
constexpr uint32_t VR_PRIVATEINFO_FLUSH = 0x00000002;
constexpr uint32_t VR_PRIVATEINFO_SEGMENT_END = 0x00040000;
constexpr uint32_t VR_PRIVATEINFO_CELL_CHANGE = 0x00100000;
constexpr uint32_t VR_PRIVATEINFO_NEW_PLAYBACK = 0x00000080;
constexpr uint32_t VR_PRIVATEINFO_START = 0x00000040;
constexpr uint32_t VR_PRIVATEINFO_SP_ON = 0x00000200;
constexpr uint32_t VR_PRIVATEINFO_SEGMENT_HEADER = 0x00000004;
constexpr uint32_t VR_PRIVATEINFO_DECODE_CHANNEL = 0x00000010;
constexpr uint32_t VR_PRIVATEINFO_DEVICE_GONE = 0x02000000;
constexpr uint32_t VR_PRIVATEINFO_READ_ERROR = 0x04000000;
constexpr uint32_t VR_PRIVATEINFO_NAV_WAIT = 0x01000000;
constexpr uint32_t VR_PRIVATEINFO_SEGMENT_START = 0x00000001;
constexpr uint32_t VR_PRIVATEINFO_REP_PICT = 0x00020000;
constexpr uint32_t VR_PRIVATEINFO_DECODE_RANGE = 0x00000008;
constexpr uint32_t VR_PRIVATEINFO_PRESENT_RANGE = 0x00800000;
constexpr uint32_t VR_PRIVATEINFO_VOBU_TIME = 0x00080000;
constexpr uint32_t VR_PRIVATEINFO_CELL_START = 0x00000100;
constexpr uint32_t VR_PRIVATEINFO_SP_OFF = 0x00001000;
constexpr uint32_t VR_PRIVATEINFO_SP_STREAM = 0x00000800;
constexpr uint32_t VR_PRIVATEINFO_SP_PALETTE = 0x00000400;
constexpr uint32_t VR_PRIVATEINFO_TITLE_CHANGE = 0x00004000;
constexpr uint32_t VR_PRIVATEINFO_EP_CHANGE = 0x00008000;
constexpr uint32_t VR_PRIVATEINFO_VOBU_QUEUED = 0x00002000;
constexpr uint32_t VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD = 0x00010000;
constexpr uint32_t VR_PRIVATEINFO_BACKWARD_AT_START = 0x08000000;
constexpr uint32_t VR_PRIVATEINFO_PLAYBACK_END = 0x40000000;

// The commands in delivery order, highest priority first.
constexpr uint32_t kVrNavCmdOrder[] = {
    VR_PRIVATEINFO_FLUSH,          VR_PRIVATEINFO_SEGMENT_END,  VR_PRIVATEINFO_CELL_CHANGE,
    VR_PRIVATEINFO_NEW_PLAYBACK,   VR_PRIVATEINFO_START,        VR_PRIVATEINFO_SP_ON,
    VR_PRIVATEINFO_SEGMENT_HEADER, VR_PRIVATEINFO_DECODE_CHANNEL, VR_PRIVATEINFO_DEVICE_GONE,
    VR_PRIVATEINFO_READ_ERROR,     VR_PRIVATEINFO_NAV_WAIT,     VR_PRIVATEINFO_SEGMENT_START,
    VR_PRIVATEINFO_REP_PICT,       VR_PRIVATEINFO_DECODE_RANGE, VR_PRIVATEINFO_PRESENT_RANGE,
    VR_PRIVATEINFO_VOBU_TIME,      VR_PRIVATEINFO_CELL_START,   VR_PRIVATEINFO_SP_OFF,
    VR_PRIVATEINFO_SP_STREAM,      VR_PRIVATEINFO_SP_PALETTE,   VR_PRIVATEINFO_TITLE_CHANGE,
    VR_PRIVATEINFO_EP_CHANGE,      VR_PRIVATEINFO_VOBU_QUEUED,  VR_PRIVATEINFO_PLAYBACK_CATCH_RECORD,
    VR_PRIVATEINFO_BACKWARD_AT_START, VR_PRIVATEINFO_PLAYBACK_END,
};

// ---- the other answers of GetNextBlock ---------------------------------------------------------
constexpr int VR_NAV_DATA = 0;
constexpr int VR_PRIVATEINFO_STILL_HOLD = 0x10000000;
constexpr int VR_PRIVATEINFO_VOBU_STEP = -1;
constexpr int VR_PRIVATEINFO_NAV_IDLE = 0x20000000;

// ---- navigation states ---------------------------------------------------------------------------
enum VR_NAV_STATE : uint8_t {
    NAV_STATE_PLAY = 0,
    NAV_STATE_STILL_HOLD = 3,
    NAV_STATE_WAITFORPLAYTOPGEND = 4,
    NAV_STATE_END = 5,
    NAV_STATE_RESTARTED = 6,
};

// Play modes of SetNavPlayMode besides stop (VR_NAV_PLAY_MODE_STOP).
constexpr uint8_t VR_NAV_PLAY_MODE_PLAY = 0;
constexpr uint8_t VR_NAV_PLAY_MODE_PAUSE = 1;

// Speeds: 256 is normal forward.
constexpr int VR_NAV_NORMAL_SPEED = 256;
// The presentation-time offset after a reset, and the stand-in boundary time
// of a cell that is not a movie cell.
constexpr int64_t VR_NAV_PTS_BASE = 1000000;

// The largest 90 kHz time (either sign) and frame count the navigator takes
// from the application in a time-position record or a decoder report: sums
// and differences of such values stay inside 64 bits.
constexpr int64_t VR_NAV_MAX_TICKS = int64_t(1) << 52;
constexpr int64_t VR_NAV_MAX_FRAMES = INT32_MAX;

// Blocks of the read buffer; the buffer the owner supplies holds at least this many.
constexpr int VR_NAV_READ_BLOCKS = 32;

#pragma pack(push, 4)

// ---- payload records ------------------------------------------------------------------------------
struct VR_SEGMENT_HEADER {
    int32_t nWord[2];
};
static_assert(sizeof(VR_SEGMENT_HEADER) == 8);

struct VR_DECODE_CHANNEL {
    int32_t nChannel;        // the channel number + 1
    uint8_t res_4[4];
    int64_t i64Length;       // 90 kHz, -1 to the end
    uint8_t abMask[4];       // channel 1: FF FF 00 00, channel 2: 00 00 FF FF
    uint8_t res_20[4];
};
static_assert(sizeof(VR_DECODE_CHANNEL) == 24);
static_assert(offsetof(VR_DECODE_CHANNEL, i64Length) == 8);
static_assert(offsetof(VR_DECODE_CHANNEL, abMask) == 16);

struct VR_DECODE_RANGE {
    int32_t bIPicture;
    uint8_t res_4[4];
    int64_t i64Skip;         // from the first VOBU read to the first picture shown
    int64_t i64Length;       // -1 unlimited
    int32_t nZero;
    uint8_t res_28[4];
};
static_assert(sizeof(VR_DECODE_RANGE) == 32);
static_assert(offsetof(VR_DECODE_RANGE, i64Skip) == 8);
static_assert(offsetof(VR_DECODE_RANGE, i64Length) == 16);

struct VR_PRESENT_RANGE {
    int32_t nZero;
    uint8_t res_4[4];
    int64_t i64From;
    int64_t i64Length;       // -1 unlimited
};
static_assert(sizeof(VR_PRESENT_RANGE) == 24);
static_assert(offsetof(VR_PRESENT_RANGE, i64From) == 8);

struct VR_VOBU_TIME {
    int64_t i64Start;
    int64_t i64End;
    int64_t i64ScanOffset;
    uint8_t byStatus;        // 0 once handed out
    uint8_t res_25[7];
};
static_assert(sizeof(VR_VOBU_TIME) == 32);
static_assert(offsetof(VR_VOBU_TIME, byStatus) == 24);

struct VR_REP_PICT_INFO {
    int32_t nWord[8];        // request words 2, 8, 9, 7, 5, 6, 3, 4
    uint8_t res_32[12];
};
static_assert(sizeof(VR_REP_PICT_INFO) == 44);

struct VR_SP_PALETTE {
    uint8_t abEntry[16][4];  // 0, then the stored entry's bytes 0, 2, 1
};
static_assert(sizeof(VR_SP_PALETTE) == 64);

// ---- the time-position record --------------------------------------------------------------------
// Bytes 0 to 63 are the navigation position of the VOBU when it was set up.
struct TM_INFO {
    int32_t nPG;
    int32_t nPL;
    int32_t nPGC;
    int32_t nCell;
    uint8_t byCellType;
    uint8_t res_17[3];
    int32_t nEP;
    int32_t nVOBI;
    int32_t nVOBU;
    uint8_t byStillKind;
    uint8_t res_33[3];
    int32_t nVOBUFrameNs;
    int64_t i64PGFrame;
    int64_t i64VOBUStart;
    int64_t i64VOBUEnd;
    int64_t i64Elapsed;      // decoder clock time while shown
    int64_t i64FirstPTS;     // 0 none yet
    int64_t i64PrevStream;   // stream time of the record before it
    int64_t i64StreamTime;   // stream time of the VOBU start; 0 in a still cell
    int64_t i64PosTime;      // position within the title, 0 not yet known
    int64_t i64PTSOffset;
};
static_assert(sizeof(TM_INFO) == 112);
static_assert(offsetof(TM_INFO, byCellType) == 16);
static_assert(offsetof(TM_INFO, nEP) == 20);
static_assert(offsetof(TM_INFO, byStillKind) == 32);
static_assert(offsetof(TM_INFO, nVOBUFrameNs) == 36);
static_assert(offsetof(TM_INFO, i64PGFrame) == 40);
static_assert(offsetof(TM_INFO, i64Elapsed) == 64);
static_assert(offsetof(TM_INFO, i64PrevStream) == 80);
static_assert(offsetof(TM_INFO, i64StreamTime) == 88);
static_assert(offsetof(TM_INFO, i64PosTime) == 96);
static_assert(offsetof(TM_INFO, i64PTSOffset) == 104);
constexpr size_t kTmInfoPositionBytes = 64;
// byStillKind: 0 in a movie cell, else the still entry's type + 1. A kind-1
// entry opens a segment of its own; kind 3 has an audio part.
constexpr uint8_t kStillKindOwnSegment = 1;
constexpr uint8_t kStillKindAudioPart = 3;
constexpr int VR_TIME_POS_QUEUE_MAX = 256;

// ---- the decoder report ----------------------------------------------------------------------------
struct VR_DECODER_REPORT {
    uint8_t res_0[8];
    int64_t i64Clock;        // 90 kHz
    int64_t i64PTS;          // shown, with the navigator's offset
    uint8_t res_24[24];
    int32_t nPositionId;     // cell << 16 | VOBU; -1 none
};
static_assert(sizeof(VR_DECODER_REPORT) == 52);
static_assert(offsetof(VR_DECODER_REPORT, i64Clock) == 8);
static_assert(offsetof(VR_DECODER_REPORT, i64PTS) == 16);
static_assert(offsetof(VR_DECODER_REPORT, nPositionId) == 48);

// ---- the playback status -----------------------------------------------------------------------------
enum VR_STATUS_WORD {
    VR_STATUS_KIND = 0,          // 3 original program, 4 playlist
    VR_STATUS_TITLE_NS = 1,
    VR_STATUS_TITLE = 2,
    VR_STATUS_EP_NS = 3,
    VR_STATUS_EP = 4,
    VR_STATUS_ELAPSED_SEC = 8,
    VR_STATUS_ELAPSED_FRAMES = 9,
    VR_STATUS_LENGTH_SEC = 10,
    VR_STATUS_LENGTH_FRAMES = 11,
    VR_STATUS_EP_START_SEC = 12,
    VR_STATUS_EP_START_FRAMES = 13,
    VR_STATUS_PAUSED = 16,       // first byte
    VR_STATUS_REPEAT = 17,
    VR_STATUS_MARK = 18,         // always 88
    VR_STATUS_WORDS = 30,
};
constexpr int32_t VR_STATUS_KIND_PG = 3;
constexpr int32_t VR_STATUS_KIND_PL = 4;
constexpr int32_t VR_STATUS_MARK_VALUE = 88;

struct VR_PLAYBACK_STATUS {
    int32_t nWord[VR_STATUS_WORDS];
};
static_assert(sizeof(VR_PLAYBACK_STATUS) == 120);

// ---- representative pictures ---------------------------------------------------------------------------
struct VR_REP_PICT_REQ {
    int32_t nPG;             // 0 none
    int32_t nPL;             // 0 none
    int32_t nPlace[8];       // handed on in the picture's command
};
static_assert(sizeof(VR_REP_PICT_REQ) == 40);

struct VR_REP_PICT_LIST {
    int32_t nCount;
    const VR_REP_PICT_REQ* pEntries;
};

// ---- the segment record ------------------------------------------------------------------------------------
struct VR_SEGMENT {
    int32_t nPGC;
    int32_t nPG;
    int32_t nCell;
    int32_t nVOBU;
    int32_t res_16;
    int64_t i64CellFrame;
    int64_t i64PGFrame;
    int32_t nEndPGC;
    int32_t nEndPG;
    int32_t nEndCell;
    int32_t nEndVOBU;
    int64_t i64EndCellFrame;
    int64_t i64EndPGFrame;
};
static_assert(sizeof(VR_SEGMENT) == 17 * 4);
static_assert(offsetof(VR_SEGMENT, i64CellFrame) == 20);
static_assert(offsetof(VR_SEGMENT, nEndPGC) == 36);
static_assert(offsetof(VR_SEGMENT, i64EndCellFrame) == 52);

#pragma pack(pop)
