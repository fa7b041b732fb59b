// The audio agent (program 201, version 0) on the audio DSP: the records of
// its interface and one client stub per procedure, for the agent and
// configuration block (1-16), the encoder block (31-61), the audio-input
// blocks (110-159), the block 81-89, the decoder, output and effect block
// (200-233) and the global procedures (250-255, 300): 106 procedures.
//
// Every stub is `result* name(const argument* argp, CLNT* clnt)`: the call
// scheme of the RPC layer with the procedure's constants. Every caller uses a
// handle with flags 7 (RPC_BLOCK | RPC_INTR_RING | RPC_AUDIO_CPU), program
// 201, version 0, so the request goes out on the audio interrupt ring and
// waits. The result is heap memory that the caller frees; RPC_CALL_FAILED
// when the message was not written whole.
//
// `instanceID` is the id procedure 1 returns, or -1 from a caller that acts
// on no particular instance. Records are plain structures of fixed fields;
// the layout text beside each stub is the record's field list (xdr_layout in
// rpc/rpc_xdr.h). Where the wire places a nested record right behind an
// 8-bit field, the record is declared flat, so that its memory offsets are
// the wire offsets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/hresult.h"
#include "rpc/agents/agent_stub.h"
#include "rpc/rpc_client.h"
#include "rpc/rpc_xdr.h"

// ---- enumerations ------------------------------------------------------------------
//
// 32-bit signed values. The interface defines 67 further enumerations that no
// record of this system uses by name; each travels through xdr_enum.

typedef int32_t AUDIO_CONFIG_CMD;   // procedure 16's command number
typedef int32_t AUDIO_MODULE_TYPE;  // procedure 1's module type (an s32 field)

// Fixed pin ids of procedures 3 and 8.
enum : int32_t {
    AUDIO_PIN_AIN_FLUSH = 2,
    AUDIO_PIN_ENC_OUTPUT = 3,
    AUDIO_PIN_AIN_MIC_OUTPUT = 5,
    AUDIO_PIN_DEC_MESSAGE = 9,
    AUDIO_PIN_MESSAGE = 10,
    AUDIO_PIN_AIN_RECORD_OUTPUT = 14,
};

// Values of the AUDIO_DEC_SETTINGS fields.
enum : uint16_t { LFE_OFF = 0, LFE_ON = 1, LFE_DUAL = 2 };
// The groups reuse the same small numbers, so a constant from the wrong one still compiles: 2 is
// DUAL_MONO_R in dualMono but COMP_LINEOUT in compression.
enum : uint16_t { DUAL_MONO_MIX = 0, DUAL_MONO_L = 1, DUAL_MONO_R = 2, DUAL_MONO_STEREO = 3 };
enum : uint16_t { COMP_CUSTOM_A = 0, COMP_CUSTOM_D = 1, COMP_LINEOUT = 2, COMP_RF = 3 };
enum : uint16_t { MODE_AUTO_DETECT = 0, MODE_DOLBY_SURROUND = 1, MODE_STEREO = 2 };

// ---- shapes shared by several procedures ------------------------------------------

struct AUDIO_RPC_INSTANCE_VALUE {
    int32_t instanceID;
    // What it holds depends on the procedure: 32, 53 and 252, among others, share this record, so
    // a change of shape reaches them all.
    int32_t value;
};
// The byte lies at offset 4 and three padding bytes follow, which makes the record 8 bytes for the
// layout "lc".
struct AUDIO_RPC_INSTANCE_BYTE {
    int32_t instanceID;
    int8_t value;
};
// Bare words for procedures such as 113, 204 and 219; the type gives them no names, so a caller
// has to know the order its procedure expects.
struct AUDIO_RPC_LONG3 {
    int32_t value[3];
};
struct AUDIO_RPC_LONG4 {
    int32_t value[4];
};
struct AUDIO_RPC_LONG8 {
    int32_t value[8];
};
struct AUDIO_RPC_LONG9 {
    int32_t value[9];
};

// ---- agent and configuration (1-16) ---------------------------------------------------

struct AUDIO_RPC_CREATE {
    int32_t reserved;  // -1 from the audio-input and decoder filters
    AUDIO_MODULE_TYPE type;
};
// Source first, then target: output pin 3 of instance 7 feeding input pin 0 of instance 9 is sent
// as 7, 3, 9, 0 and the reserved word.
struct AUDIO_RPC_CONNECTION {
    int32_t instanceID;    // whose output pin is connected
    int32_t outputPin;
    int32_t peerInstance;  // receives the data
    int32_t peerInputPin;
    int32_t reserved;
};
// The 8 is also written out in the layout text "lll8ll" of procedure 3 and of the named filter; a
// new length needs both texts changed, and the size checks below.
constexpr int AUDIO_RPC_HEADER_LIST = 8;
// All eight slots travel whatever the number of rings. With two rings, the first two slots hold
// addresses and listSize is 2, so the other six do not count.
struct AUDIO_RPC_RINGBUFFER_HEADER {
    int32_t instanceID;
    int32_t pinID;
    int32_t HeaderList[AUDIO_RPC_HEADER_LIST];  // physical addresses of BUF_HEADER records
    int32_t readIdx;   // the agent's read pointer in those headers; -1 for an output pin
    int32_t listSize;  // valid entries; 0 detaches the pin's rings
};
struct AUDIO_RPC_FLUSH {
    int32_t instanceID;
    int32_t pinID;
};
struct AUDIO_RPC_REFCLOCK {
    int32_t instanceID;
    int32_t reserved;
    int32_t clock;  // the reference clock's shared record
};
struct AUDIO_RPC_RATE {
    int32_t instanceID;
    int32_t rateParameter;  // 0 after construction
    int32_t rate;           // 256 for normal speed
};
// Result of procedure 15: no status word, it begins with a byte.
struct AUDIO_RPC_PROC15_RESULT {
    // Three padding bytes follow, because kind needs 4-byte alignment; the layout "CellCl4"
    // reaches the same offset.
    uint8_t byte;
    int32_t kind;  // the enumeration of AUDIO_DEC_STATUS's first field
    int32_t first;
    int32_t second;
    uint8_t flag;
    int32_t value[4];
};
// The configuration record of procedure 16: 64 bytes whatever the command.
constexpr int AUDIO_CONFIG_WORDS = 15;
struct AUDIO_CONFIG_COMMAND {
    AUDIO_CONFIG_CMD command;
    // Counted from 1 in the protocol but from 0 here: parameter word n is value[n - 1], so word 1
    // is value[0] and word 15 is value[14].
    uint32_t value[AUDIO_CONFIG_WORDS];  // parameter words 1 to 15
};
// Two words, eight list slots and two more words: 8 + 32 + 8 = 48.
static_assert(sizeof(AUDIO_RPC_RINGBUFFER_HEADER) == 48, "procedure 3");
static_assert(offsetof(AUDIO_RPC_RINGBUFFER_HEADER, readIdx) == 40, "read index at 40");
// The byte and its padding take 4, the three words 12, the flag and its padding 4, the four words
// 16: 36 in all.
static_assert(sizeof(AUDIO_RPC_PROC15_RESULT) == 36, "result of procedure 15");
static_assert(offsetof(AUDIO_RPC_PROC15_RESULT, flag) == 16, "procedure 15 byte at 16");
static_assert(sizeof(AUDIO_CONFIG_COMMAND) == 64, "configuration record");

// ---- encoder (31-61) -------------------------------------------------------------------

// The first 20 bytes of a text (zero-filled behind a shorter one) and the
// text's full length.
struct AUDIO_RPC_ENC_TEXT {
    int32_t instanceID;
    // A text of 20 bytes or more fills the array and leaves no terminating zero, so a reader must
    // go by the length and not look for an end mark.
    int8_t text[20];
    // May exceed the array: a 25-byte text sends its first 20 bytes with 25 here, a 5-byte text
    // sends 5 bytes, 15 zeros and 5.
    int32_t length;
};
struct AUDIO_RPC_ENC_COMMAND {
    int32_t instanceID;
    int32_t command[7];
};
static_assert(sizeof(AUDIO_RPC_ENC_TEXT) == 28, "procedure 56");
static_assert(sizeof(AUDIO_RPC_ENC_COMMAND) == 32, "procedure 57");

// ---- audio input (110-159) -------------------------------------------------------------

struct AIN_PORT_SETTING {
    // Offsets 0 to 2; the fourth byte is padding, so value starts at 4 and the record stays 8
    // bytes.
    int8_t b[3];
    int32_t value;
};
struct AIN_PAIR {
    int32_t first;
    int32_t second;
};
struct AIN_FLAG_VALUE {
    uint8_t flag;
    int32_t value;
};
static_assert(sizeof(AIN_PORT_SETTING) == 8 && offsetof(AIN_PORT_SETTING, value) == 4, "port setting");
static_assert(sizeof(AIN_FLAG_VALUE) == 8, "flag and value");

// The nested records can stay nested because port starts at offset 4 and pair at 12, both
// multiples of 4; the flat layout "lccclll" then gives the same 20 bytes.
struct AUDIO_RPC_PORT_PAIR {  // 110, 111, 130, 206
    int32_t instanceID;
    AIN_PORT_SETTING port;
    AIN_PAIR pair;
};
struct AUDIO_RPC_PORT_FLAG {  // 112
    int32_t instanceID;
    AIN_PORT_SETTING port;
    AIN_FLAG_VALUE flag;
};
struct AUDIO_RPC_FLAG {  // 114
    int32_t instanceID;
    AIN_FLAG_VALUE flag;
};
struct AUDIO_RPC_PROC119 {
    int32_t instanceID;
    int8_t first;
    int8_t second;
};
// One byte and six more fill offsets 4 to 10; a single padding byte brings the size to 12.
struct AUDIO_RPC_PROC122 {
    int32_t instanceID;
    int8_t byte;
    int8_t bytes[6];
};
// No instance id leads this record: its first word is the enumeration, sent as "e".
struct AUDIO_RPC_PROC128 {
    int32_t kind;  // enumeration
    uint32_t value;
    int32_t second;
};
struct AUDIO_RPC_PROC159 {
    int32_t instanceID;  // -1
    uint32_t value;
};

// The port blocks the audio-input filter keeps per port kind, sent behind
// the instance id.
struct AIN_BBADC_BLOCK {
    AIN_PORT_SETTING port;
    AIN_PAIR pair;
    int32_t value[2];
};
struct AIN_I2S_BLOCK {
    AIN_PORT_SETTING port;
    int8_t b[4];
};
// The port setting takes 8 bytes and the two bytes end at 10, so two padding bytes make 12, the
// size of the I2S block although it holds two bytes fewer. The size alone does not tell the two
// blocks apart.
struct AIN_SPDIF_BLOCK {
    AIN_PORT_SETTING port;
    int8_t b[2];
};
// The layout "lccclllll" counts five words behind the three bytes: the port's value, the pair and
// the block's two own values. That is 28 bytes in all.
struct AUDIO_RPC_BBADC_CONFIG {
    int32_t instanceID;
    AIN_BBADC_BLOCK block;
};
struct AUDIO_RPC_I2S_CONFIG {
    int32_t instanceID;
    AIN_I2S_BLOCK block;
};
struct AUDIO_RPC_SPDIF_CONFIG {
    int32_t instanceID;
    AIN_SPDIF_BLOCK block;
};
static_assert(sizeof(AIN_BBADC_BLOCK) == 24 && sizeof(AIN_I2S_BLOCK) == 12 && sizeof(AIN_SPDIF_BLOCK) == 12,
              "port blocks");
// The id takes 4 bytes and the port setting 8, so the block's own bytes start at 12.
static_assert(offsetof(AUDIO_RPC_SPDIF_CONFIG, block.b) == 12, "SPDIF bytes at 12");

// Focus word 0's low 16 bits: the playback source kind.
enum : int32_t {
    AIN_FOCUS_TV = 0,
    AIN_FOCUS_BBADC = 1,
    AIN_FOCUS_SPDIF = 2,
    // First and last are inclusive, which leaves room for five I2S sources, 4 to 8; a test needs
    // both bounds, as 3 has no name and 255 lies above.
    AIN_FOCUS_I2S_FIRST = 4,
    AIN_FOCUS_I2S_LAST = 8,
    AIN_FOCUS_NO_PORT = 255,
};
struct AUDIO_RPC_SWITCH_FOCUS {
    int32_t instanceID;
    // Only the low half of word 0 is the source kind, so mask it before comparing: a word of
    // 0x00010002 has kind 0x0002, AIN_FOCUS_SPDIF. The layout "ll4l" spells the five words as four
    // and one.
    int32_t focus[5];
};
struct AUDIO_RPC_FS_CLOCKSRC {
    int32_t instanceID;
    int8_t fs_id;
    int32_t clk_src;
    int32_t value;
};

// The PCM description inside the clip record.
struct AUDIO_PCM_FORMAT {
    int32_t channels;
    int32_t bitsPerSample;
    int32_t sampleRate;  // Hz
    uint32_t reserved;
    uint8_t reserved1;
    // Ends at offset 18; two padding bytes make the record 20 bytes, and that padding is what puts
    // the clip record's next word at 24 and not 22.
    uint8_t reserved2;
};
// Argument of procedure 125: a clip of PCM samples in continuous memory.
struct AUDIO_PCM_CLIP {
    int32_t instanceID;  // -1
    AUDIO_PCM_FORMAT pcm;
    int32_t first;     // 1
    // The DSP gets an address, not a pointer of this process, so the block must stay in place for
    // as long as it is read. It leads to the clip header, not to the first sample.
    uint32_t buffer;   // physical address of the clip block
    int32_t second;    // 1
};
static_assert(sizeof(AUDIO_PCM_CLIP) == 36, "clip record");
// 4 for the id plus 20 for the padded PCM description give 24, and one more word gives 28.
static_assert(offsetof(AUDIO_PCM_CLIP, first) == 24 && offsetof(AUDIO_PCM_CLIP, buffer) == 28, "clip record words");

// The clip block: this header, then the samples.
constexpr uint32_t AUDIO_PCM_CLIP_MAGIC = 0x8088CAFE;  // in the main processor's byte order
// The samples begin right behind these 16 bytes. The two numbers use different byte orders: magic
// is a plain word of the main processor, the size is laid out byte by byte.
struct AUDIO_PCM_CLIP_HEADER {
    uint32_t magic;
    uint32_t reserved[2];
    // Most significant byte first: 48000 sample bytes are 0x0000BB80, stored as 00, 00, BB, 80.
    // The header's own 16 bytes are not counted.
    uint8_t sizeBE[4];  // sample bytes, big-endian
};
static_assert(sizeof(AUDIO_PCM_CLIP_HEADER) == 16, "clip block header");

// ---- decoder, output and effects (81-89, 200-233) ------------------------------------------

struct AUDIO_RPC_PROC203 {
    int32_t first;
    int32_t second;
    int64_t big;
    int32_t third;
    int32_t fourth;
};
struct AUDIO_RPC_PROC207 {
    int32_t instanceID;
    AIN_PORT_SETTING port;
    AIN_PAIR pair;
    int8_t b0;
    int8_t b1;
    // The two bytes in front end at 22, so two padding bytes put this word at 24; b2 then fills 28
    // to 31.
    int32_t word;
    int8_t b2[4];
};
struct AUDIO_DEC_SETTINGS {
    int32_t instanceID;
    // The fraction times 2 to the 31st: 0.5 is 0x40000000. Exactly 1.0 would be 0x80000000, which
    // is negative in 32 signed bits, so the largest positive value stands for it.
    int32_t scaleHigh;  // Q31, 0x7FFFFFFF for 1.0
    int32_t scaleLow;   // Q31
    uint16_t downmix;   // 0 to 22, 255 raw
    uint16_t lfe;
    uint16_t dualMono;
    uint16_t compression;
    // The five 16-bit fields run from 12 to 21; two padding bytes complete the 24.
    uint16_t stereoMode;
};
// Byte arrays need no alignment, so they follow each other without gaps: 13 bytes from 4, then the
// three fours from 17, 21 and 25. They end at 29 and padding makes 32.
struct AUDIO_RPC_PROC216 {
    int32_t instanceID;
    int8_t bytes[13];
    int8_t first[4];
    int8_t second[4];
    int8_t third[4];
};
struct AUDIO_RPC_PROC218 {
    int32_t instanceID;
    uint8_t byte;
    // Starts right behind the single byte, at offset 5, and ends at 15; one padding byte then
    // brings words to 16.
    int8_t bytes[10];
    int32_t words[10];
};
struct AUDIO_RPC_PROC220 {
    int32_t instanceID;  // -1
    uint8_t selector;    // 0 or 1
    int32_t value[3];    // 0..2, 0..7, 0..1
};
struct AUDIO_RPC_PROC221 {  // 221, 222, 225
    int32_t instanceID;
    uint8_t byte;
    int32_t first;
    int32_t second;
};
// All ten parameter words travel whatever parameterType says. The channel is a lone byte at 8, so
// padding puts parameterType at 12 and the parameters at 16 to 55.
struct AUDIO_RPC_PROC224 {
    int32_t instanceID;
    int32_t kind;
    uint8_t channel;
    int32_t parameterType;  // 0 to 12
    int32_t parameters[10];
};
// Result of procedure 226: no status word; valid says whether it holds.
struct AUDIO_DEC_STATUS {
    int32_t kind;  // enumeration
    // Check this before using the other fields: with no HRESULT in front, it is the reply's own
    // sign that the values hold.
    uint16_t valid;
    uint16_t value;
    int32_t first;
    int32_t second;
    int32_t words[4];
};
struct AUDIO_RPC_PROC227 {
    int32_t instanceID;
    uint8_t byte;
    int32_t value;
};
// One enable byte and eleven parameter bytes fill offsets 4 to 15, so the record is 16 bytes with
// no padding.
struct AUDIO_RPC_TSXT_CONFIG {
    int32_t instanceID;  // -1
    uint8_t enable;
    uint8_t parameters[11];
};
// The id and the first word end at 8, where the 64-bit field starts; second follows at 16 and the
// eight words at 20.
struct AUDIO_RPC_PROC229 {
    int32_t instanceID;
    int32_t first;
    int64_t big;
    int32_t second;
    int32_t words[8];
};
// The enable byte at 4 is padded to 8, then fifteen settings take 60 bytes: 68.
struct AUDIO_RPC_BB_CONFIG {
    int32_t instanceID;  // -1
    uint8_t enable;
    int32_t settings[15];
};
// The same shape with seven settings: 8 + 28 = 36.
struct AUDIO_RPC_BB_CONFIG2 {
    int32_t instanceID;  // -1
    uint8_t enable;
    int32_t settings[7];
};
struct AUDIO_RPC_BB_GAIN {
    int32_t instanceID;  // -1
    uint8_t gain;
};
static_assert(sizeof(AUDIO_RPC_PROC203) == 24 && offsetof(AUDIO_RPC_PROC203, big) == 8, "procedure 203");
static_assert(sizeof(AUDIO_RPC_PROC207) == 32 && offsetof(AUDIO_RPC_PROC207, word) == 24, "procedure 207");
static_assert(sizeof(AUDIO_DEC_SETTINGS) == 24 && offsetof(AUDIO_DEC_SETTINGS, stereoMode) == 20, "decoder settings");
static_assert(offsetof(AUDIO_RPC_PROC218, bytes) == 5 && offsetof(AUDIO_RPC_PROC218, words) == 16, "procedure 218");
static_assert(sizeof(AUDIO_RPC_PROC224) == 56 && offsetof(AUDIO_RPC_PROC224, parameterType) == 12, "procedure 224");
static_assert(sizeof(AUDIO_DEC_STATUS) == 32 && offsetof(AUDIO_DEC_STATUS, valid) == 4, "decoder status");
static_assert(offsetof(AUDIO_RPC_PROC229, big) == 8 && offsetof(AUDIO_RPC_PROC229, words) == 20, "procedure 229");
static_assert(sizeof(AUDIO_RPC_BB_CONFIG) == 68 && sizeof(AUDIO_RPC_BB_CONFIG2) == 36, "BB records");

// ---- global procedures (250-255, 300) --------------------------------------------------------

constexpr int AUDIO_INFO_WORDS = 16;
struct AUDIO_INFO_REQUEST {
    int32_t reserved;
    int32_t infoType;  // enumeration
    // All sixteen words go out for every info type, since the layout "lel16" is fixed; infoType
    // decides how they are read.
    int32_t data[AUDIO_INFO_WORDS];
};
struct AUDIO_INFO_REPLY {
    // Sent as a plain word, not as an HRESULT: the layout is "ll16", where replies with a status
    // begin with "H".
    int32_t word0;
    int32_t data[AUDIO_INFO_WORDS];
};
// Info types of procedure 253.
enum : int32_t {
    AUDIO_INFO_CODEC = 0,
    AUDIO_INFO_VALUE64 = 1,
    AUDIO_INFO_PAIRS = 4,
    AUDIO_INFO_LEVEL = 8,
    AUDIO_INFO_VALUE = 11,
};
struct AUDIO_RPC_PROC254 {
    uint32_t value;
    // Two padding bytes behind it round the record up to 8.
    uint16_t shortValue;
};
struct AUDIO_RPC_PROC255 {
    int32_t first;
    uint32_t value;
    uint32_t words[5];
};
// Unlike the replies of procedures 226 and 253, this one begins with a status, so test it before
// reading the values.
struct AUDIO_RPC_PROC255_RESULT {
    HRESULT status;
    int32_t value[3];
};
static_assert(sizeof(AUDIO_INFO_REQUEST) == 72 && sizeof(AUDIO_INFO_REPLY) == 68, "info request and reply");
static_assert(sizeof(AUDIO_RPC_PROC255_RESULT) == 16, "result of procedure 255");

// ---- the stubs ------------------------------------------------------------------------------------
//
// X(procedure, stub, argument type, argument layout, result type, result layout)

#define AUDIO_AGENT_STUBS(X)                                                                             \
    X(1, AIN_RPC_TOAGENT_CREATE_0, AUDIO_RPC_CREATE, "ll", RPC_STATUS_LONG, "Hl")                       \
    X(2, RPC_CONNECT, AUDIO_RPC_CONNECTION, "l5", HRESULT, "H")                                          \
    X(3, AUDIO_RPC_TOAGENT_INITRINGBUFFERHEADER, AUDIO_RPC_RINGBUFFER_HEADER, "lll8ll", HRESULT, "H")    \
    X(4, AUDIO_RPC_TOAGENT_RUN, int32_t, "l", HRESULT, "H")                                              \
    X(5, AUDIO_RPC_TOAGENT_PAUSE, int32_t, "l", HRESULT, "H")                                            \
    X(6, AUDIO_RPC_TOAGENT_STOP, int32_t, "l", HRESULT, "H")                                             \
    X(7, AUDIO_RPC_TOAGENT_DESTROY, int32_t, "l", HRESULT, "H")                                          \
    X(8, AUDIO_RPC_TOAGENT_FLUSH, AUDIO_RPC_FLUSH, "ll", HRESULT, "H")                                   \
    X(9, AUDIO_RPC_TOAGENT_SETREFCLOCK, AUDIO_RPC_REFCLOCK, "lll", HRESULT, "H")                         \
    X(10, AUDIO_RPC_TOAGENT_PROC10, AUDIO_RPC_INSTANCE_VALUE, "ll", RPC_STATUS_LONG, "Hl")               \
    X(11, AUDIO_RPC_TOAGENT_SETRATE, AUDIO_RPC_RATE, "lll", HRESULT, "H")                                \
    X(15, AUDIO_RPC_TOAGENT_PROC15, AUDIO_RPC_INSTANCE_VALUE, "ll", AUDIO_RPC_PROC15_RESULT, "CellCl4")  \
    X(16, AUDIO_RPC_TOAGENT_AUDIO_CONFIG, AUDIO_CONFIG_COMMAND, "eu15", HRESULT, "H")

// Rows exist for 31, 32 and 51 to 61; a lookup of 33 to 50 gives null. A new row also needs its
// block's term raised in the count check of the source file.
#define AUDIO_ENC_STUBS(X)                                                                               \
    X(31, AUDIO_RPC_TOAGENT_PROC31, int32_t, "l", HRESULT, "H")                                          \
    X(32, AUDIO_RPC_TOAGENT_PROC32, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                        \
    X(51, AUDIO_RPC_TOAGENT_PROC51, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                        \
    X(52, AUDIO_RPC_TOAGENT_PROC52, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                        \
    X(53, AUDIO_RPC_EN_TOAGENT_STARTENCODER, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")               \
    X(54, AUDIO_RPC_EN_TOAGENT_PAUSEENCODER, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")               \
    X(55, AUDIO_RPC_EN_TOAGENT_STOPENCODER, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                \
    X(56, AUDIO_RPC_EN_TOAGENT_SETTEXT, AUDIO_RPC_ENC_TEXT, "lc20l", HRESULT, "H")                       \
    X(57, AAP_RPC_EN_TOAGENT_COMMAND, AUDIO_RPC_ENC_COMMAND, "ll7", HRESULT, "H")                        \
    X(58, AUDIO_RPC_TOAGENT_PROC58, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                        \
    X(59, AUDIO_RPC_TOAGENT_PROC59, int32_t, "l", HRESULT, "H")                                          \
    X(60, AUDIO_RPC_TOAGENT_PROC60, int32_t, "l", HRESULT, "H")                                          \
    X(61, AUDIO_RPC_TOAGENT_PROC61, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")

// Numbers 124 and 134 to 149 have no row. The texts name nested fields one after another: in
// "lccclCl" of procedure 112 the first l is the id, cccl the port setting and Cl the flag with its
// value.
#define AUDIO_AIN_STUBS(X)                                                                               \
    X(110, AUDIO_RPC_TOAGENT_PROC110, AUDIO_RPC_PORT_PAIR, "lccclll", HRESULT, "H")                      \
    X(111, AUDIO_RPC_TOAGENT_PROC111, AUDIO_RPC_PORT_PAIR, "lccclll", HRESULT, "H")                      \
    X(112, AUDIO_RPC_TOAGENT_PROC112, AUDIO_RPC_PORT_FLAG, "lccclCl", HRESULT, "H")                      \
    X(113, AUDIO_RPC_TOAGENT_PROC113, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(114, AUDIO_RPC_TOAGENT_PROC114, AUDIO_RPC_FLAG, "lCl", HRESULT, "H")                               \
    X(115, AUDIO_RPC_TOAGENT_PROC115, AUDIO_RPC_INSTANCE_BYTE, "lc", HRESULT, "H")                       \
    X(116, AUDIO_RPC_TOAGENT_PROC116, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                      \
    X(117, AUDIO_RPC_TOAGENT_PROC117, AUDIO_RPC_INSTANCE_BYTE, "lc", HRESULT, "H")                       \
    X(118, AUDIO_RPC_TOAGENT_PROC118, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(119, AUDIO_RPC_TOAGENT_PROC119, AUDIO_RPC_PROC119, "lcc", HRESULT, "H")                            \
    X(120, AIN_RPC_TOAGENT_MUTE, AUDIO_RPC_INSTANCE_BYTE, "lc", HRESULT, "H")                            \
    X(121, AUDIO_RPC_TOAGENT_PROC121, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                      \
    X(122, AUDIO_RPC_TOAGENT_PROC122, AUDIO_RPC_PROC122, "lcc6", HRESULT, "H")                           \
    X(123, AUDIO_RPC_TOAGENT_PROC123, AUDIO_RPC_LONG4, "l4", HRESULT, "H")                               \
    X(125, AUDIO_RPC_TOAGENT_PLAY_PCM, AUDIO_PCM_CLIP, "lllluCClul", HRESULT, "H")                       \
    X(126, AUDIO_RPC_TOAGENT_PROC126, int32_t, "l", HRESULT, "H")                                        \
    X(127, AUDIO_RPC_TOAGENT_PROC127, int8_t, "c", HRESULT, "H")                                         \
    X(128, AUDIO_RPC_TOAGENT_PROC128, AUDIO_RPC_PROC128, "eul", HRESULT, "H")                            \
    X(129, AUDIO_RPC_TOAGENT_PROC129, AUDIO_RPC_INSTANCE_BYTE, "lc", HRESULT, "H")                       \
    X(130, AUDIO_RPC_TOAGENT_PROC130, AUDIO_RPC_PORT_PAIR, "lccclll", HRESULT, "H")                      \
    X(131, AUDIO_RPC_TOAGENT_PROC131, uint32_t, "u", HRESULT, "H")                                       \
    X(132, AUDIO_RPC_TOAGENT_PROC132, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(133, AUDIO_RPC_TOAGENT_PROC133, int32_t, "l", HRESULT, "H")                                        \
    X(150, AIN_RPC_TOAGENT_BBADC_CONFIG, AUDIO_RPC_BBADC_CONFIG, "lccclllll", HRESULT, "H")              \
    X(151, AIN_RPC_TOAGENT_I2S_CONFIG, AUDIO_RPC_I2S_CONFIG, "lccclc4", HRESULT, "H")                    \
    X(152, AIN_RPC_TOAGENT_SPDIF_CONFIG, AUDIO_RPC_SPDIF_CONFIG, "lccclc2", HRESULT, "H")                \
    X(153, AIN_RPC_TOAGENT_SWITCH_FOCUS, AUDIO_RPC_SWITCH_FOCUS, "ll4l", HRESULT, "H")                   \
    X(154, AIN_RPC_TOAGENT_SET_ATV_CLOCK, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                  \
    X(155, AIN_RPC_TOAGENT_INOUT_CH_SELECT, AUDIO_RPC_LONG4, "l4", HRESULT, "H")                         \
    X(156, AIN_RPC_TOAGENT_SET_FS_CLOCKSRC, AUDIO_RPC_FS_CLOCKSRC, "lcll", HRESULT, "H")                 \
    X(157, AUDIO_RPC_TOAGENT_PROC157, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(158, AUDIO_RPC_TOAGENT_PROC158, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(159, AUDIO_RPC_TOAGENT_PROC159, AUDIO_RPC_PROC159, "lu", HRESULT, "H")

// Not one run of numbers: 81 to 89 come after the audio-input block in the table, and 202, 210 and
// 211 have no row. Procedures 226, 253 and 255 answer with a record of their own instead of a lone
// HRESULT.
#define AUDIO_DEC_STUBS(X)                                                                               \
    X(81, AUDIO_RPC_TOAGENT_PROC81, int32_t, "l", HRESULT, "H")                                          \
    X(82, AUDIO_RPC_TOAGENT_PROC82, int32_t, "l", HRESULT, "H")                                          \
    X(83, AUDIO_RPC_TOAGENT_PROC83, int32_t, "l", HRESULT, "H")                                          \
    X(84, AUDIO_RPC_TOAGENT_PROC84, int32_t, "l", HRESULT, "H")                                          \
    X(85, AUDIO_RPC_TOAGENT_PROC85, int32_t, "l", HRESULT, "H")                                          \
    X(86, AUDIO_RPC_TOAGENT_PROC86, int32_t, "l", HRESULT, "H")                                          \
    X(87, AUDIO_RPC_TOAGENT_PROC87, AUDIO_RPC_INSTANCE_BYTE, "lc", HRESULT, "H")                         \
    X(88, AUDIO_RPC_TOAGENT_PROC88, int32_t, "l", HRESULT, "H")                                          \
    X(89, AUDIO_RPC_TOAGENT_PROC89, int32_t, "l", HRESULT, "H")                                          \
    X(200, AUDIO_RPC_TOAGENT_PROC200, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                      \
    X(201, AUDIO_RPC_TOAGENT_PROC201, int32_t, "l", HRESULT, "H")                                        \
    X(203, AUDIO_RPC_TOAGENT_PROC203, AUDIO_RPC_PROC203, "llhll", HRESULT, "H")                          \
    X(204, AUDIO_RPC_TOAGENT_PROC204, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(205, AUDIO_RPC_TOAGENT_PROC205, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                      \
    X(206, AUDIO_RPC_TOAGENT_PROC206, AUDIO_RPC_PORT_PAIR, "lccclll", HRESULT, "H")                      \
    X(207, AUDIO_RPC_TOAGENT_PROC207, AUDIO_RPC_PROC207, "lccclllcclc4", HRESULT, "H")                   \
    X(208, AUDIO_RPC_TOAGENT_PROC208, int32_t, "l", HRESULT, "H")                                        \
    X(209, AUDIO_RPC_TOAGENT_PROC209, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(212, AUDIO_RPC_TOAGENT_DEC_SET_CONFIG, AUDIO_DEC_SETTINGS, "lllS5", HRESULT, "H")                  \
    X(213, AUDIO_RPC_TOAGENT_PROC213, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                      \
    X(214, AUDIO_RPC_TOAGENT_PROC214, int32_t, "l", HRESULT, "H")                                        \
    X(215, AUDIO_RPC_TOAGENT_PROC215, uint32_t, "u", HRESULT, "H")                                       \
    X(216, AUDIO_RPC_TOAGENT_PROC216, AUDIO_RPC_PROC216, "lc13c4c4c4", HRESULT, "H")                     \
    X(217, AUDIO_RPC_TOAGENT_PROC217, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                      \
    X(218, AUDIO_RPC_TOAGENT_PROC218, AUDIO_RPC_PROC218, "lCc10l10", HRESULT, "H")                       \
    X(219, AUDIO_RPC_TOAGENT_PROC219, AUDIO_RPC_LONG3, "l3", HRESULT, "H")                               \
    X(220, AUDIO_RPC_TOAGENT_PROC220, AUDIO_RPC_PROC220, "lCl3", HRESULT, "H")                           \
    X(221, AUDIO_RPC_TOAGENT_PROC221, AUDIO_RPC_PROC221, "lCll", HRESULT, "H")                           \
    X(222, AUDIO_RPC_TOAGENT_PROC222, AUDIO_RPC_PROC221, "lCll", HRESULT, "H")                           \
    X(223, AUDIO_RPC_TOAGENT_PROC223, int32_t, "e", HRESULT, "H")                                        \
    X(224, AUDIO_RPC_TOAGENT_PROC224, AUDIO_RPC_PROC224, "llCll10", HRESULT, "H")                        \
    X(225, AUDIO_RPC_TOAGENT_PROC225, AUDIO_RPC_PROC221, "lCll", HRESULT, "H")                           \
    X(226, AUDIO_RPC_TOAGENT_PROC226, int32_t, "l", AUDIO_DEC_STATUS, "eSSlll4")                         \
    X(227, AUDIO_RPC_TOAGENT_PROC227, AUDIO_RPC_PROC227, "lCl", HRESULT, "H")                            \
    X(228, AUDIO_RPC_TOAGENT_TSXT_CONFIG, AUDIO_RPC_TSXT_CONFIG, "lCC11", HRESULT, "H")                  \
    X(229, AUDIO_RPC_TOAGENT_PROC229, AUDIO_RPC_PROC229, "llhll8", HRESULT, "H")                         \
    X(230, AUDIO_RPC_TOAGENT_BB_CONFIG, AUDIO_RPC_BB_CONFIG, "lCl15", HRESULT, "H")                      \
    X(231, AUDIO_RPC_TOAGENT_BB_CONFIG2, AUDIO_RPC_BB_CONFIG2, "lCl7", HRESULT, "H")                     \
    X(232, AUDIO_RPC_TOAGENT_BB_GAIN, AUDIO_RPC_BB_GAIN, "lC", HRESULT, "H")                             \
    X(233, AUDIO_RPC_TOAGENT_PROC233, AUDIO_RPC_LONG9, "l9", HRESULT, "H")                               \
    X(250, AUDIO_RPC_TOAGENT_PROC250, int32_t, "l", HRESULT, "H")                                        \
    X(251, AUDIO_RPC_TOAGENT_PROC251, int32_t, "l", HRESULT, "H")                                        \
    X(252, AUDIO_RPC_TOAGENT_PROC252, AUDIO_RPC_INSTANCE_VALUE, "ll", HRESULT, "H")                      \
    X(253, AUDIO_RPC_TOAGENT_GET_INFO, AUDIO_INFO_REQUEST, "lel16", AUDIO_INFO_REPLY, "ll16")            \
    X(254, AUDIO_RPC_TOAGENT_PROC254, AUDIO_RPC_PROC254, "uS", HRESULT, "H")                             \
    X(255, AUDIO_RPC_TOAGENT_PROC255, AUDIO_RPC_PROC255, "luu5", AUDIO_RPC_PROC255_RESULT, "Hl3")        \
    X(300, AUDIO_RPC_TOAGENT_PROC300, AUDIO_RPC_LONG8, "l8", HRESULT, "H")

// The same lists expand to declarations here and to bodies in the source file, so a changed
// argument or result type reaches both at once, and callers that no longer fit stop compiling.
AUDIO_AGENT_STUBS(RPC_AGENT_DECLARE_STUB)
AUDIO_ENC_STUBS(RPC_AGENT_DECLARE_STUB)
AUDIO_AIN_STUBS(RPC_AGENT_DECLARE_STUB)
AUDIO_DEC_STUBS(RPC_AGENT_DECLARE_STUB)

// The constants of a stub by procedure number (null when program 201 has no
// stub for it), and every stub in procedure order within each block.
const RPC_AGENT_STUB_INFO* audioAgentStub(uint32_t procedure);
// Writes 106 to count and returns the first row. The blocks are not in ascending order, as 81
// follows 159, so find a procedure by scanning and not by a binary search.
const RPC_AGENT_STUB_INFO* audioAgentStubs(uint32_t* count);

// Record filters of the named records.
bool_t xdr_AIN_PORT_SETTING(XDR* xdrs, AIN_PORT_SETTING* record);
bool_t xdr_AIN_PAIR(XDR* xdrs, AIN_PAIR* record);
bool_t xdr_AIN_FLAG_VALUE(XDR* xdrs, AIN_FLAG_VALUE* record);
bool_t xdr_AUDIO_RPC_RINGBUFFER_HEADER(XDR* xdrs, AUDIO_RPC_RINGBUFFER_HEADER* record);
bool_t xdr_AUDIO_CONFIG_COMMAND(XDR* xdrs, AUDIO_CONFIG_COMMAND* record);
// For a description on its own; the clip record spells the same fields out in its own layout text,
// so its filter does not call this one.
bool_t xdr_AUDIO_PCM_FORMAT(XDR* xdrs, AUDIO_PCM_FORMAT* record);
bool_t xdr_AUDIO_PCM_CLIP(XDR* xdrs, AUDIO_PCM_CLIP* record);
bool_t xdr_AUDIO_DEC_SETTINGS(XDR* xdrs, AUDIO_DEC_SETTINGS* record);
bool_t xdr_AUDIO_DEC_STATUS(XDR* xdrs, AUDIO_DEC_STATUS* record);
bool_t xdr_AUDIO_INFO_REQUEST(XDR* xdrs, AUDIO_INFO_REQUEST* record);
bool_t xdr_AUDIO_INFO_REPLY(XDR* xdrs, AUDIO_INFO_REPLY* record);
bool_t xdr_AUDIO_CONFIG_CMD(XDR* xdrs, AUDIO_CONFIG_CMD* value);    // xdr_enum
// Both typedefs are int32_t, yet they take different filters, in step with the layouts: procedure
// 1 sends the module type as "l", procedure 16 the command as "e".
bool_t xdr_AUDIO_MODULE_TYPE(XDR* xdrs, AUDIO_MODULE_TYPE* value);  // xdr_long

// ---- records the interface defines for no procedure ----------------------------------------

struct AUDIO_RPC_S1 { int32_t w[4]; int32_t last; };
struct AUDIO_RPC_S2 { int32_t w[3]; };
struct AUDIO_RPC_S3 { int32_t w[3]; };
struct AUDIO_RPC_S4 { int32_t w[3]; };
struct AUDIO_RPC_S5 { int32_t w0; int32_t w1; int32_t list[8]; int32_t w2; int32_t w3; };
struct AUDIO_RPC_S6 { int32_t w0; int32_t w1; int32_t list[8]; int32_t w2; int32_t w3; };
// 34 words: one in front, then three rounds of an eight-word list and three words, so 4 + 3 * 44 =
// 136 bytes.
struct AUDIO_RPC_S7 {
    int32_t w0; int32_t list0[8]; int32_t w1[3]; int32_t list1[8]; int32_t w2[3]; int32_t list2[8]; int32_t w3[3];
};
// The nested description starts at 8, a multiple of 4, so the flat layout "llllluCC" meets the
// same offsets; 28 bytes with its padding.
struct AUDIO_RPC_S8 { int32_t w0; int32_t w1; AUDIO_PCM_FORMAT pcm; };
struct AUDIO_RPC_S9 { int32_t w0; int32_t w1; AUDIO_PCM_FORMAT pcm; };
struct AUDIO_RPC_S10 { int32_t w0; int32_t w1; int32_t w2; uint32_t u; };
struct AUDIO_RPC_S11 { int32_t w0; int32_t w1; };
struct AUDIO_RPC_S12 { int32_t w[3]; int8_t b; };
struct AUDIO_RPC_S13 { uint32_t u[4]; uint8_t b[1]; };
struct AUDIO_RPC_S14 { int32_t e0; int32_t e1; int32_t w0; int32_t w1; int32_t e2; };
struct AUDIO_RPC_S15 { int32_t e; uint32_t u[3]; int32_t w0; int32_t w1; };
struct AUDIO_RPC_S16 { int32_t e; uint32_t u[2]; int32_t w0; int32_t w1; };
// The 12 bytes behind the first word bring the 64-bit words to 16, so no gap is needed before
// them.
struct AUDIO_RPC_S17 { int32_t w0; int8_t b[12]; int64_t big[4]; int32_t w1[7]; int32_t list[8]; };
struct AUDIO_RPC_S18 { int32_t w; };
struct AUDIO_RPC_S19 { int32_t w; };
static_assert(sizeof(AUDIO_RPC_S7) == 136, "record S7");
static_assert(offsetof(AUDIO_RPC_S17, big) == 16, "record S17 64-bit words at 16");

// The filters themselves are local to the source file, so this table is the way to reach them:
// each row carries a record's name, layout, size and filter.
const RPC_AGENT_RECORD_INFO* audioAgentSpareRecords(uint32_t* count);
