// The chip's registers (0xb8000000-0xb806ffff): plain memory by default, with
// read and write hooks for the device models, an ordered access log that
// tests query, and fault injection. The mapped register window mirrors it.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

namespace sim {

struct RegAccess {
    enum Kind : uint8_t { Read, Write } kind;
    uint32_t addr;
    uint32_t value;  // value read, or value written
    uint32_t line = 0;  // writes: the display line of that moment (see set_write_stamp)
    uint64_t time_ns = 0;  // board time of the access (see set_time_source)
    bool operator==(const RegAccess& o) const { return kind == o.kind && addr == o.addr && value == o.value; }
};

struct RegFault {
    enum Kind : uint8_t {
        ReadValue,    // reads give `value`
        ReadXor,      // reads give the stored value XOR `value`
        WriteIgnored  // writes are dropped
    } kind;
    uint32_t addr;
    uint32_t value = 0;
    int count = -1;  // accesses it applies to; -1 without end
};

class RegisterFile {
public:
    // A read hook gives the value read; `stored` is the register's content.
    using ReadHook = std::function<uint32_t(uint32_t addr, uint32_t stored)>;
    // A write hook gives the value to store; `old` is the previous content.
    using WriteHook = std::function<uint32_t(uint32_t addr, uint32_t old, uint32_t value)>;

    explicit RegisterFile(uint32_t* mirror = nullptr);

    static bool contains(uint32_t addr);

    // Accesses of the system: hooks, faults and the log apply.
    uint32_t read(uint32_t addr);
    void write(uint32_t addr, uint32_t value);

    // Accesses of the models and tests: the content only.
    uint32_t peek(uint32_t addr) const;
    void poke(uint32_t addr, uint32_t value);

    void on_read(uint32_t addr, ReadHook hook);
    void on_write(uint32_t addr, WriteHook hook);
    void clear_hook(uint32_t addr);
    // Runs `f` under the lock the hooks run under, so a model's state that a
    // test changes never interleaves with the system's accesses.
    template <class F>
    void locked(F&& f)
    {
        std::lock_guard<std::recursive_mutex> g(lock_);
        f();
    }

    void inject(const RegFault& fault);
    void clear_faults();

    // Read script: the next reads of `addr` give `values` in turn and the
    // last one sticks until the script is cleared (hooks and the content are
    // bypassed; faults still apply). An empty list clears the script.
    void script_reads(uint32_t addr, std::vector<uint32_t> values);
    void clear_scripts();

    std::vector<RegAccess> log() const;
    std::vector<RegAccess> log_of(uint32_t addr) const;
    std::vector<RegAccess> writes_of(uint32_t addr) const;
    void clear_log();
    void set_logging(bool on) { logging_ = on; }
    // Gives each logged write its `line` (the panel model's display line).
    void set_write_stamp(std::function<uint32_t()> stamp);
    void set_log_limit(size_t entries) { log_limit_ = entries; }
    // Gives each logged access its board time; kept across reset().
    void set_time_source(std::function<uint64_t()> now);

    void set_mirror(uint32_t* mirror);
    // Zero content, no hooks, faults, scripts, stamp or log.
    void reset();

private:
    uint32_t& cell(uint32_t addr) { return regs_[(addr - 0xb8000000u) / 4]; }
    const RegFault* fault_for(RegFault::Kind kind, uint32_t addr);
    void record(RegAccess::Kind kind, uint32_t addr, uint32_t value);
    void store(uint32_t addr, uint32_t value);

    mutable std::recursive_mutex lock_;
    std::vector<uint32_t> regs_;
    uint32_t* mirror_;
    std::map<uint32_t, ReadHook> read_hooks_;
    std::map<uint32_t, WriteHook> write_hooks_;
    std::vector<RegFault> faults_;
    struct ReadScript {
        std::vector<uint32_t> values;
        size_t next = 0;
    };
    std::map<uint32_t, ReadScript> scripts_;
    std::deque<RegAccess> log_;
    std::function<uint32_t()> stamp_;
    std::function<uint64_t()> now_;
    bool logging_ = true;
    size_t log_limit_ = 1u << 20;
};

}  // namespace sim
