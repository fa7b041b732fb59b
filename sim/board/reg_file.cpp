/*
 * Keeps the register content in a vector of words and passes each system access through a fixed
 * chain. A read takes the stored word, which the read hook, the script and the faults may replace
 * in that order, and then logs the result. A write is logged first, may be dropped by a fault, and
 * otherwise goes through its write hook before it is stored. Peek and poke skip the chain but take
 * the same lock. That lock is recursive because hooks and the stamp and time callbacks run while
 * it is held and may access registers themselves.
 */
#include "sim/board/reg_file.h"

#include "sim/board/phys_mem.h"

namespace sim {

RegisterFile::RegisterFile(uint32_t* mirror) : regs_(kRegSize / 4, 0), mirror_(mirror) {}

bool RegisterFile::contains(uint32_t addr)
{
    // The lower bound comes first because the unsigned subtraction would wrap for a smaller
    // address. Unaligned addresses are refused: 0xb801b102 leaves 2 in the low bits.
    return addr >= kRegBase && addr - kRegBase < kRegSize && (addr & 3) == 0;
}

void RegisterFile::set_mirror(uint32_t* mirror)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    mirror_ = mirror;
    // A new mirror gets the whole content at once, so it needs room for kRegSize / 4 words.
    if (mirror_ != nullptr)
        for (size_t i = 0; i < regs_.size(); ++i)
            mirror_[i] = regs_[i];
}

// Keeps the word and its mirror copy in step. The caller holds the lock and has checked the
// address; 0xb801b100 gives index 0x1b100 / 4 = 0x6c40.
void RegisterFile::store(uint32_t addr, uint32_t value)
{
    cell(addr) = value;
    if (mirror_ != nullptr)
        mirror_[(addr - kRegBase) / 4] = value;
}

// Takes the first match in order of injection and uses up one of its accesses, so call it once per
// access. The pointer refers into faults_ and holds until that vector changes.
const RegFault* RegisterFile::fault_for(RegFault::Kind kind, uint32_t addr)
{
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != kind || it->addr != addr)
            continue;
        // Spent faults stay in the list but let later ones through: with counts 2 and then -1 for
        // one address, the first serves two accesses and the second the rest.
        if (it->count == 0)
            continue;
        if (it->count > 0)
            --it->count;
        return &*it;
    }
    return nullptr;
}

void RegisterFile::record(RegAccess::Kind kind, uint32_t addr, uint32_t value)
{
    if (!logging_)
        return;
    RegAccess access{kind, addr, value};
    if (kind == RegAccess::Write && stamp_)
        access.line = stamp_();
    if (now_)
        access.time_ns = now_();
    log_.push_back(access);
    while (log_.size() > log_limit_)
        log_.pop_front();
}

uint32_t RegisterFile::read(uint32_t addr)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!contains(addr))
        return 0;
    uint32_t v = cell(addr);
    auto hook = read_hooks_.find(addr);
    if (hook != read_hooks_.end())
        v = hook->second(addr, v);
    // The hook has run by now, so its side effects happen even when the script replaces its value.
    // Values {1, 2} read as 1, 2, 2, since `next` stops at the last index.
    auto script = scripts_.find(addr);
    if (script != scripts_.end()) {
        ReadScript& s = script->second;
        v = s.values[s.next];
        if (s.next + 1 < s.values.size())
            ++s.next;
    }
    // When a ReadValue fault applies, a ReadXor fault for the address is neither used nor counted
    // down.
    if (const RegFault* f = fault_for(RegFault::ReadValue, addr))
        v = f->value;
    else if (const RegFault* x = fault_for(RegFault::ReadXor, addr))
        v ^= x->value;
    record(RegAccess::Read, addr, v);
    return v;
}

void RegisterFile::write(uint32_t addr, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!contains(addr))
        return;
    // Logged ahead of the fault and the hook, so the log shows what the system wrote even if it is
    // dropped or changed.
    record(RegAccess::Write, addr, value);
    if (fault_for(RegFault::WriteIgnored, addr) != nullptr)
        return;
    uint32_t v = value;
    auto hook = write_hooks_.find(addr);
    if (hook != write_hooks_.end())
        v = hook->second(addr, cell(addr), value);
    store(addr, v);
}

uint32_t RegisterFile::peek(uint32_t addr) const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (!contains(addr))
        return 0;
    return regs_[(addr - kRegBase) / 4];
}

void RegisterFile::poke(uint32_t addr, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (contains(addr))
        store(addr, value);
}

void RegisterFile::set_write_stamp(std::function<uint32_t()> stamp)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    stamp_ = std::move(stamp);
}

void RegisterFile::set_time_source(std::function<uint64_t()> now)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    now_ = std::move(now);
}

void RegisterFile::on_read(uint32_t addr, ReadHook hook)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    read_hooks_[addr] = std::move(hook);
}

void RegisterFile::on_write(uint32_t addr, WriteHook hook)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    write_hooks_[addr] = std::move(hook);
}

void RegisterFile::clear_hook(uint32_t addr)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    read_hooks_.erase(addr);
    write_hooks_.erase(addr);
}

void RegisterFile::inject(const RegFault& fault)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    faults_.push_back(fault);
}

void RegisterFile::clear_faults()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    faults_.clear();
}

void RegisterFile::script_reads(uint32_t addr, std::vector<uint32_t> values)
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    if (values.empty())
        scripts_.erase(addr);
    else
        scripts_[addr] = ReadScript{std::move(values), 0};
}

void RegisterFile::clear_scripts()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    scripts_.clear();
}

std::vector<RegAccess> RegisterFile::log() const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    return {log_.begin(), log_.end()};
}

std::vector<RegAccess> RegisterFile::log_of(uint32_t addr) const
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    std::vector<RegAccess> out;
    for (const auto& a : log_)
        if (a.addr == addr)
            out.push_back(a);
    return out;
}

std::vector<RegAccess> RegisterFile::writes_of(uint32_t addr) const
{
    std::vector<RegAccess> out;
    for (const auto& a : log_of(addr))
        if (a.kind == RegAccess::Write)
            out.push_back(a);
    return out;
}

void RegisterFile::clear_log()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    log_.clear();
}

void RegisterFile::reset()
{
    std::lock_guard<std::recursive_mutex> g(lock_);
    // Going through store() clears the mirror as well. The mirror pointer, the time source and the
    // log limit survive a reset.
    for (size_t i = 0; i < regs_.size(); ++i)
        store(kRegBase + uint32_t(i) * 4, 0);
    read_hooks_.clear();
    write_hooks_.clear();
    faults_.clear();
    scripts_.clear();
    log_.clear();
    stamp_ = nullptr;
    logging_ = true;
}

}  // namespace sim
