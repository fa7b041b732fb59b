/*
 * Keeps the RF scene and the demodulator's coefficient tables for the simulated board. Tests and
 * tuner models set carriers and the tuned frequency, from which tuned_carrier() picks a match,
 * while register hooks decode writes to four table ports into arrays. attach() empties the scene
 * and the tables, then installs the hooks. Accessors and hooks share lock_, and the getters return
 * copies.
 */
#include "sim/ifd_model.h"

#include "sim/board.h"
#include "sim/reg_file.h"

namespace sim {

namespace {

// A table port: the strobe bit, the index field and the coefficient field;
// `base` is the index of the first entry.
struct TablePort {
    uint32_t strobe;
    uint32_t index_lo;
    uint32_t index_mask;
    uint32_t coef_mask;
    uint32_t base;
};

constexpr TablePort kVideoFilter = {1u << 24, 16, 0x7f, 0x7fff, 0};
// Indexes on this port start at 1, so entries 1 to 34 land in slots 0 to 33 and index 0 is
// ignored.
constexpr TablePort kGroupDelay = {1u << 20, 12, 0xff, 0x7ff, 1};
constexpr TablePort kEqA = {1u << 24, 16, 0x7f, 0x3fff, 1};
constexpr TablePort kEqB = {1u << 20, 12, 0x1f, 0x3ff, 0};
constexpr uint32_t kReadBackIndexLo = 12;
constexpr uint32_t kReadBackIndexMask = 0x1f;
constexpr uint32_t kReadBackCoefMask = 0x3ff;

template <size_t N>
void capture(std::mutex& lock, std::array<uint16_t, N>& table, const TablePort& port, uint32_t value)
{
    if ((value & port.strobe) == 0)
        return;
    uint32_t index = (value >> port.index_lo) & port.index_mask;
    // The base test comes first because the unsigned subtraction would wrap for a smaller index.
    // On the video filter port, 0x01280123 has the strobe set and stores 0x123 in entry 40, the
    // last; 0x01290123 names entry 41 and is dropped.
    if (index < port.base || index - port.base >= N)
        return;
    std::lock_guard<std::mutex> g(lock);
    table[index - port.base] = uint16_t(value & port.coef_mask);
}

// Subtracts the smaller from the larger, since an unsigned difference the other way would wrap to
// a huge distance.
uint32_t distance(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

void IfdModel::add_carrier(const Carrier& c)
{
    std::lock_guard<std::mutex> g(lock_);
    carriers_.push_back(c);
}

void IfdModel::clear_carriers()
{
    std::lock_guard<std::mutex> g(lock_);
    carriers_.clear();
}

std::vector<Carrier> IfdModel::carriers() const
{
    std::lock_guard<std::mutex> g(lock_);
    return carriers_;
}

void IfdModel::tuner_tuned(uint32_t freq_hz)
{
    std::lock_guard<std::mutex> g(lock_);
    tuned_hz_ = freq_hz;
}

uint32_t IfdModel::tuned_hz() const
{
    std::lock_guard<std::mutex> g(lock_);
    return tuned_hz_;
}

bool IfdModel::tuned_carrier(uint32_t tolerance_hz, Carrier* out) const
{
    std::lock_guard<std::mutex> g(lock_);
    const Carrier* best = nullptr;
    // The strict comparison keeps the carrier added first when two are equally near. `best` points
    // into carriers_, so the lock is held until the copy is made; without a match, *out is left
    // untouched.
    for (const Carrier& c : carriers_)
        if (distance(c.freq_hz, tuned_hz_) <= tolerance_hz &&
            (best == nullptr || distance(c.freq_hz, tuned_hz_) < distance(best->freq_hz, tuned_hz_)))
            best = &c;
    if (best == nullptr)
        return false;
    *out = *best;
    return true;
}

std::array<uint16_t, 41> IfdModel::video_filter() const
{
    std::lock_guard<std::mutex> g(lock_);
    return video_filter_;
}

std::array<uint16_t, 34> IfdModel::group_delay() const
{
    std::lock_guard<std::mutex> g(lock_);
    return group_delay_;
}

std::array<uint16_t, 96> IfdModel::eq_a() const
{
    std::lock_guard<std::mutex> g(lock_);
    return eq_a_;
}

std::array<uint16_t, 32> IfdModel::eq_b() const
{
    std::lock_guard<std::mutex> g(lock_);
    return eq_b_;
}

void IfdModel::attach(RegisterFile& regs)
{
    {
        std::lock_guard<std::mutex> g(lock_);
        carriers_.clear();
        tuned_hz_ = 0;
        video_filter_.fill(0);
        group_delay_.fill(0);
        eq_a_.fill(0);
        eq_b_.fill(0);
    }
    regs.on_write(kIfdVideoFilterPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, video_filter_, kVideoFilter, v);
        return v;
    });
    regs.on_write(kIfdGroupDelayPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, group_delay_, kGroupDelay, v);
        return v;
    });
    regs.on_write(kIfdEqAPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, eq_a_, kEqA, v);
        return v;
    });
    regs.on_write(kIfdEqBPort, [this](uint32_t, uint32_t, uint32_t v) {
        capture(lock_, eq_b_, kEqB, v);
        return v;
    });
    regs.on_read(kIfdEqBReadBack, [this](uint32_t, uint32_t stored) {
        std::lock_guard<std::mutex> g(lock_);
        // Five index bits cover exactly the 32 entries, so no range check is needed. A stored
        // 0x5000 answers entry 5; the entries are at most 0x3ff and leave the index bits intact.
        uint32_t index = (stored >> kReadBackIndexLo) & kReadBackIndexMask;
        return (stored & ~kReadBackCoefMask) | eq_b_[index];
    });
}

IfdModel& ifd_model()
{
    // Never deleted, so the hooks that captured `this` keep a valid pointer even during program
    // exit.
    static IfdModel* model = new IfdModel();
    return *model;
}

static ModelRegistration reg([](Board& b) { ifd_model().attach(b.regs()); });

}  // namespace sim
