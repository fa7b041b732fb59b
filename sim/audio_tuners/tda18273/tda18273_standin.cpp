/*
 * Replaces the tuner driver with functions that log their call and return a scripted result. The
 * driver functions and the test controls share one State, guarded by its mutex. Open keeps the
 * caller's dependency record, and the call_ functions later invoke the callbacks in it, as the
 * driver would. A successful SetRF also passes its frequency on to the demodulator model.
 */
#include "tda18273_standin.h"

#include <map>
#include <mutex>

#include "sim/audio_tuners/ifd_model.h"

namespace {

constexpr uint32_t kDefaultIfHz = 5000000;

// The failures map is keyed by the name without its prefix, such as "SetRF", and holds nonzero
// results only, because fail() erases an entry when given 0.
struct State {
    std::mutex lock;
    bool open = false;
    bool haveRecord = false;
    tmbslTDA18273_Dependency record = {};
    std::vector<std::string> calls;
    std::map<std::string, int> failures;
    uint32_t ifHz = kDefaultIfHz;
    uint32_t rfHz = 0;
};

// The object is created once and never destroyed, so it stays usable during static destruction.
State& state()
{
    static State* s = new State;
    return *s;
}

// Joins the values with commas and no spaces, so {0, 474000000} becomes "0,474000000". Tests that
// compare log entries depend on this exact form.
std::string args(std::initializer_list<uint32_t> values)
{
    std::string out;
    for (uint32_t v : values) {
        if (!out.empty())
            out += ',';
        out += std::to_string(v);
    }
    return out;
}

// Logs the call; its result: a scripted failure, kBadUnit, or 0.
int enter(const char* name, uint32_t unit, std::initializer_list<uint32_t> values)
{
    // The caller must already hold State::lock; taking it here would deadlock, since std::mutex is
    // not recursive.
    State& s = state();
    // Logged before the checks, so refused and failing calls show up too.
    s.calls.push_back(std::string(name) + "(" + args(values) + ")");
    // A bad unit takes precedence over a scripted failure.
    if (unit != 0)
        return sim::tda18273::kBadUnit;
    auto f = s.failures.find(name);
    return f != s.failures.end() ? f->second : 0;
}

}  // namespace

int tmbslTDA18273_Open(uint32_t unit, const tmbslTDA18273_Dependency* dep)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    int r = enter("Open", unit, {unit});
    // The record is copied, so the caller's struct need not outlive the call. A failed Open leaves
    // the earlier record and open state as they were.
    if (r == 0 && dep != nullptr) {
        s.record = *dep;
        s.haveRecord = true;
        s.open = true;
    }
    // A null record is logged like other calls but returns kBadUnit, even over a scripted failure.
    return dep == nullptr ? sim::tda18273::kBadUnit : r;
}

int tmbslTDA18273_Close(uint32_t unit)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    int r = enter("Close", unit, {unit});
    if (r == 0)
        s.open = false;
    return r;
}

int tmbslTDA18273_HwInit(uint32_t unit)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return enter("HwInit", unit, {unit});
}

int tmbslTDA18273_SetRF(uint32_t unit, uint32_t hz)
{
    State& s = state();
    int r;
    {
        // The lock covers only the log and the state change; the model is told after it is
        // released.
        std::lock_guard<std::mutex> g(s.lock);
        r = enter("SetRF", unit, {unit, hz});
        if (r == 0)
            s.rfHz = hz;
    }
    if (r == 0)
        sim::ifd_model().tuner_tuned(hz);
    return r;
}

int tmbslTDA18273_GetIF(uint32_t unit, uint32_t* hz)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    int r = enter("GetIF", unit, {unit});
    *hz = s.ifHz;
    return r;
}

int tmbslTDA18273_SetStandardMode(uint32_t unit, uint32_t code)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return enter("SetStandardMode", unit, {unit, code});
}

int tmbslTDA18273_SetLLPowerState(uint32_t unit, uint32_t stateCode)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    return enter("SetLLPowerState", unit, {unit, stateCode});
}

namespace sim {
namespace tda18273 {

void reset()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Clears the fields one by one, because the State object also holds the mutex that is locked
    // here.
    s.open = s.haveRecord = false;
    s.record = {};
    s.calls.clear();
    s.failures.clear();
    s.ifHz = kDefaultIfHz;
    s.rfHz = 0;
}

std::vector<std::string> calls()
{
    std::lock_guard<std::mutex> g(state().lock);
    // The copy is made while the guard is still held.
    return state().calls;
}

void clear_calls()
{
    std::lock_guard<std::mutex> g(state().lock);
    state().calls.clear();
}

bool dependency(tmbslTDA18273_Dependency* out)
{
    std::lock_guard<std::mutex> g(state().lock);
    *out = state().record;
    // Without a record the caller still gets a zeroed struct, whose null callbacks the call_
    // functions test for.
    return state().haveRecord;
}

bool is_open()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().open;
}

void set_if_hz(uint32_t hz)
{
    std::lock_guard<std::mutex> g(state().lock);
    state().ifHz = hz;
}

void fail(const std::string& name, int result)
{
    std::lock_guard<std::mutex> g(state().lock);
    // A scripted failure stays in force for later calls until it is cleared here or by reset().
    if (result == 0)
        state().failures.erase(name);
    else
        state().failures[name] = result;
}

uint32_t rf_hz()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().rfHz;
}

namespace {

// Returns a copy, so State::lock is free again before a callback runs and the callback may call
// back into these functions.
tmbslTDA18273_Dependency record()
{
    tmbslTDA18273_Dependency d = {};
    dependency(&d);
    return d;
}

}  // namespace

// The size of data on entry is the number of bytes asked for; the vector is filled in place and
// not resized. Returns -1 when there is no read callback.
int call_read(const std::vector<uint8_t>& subAddr, std::vector<uint8_t>* data)
{
    tmbslTDA18273_Dependency d = record();
    if (d.read == nullptr)
        return -1;
    return d.read(0, uint32_t(subAddr.size()), subAddr.data(), uint32_t(data->size()), data->data());
}

int call_write(const std::vector<uint8_t>& subAddr, const std::vector<uint8_t>& data)
{
    tmbslTDA18273_Dependency d = record();
    if (d.write == nullptr)
        return -1;
    // The callback type takes a non-const data pointer, so it gets a copy to work on.
    std::vector<uint8_t> copy = data;
    return d.write(0, uint32_t(subAddr.size()), subAddr.data(), uint32_t(copy.size()), copy.data());
}

int call_wait(uint32_t ms)
{
    tmbslTDA18273_Dependency d = record();
    return d.wait != nullptr ? d.wait(0, ms) : -1;
}

int call_print(const char* message)
{
    // The message goes through "%s", so percent signs in it are not taken as format directives.
    tmbslTDA18273_Dependency d = record();
    return d.print != nullptr ? d.print(1, "%s", message) : -1;
}

}  // namespace tda18273
}  // namespace sim
