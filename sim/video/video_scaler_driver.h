// The scaler driver of the simulated video firmware: it takes the share-block
// announcement (video agent procedure 510) and the scaler-driver commands
// (procedure 500), checks each slot address and length against its own slot
// table and logs what came.
//
// The firmware lays its slot table out for the number of input sources set
// with set_sources (default 0). It finds the block from word 0 of the
// announcement (the slot of command 4). A command whose slot address or
// length does not match, or a slot command before any announcement, is
// answered -1; an accepted one 0 (or the result set for its number). An
// accepted announcement is answered 0, another one with the plain status
// word 0x10000000.
//
// The VO-information query (command 18): once a test has set the VO
// information, the driver writes its 21 words big-endian into the command's
// slot before it answers, whatever result it then gives.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <mutex>
#include <vector>

namespace sim {

struct ScalerDrvCommand {
    uint32_t command;
    uint32_t argument;
    uint32_t length;
    bool immediate;            // sent as a value (length 0, no slot expected)
    bool ok;                   // the address and length matched
    std::vector<uint8_t> slot; // the slot's bytes when the call came
};

struct ScalerDrvSlot {
    uint32_t offset;
    uint32_t size;
};

class VideoScalerDriver {
public:
    void reset();
    void attach();  // answers procedures 500 and 510 of the video DSP

    void set_sources(uint32_t count);
    void set_result(uint32_t command, int32_t result);

    static constexpr uint32_t kVoInfoCommand = 18;
    static constexpr size_t kVoInfoWords = 21;
    using VoInfo = std::array<uint32_t, kVoInfoWords>;
    void set_vo_info(const VoInfo& words);
    // Bytes the driver writes at the start of a get command's slot before it
    // answers (a get of 1, 4, ... bytes).
    void set_slot_reply(uint32_t command, const std::vector<uint8_t>& bytes);
    // The colour histogram command (4): its 32 bins, big-endian in the slot.
    static constexpr uint32_t kHistogramCommand = 4;
    static constexpr size_t kHistogramBins = 32;
    void set_histogram(const std::array<uint32_t, kHistogramBins>& bins);
    // The no-signal query (69) answers negative until a result is set.
    static constexpr uint32_t kNoSignalQuery = 69;

    // The firmware's slot table and block size for the current source count.
    ScalerDrvSlot slot(uint32_t command) const;
    uint32_t block_size() const;

    std::vector<uint32_t> announcement() const;  // the 50 words, empty before one
    bool announcement_ok() const;                // every announced word matched
    uint32_t block_physical() const;             // 0 before an announcement
    std::vector<ScalerDrvCommand> commands() const;

private:
    std::vector<uint8_t> on_announce(const std::vector<uint8_t>& arguments);
    std::vector<uint8_t> on_command(const std::vector<uint8_t>& arguments);
    void lay_out();

    mutable std::mutex lock_;
    uint32_t sources_ = 0;
    std::map<uint32_t, ScalerDrvSlot> slots_;
    uint32_t size_ = 0;
    std::map<uint32_t, int32_t> results_;
    std::optional<VoInfo> voInfo_;
    std::map<uint32_t, std::vector<uint8_t>> slotReplies_;
    std::vector<uint32_t> announcement_;
    bool announcement_ok_ = false;
    uint32_t physical_ = 0;
    std::vector<ScalerDrvCommand> commands_;
};

VideoScalerDriver& video_scaler_driver();

}  // namespace sim
