/*
 * Turns I2C messages with a two-byte address into register contents, firmware progress and tuning
 * reports. A write is logged and then matched against the expected firmware, and the result
 * decides whether its busy and tuning effects apply. The reset line hook stops the firmware and
 * rewinds the match, so a driver has to release reset and play the whole sequence before register
 * 3 tunes anything. One mutex guards the state shared by bus calls, the hook and the test
 * accessors.
 */
#include "sim/audio_tuners/xc5200_chip.h"

#include "sim/board/board.h"
#include "sim/audio_tuners/ifd_model.h"
#include "sim/board/reg_file.h"

namespace sim {

namespace {
constexpr uint16_t kRegRf = 3, kRegBusy = 9, kRegRunning = 18;
constexpr uint16_t kEnd = 0xFFFF, kResetRecord = 0x0000, kWaitFlag = 0x8000;
constexpr uint16_t kBusy = 0x0001;
}  // namespace

std::shared_ptr<Xc5200Chip> Xc5200Chip::attach(Board& board)
{
    auto chip = board.i2c().attach(kBus, kAddress, std::make_shared<Xc5200Chip>());
    std::weak_ptr<Xc5200Chip> weak = chip;
    // The hook holds a weak reference, so it does not keep the chip alive; once the chip is gone
    // the value passes through unchanged.
    board.regs().on_write(kResetReg, [weak](uint32_t, uint32_t, uint32_t v) {
        if (auto c = weak.lock())
            c->on_reset_line(v);
        return v;
    });
    return chip;
}

void Xc5200Chip::on_reset_line(uint32_t value)
{
    std::lock_guard<std::mutex> g(lock_);
    if ((value & kResetBit) == 0) {
        in_reset_ = true;
        running_ = false;
        block_ = offset_ = 0;
        // A pulse counts on release only, so repeated writes with the bit set add nothing.
        // Registers, logs and the play count survive a reset.
        busy_left_ = 0;
    } else if (in_reset_) {
        in_reset_ = false;
        ++pulses_;
    }
}

void Xc5200Chip::expect_firmware(const uint8_t* seq, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    expected_.clear();
    size_t p = 0;
    while (p + 2 <= len) {
        // Bytes 00 03 12 34 56 give w = 3, then a block at address 0x1234 with the single data
        // byte 0x56, and p ends at 5.
        const uint16_t w = uint16_t(seq[p] << 8 | seq[p + 1]);
        p += 2;
        // Tested before the wait flag, because 0xFFFF has bit 15 set too and would otherwise be
        // skipped as a wait.
        if (w == kEnd)
            break;
        if (w == kResetRecord || (w & kWaitFlag) != 0)
            continue;
        // The length includes the two address bytes. A shorter or truncated record ends the parse
        // and keeps the blocks found so far.
        if (w < 2 || p + w > len)
            break;
        expected_.push_back({uint16_t(seq[p] << 8 | seq[p + 1]), std::vector<uint8_t>(seq + p + 2, seq + p + w)});
        p += w;
    }
    block_ = offset_ = 0;
}

void Xc5200Chip::match(uint16_t addr, const uint8_t* data, size_t len)
{
    if (running_ || expected_.empty())
        return;
    // The first attempt continues at the current position, the second compares the same write with
    // the start of the sequence.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const Block& b = expected_[block_];
        // A block may arrive in several writes to its address, such as 6 and 4 bytes of a 10-byte
        // block, but one write may not run past its end.
        bool ok = b.addr == addr && offset_ + len <= b.data.size();
        for (size_t i = 0; ok && i < len; ++i)
            ok = b.data[offset_ + i] == data[i];
        if (ok) {
            offset_ += len;
            if (offset_ == b.data.size()) {
                offset_ = 0;
                if (++block_ == expected_.size()) {
                    block_ = 0;
                    ++plays_;
                    // plays_ is not cleared by a reset pulse, so only the first play of the chip's
                    // life can fail.
                    if (fail_first_ && plays_ == 1)
                        return;
                    running_ = true;
                }
            }
            return;
        }
        if (block_ == 0 && offset_ == 0)
            return;
        block_ = offset_ = 0;  // out of order: this write may start a new play
    }
}

bool Xc5200Chip::write(const uint8_t* data, size_t len)
{
    if (len < 2)
        return len == 0;
    uint32_t tuned = 0;
    {
        std::lock_guard<std::mutex> g(lock_);
        if (in_reset_)
            return false;
        sub_ = uint16_t(data[0] << 8 | data[1]);
        if (len == 2)
            return true;
        writes_.push_back({sub_, std::vector<uint8_t>(data + 2, data + len)});
        // Matching comes before the register update, so a two-byte write that completes the
        // firmware already starts the busy count.
        match(sub_, data + 2, len - 2);
        if (len == 4) {
            regs_[sub_] = uint16_t(data[2] << 8 | data[3]);
            if (running_) {
                busy_left_ = busy_polls_;
                if (sub_ == kRegRf) {
                    // A value of 8000 gives 125000000 Hz.
                    tuned_hz_ = regs_[kRegRf] * kRfStepHz;
                    tuned = tuned_hz_;
                }
            }
        }
    }
    // Reported after lock_ is released, so the demodulator model is not called with it held. A
    // tune to 0 is stored but not reported.
    if (tuned != 0)
        ifd_model().tuner_tuned(tuned);
    return true;
}

bool Xc5200Chip::read(uint8_t* data, size_t len)
{
    std::lock_guard<std::mutex> g(lock_);
    if (in_reset_)
        return false;
    reads_.push_back(sub_);
    uint16_t v = regs_[sub_];
    if (sub_ == kRegBusy) {
        // One read message is one poll: with busy_left_ at 2, two reads answer busy and the third
        // answers 0.
        v = busy_left_ > 0 ? kBusy : 0;
        if (busy_left_ > 0)
            --busy_left_;
    } else if (sub_ == kRegRunning) {
        v = uint16_t((v & ~1u) | (running_ ? 1 : 0));
    }
    // Bytes after the second read as 0; the address does not advance.
    for (size_t i = 0; i < len; ++i)
        data[i] = i == 0 ? uint8_t(v >> 8) : i == 1 ? uint8_t(v) : 0;
    return true;
}

void Xc5200Chip::set_fail_first_play(bool on)
{
    std::lock_guard<std::mutex> g(lock_);
    fail_first_ = on;
}

void Xc5200Chip::set_busy_polls(unsigned n)
{
    std::lock_guard<std::mutex> g(lock_);
    busy_polls_ = n;
}

bool Xc5200Chip::running() const
{
    std::lock_guard<std::mutex> g(lock_);
    return running_;
}

unsigned Xc5200Chip::plays() const
{
    std::lock_guard<std::mutex> g(lock_);
    return plays_;
}

unsigned Xc5200Chip::reset_pulses() const
{
    std::lock_guard<std::mutex> g(lock_);
    return pulses_;
}

uint16_t Xc5200Chip::reg(uint16_t addr) const
{
    std::lock_guard<std::mutex> g(lock_);
    // The stored value, without the busy and running bits that read() computes.
    return regs_[addr];
}

std::vector<Xc5200Chip::Write> Xc5200Chip::writes() const
{
    std::lock_guard<std::mutex> g(lock_);
    return writes_;
}

std::vector<Xc5200Chip::Write> Xc5200Chip::writes_to(uint16_t addr) const
{
    std::lock_guard<std::mutex> g(lock_);
    std::vector<Write> out;
    for (const Write& w : writes_)
        if (w.addr == addr)
            out.push_back(w);
    return out;
}

std::vector<uint16_t> Xc5200Chip::reads() const
{
    std::lock_guard<std::mutex> g(lock_);
    return reads_;
}

void Xc5200Chip::clear_log()
{
    std::lock_guard<std::mutex> g(lock_);
    writes_.clear();
    reads_.clear();
}

uint32_t Xc5200Chip::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

}  // namespace sim
