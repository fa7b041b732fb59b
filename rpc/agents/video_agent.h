// The video agent (program 100, version 0) on the video DSP: the records of
// its interface and one client stub per procedure, for the agent family
// (10-160), the scaler-driver family (500-530), families 1000, 4000, 5000,
// 6000 and 8000, the encoder family (2010-2260) and the video-output family
// (3010-3370).
//
// Every stub is `result* name(const argument* argp, CLNT* clnt)`: the call
// scheme of the RPC layer with the procedure's constants. The result is heap
// memory that the caller frees; null for a handle without RPC_BLOCK;
// RPC_CALL_FAILED when the message was not written whole.
//
// Records are plain structures of fixed fields; wire offsets equal memory
// offsets (the encoded length ends after the last field, the stub passes the
// full record size as its encode buffer). The layout text beside each stub
// is the record's field list (see xdr_layout in rpc/rpc_xdr.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hresult.h"
#include "rpc/agents/agent_stub.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_xdr.h"

// ---- shared types -----------------------------------------------------------------

struct VIDEO_RPC_RECT {
    // Layout letter R: four 16-bit fields, 8 bytes, with an alignment of 2. A rectangle can
    // therefore start at an offset that is not a multiple of 4, such as 6 in VIDEO_RPC_ITEM8020
    // and in VIDEO_RPC_OSD_WINDOW_MODIFY.
    int16_t x;
    int16_t y;
    uint16_t width;
    uint16_t height;
};
// Layout letter K: four single bytes, not one 32-bit word. The alignment is 1, so a colour may
// start at an odd offset, as it does at 9 in VIDEO_RPC_PROC8010.
struct VIDEO_RPC_COLOR {
    uint8_t c[4];
};
// Layout letter T, 12 bytes. Some procedure rows spell out the same record word by word, as "lll"
// for 1090 or "lli" for 2030; the bytes covered are the same.
struct VIDEO_RPC_LONG3 {
    int32_t value[3];
};
// Layout letter P. Many procedures take this pair under other layouts: "ll", "le" when the second
// word is an enumeration, "ee" when both are. The row of the procedure tells which, the structure
// does not.
struct VIDEO_RPC_LONG_PAIR {
    int32_t first;
    int32_t second;
};
// Layout letter Q. One padding byte follows kind, the two shorts sit at 2 and 4, the rectangles at
// 6 and 14. With no 32-bit field the alignment stays 2, so array elements lie 22 bytes apart and
// not 24.
struct VIDEO_RPC_ITEM8020 {
    uint8_t kind;
    int16_t first;
    int16_t second;
    VIDEO_RPC_RECT source;
    VIDEO_RPC_RECT target;
};
// The size and offset checks in this header pin the compiler's layout. Because wire offsets are
// memory offsets, a field that is moved or widened would still compile without them, and the DSP
// would read the wrong bytes.
static_assert(sizeof(VIDEO_RPC_RECT) == 8, "rectangle");
static_assert(sizeof(VIDEO_RPC_ITEM8020) == 22, "element of procedure 8020");
static_assert(offsetof(VIDEO_RPC_ITEM8020, source) == 6, "first rectangle at 6");

// Enumerations: 32-bit signed values.
typedef int32_t VIDEO_VF_TYPE;
// These typedefs all name the same type, so the compiler accepts a VO_OSD_PLANE where a
// VO_VIDEO_PLANE is meant. Their gain is that a pointer to any of them goes to xdr_enum without a
// cast.
typedef int32_t VIDEO_TVE_TYPE;
typedef int32_t VO_CHROMA_FORMAT;
typedef int32_t VIDEO_ENCODE_FORMAT;
typedef int32_t VO_VIDEO_PLANE;
typedef int32_t VO_OSD_PLANE;
typedef int32_t VO_OSD_COLOR_FORMAT;
typedef int32_t VO_OSD_STORAGE;
typedef int32_t VO_OSD_MATRIX_PLANE;
typedef int32_t VO_STANDARD;
typedef int32_t VO_3D_MODE;
typedef int32_t VIDEO_ENC_INIT_FORMAT;
typedef int32_t VIDEO_ENC_SOURCE;

// These numbers go out on the wire, so they must not be renumbered. The enumeration is unnamed and
// converts implicitly, which lets a constant be assigned straight to a VO_STANDARD field.
enum : int32_t { VO_STANDARD_NTSC_480 = 0, VO_STANDARD_PAL_576 = 7 };
// Values for the storage fields of the window records, procedure 8010 and record S12.
enum : int32_t { VO_OSD_STORAGE_BLOCK = 0, VO_OSD_STORAGE_LINEAR = 1 };

// Small records shared by several procedures.
struct VIDEO_RPC_LONG_BYTE {
    // The byte at offset 4 is the last field, so 5 bytes are encoded while sizeof is 8. Procedure
    // 3127 treats the first word as an enumeration ("eC"), the other users as a plain long ("lC").
    int32_t value;
    uint8_t byte;
};
// Also 8 bytes, but with the byte first and three padding bytes before the word at 4. It cannot
// stand in for VIDEO_RPC_LONG_BYTE, although both have the same size.
struct VIDEO_RPC_BYTE_ENUM {
    uint8_t byte;
    int32_t value;
};
// Two bytes without padding, the argument of 3040 and 3141.
struct VIDEO_RPC_BYTE_PAIR {
    uint8_t first;
    uint8_t second;
};
struct VIDEO_RPC_USHORT_PAIR {
    uint16_t first;
    uint16_t second;
};
// The argument of 3161 and 3181. Widening keeps the number: a byte of 200 travels as the 16-bit
// value 0x00C8. The flag at 2 ends the message at 3 bytes out of 4.
struct VIDEO_RPC_USHORT_BYTE {
    uint16_t value;  // a byte argument, widened
    uint8_t flag;
};
// The two shorts fill offsets 4 to 7, so the 8 bytes hold no padding.
struct VIDEO_RPC_LONG_USHORT2 {
    int32_t value;
    uint16_t first;
    uint16_t second;
};
struct VIDEO_RPC_PLANE_RECT {
    int32_t plane;
    VIDEO_RPC_RECT rect;
};
// Shared by 3016, 3217 and 3330. The layout of the first two reads the leading word as an
// enumeration ("eCC"), that of 3330 as a plain long ("lCC"), so the name plane fits the first two
// only.
struct VIDEO_RPC_PLANE_BYTES {
    int32_t plane;
    uint8_t first;
    uint8_t second;
};

// ---- agent family ------------------------------------------------------------------

struct VIDEO_RPC_PIN_LINK {
    // Two ends of a link, source first, each given as an instance and one of its pins. The
    // instances have to exist already, since their numbers come from the agent.
    int32_t srcInstance;
    int32_t srcPin;
    int32_t dstInstance;
    int32_t dstPin;
    // Counted by the "l5" layout, so it is sent like the others and must be set; left
    // uninitialised, a stray value would go out.
    int32_t reserved;
};
// Only the address of the ring travels, not its contents. The memory behind header therefore has
// to stay in place for as long as the agent works with the ring.
struct VIDEO_RPC_RINGBUFFER {
    int32_t instance;
    int32_t pin;
    int32_t index;
    int32_t header;  // physical address of the ring's BUF_HEADER
};
struct VIDEO_RPC_REFCLOCK {
    int32_t instance;
    int32_t clock;
};
// One word and eight pairs, 4 + 8 * 8 = 68 bytes. The layout "lP8" has no HRESULT, so the record
// itself offers no status to check.
struct VIDEO_RPC_PROC108_RESULT {
    int32_t value;
    VIDEO_RPC_LONG_PAIR pairs[8];
};
// Five plain words, then two that the layout "l5ee" sends as enumerations, at offsets 20 and 24.
struct VIDEO_RPC_PROC160 {
    int32_t value[5];
    int32_t kind;
    int32_t mode;
};
static_assert(sizeof(VIDEO_RPC_PROC108_RESULT) == 68, "result of procedure 108");
static_assert(sizeof(VIDEO_RPC_PROC160) == 28, "procedure 160");

// ---- scaler-driver family --------------------------------------------------------------

struct VIDEO_RPC_SCALERDRV_CMD {
    // The length tells the two uses of value apart. With 0, value is the number itself; otherwise
    // it is the address of that many bytes in the slot selected by this command number. A command
    // that uses a slot must therefore be below VIDEO_RPC_SHAREMEM_SLOTS.
    uint32_t command;  // SCALERDRV_CMD number, also its share-memory slot
    uint32_t value;    // a plain value, or the slot's uncached address
    uint32_t length;   // 0 with a plain value, else the slot's length
};
// The count also stands as text in the layout "u50", once in the row of procedure 510 and once in
// the named filter, and as 200 bytes in the check below. A change here needs all of them changed.
constexpr int VIDEO_RPC_SHAREMEM_SLOTS = 50;
struct VIDEO_RPC_SHAREMEM_TABLE {
    // A slot at physical 0x01200000 is sent as 0xA1200000. An empty slot cannot be mistaken for a
    // real one, because even physical address 0 would be sent as 0xA0000000. Physical addresses
    // from 0x60000000 up would wrap around 32 bits.
    uint32_t address[VIDEO_RPC_SHAREMEM_SLOTS];  // physical + 0xA0000000, or 0
};
struct VIDEO_RPC_VO_CONFIG {
    // Sent unchanged by both 520 and 530. All nine fields are 32-bit words, so there is no
    // padding: 4 * 4 + 4 + 4 + 3 * 4 = 36 bytes.
    uint32_t width;
    uint32_t length;
    uint32_t frameRate;
    uint32_t progressive;
    VO_CHROMA_FORMAT chroma;
    uint32_t bits;
    uint32_t slotAddress[3];
};
static_assert(sizeof(VIDEO_RPC_SHAREMEM_TABLE) == 200, "share-memory table");
static_assert(sizeof(VIDEO_RPC_VO_CONFIG) == 36, "video-output configuration");

// ---- family 1000 ---------------------------------------------------------------------------

struct VIDEO_RPC_PROC1020 {
    // The nested record is flat on the wire: "leT" gives the instance at 0, the format at 4 and
    // the three values from 8 to 19.
    int32_t instance;
    VIDEO_ENCODE_FORMAT format;
    VIDEO_RPC_LONG3 values;
};
// Sixteen plain words and no HRESULT, so a caller can judge the call only by the pointer the stub
// returns.
struct VIDEO_RPC_PROC1035_RESULT {
    int32_t value[16];
};
// Twelve words in all, 4 + 4 + 4 + 9 * 4 = 48 bytes. Only kind, at offset 8, is sent as an
// enumeration.
struct VIDEO_RPC_PROC1070 {
    int32_t instance;
    uint32_t value;
    int32_t kind;
    uint32_t values[9];
};
static_assert(sizeof(VIDEO_RPC_PROC1070) == 48, "procedure 1070");

// ---- encoder family (2010-2260) ---------------------------------------------------------------
//
// The first word of every record is the agent instance from RPC_TOAGENT_CREATE.

struct VIDEO_RPC_ENC_INIT {
    // This is the long that RPC_TOAGENT_CREATE returns behind its status ("Hl"). Creating the
    // agent and checking that status therefore come before any encoder call.
    int32_t instance;
    int32_t value;  // the encoder filter sends 22
    VIDEO_ENC_INIT_FORMAT format;
    VIDEO_ENC_SOURCE source;
    int32_t kind;   // enumeration shared with 160, 3335 and 8040; the filter sends 2
    // The last field, at offset 20, so 21 bytes are encoded although the record takes 24.
    uint8_t flag;   // the filter sends 255
};
// A text in a 20-byte field (zero-padded, or cut without a terminator) and
// the text's full length.
struct VIDEO_RPC_ENC_TEXT {
    int32_t instance;
    // A text of 5 characters is followed by 15 zero bytes and has length 5. One of 25 characters
    // fills all 20 bytes with no terminator and has length 25. A reader must stop at the smaller
    // of length and 20 and must not treat the field as a C string.
    char text[20];
    int32_t length;
};
// Two zero words separate the instance from the size, which puts width at 12 and height at 16. The
// layout "l5" fixes only the count of words, so exchanged fields would go unnoticed by the
// compiler.
struct VIDEO_RPC_ENC_RESOLUTION {
    int32_t instance;
    int32_t reserved[2];  // sent as 0
    int32_t width;
    int32_t height;
};
struct VIDEO_RPC_ENC_BITRATE {
    int32_t instance;
    int32_t mode;  // bit-rate mode enumeration
    // All four words, offsets 8 to 23, are sent in every mode, so they should be set even where a
    // mode has no use for them.
    int32_t value[4];
    int32_t reserved;  // sent as 0
};
struct VIDEO_RPC_ENC_GOP {
    int32_t instance;
    int32_t m;
    int32_t n;
};
// "C128" is a fixed count: the full 140 bytes are sent even when fewer caption bytes matter. The
// record carries no field named as their count.
struct VIDEO_RPC_ENC_CC_DATA {
    int32_t instance;
    int32_t value[2];
    uint8_t data[128];
};
// The one-field record of 2160 and 2250, with a filter of its own.
struct VIDEO_RPC_ENC_INSTANCE {
    // A type of its own gives the record its own named filter. Procedure 2200 sends the same four
    // bytes as a bare int32_t.
    int32_t instance;
};
// By the rule above, value[0] is the instance. Its procedure is the one in the encoder family that
// returns a long beside the status.
struct VIDEO_RPC_PROC2180 {
    int32_t value[6];
};
// Has the shape of VIDEO_RPC_PROC1020, a long, an enumeration and three words, but the format
// comes from a different enumeration. The typedefs do not stop a mix-up.
struct VIDEO_RPC_PROC2230 {
    int32_t instance;
    VIDEO_ENC_INIT_FORMAT format;
    int32_t value[3];
};
static_assert(sizeof(VIDEO_RPC_ENC_INIT) == 24, "encoder initialisation");
static_assert(offsetof(VIDEO_RPC_ENC_INIT, flag) == 20, "initialisation flag at 20");
// 4 + 20 + 4 bytes. The text field is a multiple of 4 long, so length follows it at 24 without
// padding.
static_assert(sizeof(VIDEO_RPC_ENC_TEXT) == 28, "procedure 2020");
static_assert(offsetof(VIDEO_RPC_ENC_TEXT, length) == 24, "text length at 24");
static_assert(sizeof(VIDEO_RPC_ENC_BITRATE) == 28, "bit rate");
// 4 + 8 + 128 bytes; the caption bytes start directly behind the third word.
static_assert(sizeof(VIDEO_RPC_ENC_CC_DATA) == 140, "closed-caption data");
static_assert(offsetof(VIDEO_RPC_ENC_CC_DATA, data) == 12, "caption bytes at 12");

// ---- family 4000 ---------------------------------------------------------------------------

struct VIDEO_RPC_PROC4010 {
    // The layout "eeeCC" sends the three words as enumerations although they are declared as plain
    // integers. The two bytes at 12 and 13 end the message at 14 bytes out of 16.
    int32_t x;
    int32_t y;
    int32_t z;
    uint8_t first;
    uint8_t second;
};
// The status comes first, so it sits at offset 0 as in the results that are a bare HRESULT.
struct VIDEO_RPC_PROC4120_RESULT {
    HRESULT status;
    int32_t x;
};
static_assert(sizeof(VIDEO_RPC_PROC4010) == 16, "procedure 4010");

// ---- families 5000, 6000, 8000 ---------------------------------------------------------------

struct VIDEO_RPC_PROC5040 {
    // The two shorts fill offsets 4 to 7, which puts kind at 8 without padding.
    int32_t instance;
    uint16_t first;
    uint16_t second;
    int32_t kind;
};
struct VIDEO_RPC_PROC6010 {
    // The words before the shorts number 10 + 1 + 9 + 1 + 4 = 25, hence shorts at 100 and last at
    // 108. The two kind fields stand apart from the arrays because the layout sends them as
    // enumerations, at 40 and 80.
    int32_t words0[10];
    int32_t kind0;
    int32_t words1[9];
    int32_t kind1;
    int32_t words2[4];
    uint16_t shorts[4];
    int32_t last;
};
// Twenty-three words, 92 bytes, under the single layout item "l23".
struct VIDEO_RPC_PROC6020 {
    int32_t value[23];
};
struct VIDEO_RPC_PROC8010 {
    // A record with one gap: the byte at 8 and the colour at 9 to 12 are packed, then three
    // padding bytes bring format to 16. From there on the fields follow each other without padding
    // up to 60.
    int32_t instance;
    uint16_t first;
    uint16_t second;
    uint8_t byte;
    VIDEO_RPC_COLOR color;
    VO_OSD_COLOR_FORMAT format;
    VO_OSD_STORAGE storage;
    VIDEO_RPC_RECT source;
    VIDEO_RPC_RECT target;
    // The layout counts this as "S6", so the pairs go out row by row: pairs[0] at 40, pairs[1] at
    // 44, pairs[2] at 48.
    uint16_t pairs[3][2];
    int32_t words[2];
};
struct VIDEO_RPC_PROC8020 {
    int32_t instance;
    // The array has room for 8, so count must not exceed that. All eight items are sent whatever
    // count says: 4 + 4 + 8 * 22 = 184 bytes.
    int32_t count;
    VIDEO_RPC_ITEM8020 items[8];
};
// Three padding bytes follow the leading byte, so format is at 4, kind at 8 and the four values
// from 12 to 27.
struct VIDEO_RPC_PROC8040 {
    uint8_t byte;
    VIDEO_ENCODE_FORMAT format;
    int32_t kind;
    int32_t value[4];
};
// Two-dimensional arrays appear in the layout as flat counts: five pairs of shorts are "S10",
// three pairs of words "l6". The shorts take 20 bytes, 16 to 35, a multiple of 4, so words1
// follows at 36 without padding and last lands at 60.
struct VIDEO_RPC_PROC8050 {
    int32_t instance;
    VO_OSD_COLOR_FORMAT format;
    int32_t words0[2];
    uint16_t shorts[5][2];
    int32_t words1[3][2];
    uint16_t last[2];
};
static_assert(sizeof(VIDEO_RPC_PROC6010) == 112, "procedure 6010");
static_assert(offsetof(VIDEO_RPC_PROC6010, shorts) == 100, "procedure 6010 shorts at 100");
static_assert(sizeof(VIDEO_RPC_PROC8010) == 60, "procedure 8010");
static_assert(offsetof(VIDEO_RPC_PROC8010, color) == 9, "procedure 8010 colour at 9");
// The colour ends at 13 and a 32-bit field needs a multiple of 4, hence 16.
static_assert(offsetof(VIDEO_RPC_PROC8010, format) == 16, "procedure 8010 format at 16");
static_assert(sizeof(VIDEO_RPC_PROC8020) == 184, "procedure 8020");
static_assert(sizeof(VIDEO_RPC_PROC8040) == 28, "procedure 8040");
static_assert(sizeof(VIDEO_RPC_PROC8050) == 64, "procedure 8050");
static_assert(offsetof(VIDEO_RPC_PROC8050, last) == 60, "procedure 8050 last pair at 60");

// ---- records the interface defines for no procedure ----------------------------------------

struct VIDEO_RPC_S1 { int32_t e; uint8_t b0[4]; int32_t i; uint32_t u[3]; uint8_t b1[3]; };
// The layout texts of these records stand in the spare-record list of the source file, not in a
// procedure row. A field changed here has to be changed there as well; S12 is the only one of them
// with a size check.
struct VIDEO_RPC_S2 { int32_t e; uint32_t u0; uint8_t b0[4]; uint32_t u1[6]; uint8_t b1[4]; uint32_t u2[2]; int32_t i; };
// Two enumerations split the plain words into runs of 11, 12 and 2, as in "l11el12el2": 27 words,
// 108 bytes.
struct VIDEO_RPC_S3 { int32_t w0[11]; int32_t e0; int32_t w1[12]; int32_t e1; int32_t w2[2]; };
struct VIDEO_RPC_S4 { int32_t e; int32_t x; uint32_t u[2]; int32_t kind; };
// Nine words and one byte: 37 bytes are encoded out of 40.
struct VIDEO_RPC_S5 { int32_t e; uint32_t u[8]; uint8_t b; };
struct VIDEO_RPC_S6 { int32_t e; uint8_t b; };
// The four rectangles take offsets 8 to 39, and the last word follows at 40 without padding.
struct VIDEO_RPC_S7 { int32_t w0; int32_t w1; VIDEO_RPC_RECT rects[4]; int32_t w2; };
// The text occupies offsets 8 to 71 and the integers follow at 72, for 88 bytes in total. The text
// has no length field beside it.
struct VIDEO_RPC_S8 { int32_t w; int32_t e; char text[64]; int32_t i[4]; };
struct VIDEO_RPC_S9 { int32_t w; int32_t i; };
struct VIDEO_RPC_S10 { int32_t w; char text[64]; };
struct VIDEO_RPC_S11 { int32_t w[4]; };
// Made of 32-bit words only: 4 + 1 + 1 + 2 + 1 + 4 + 16 + 2 = 31 words, 124 bytes. The layout
// sends the 4 by 4 array row by row as "l16".
struct VIDEO_RPC_S12 { int32_t w0[4]; VO_OSD_COLOR_FORMAT format; int32_t mode; int32_t w1[2]; VO_OSD_STORAGE storage; int32_t w2[4]; int32_t arrays[4][4]; int32_t w3[2]; };
struct VIDEO_RPC_S13 { int32_t w; VO_VIDEO_PLANE plane; };
// Has the same fields as S13 but stays a separate type, because filters and table rows are made
// per record name.
struct VIDEO_RPC_S14 { int32_t w; VO_VIDEO_PLANE plane; };
struct VIDEO_RPC_S15 { int32_t w; };
struct VIDEO_RPC_S16 { uint8_t b[8]; };
static_assert(sizeof(VIDEO_RPC_S12) == 124, "record S12");

// ---- video-output family -----------------------------------------------------------------------

struct VIDEO_RPC_VOUT_VIDEO_STANDARD {
    // Takes the VO_STANDARD values above. The three bytes end at 7, so one padding byte precedes
    // mode at 8.
    VO_STANDARD standard;
    uint8_t first;
    uint8_t second;
    uint8_t third;
    int32_t mode;
};
// The layout "eeC" sends both words as enumerations although they are plain integers here; 9 bytes
// are encoded out of 12.
struct VIDEO_RPC_PROC3011 { int32_t p; int32_t q; uint8_t byte; };
// Puts kind in front of the byte, which moves the byte from 8 to 12 compared with the record
// above.
struct VIDEO_RPC_PROC3012 { int32_t p; int32_t q; int32_t kind; uint8_t byte; };
// Six bytes end at 14, so two padding bytes come before value at 16; the words run from 20 to 35.
struct VIDEO_RPC_PROC3013 { int32_t p; int32_t q; uint8_t bytes[6]; uint32_t value; int32_t words[4]; };
// Begins with the same 12 bytes as VIDEO_RPC_VOUT_VIDEO_STANDARD and adds two unsigned words at 12
// and 16.
struct VIDEO_RPC_PROC3014 { VO_STANDARD standard; uint8_t first; uint8_t second; uint8_t third; int32_t mode; uint32_t u[2]; };
// HDMI input carried by the video-output DMA (procedure 3015).
struct VIDEO_RPC_VO_HDMI_DMA {
    // The layout "eI4eI2I4I2l4" groups fields by type and not by meaning: the first "I4" runs from
    // width to frequency, the first "I2" covers bits and one. A field added in between means
    // recounting the groups.
    VO_VIDEO_PLANE plane;
    uint32_t width;
    uint32_t height;
    uint32_t timing;
    uint32_t frequency;
    VO_CHROMA_FORMAT chroma;
    uint32_t bits;
    uint32_t one;
    uint32_t regs[4];
    uint32_t extra[2];
    // Part of the layout ("l4"), so these 16 bytes are sent and need a defined value.
    int32_t reserved[4];
};
// Made of bytes only, so the alignment is 1 and sizeof is 5 with no padding at the end.
struct VIDEO_RPC_PROC3030 { VIDEO_RPC_COLOR color; uint8_t byte; };
// The argument of 3031 and the result of 3032. As a result it has no status in front of the bytes.
struct VIDEO_RPC_BYTES13 { uint8_t b[13]; };
// Rectangles at 4 and 12, colour at 20, byte at 24: 25 bytes are encoded out of 28.
struct VIDEO_RPC_PROC3080 { VO_VIDEO_PLANE plane; VIDEO_RPC_RECT source; VIDEO_RPC_RECT target; VIDEO_RPC_COLOR color; uint8_t byte; };
// The argument of 3100. The layout sends layer as an enumeration like plane. The flag at 16 ends
// the message at 17 bytes out of 20.
struct VIDEO_RPC_VOUT_PLANE_WINDOW {
    VO_VIDEO_PLANE plane;
    int32_t layer;
    VIDEO_RPC_RECT window;
    uint8_t flag;
};
// Starts like VIDEO_RPC_PROC3080 with a plane and two rectangles, but a 16-bit value follows at
// 20.
struct VIDEO_RPC_PROC3121 { VO_VIDEO_PLANE plane; VIDEO_RPC_RECT source; VIDEO_RPC_RECT target; uint16_t value; };
// Three shorts behind the plane, 10 bytes encoded out of 12.
struct VIDEO_RPC_PROC3122 { VO_VIDEO_PLANE plane; uint16_t v[3]; };
// Arrays of two by output path; rates in millihertz. The scaler fills
// rateA to rateE and enableB with its start values only.
struct VIDEO_RPC_VO_FRAME_RATE_CONTROL {
    // Four bytes fill the first word, so maxFrameRate starts at 4. Each later byte pair stands
    // alone before 32-bit words and is followed by two padding bytes: the pair at 12 leads to
    // rateA at 16, the one at 24 to rateB at 28, the one at 44 to rateD at 48.
    uint8_t setCurMode;
    uint8_t curMode;
    uint8_t forceMaxFrameRate[2];
    // In millihertz, so 59.94 Hz is written as 59940; index 0 and 1 are the two output paths.
    uint32_t maxFrameRate[2];
    uint8_t noBwSaving[2];
    uint32_t rateA[2];
    uint8_t enableB[2];
    uint32_t rateB[2];
    uint32_t rateC[2];
    // A second pair of bytes, apart from noBwSaving at 12; both are sent.
    uint8_t noBwSaving2[2];
    uint32_t rateD[2];
    uint32_t rateE[2];
};
struct VIDEO_RPC_OSD_COLOR_MATRIX {
    VO_OSD_MATRIX_PLANE plane;
    // Ten bits in two's complement hold -512 to 511. The 16-bit field would take larger numbers
    // without complaint, so the range is up to whoever fills the record.
    int16_t coefficients[12];  // 10-bit two's complement in 16-bit fields
};
// Sends the address of the palette, not its entries. Three padding bytes follow index, which puts
// address at 4.
struct VIDEO_RPC_OSD_PALETTE {
    uint8_t index;
    int32_t address;
};
// The rectangle comes first, so format is at 8, value at 12 and the flag at 16.
struct VIDEO_RPC_PROC3140 { VIDEO_RPC_RECT rect; VO_OSD_COLOR_FORMAT format; int32_t value; uint8_t flag; };
// Shared by 3150 and 3151. The rectangle fits directly behind the two bytes at 2 and ends at 10,
// so format moves up to 12. The byte at 20 is followed by one padding byte, the shorts start at 22
// and end at 28, exactly where address begins.
struct VIDEO_RPC_PROC3150 {
    uint8_t first;
    uint8_t second;
    VIDEO_RPC_RECT rect;
    VO_OSD_COLOR_FORMAT format;
    int32_t value;
    uint8_t byte;
    uint16_t shorts[3];
    int32_t address;
    uint8_t flag;
};
// Shared by 3170 and 3171; the flag at 12 ends the message at 13 bytes out of 16.
struct VIDEO_RPC_PROC3170 { uint16_t v[4]; int32_t value; uint8_t flag; };
// The largest alignment is 2, so the record takes 18 bytes and not 20; 17 of them are encoded.
struct VIDEO_RPC_PROC3182 { VIDEO_RPC_RECT source; VIDEO_RPC_RECT target; uint8_t flag; };
// Source and display rectangles lie at 4 and 12. They have the same type, so exchanged rectangles
// would compile and be sent.
struct VIDEO_RPC_OSD_WINDOW_CONFIG {
    VO_OSD_PLANE plane;
    VIDEO_RPC_RECT source;
    VIDEO_RPC_RECT display;
    uint8_t go;
};
// The layout "eReeiCC" sends mode as an enumeration and colorKey as a signed integer, though both
// are declared int32_t.
struct VIDEO_RPC_OSD_WINDOW_CREATE {
    VO_OSD_PLANE plane;
    VIDEO_RPC_RECT window;
    VO_OSD_COLOR_FORMAT format;
    int32_t mode;
    int32_t colorKey;
    uint8_t alpha;
    // Named in the layout, so it is sent right behind alpha at 25 and should be set.
    uint8_t reserved;
};
// Serves both 3185, which draws, and 3187, which deletes. The message bytes are the same, so the
// procedure number alone decides between the two.
struct VIDEO_RPC_OSD_WINDOW_ID {
    VO_OSD_PLANE plane;
    uint16_t windowId;
    uint8_t go;
};
struct VIDEO_RPC_OSD_WINDOW_MODIFY {
    VO_OSD_PLANE plane;
    // One byte here, but 16 bits in VIDEO_RPC_OSD_WINDOW_ID and VIDEO_RPC_OSD_WINDOW_DISPLAY. A
    // window that is to be modified therefore needs an id of at most 255.
    uint8_t windowId;
    uint8_t windowAlpha;
    // Starts at 6, directly behind the two bytes, and ends at 14; two padding bytes then bring
    // format to 16.
    VIDEO_RPC_RECT window;
    VO_OSD_COLOR_FORMAT format;
    int32_t mode;
    int32_t colorKey;
    // Distinct from windowAlpha at offset 5. This byte sits alone at 28, with three padding bytes
    // before storage at 32.
    uint8_t alpha;
    VO_OSD_STORAGE storage;
    uint8_t paletteIndex;
    uint8_t zoned;
    uint8_t reserved1;
    uint8_t reserved2;
    // The three arrays of shorts and address have four entries each, and all sixteen values are
    // sent whatever the number in use. The shorts take 3 * 8 bytes, 40 to 63, so address starts at
    // 64 without padding.
    uint16_t srcX[4];
    uint16_t srcY[4];
    uint16_t pitch[4];
    int32_t address[4];
    uint8_t reserved3;
    uint8_t go;
};
// From storage on, the fields and their order are those of VIDEO_RPC_OSD_WINDOW_MODIFY, each 24
// bytes lower: storage at 8 instead of 32, address at 40 instead of 64. A change to this common
// part has to be made in both records.
struct VIDEO_RPC_OSD_WINDOW_DISPLAY {
    VO_OSD_PLANE plane;
    uint16_t windowId;
    // Two padding bytes follow the 16-bit windowId, since this 32-bit field has to start at 8.
    VO_OSD_STORAGE storage;
    uint8_t paletteIndex;
    uint8_t zoned;
    uint8_t reserved1;
    uint8_t reserved2;
    uint16_t srcX[4];
    uint16_t srcY[4];
    uint16_t pitch[4];
    int32_t address[4];
    uint8_t reserved3;
    uint8_t go;
};
// Three padding bytes after the byte at 4 put value at 8, for 12 bytes in total.
struct VIDEO_RPC_PROC3189 { VO_OSD_PLANE plane; uint8_t byte; int32_t value; };
// The colours are bytes and start at 2, directly behind the two characters. They end at 18, so two
// padding bytes come before plane at 20; the record is 28 bytes long.
struct VIDEO_RPC_PROC3190 { char first; char second; VIDEO_RPC_COLOR colors[4]; VO_OSD_MATRIX_PLANE plane; int32_t value; };
// The two shorts fill the first word, format is at 4, and three padding bytes separate the byte at
// 8 from value at 12.
struct VIDEO_RPC_PROC3192 { uint16_t first; uint16_t second; VO_OSD_COLOR_FORMAT format; uint8_t byte; int32_t value; };
// Laid out like VIDEO_RPC_PROC3189, but the layout sends the last word as an enumeration and not
// as a long.
struct VIDEO_RPC_PROC3216 { VO_OSD_PLANE plane; uint8_t byte; int32_t mode; };
// Twelve signed shorts, 24 bytes: the shape of the coefficients in VIDEO_RPC_OSD_COLOR_MATRIX
// without the plane in front.
struct VIDEO_RPC_SHORTS12 { int16_t v[12]; };
// Five shorts run from 8 to 17, so 18 bytes are encoded out of 20.
struct VIDEO_RPC_PROC3257 { VO_OSD_COLOR_FORMAT format; int32_t value; uint16_t v[5]; };
// The plain value comes before the plane here ("leCC"), unlike the records that open with the
// plane.
struct VIDEO_RPC_PROC3260 { int32_t value; VO_VIDEO_PLANE plane; uint8_t first; uint8_t second; };
// An odd number of shorts ends at 22, so two padding bytes come before words at 24. The short at
// 36 ends the message at 38 bytes out of 40.
struct VIDEO_RPC_PROC3270 { int32_t value; VO_OSD_COLOR_FORMAT format; int32_t address; uint16_t v[5]; int32_t words[3]; uint16_t last; };
struct VIDEO_RPC_LONG7 { int32_t v[7]; };
// The colour follows the three words at 12 and fills the record to 16 bytes.
struct VIDEO_RPC_PROC3320 { int32_t v[3]; VIDEO_RPC_COLOR color; };
// The byte at 4 is padded so that kind lands at 8; the two shorts at 12 and 14 complete 16 bytes.
struct VIDEO_RPC_PROC3335 { int32_t value; uint8_t byte; int32_t kind; uint16_t first; uint16_t second; };
// Four shorts take 8 bytes, so the unsigned words start at 12 without padding: 4 + 8 + 16 = 28.
struct VIDEO_RPC_VOUT_3D_MODE { VO_3D_MODE mode; uint16_t v[4]; uint32_t u[4]; };
struct VIDEO_RPC_PROC3360 { VO_VIDEO_PLANE plane; int32_t first; int32_t second; };
// Both leading words are enumerations in the layout "eeRR"; the rectangles follow at 8 and 16, for
// 24 bytes without padding.
struct VIDEO_RPC_VOUT_OSD_4K2K_MODE { int32_t mode; int32_t kind; VIDEO_RPC_RECT source; VIDEO_RPC_RECT target; };

static_assert(sizeof(VIDEO_RPC_VO_HDMI_DMA) == 72, "HDMI video-output DMA");
static_assert(sizeof(VIDEO_RPC_VO_FRAME_RATE_CONTROL) == 64, "frame-rate control");
static_assert(offsetof(VIDEO_RPC_VO_FRAME_RATE_CONTROL, maxFrameRate) == 4, "maxFrameRate at 4");
static_assert(offsetof(VIDEO_RPC_VO_FRAME_RATE_CONTROL, rateA) == 16, "rateA at 16");
static_assert(offsetof(VIDEO_RPC_VO_FRAME_RATE_CONTROL, enableB) == 24, "enableB at 24");
static_assert(offsetof(VIDEO_RPC_VO_FRAME_RATE_CONTROL, noBwSaving2) == 44, "noBwSaving2 at 44");
static_assert(offsetof(VIDEO_RPC_VO_FRAME_RATE_CONTROL, rateE) == 56, "rateE at 56");
static_assert(sizeof(VIDEO_RPC_OSD_COLOR_MATRIX) == 28, "colour matrix");
static_assert(sizeof(VIDEO_RPC_OSD_WINDOW_CONFIG) == 24, "window config");
static_assert(sizeof(VIDEO_RPC_OSD_WINDOW_CREATE) == 28, "window create");
static_assert(offsetof(VIDEO_RPC_OSD_WINDOW_CREATE, alpha) == 24, "create alpha at 24");
static_assert(sizeof(VIDEO_RPC_OSD_WINDOW_ID) == 8, "window id");
static_assert(sizeof(VIDEO_RPC_OSD_WINDOW_MODIFY) == 84, "window modify");
static_assert(offsetof(VIDEO_RPC_OSD_WINDOW_MODIFY, storage) == 32, "modify storage at 32");
static_assert(offsetof(VIDEO_RPC_OSD_WINDOW_MODIFY, address) == 64, "modify addresses at 64");
static_assert(offsetof(VIDEO_RPC_OSD_WINDOW_MODIFY, go) == 81, "modify go at 81");
static_assert(sizeof(VIDEO_RPC_OSD_WINDOW_DISPLAY) == 60, "window display");
static_assert(offsetof(VIDEO_RPC_OSD_WINDOW_DISPLAY, go) == 57, "display go at 57");
static_assert(sizeof(VIDEO_RPC_PROC3150) == 36, "record R");
static_assert(offsetof(VIDEO_RPC_PROC3150, address) == 28, "record R address at 28");
static_assert(sizeof(VIDEO_RPC_PROC3270) == 40, "procedure 3270");
static_assert(sizeof(VIDEO_RPC_VOUT_3D_MODE) == 28, "3D mode");

// ---- the stubs ------------------------------------------------------------------------------------
//
// X(procedure, stub, argument type, argument layout, result type, result layout)

#define VIDEO_AGENT_STUBS(X)                                                                   \
    X(10, RPC_TOAGENT_CREATE, VIDEO_VF_TYPE, "e", RPC_STATUS_LONG, "Hl")                      \
    X(20, VIDEO_RPC_TOAGENT_CONNECT, VIDEO_RPC_PIN_LINK, "l5", HRESULT, "H")                  \
    X(30, RPC_TOAGENT_INITRINGBUFFER, VIDEO_RPC_RINGBUFFER, "l4", HRESULT, "H")               \
    X(40, RPC_TOAGENT_RUN, int32_t, "l", HRESULT, "H")                                        \
    X(50, RPC_TOAGENT_PAUSE, int32_t, "l", HRESULT, "H")                                      \
    X(60, RPC_TOAGENT_STOP, int32_t, "l", HRESULT, "H")                                       \
    X(70, VVP_RPC_TOAGENT_DESTROY, int32_t, "l", HRESULT, "H")                                \
    X(80, VIDEO_RPC_ToAgent_Proc80_0, int32_t, "l", HRESULT, "H")                             \
    X(90, RPC_TOAGENT_SETREFCLOCK, VIDEO_RPC_REFCLOCK, "ll", HRESULT, "H")                    \
    X(100, VIDEO_RPC_ToAgent_VideoCreate_0, VIDEO_TVE_TYPE, "e", HRESULT, "H")                \
    X(105, VIDEO_RPC_ToAgent_Proc105_0, int32_t, "e", HRESULT, "H")                           \
    X(108, VIDEO_RPC_ToAgent_Proc108_0, int32_t, "l", VIDEO_RPC_PROC108_RESULT, "lP8")        \
    X(109, VIDEO_RPC_ToAgent_Proc109_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")              \
    X(110, VIDEO_RPC_ToAgent_Proc110_0, VIDEO_TVE_TYPE, "e", HRESULT, "H")                    \
    X(120, VIDEO_RPC_ToAgent_Proc120_0, VIDEO_RPC_LONG_PAIR, "ll", RPC_STATUS_LONG, "Hl")     \
    X(130, VIDEO_RPC_ToAgent_Proc130_0, int32_t, "l", HRESULT, "H")                           \
    X(140, VIDEO_RPC_ToAgent_Proc140_0, int32_t, "l", HRESULT, "H")                           \
    X(150, VIDEO_RPC_ToAgent_Proc150_0, int32_t, "l", HRESULT, "H")                           \
    X(160, VIDEO_RPC_ToAgent_Proc160_0, VIDEO_RPC_PROC160, "l5ee", HRESULT, "H")              \
    X(500, VIDEO_RPC_ToAgent_ScalerDrv_0, VIDEO_RPC_SCALERDRV_CMD, "u3", HRESULT, "H")        \
    X(510, VIDEO_RPC_ToAgent_SetShareMemAddr_0, VIDEO_RPC_SHAREMEM_TABLE, "u50", HRESULT, "H") \
    X(520, VIDEO_RPC_ToAgent_Set2Dcvt3DVOConfig_0, VIDEO_RPC_VO_CONFIG, "IIIIeII3", HRESULT, "H") \
    X(530, VIDEO_RPC_ToAgent_Proc530_0, VIDEO_RPC_VO_CONFIG, "IIIIeII3", HRESULT, "H")        \
    X(1010, VIDEO_RPC_ToAgent_Proc1010_0, VIDEO_RPC_LONG3, "T", HRESULT, "H")                 \
    X(1015, VIDEO_RPC_ToAgent_Proc1015_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")            \
    X(1020, VIDEO_RPC_ToAgent_Proc1020_0, VIDEO_RPC_PROC1020, "leT", HRESULT, "H")            \
    X(1030, VIDEO_RPC_ToAgent_Proc1030_0, VIDEO_RPC_LONG_BYTE, "lC", HRESULT, "H")            \
    X(1035, VIDEO_RPC_ToAgent_Proc1035_0, int32_t, "l", VIDEO_RPC_PROC1035_RESULT, "l16")     \
    X(1040, VIDEO_RPC_ToAgent_Proc1040_0, VIDEO_RPC_LONG_PAIR, "ll", VIDEO_RPC_LONG_PAIR, "P") \
    X(1045, VIDEO_RPC_ToAgent_Proc1045_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")            \
    X(1050, VIDEO_RPC_ToAgent_Proc1050_0, VIDEO_RPC_LONG_PAIR, "le", HRESULT, "H")            \
    X(1060, VIDEO_RPC_ToAgent_Proc1060_0, VIDEO_RPC_LONG_PAIR, "le", HRESULT, "H")            \
    X(1065, VIDEO_RPC_ToAgent_Proc1065_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")            \
    X(1070, VIDEO_RPC_ToAgent_Proc1070_0, VIDEO_RPC_PROC1070, "lIeI9", HRESULT, "H")          \
    X(1080, VIDEO_RPC_ToAgent_Proc1080_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")            \
    X(1085, VIDEO_RPC_ToAgent_Proc1085_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")            \
    X(1090, VIDEO_RPC_ToAgent_Proc1090_0, VIDEO_RPC_LONG3, "lll", HRESULT, "H")               \
    X(4010, VIDEO_RPC_ToAgent_Proc4010_0, VIDEO_RPC_PROC4010, "eeeCC", HRESULT, "H")          \
    X(4020, VIDEO_RPC_ToAgent_Proc4020_0, int32_t, "e", HRESULT, "H")                         \
    X(4030, VIDEO_RPC_ToAgent_Proc4030_0, int32_t, "e", HRESULT, "H")                         \
    X(4040, VIDEO_RPC_ToAgent_Proc4040_0, uint8_t, "C", HRESULT, "H")                         \
    X(4050, VIDEO_RPC_ToAgent_Proc4050_0, uint8_t, "C", HRESULT, "H")                         \
    X(4060, VIDEO_RPC_ToAgent_Proc4060_0, uint8_t, "C", HRESULT, "H")                         \
    X(4070, VIDEO_RPC_ToAgent_Proc4070_0, uint8_t, "C", HRESULT, "H")                         \
    X(4080, VIDEO_RPC_ToAgent_Proc4080_0, uint8_t, "C", HRESULT, "H")                         \
    X(4090, VIDEO_RPC_ToAgent_Proc4090_0, uint8_t, "C", HRESULT, "H")                         \
    X(4100, VIDEO_RPC_ToAgent_Proc4100_0, int32_t, "e", HRESULT, "H")                         \
    X(4110, VIDEO_RPC_ToAgent_Proc4110_0, VIDEO_RPC_USHORT_PAIR, "SS", HRESULT, "H")          \
    X(4120, VIDEO_RPC_ToAgent_Proc4120_0, int32_t, "l", VIDEO_RPC_PROC4120_RESULT, "He")      \
    X(5010, VIDEO_RPC_ToAgent_Proc5010_0, VIDEO_RPC_LONG_BYTE, "lC", HRESULT, "H")            \
    X(5020, VIDEO_RPC_ToAgent_Proc5020_0, int32_t, "l", HRESULT, "H")                         \
    X(5030, VIDEO_RPC_ToAgent_Proc5030_0, int32_t, "l", HRESULT, "H")                         \
    X(5040, VIDEO_RPC_ToAgent_Proc5040_0, VIDEO_RPC_PROC5040, "lSSe", HRESULT, "H")           \
    X(5050, VIDEO_RPC_ToAgent_Proc5050_0, VIDEO_RPC_LONG_USHORT2, "lSS", HRESULT, "H")        \
    X(6010, VIDEO_RPC_ToAgent_Proc6010_0, VIDEO_RPC_PROC6010, "l10el9el4S4l", HRESULT, "H")   \
    X(6011, VIDEO_RPC_ToAgent_Proc6011_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")            \
    X(6020, VIDEO_RPC_ToAgent_Proc6020_0, VIDEO_RPC_PROC6020, "l23", HRESULT, "H")            \
    X(8010, VIDEO_RPC_ToAgent_Proc8010_0, VIDEO_RPC_PROC8010, "lSSCKeeRRS6l2", HRESULT, "H")  \
    X(8020, VIDEO_RPC_ToAgent_Proc8020_0, VIDEO_RPC_PROC8020, "llQ8", HRESULT, "H")           \
    X(8030, VIDEO_RPC_ToAgent_Proc8030_0, VIDEO_RPC_LONG_BYTE, "lC", HRESULT, "H")            \
    X(8040, VIDEO_RPC_ToAgent_Proc8040_0, VIDEO_RPC_PROC8040, "Ceel4", HRESULT, "H")          \
    X(8050, VIDEO_RPC_ToAgent_Proc8050_0, VIDEO_RPC_PROC8050, "lel2S10l6S2", HRESULT, "H")

// Every argument layout here starts with "l", the agent instance. The numbers have gaps, for
// example no 2060. The layout text must describe the argument type field by field, and where the
// record also has a named filter, the text there has to be changed with it.
#define VIDEO_ENC_STUBS(X)                                                                                    \
    X(2010, RPC_EN_TOAGENT_ENC_INIT, VIDEO_RPC_ENC_INIT, "lleeeC", HRESULT, "H")                             \
    X(2015, VIDEO_RPC_EN_ToAgent_Proc2015_0, VIDEO_RPC_LONG_PAIR, "le", HRESULT, "H")                        \
    X(2020, VIDEO_RPC_EN_ToAgent_Proc2020_0, VIDEO_RPC_ENC_TEXT, "lc20l", HRESULT, "H")                      \
    X(2030, VIDEO_RPC_EN_ToAgent_Proc2030_0, VIDEO_RPC_LONG3, "lli", HRESULT, "H")                           \
    X(2035, VIDEO_RPC_ENC_ToAgent_SetNewResolution_0, VIDEO_RPC_ENC_RESOLUTION, "l5", HRESULT, "H")          \
    X(2040, RPC_EN_TOAGENT_SETBITRATE, VIDEO_RPC_ENC_BITRATE, "lel4l", HRESULT, "H")                         \
    X(2050, RPC_EN_TOAGENT_SETGOPSTRUCTURE, VIDEO_RPC_ENC_GOP, "lll", HRESULT, "H")                          \
    X(2070, RPC_EN_TOAGENT_SETNEWGOPONSCENECHANGE, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                  \
    X(2080, RPC_EN_TOAGENT_SETINVERSETELECINEDETECTION, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")             \
    X(2090, RPC_EN_TOAGENT_SETTF, VIDEO_RPC_LONG3, "lll", HRESULT, "H")                                      \
    X(2100, RPC_EN_TOAGENT_SETNR, VIDEO_RPC_LONG3, "lll", HRESULT, "H")                                      \
    X(2110, RPC_EN_TOAGENT_SETENCODEFORMAT, VIDEO_RPC_LONG_PAIR, "le", HRESULT, "H")                         \
    X(2120, RPC_EN_TOAGENT_CONFIGURECCDATA, VIDEO_RPC_ENC_CC_DATA, "lllC128", HRESULT, "H")                  \
    X(2130, RPC_EN_TOAGENT_SETCLOSEDGOPFREQUENCY, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                   \
    X(2140, RPC_EN_TOAGENT_STARTRECORD, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                             \
    X(2150, RPC_EN_TOAGENT_PAUSERECORD, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                             \
    X(2160, RPC_EN_TOAGENT_STOPRECORD, VIDEO_RPC_ENC_INSTANCE, "l", HRESULT, "H")                            \
    X(2170, RPC_EN_TOAGENT_CONFIGVOBU, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                              \
    X(2180, VIDEO_RPC_EN_ToAgent_Proc2180_0, VIDEO_RPC_PROC2180, "l6", RPC_STATUS_LONG, "Hl")                \
    X(2190, VIDEO_RPC_EN_ToAgent_Proc2190_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                        \
    X(2200, RPC_ENC_TOAGENT_ISRUNNABLE, int32_t, "l", HRESULT, "H")                                          \
    X(2210, RPC_EN_TOAGENT_SETVBV, VIDEO_RPC_LONG3, "lll", HRESULT, "H")                                     \
    X(2220, VIDEO_RPC_EN_ToAgent_Proc2220_0, VIDEO_RPC_LONG_BYTE, "lC", HRESULT, "H")                        \
    X(2230, VIDEO_RPC_EN_ToAgent_Proc2230_0, VIDEO_RPC_PROC2230, "lel3", HRESULT, "H")                       \
    X(2240, VIDEO_RPC_ENC_ToAgent_SetFrameRate_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                   \
    X(2250, VIDEO_RPC_EN_ToAgent_Proc2250_0, VIDEO_RPC_ENC_INSTANCE, "l", HRESULT, "H")                      \
    X(2260, RPC_EN_TOAGENT_SETPROFILE, VIDEO_RPC_LONG_PAIR, "le", HRESULT, "H")

// Procedures 3032 and 3210 take no argument: the empty layout encodes nothing, and char only gives
// the stub's argument pointer a type. Every row returns an HRESULT except 3032, which returns 13
// bytes without a status.
#define VIDEO_OUT_STUBS(X)                                                                                    \
    X(3010, VIDEO_RPC_VOUT_ToAgent_SetVideoStandard, VIDEO_RPC_VOUT_VIDEO_STANDARD, "eCCCe", HRESULT, "H")   \
    X(3011, VIDEO_RPC_VOUT_ToAgent_Proc3011_0, VIDEO_RPC_PROC3011, "eeC", HRESULT, "H")                      \
    X(3012, VIDEO_RPC_VOUT_ToAgent_Proc3012_0, VIDEO_RPC_PROC3012, "eeeC", HRESULT, "H")                     \
    X(3013, VIDEO_RPC_VOUT_ToAgent_Proc3013_0, VIDEO_RPC_PROC3013, "eeC6Il4", HRESULT, "H")                  \
    X(3014, VIDEO_RPC_VOUT_ToAgent_Proc3014_0, VIDEO_RPC_PROC3014, "eCCCeII", HRESULT, "H")                  \
    X(3015, VIDEO_RPC_VOUT_ToAgent_Proc3015_0, VIDEO_RPC_VO_HDMI_DMA, "eI4eI2I4I2l4", HRESULT, "H")          \
    X(3016, VIDEO_RPC_VOUT_ToAgent_Proc3016_0, VIDEO_RPC_PLANE_BYTES, "eCC", HRESULT, "H")                   \
    X(3020, VIDEO_RPC_VOUT_ToAgent_Proc3020_0, int32_t, "e", HRESULT, "H")                                   \
    X(3030, VIDEO_RPC_VOUT_ToAgent_Proc3030_0, VIDEO_RPC_PROC3030, "KC", HRESULT, "H")                       \
    X(3031, VIDEO_RPC_VOUT_ToAgent_Proc3031_0, VIDEO_RPC_BYTES13, "C13", HRESULT, "H")                       \
    X(3032, VIDEO_RPC_VOUT_ToAgent_Proc3032_0, char, "", VIDEO_RPC_BYTES13, "C13")                           \
    X(3040, VIDEO_RPC_VOUT_ToAgent_Proc3040_0, VIDEO_RPC_BYTE_PAIR, "CC", HRESULT, "H")                      \
    X(3050, VIDEO_RPC_VOUT_ToAgent_Proc3050_0, VIDEO_RPC_BYTE_ENUM, "Ce", HRESULT, "H")                      \
    X(3060, VIDEO_RPC_VOUT_ToAgent_Proc3060_0, VIDEO_RPC_BYTE_ENUM, "Ce", HRESULT, "H")                      \
    X(3070, VIDEO_RPC_VOUT_ToAgent_Proc3070_0, VIDEO_RPC_BYTE_ENUM, "Ce", HRESULT, "H")                      \
    X(3080, VIDEO_RPC_VOUT_ToAgent_Proc3080_0, VIDEO_RPC_PROC3080, "eRRKC", HRESULT, "H")                    \
    X(3090, VIDEO_RPC_VOUT_ToAgent_Proc3090_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3100, VIDEO_RPC_VOUT_ToAgent_Proc3100_0, VIDEO_RPC_VOUT_PLANE_WINDOW, "eeRC", HRESULT, "H")            \
    X(3110, VIDEO_RPC_VOUT_ToAgent_Proc3110_0, VIDEO_RPC_LONG_PAIR, "ee", HRESULT, "H")                      \
    X(3120, VIDEO_RPC_VOUT_ToAgent_Proc3120_0, VIDEO_RPC_PLANE_RECT, "eR", HRESULT, "H")                     \
    X(3121, VIDEO_RPC_VOUT_ToAgent_Proc3121_0, VIDEO_RPC_PROC3121, "eRRS", HRESULT, "H")                     \
    X(3122, VIDEO_RPC_VOUT_ToAgent_Proc3122_0, VIDEO_RPC_PROC3122, "eSSS", HRESULT, "H")                     \
    X(3127, VIDEO_RPC_VOUT_ToAgent_VodmaEnable_0, VIDEO_RPC_LONG_BYTE, "eC", HRESULT, "H")                   \
    X(3128, VIDEO_RPC_VOUT_ToAgent_VoFrameRateControl_0, VIDEO_RPC_VO_FRAME_RATE_CONTROL,                    \
      "CCC2I2C2I2C2I2I2C2I2I2", HRESULT, "H")                                                                \
    X(3130, VIDEO_RPC_VOUT_ToAgent_ConfigOSDColorMatrix_0, VIDEO_RPC_OSD_COLOR_MATRIX, "es12", HRESULT, "H") \
    X(3131, VIDEO_RPC_VOUT_ToAgent_ConfigOSDPalette_0, VIDEO_RPC_OSD_PALETTE, "Cl", HRESULT, "H")            \
    X(3140, VIDEO_RPC_VOUT_ToAgent_Proc3140_0, VIDEO_RPC_PROC3140, "ReiC", HRESULT, "H")                     \
    X(3141, VIDEO_RPC_VOUT_ToAgent_Proc3141_0, VIDEO_RPC_BYTE_PAIR, "CC", HRESULT, "H")                      \
    X(3150, VIDEO_RPC_VOUT_ToAgent_Proc3150_0, VIDEO_RPC_PROC3150, "CCReiCSSSlC", HRESULT, "H")              \
    X(3151, VIDEO_RPC_VOUT_ToAgent_Proc3151_0, VIDEO_RPC_PROC3150, "CCReiCSSSlC", HRESULT, "H")              \
    X(3160, VIDEO_RPC_VOUT_ToAgent_Proc3160_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3161, VIDEO_RPC_VOUT_ToAgent_Proc3161_0, VIDEO_RPC_USHORT_BYTE, "SC", HRESULT, "H")                    \
    X(3170, VIDEO_RPC_VOUT_ToAgent_Proc3170_0, VIDEO_RPC_PROC3170, "S4lC", HRESULT, "H")                     \
    X(3171, VIDEO_RPC_VOUT_ToAgent_Proc3171_0, VIDEO_RPC_PROC3170, "S4lC", HRESULT, "H")                     \
    X(3180, VIDEO_RPC_VOUT_ToAgent_Proc3180_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3181, VIDEO_RPC_VOUT_ToAgent_Proc3181_0, VIDEO_RPC_USHORT_BYTE, "SC", HRESULT, "H")                    \
    X(3182, VIDEO_RPC_VOUT_ToAgent_Proc3182_0, VIDEO_RPC_PROC3182, "RRC", HRESULT, "H")                      \
    X(3183, VIDEO_RPC_VOUT_ToAgent_ConfigureDisplayWindow_0, VIDEO_RPC_OSD_WINDOW_CONFIG, "eRRC", HRESULT, "H") \
    X(3184, VIDEO_RPC_VOUT_ToAgent_CreateGraphicWindow_0, VIDEO_RPC_OSD_WINDOW_CREATE, "eReeiCC", HRESULT, "H") \
    X(3185, VIDEO_RPC_VOUT_ToAgent_DrawGraphicWindow_0, VIDEO_RPC_OSD_WINDOW_ID, "eSC", HRESULT, "H")        \
    X(3186, VIDEO_RPC_VOUT_ToAgent_ModifyGraphicWindow_0, VIDEO_RPC_OSD_WINDOW_MODIFY,                       \
      "eCCReeiCeCCCCS4S4S4l4CC", HRESULT, "H")                                                               \
    X(3187, VIDEO_RPC_VOUT_ToAgent_DeleteGraphicWindow_0, VIDEO_RPC_OSD_WINDOW_ID, "eSC", HRESULT, "H")      \
    X(3188, VIDEO_RPC_VOUT_ToAgent_DisplayGraphic_0, VIDEO_RPC_OSD_WINDOW_DISPLAY, "eSeCCCCS4S4S4l4CC",      \
      HRESULT, "H")                                                                                          \
    X(3189, VIDEO_RPC_VOUT_ToAgent_Proc3189_0, VIDEO_RPC_PROC3189, "eCl", HRESULT, "H")                      \
    X(3190, VIDEO_RPC_VOUT_ToAgent_Proc3190_0, VIDEO_RPC_PROC3190, "ccK4el", HRESULT, "H")                   \
    X(3192, VIDEO_RPC_VOUT_ToAgent_Proc3192_0, VIDEO_RPC_PROC3192, "SSeCl", HRESULT, "H")                    \
    X(3200, VIDEO_RPC_VOUT_ToAgent_Proc3200_0, VIDEO_RPC_USHORT_PAIR, "SS", HRESULT, "H")                    \
    X(3210, VIDEO_RPC_VOUT_ToAgent_Proc3210_0, char, "", HRESULT, "H")                                       \
    X(3216, VIDEO_RPC_VOUT_ToAgent_Proc3216_0, VIDEO_RPC_PROC3216, "eCe", HRESULT, "H")                      \
    X(3217, VIDEO_RPC_VOUT_ToAgent_Proc3217_0, VIDEO_RPC_PLANE_BYTES, "eCC", HRESULT, "H")                   \
    X(3218, VIDEO_RPC_VOUT_ToAgent_Proc3218_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3220, VIDEO_RPC_VOUT_ToAgent_Proc3220_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3230, VIDEO_RPC_VOUT_ToAgent_Proc3230_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3240, VIDEO_RPC_VOUT_ToAgent_Proc3240_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3250, VIDEO_RPC_VOUT_ToAgent_Proc3250_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3255, VIDEO_RPC_VOUT_ToAgent_Proc3255_0, uint8_t, "C", HRESULT, "H")                                   \
    X(3256, VIDEO_RPC_VOUT_ToAgent_Proc3256_0, VIDEO_RPC_SHORTS12, "s12", HRESULT, "H")                      \
    X(3257, VIDEO_RPC_VOUT_ToAgent_Proc3257_0, VIDEO_RPC_PROC3257, "elS5", HRESULT, "H")                     \
    X(3258, VIDEO_RPC_VOUT_ToAgent_Proc3258_0, int16_t, "s", HRESULT, "H")                                   \
    X(3259, VIDEO_RPC_VOUT_ToAgent_SetSPDomination_0, int16_t, "s", HRESULT, "H")                            \
    X(3260, VIDEO_RPC_VOUT_ToAgent_Proc3260_0, VIDEO_RPC_PROC3260, "leCC", HRESULT, "H")                     \
    X(3270, VIDEO_RPC_VOUT_ToAgent_Proc3270_0, VIDEO_RPC_PROC3270, "lelS5l3S", HRESULT, "H")                 \
    X(3290, VIDEO_RPC_VOUT_ToAgent_Proc3290_0, VIDEO_RPC_LONG_PAIR, "ll", HRESULT, "H")                      \
    X(3300, VIDEO_RPC_VOUT_ToAgent_Proc3300_0, int32_t, "l", HRESULT, "H")                                   \
    X(3310, VIDEO_RPC_VOUT_ToAgent_Proc3310_0, VIDEO_RPC_LONG7, "l7", HRESULT, "H")                          \
    X(3320, VIDEO_RPC_VOUT_ToAgent_Proc3320_0, VIDEO_RPC_PROC3320, "lllK", HRESULT, "H")                     \
    X(3330, VIDEO_RPC_VOUT_ToAgent_Proc3330_0, VIDEO_RPC_PLANE_BYTES, "lCC", HRESULT, "H")                   \
    X(3335, VIDEO_RPC_VOUT_ToAgent_Proc3335_0, VIDEO_RPC_PROC3335, "lCeSS", HRESULT, "H")                    \
    X(3340, VIDEO_RPC_VOUT_ToAgent_Set_3D_Mode_0, VIDEO_RPC_VOUT_3D_MODE, "eS4I4", HRESULT, "H")             \
    X(3350, VIDEO_RPC_VOUT_ToAgent_Force2D_0, int32_t, "e", HRESULT, "H")                                    \
    X(3360, VIDEO_RPC_VOUT_ToAgent_Proc3360_0, VIDEO_RPC_PROC3360, "ell", HRESULT, "H")                      \
    X(3370, VIDEO_RPC_VOUT_ToAgent_Set_OSD_4K2K_Mode_0, VIDEO_RPC_VOUT_OSD_4K2K_MODE, "eeRR", HRESULT, "H")

// Turns each row into the prototype of its stub. The three list macros stay defined afterwards,
// because the source file expands them again. A caller has to compare the returned pointer with
// both null and RPC_CALL_FAILED before reading the result through it.
VIDEO_AGENT_STUBS(RPC_AGENT_DECLARE_STUB)
VIDEO_ENC_STUBS(RPC_AGENT_DECLARE_STUB)
VIDEO_OUT_STUBS(RPC_AGENT_DECLARE_STUB)

// The constants of a stub, by procedure number (null when program 100 has
// no such procedure in these families).
typedef RPC_AGENT_STUB_INFO VIDEO_AGENT_STUB_INFO;
// Returns a row of the same table that videoAgentStubs hands out, so the row belongs to the table
// and is not freed.
const VIDEO_AGENT_STUB_INFO* videoAgentStub(uint32_t procedure);
// Every stub, in procedure order within each family.
const VIDEO_AGENT_STUB_INFO* videoAgentStubs(uint32_t* count);

// Record filters of the named records.
bool_t xdr_VIDEO_RPC_RECT(XDR* xdrs, VIDEO_RPC_RECT* record);
// These filters can be called by name from other code, for one record outside a stub call. Their
// layouts are written separately from the procedure rows, so a changed record needs its structure,
// its row and its filter text changed together.
bool_t xdr_VIDEO_RPC_COLOR(XDR* xdrs, VIDEO_RPC_COLOR* record);
bool_t xdr_VIDEO_RPC_LONG3(XDR* xdrs, VIDEO_RPC_LONG3* record);
bool_t xdr_VIDEO_RPC_LONG_PAIR(XDR* xdrs, VIDEO_RPC_LONG_PAIR* record);
// Handles a single element; the eight elements of procedure 8020 are covered by "Q8" in its row.
bool_t xdr_VIDEO_RPC_ITEM8020(XDR* xdrs, VIDEO_RPC_ITEM8020* record);
bool_t xdr_VIDEO_RPC_PIN_LINK(XDR* xdrs, VIDEO_RPC_PIN_LINK* record);
bool_t xdr_VIDEO_RPC_OSD_WINDOW_CONFIG(XDR* xdrs, VIDEO_RPC_OSD_WINDOW_CONFIG* record);
bool_t xdr_VIDEO_RPC_OSD_WINDOW_CREATE(XDR* xdrs, VIDEO_RPC_OSD_WINDOW_CREATE* record);
// One filter for the shared record of 3185 and 3187.
bool_t xdr_VIDEO_RPC_OSD_WINDOW_ID(XDR* xdrs, VIDEO_RPC_OSD_WINDOW_ID* record);
bool_t xdr_VIDEO_RPC_OSD_WINDOW_MODIFY(XDR* xdrs, VIDEO_RPC_OSD_WINDOW_MODIFY* record);
bool_t xdr_VIDEO_RPC_OSD_WINDOW_DISPLAY(XDR* xdrs, VIDEO_RPC_OSD_WINDOW_DISPLAY* record);
bool_t xdr_VIDEO_RPC_OSD_COLOR_MATRIX(XDR* xdrs, VIDEO_RPC_OSD_COLOR_MATRIX* record);
bool_t xdr_VIDEO_RPC_VO_FRAME_RATE_CONTROL(XDR* xdrs, VIDEO_RPC_VO_FRAME_RATE_CONTROL* record);
bool_t xdr_VIDEO_RPC_RINGBUFFER(XDR* xdrs, VIDEO_RPC_RINGBUFFER* record);
bool_t xdr_VIDEO_RPC_REFCLOCK(XDR* xdrs, VIDEO_RPC_REFCLOCK* record);
bool_t xdr_VIDEO_RPC_SCALERDRV_CMD(XDR* xdrs, VIDEO_RPC_SCALERDRV_CMD* record);
bool_t xdr_VIDEO_RPC_SHAREMEM_TABLE(XDR* xdrs, VIDEO_RPC_SHAREMEM_TABLE* record);
// One filter for the shared record of 520 and 530.
bool_t xdr_VIDEO_RPC_VO_CONFIG(XDR* xdrs, VIDEO_RPC_VO_CONFIG* record);
bool_t xdr_VIDEO_RPC_VOUT_VIDEO_STANDARD(XDR* xdrs, VIDEO_RPC_VOUT_VIDEO_STANDARD* record);
bool_t xdr_VIDEO_RPC_VO_HDMI_DMA(XDR* xdrs, VIDEO_RPC_VO_HDMI_DMA* record);
bool_t xdr_VIDEO_RPC_VOUT_PLANE_WINDOW(XDR* xdrs, VIDEO_RPC_VOUT_PLANE_WINDOW* record);
bool_t xdr_VIDEO_RPC_OSD_PALETTE(XDR* xdrs, VIDEO_RPC_OSD_PALETTE* record);
bool_t xdr_VIDEO_RPC_ENC_INIT(XDR* xdrs, VIDEO_RPC_ENC_INIT* record);
bool_t xdr_VIDEO_RPC_ENC_TEXT(XDR* xdrs, VIDEO_RPC_ENC_TEXT* record);
bool_t xdr_VIDEO_RPC_ENC_RESOLUTION(XDR* xdrs, VIDEO_RPC_ENC_RESOLUTION* record);
bool_t xdr_VIDEO_RPC_ENC_BITRATE(XDR* xdrs, VIDEO_RPC_ENC_BITRATE* record);
bool_t xdr_VIDEO_RPC_ENC_GOP(XDR* xdrs, VIDEO_RPC_ENC_GOP* record);
bool_t xdr_VIDEO_RPC_ENC_CC_DATA(XDR* xdrs, VIDEO_RPC_ENC_CC_DATA* record);
// Covers the record of 2160 and 2250; 2200 sends a bare int32_t under its own row.
bool_t xdr_VIDEO_RPC_ENC_INSTANCE(XDR* xdrs, VIDEO_RPC_ENC_INSTANCE* record);

// Enumeration filters: each is xdr_enum.
#define VIDEO_AGENT_ENUMS(X) \
    X(VIDEO_VF_TYPE) X(VIDEO_TVE_TYPE) X(VO_CHROMA_FORMAT) X(VIDEO_ENCODE_FORMAT) X(VO_VIDEO_PLANE) \
    X(VO_OSD_PLANE) X(VO_OSD_COLOR_FORMAT) X(VO_OSD_STORAGE) X(VO_OSD_MATRIX_PLANE) X(VO_STANDARD) X(VO_3D_MODE) \
    X(VIDEO_ENC_INIT_FORMAT) X(VIDEO_ENC_SOURCE)
// Used once and then undefined, while VIDEO_AGENT_ENUMS stays defined so that the source file can
// expand it into the bodies. A type added to that list gets its declaration and its body together.
#define VIDEO_AGENT_DECLARE_ENUM(type) bool_t xdr_##type(XDR* xdrs, type* value);
// The typedefs are one type to the compiler, so the filters differ only by the type name pasted
// behind xdr_.
VIDEO_AGENT_ENUMS(VIDEO_AGENT_DECLARE_ENUM)
#undef VIDEO_AGENT_DECLARE_ENUM

// The records S1 to S16, which no procedure of this system sends.
typedef RPC_AGENT_RECORD_INFO VIDEO_AGENT_RECORD_INFO;
// Sets the count to 16. The rows come from record names and layouts only, so they describe records
// and cannot be used to make a call.
const VIDEO_AGENT_RECORD_INFO* videoAgentSpareRecords(uint32_t* count);
