/*
 * Plays the firmware end of two remote procedures. lay_out() turns the ordered step list into slot
 * offsets, on_announce() derives the block's physical base from word 0 and checks the other words
 * against that layout, and on_command() uses both to validate, fill and log each call. Results and
 * slot contents set beforehand shape the answers. All state is shared under lock_, and the source
 * count has to be set before the announcement it should match, since it moves slots.
 */
#include "sim/video/video_scaler_driver.h"

#include <algorithm>
#include <set>

#include "sim/board/board.h"
#include "sim/dsp/rpc_dsp.h"

namespace sim {

namespace {

// Addresses in the announcement and in slot commands are physical addresses plus this base.
constexpr uint32_t kUncachedBase = 0xA0000000u;
// This slot is not at the start of the block: the entries before it put it at offset 1360 for any
// source count, because the per-source slots come later.
constexpr uint32_t kBlockSlot = 4;  // announcement word 0
constexpr uint32_t kPlainStatus = 0x10000000u;

// The firmware's side of the layout: {command, size, shared-with}; size
// kPerSource is one byte per source and one more.
constexpr int32_t kPerSource = -1;
// A sameAs of 0 or more names the command whose slot is reused, offset and size alike, so the
// entry's own size is ignored. That command must come earlier in the table.
struct Step {
    uint32_t command;
    int32_t size;
    int32_t sameAs;
};
// Order is part of the layout: moving, adding or resizing an entry shifts the slots after it and
// changes which addresses are accepted.
const Step kSteps[] = {
    {49, 1, -1}, {50, 1, -1}, {36, 1, -1}, {114, 1, -1}, {81, 4, -1}, {85, 8, -1}, {90, 8, -1},
    {109, 4, -1}, {10, 112, -1}, {97, 116, -1}, {11, 22, -1}, {6, 1, -1}, {12, 1, -1}, {26, 1, -1},
    {25, 0, 26}, {35, 1, -1}, {34, 0, 35}, {95, 1, -1}, {96, 72, -1}, {112, 480, -1}, {113, 480, -1},
    {7, 1, -1}, {8, 0, 7}, {13, 1, -1}, {121, 1, -1}, {122, 0, 121}, {32, 1, -1}, {33, 0, 32},
    {4, 128, -1}, {5, 128, -1}, {16, 990, -1}, {51, 100, -1}, {27, kPerSource, -1},
    {28, kPerSource, -1}, {29, 2, -1}, {30, 2, -1}, {41, 1, -1}, {45, kPerSource, -1}, {46, 2, -1},
    {47, kPerSource, -1}, {48, 4, -1}, {42, 4, -1}, {44, 4, -1}, {52, 1, -1}, {53, 0, 52}, {54, 1, -1},
    {103, 50, -1}, {65, 1, -1}, {61, 0, 65}, {66, 1, -1}, {62, 0, 66}, {67, 1, -1}, {63, 0, 67},
    {68, 1, -1}, {64, 0, 68}, {88, 12, -1}, {89, 88, -1}, {91, 20, -1}, {98, 4, -1}, {99, 4, -1},
    {100, 4, -1}, {101, 4, -1}, {105, 1, -1}, {106, 4, -1}, {107, 4, -1}, {102, 4, -1}, {120, 2, -1},
    {70, 1, -1}, {71, 0, 70}, {80, 1, -1}, {21, 1, -1}, {79, 1, -1}, {92, 1, -1}, {93, 16, -1},
    {18, 84, -1}, {23, 48, -1}, {22, 8, -1}, {38, 4, -1}, {94, 8, -1}, {126, 16, -1}, {132, 1, -1},
    {131, 0, 132}, {134, 1, -1}, {133, 0, 134},
};
// Words 0-10 of the announcement (0: none).
const uint32_t kAnnounced[11] = {4, 5, 16, 51, 103, 94, 18, 23, 22, 0, 96};
// Commands whose argument is a value.
const std::set<uint32_t> kImmediate = {
    40, 43, 57, 58, 59, 72, 73, 74, 75, 76, 77, 78, 86, 98, 101, 102, 104, 105, 106, 107, 110, 111,
    115, 116, 117, 118, 119, 123, 124, 125, 127, 128, 129, 135, 136, 137,
};

// One result word; a negative value travels as its 32-bit pattern.
std::vector<uint8_t> reply(int32_t value)
{
    std::vector<uint8_t> bytes;
    rpc_append_word(bytes, uint32_t(value));
    return bytes;
}

}  // namespace

void VideoScalerDriver::reset()
{
    std::lock_guard<std::mutex> g(lock_);
    sources_ = 0;
    results_.clear();
    voInfo_.reset();
    slotReplies_.clear();
    // Has to follow results_.clear(), or the default answer would be lost.
    results_[kNoSignalQuery] = -1;
    announcement_.clear();
    announcement_ok_ = false;
    physical_ = 0;
    commands_.clear();
    // Runs after sources_ is back to 0, as the per-source sizes depend on it.
    lay_out();
}

void VideoScalerDriver::attach()
{
    video_dsp().set_answer(510, [this](const std::vector<uint8_t>& a) { return on_announce(a); });
    video_dsp().set_answer(500, [this](const std::vector<uint8_t>& a) { return on_command(a); });
}

// Rebuilds slots_ and size_ from sources_. It takes no lock itself, so callers must hold lock_.
void VideoScalerDriver::lay_out()
{
    slots_.clear();
    uint32_t cursor = 0;
    for (const Step& s : kSteps) {
        if (s.sameAs >= 0) {
            slots_[s.command] = slots_[uint32_t(s.sameAs)];
            continue;
        }
        uint32_t size = s.size == kPerSource ? sources_ + 1 : uint32_t(s.size);
        // Slots start on 4-byte boundaries: command 11 takes 22 bytes from 268 to 290, so command
        // 6 starts at 292.
        cursor = (cursor + 3u) & ~3u;
        slots_[s.command] = {cursor, size};
        cursor += size;
    }
    // The end of the last slot, without rounding up.
    size_ = cursor;
}

// With 4 sources, slot 27 grows from 1 byte to 5 and slot 28 moves from 2712 to 2716. An
// announcement already taken is not checked again, but later commands are compared with the new
// offsets.
void VideoScalerDriver::set_sources(uint32_t count)
{
    std::lock_guard<std::mutex> g(lock_);
    sources_ = count;
    lay_out();
}

// The result is used only for calls that pass the checks; a rejected call is answered -1
// regardless.
void VideoScalerDriver::set_result(uint32_t command, int32_t result)
{
    std::lock_guard<std::mutex> g(lock_);
    results_[command] = result;
}

void VideoScalerDriver::set_vo_info(const VoInfo& words)
{
    std::lock_guard<std::mutex> g(lock_);
    voInfo_ = words;
}

void VideoScalerDriver::set_slot_reply(uint32_t command, const std::vector<uint8_t>& bytes)
{
    std::lock_guard<std::mutex> g(lock_);
    slotReplies_[command] = bytes;
}

void VideoScalerDriver::set_histogram(const std::array<uint32_t, kHistogramBins>& bins)
{
    std::vector<uint8_t> bytes;
    for (uint32_t w : bins)
        rpc_append_word(bytes, w);
    // set_slot_reply() takes the lock, so this method must not hold it. The 32 words fill the
    // 128-byte slot exactly.
    set_slot_reply(kHistogramCommand, bytes);
}

ScalerDrvSlot VideoScalerDriver::slot(uint32_t command) const
{
    std::lock_guard<std::mutex> g(lock_);
    auto it = slots_.find(command);
    // An unknown command gives a zero slot, which by its offset alone looks like the start of the
    // block.
    return it == slots_.end() ? ScalerDrvSlot{0, 0} : it->second;
}

uint32_t VideoScalerDriver::block_size() const
{
    std::lock_guard<std::mutex> g(lock_);
    return size_;
}

std::vector<uint32_t> VideoScalerDriver::announcement() const
{
    std::lock_guard<std::mutex> g(lock_);
    return announcement_;
}

bool VideoScalerDriver::announcement_ok() const
{
    std::lock_guard<std::mutex> g(lock_);
    return announcement_ok_;
}

uint32_t VideoScalerDriver::block_physical() const
{
    std::lock_guard<std::mutex> g(lock_);
    return physical_;
}

std::vector<ScalerDrvCommand> VideoScalerDriver::commands() const
{
    std::lock_guard<std::mutex> g(lock_);
    return commands_;
}

std::vector<uint8_t> VideoScalerDriver::on_announce(const std::vector<uint8_t>& arguments)
{
    std::lock_guard<std::mutex> g(lock_);
    // A short message only drops the accepted flag; the words and base of an earlier announcement
    // stay in force.
    if (arguments.size() < 50 * 4) {
        announcement_ok_ = false;
        return reply(int32_t(kPlainStatus));
    }
    announcement_.clear();
    for (size_t i = 0; i < 50; ++i)
        announcement_.push_back(rpc_word(arguments, i * 4));
    // Example: word 0 of 0xA1000550 less the base and 1360 (0x550) gives 0x01000000. Word 1, for
    // command 5 at offset 1488, must then be 0xA10005D0.
    physical_ = announcement_[0] - kUncachedBase - slots_[kBlockSlot].offset;
    bool ok = true;
    for (size_t word = 0; word < 50; ++word) {
        uint32_t want = 0;
        // Word 9 and words 11 to 49 have no slot and must be zero.
        if (word < 11 && kAnnounced[word] != 0)
            want = physical_ + slots_[kAnnounced[word]].offset + kUncachedBase;
        ok = ok && announcement_[word] == want;
    }
    // Words and base are kept even on a mismatch, so later slot commands are still checked against
    // them.
    announcement_ok_ = ok;
    // A table that does not fit the layout gets the peer's plain status
    // word, which the system does not take for acceptance.
    return reply(ok ? 0 : int32_t(kPlainStatus));
}

std::vector<uint8_t> VideoScalerDriver::on_command(const std::vector<uint8_t>& arguments)
{
    std::lock_guard<std::mutex> g(lock_);
    // Too short to hold command, argument and length; answered -1 and left out of the log.
    if (arguments.size() < 12)
        return reply(-1);
    ScalerDrvCommand c{rpc_word(arguments, 0), rpc_word(arguments, 4), rpc_word(arguments, 8), false, false, {}};
    c.immediate = kImmediate.count(c.command) != 0;
    if (c.immediate) {
        // Immediate commands need no announcement, and their argument is not checked.
        c.ok = c.length == 0;
    } else if (!announcement_.empty()) {
        auto it = slots_.find(c.command);
        // A command without a slot passes only with the block's base address and length 0.
        ScalerDrvSlot s = it == slots_.end() ? ScalerDrvSlot{0, 0} : it->second;
        c.ok = c.argument == physical_ + s.offset + kUncachedBase && c.length == s.size;
        if (c.ok && s.size != 0) {
            uint8_t* bytes = Board::get().mem().at(physical_ + s.offset, s.size);
            // A null pointer skips the filling and the logged copy, but the call still counts as
            // accepted.
            if (bytes != nullptr && c.command == kVoInfoCommand && voInfo_ && s.size >= kVoInfoWords * 4) {
                for (size_t i = 0; i < kVoInfoWords; ++i) {
                    const uint32_t w = (*voInfo_)[i];
                    const uint8_t be[4] = {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)};
                    std::copy(be, be + 4, bytes + 4 * i);
                }
            }
            // Runs after the VO information, so a slot reply set for the same command overwrites
            // its first bytes. A longer reply is cut to the slot size; a shorter one leaves the
            // rest untouched.
            auto fill = slotReplies_.find(c.command);
            if (bytes != nullptr && fill != slotReplies_.end())
                std::copy(fill->second.begin(), fill->second.begin() + std::min<size_t>(fill->second.size(), s.size),
                          bytes);
            // Copied after the writes above, so the log holds the slot as the caller will find it.
            if (bytes != nullptr)
                c.slot.assign(bytes, bytes + s.size);
        }
    }
    int32_t result = -1;
    if (c.ok) {
        auto r = results_.find(c.command);
        result = r == results_.end() ? 0 : r->second;
    }
    // Rejected calls are logged too, with ok false.
    commands_.push_back(std::move(c));
    return reply(result);
}

VideoScalerDriver& video_scaler_driver()
{
    static VideoScalerDriver* driver = new VideoScalerDriver;
    return *driver;
}

namespace {

ModelRegistration g_scaler_driver_model([](Board&) {
    video_scaler_driver().reset();
    video_scaler_driver().attach();
});

}  // namespace

}  // namespace sim
