// The DVD program muxer's side of a DVD-VR recording, as the VR authoring
// filter sees it: a program stream of 2048-byte packs cut into 64 KiB
// samples, and the muxer's private-info records (the start record, one
// closed-VOBU record per VOBU, the end record), in the order the muxer hands
// them out, with the system's own aspect record ahead of each VOBU record
// whose sequence header changes the aspect. The stream is a real one (an ffmpeg DVD program stream, each
// VOBU running from one navigation pack to the next) or synthetic VOBUs of
// a navigation pack and padding packs; a test can make a record state a
// wrong size or repeat the previous VOBU's start PTM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sim {

constexpr uint32_t kPsSectorBytes = 2048;
constexpr size_t kPsSampleBytes = 65536;

// Byte offsets of the records' fields (32-bit words in processor order).
constexpr size_t kPsRecType = 0;
constexpr size_t kPsStartVideoCoding = 4;
constexpr size_t kPsStartTvSystem = 12;
constexpr size_t kPsStartResolution = 16;
constexpr size_t kPsStartVideoBitRate = 24;
constexpr size_t kPsStartAudioCoding = 28;
constexpr size_t kPsStartAudioBitRate = 32;
constexpr size_t kPsStartRecordBytes = 48;
constexpr size_t kPsVobuFirstRefEnd = 8;
constexpr size_t kPsVobuFields = 36;
constexpr size_t kPsVobuSectors = 40;
constexpr size_t kPsVobuStartPtm = 44;
constexpr size_t kPsVobuEndPtm = 48;
constexpr size_t kPsVobuRecordBytes = 72;
constexpr size_t kPsEndPtm = 8;
constexpr size_t kPsEndRecordBytes = 24;
constexpr uint32_t kPsRecAspect = 6;
constexpr size_t kPsAspectCode = 4;
constexpr size_t kPsAspectRecordBytes = 8;

constexpr uint32_t kPsTv525 = 128;
constexpr uint32_t kPsTv625 = 129;

// The start record's values.
struct PsStartInfo {
    uint32_t videoCoding = 85;
    uint32_t tvSystem = kPsTv625;
    uint32_t resolution = 5;
    uint32_t videoBitRate = 6000000;
    uint32_t audioCoding = 21;
    uint32_t audioBitRate = 448000;
};

// One VOBU as its closed-VOBU record states it.
struct PsVobu {
    uint32_t firstSector = 0;  // in the stream
    uint32_t sectors = 0;      // the packs it really has
    uint32_t statedSectors = 0;
    uint32_t firstRefEnd = 0;  // sector of the first P or B picture, from the VOBU's first sector
    uint32_t fields = 0;       // 2 x pictures
    uint32_t startPtm = 0;
    uint32_t endPtm = 0;
    uint8_t aspect = 0;        // aspect code of its first sequence header, 0 none
};

// One hand-out of the muxer: a sample's bytes or a record.
struct PsDelivery {
    bool record = false;
    std::vector<uint8_t> bytes;
};

class PsSource {
public:
    // Reads a DVD program stream: false when it is not whole packs or does
    // not open with a navigation pack. Replaces what the source held.
    bool Load(const std::vector<uint8_t>& stream);
    // Appends a VOBU of a navigation pack and `sectors` - 1 padding packs
    // lasting `fields` fields, its start PTM following the last VOBU's end.
    void AddSyntheticVobu(uint32_t sectors, uint32_t fields);
    // The closed-VOBU record of VOBU `index` states `sectors`.
    void SetStatedSectors(size_t index, uint32_t sectors);
    // VOBU `index` (from 1) states the start PTM of the one before it.
    void RepeatStartPtm(size_t index);
    // VOBUs from `index` on are announced with aspect code `code` (0: none).
    void SetAspectFrom(size_t index, uint8_t code);

    PsStartInfo& start() { return m_start; }
    const std::vector<PsVobu>& vobus() const { return m_vobus; }
    const std::vector<uint8_t>& stream() const { return m_stream; }
    // The recording's end: the last VOBU's end PTM.
    uint32_t EndPtm() const;
    // Field duration in 90 kHz ticks of the start record's TV system, with
    // the frame duration of two fields.
    uint32_t FrameTicks() const { return m_start.tvSystem == kPsTv625 ? 3600 : 3003; }

    // Everything the muxer hands out, in order: the start record; the stream
    // in samples of `sampleBytes` (the last one shorter), each VOBU's record
    // once the sample holding its last pack was handed out, after an aspect
    // record when its aspect code is not the one announced last; the end
    // record.
    std::vector<PsDelivery> Deliveries(size_t sampleBytes = kPsSampleBytes) const;

    std::vector<uint8_t> StartRecord() const;
    static std::vector<uint8_t> VobuRecord(const PsVobu& vobu);
    static std::vector<uint8_t> EndRecord(uint32_t ptm);
    static std::vector<uint8_t> AspectRecord(uint8_t code);

private:
    PsStartInfo m_start;
    std::vector<PsVobu> m_vobus;
    std::vector<uint8_t> m_stream;
};

}  // namespace sim
