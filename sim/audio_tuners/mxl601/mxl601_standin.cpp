/*
 * Takes the place of the tuner driver behind its four entry points, so that requests can be
 * recorded and their results scripted. Each entry point first goes through enter(), which logs the
 * request and yields any scripted failure; a nonzero result ends the call there. In driving mode
 * some requests also call the adapter's register services, and a channel tune that succeeds passes
 * its picture carrier to the demodulator model. One State, guarded by its own mutex, is shared by
 * the entry points and the test controls.
 */
#include "mxl601_standin.h"

#include <map>
#include <mutex>

#include "sim/audio_tuners/ifd_model.h"

namespace {

constexpr uint32_t kOffsetHz[] = {1750000, 2250000, 2750000};  // by bandwidth code
constexpr uint32_t kInvertedSignalType = 5;
constexpr uint8_t kResetReg = 0xFF;

const MXL601_REG_ENTRY kModeTable[] = {{0x03, 0xFF, 0x00}, {0x05, 0x0F, 0x04}, {0x06, 0x30, 0x20}, {0, 0, 0}};
const MXL601_FREQ_ENTRY kFreqTable[] = {{1, {0x10, 0x20, 0x30, 0x40}},
                                        {100000000, {0x11, 0x21, 0x31, 0x41}},
                                        {500000000, {0x12, 0x22, 0x32, 0x42}},
                                        {0, {0, 0, 0, 0}}};
const MXL601_REG_ENTRY kTuneEntry = {0x13, 0x01, 0x01};
constexpr uint8_t kStartTuneReg = 0x12;

struct State {
    std::mutex lock;
    std::vector<MXL601_REQUEST> requests;
    // Holds nonzero results only, since fail() erases the entry for 0.
    std::map<uint32_t, int> failures;
    uint32_t lockP1 = 1, lockP2 = 1;
    bool driving = false;
    uint32_t tunedHz = 0;
};

State& state()
{
    static State* s = new State;
    return *s;
}

// Logs the request; the scripted result, or 0.
int enter(const MXL601_REQUEST* req)
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    // Copied before anything is answered, so the log shows the parameters as sent, and requests
    // scripted to fail are logged too.
    s.requests.push_back(*req);
    auto f = s.failures.find(req->code);
    return f != s.failures.end() ? f->second : 0;
}

// Takes the state lock, so it must not be called with that lock held.
bool driving()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().driving;
}

uint32_t picture_hz(const MXL601_REQUEST& req)
{
    // Bandwidth codes above 2 use the 2.75 MHz offset. Code 1 with a centre of 100 MHz gives 97.75
    // MHz; signal type 5 gives 102.75 MHz whatever the code.
    const uint32_t bw = req.p[1] < 3 ? req.p[1] : 2;
    return req.p[3] == kInvertedSignalType ? req.p[2] + kOffsetHz[2] : req.p[2] - kOffsetHz[bw];
}

}  // namespace

int MxLWare601_API_ConfigDevice(MXL601_REQUEST* req)
{
    int r = enter(req);
    if (r == 0 && driving() && req->code == MXL_DEV_SOFT_RESET_CFG)
        r = mxl601_I2cWriteByte(req->devId, kResetReg, 0x00);
    return r;
}

int MxLWare601_API_GetDeviceStatus(MXL601_REQUEST* req) { return enter(req); }

int MxLWare601_API_ConfigTuner(MXL601_REQUEST* req)
{
    int r = enter(req);
    if (r != 0)
        return r;
    if (driving()) {
        if (req->code == MXL_TUNER_MODE_CFG) {
            r = mxl601_ApplyRegisterTable(req->devId, kModeTable);
        } else if (req->code == MXL_TUNER_CHAN_TUNE_CFG) {
            r = mxl601_ApplyFrequencySettings(req->devId, req->p[2], kFreqTable);
            // The masked entry is applied even if the frequency table failed, and the OR keeps a
            // failure of either.
            r |= mxl601_ApplyMaskedRegister(req->devId, &kTuneEntry);
        } else if (req->code == MXL_TUNER_START_TUNE_CFG) {
            const MXL601_REG_ENTRY start = {kStartTuneReg, 0x01, uint8_t(req->p[0] & 1)};
            r = mxl601_ApplyMaskedRegister(req->devId, &start);
        }
    }
    // Applies outside driving mode too. After a failed service both tunedHz and the model keep the
    // previous frequency.
    if (r == 0 && req->code == MXL_TUNER_CHAN_TUNE_CFG) {
        const uint32_t hz = picture_hz(*req);
        {
            std::lock_guard<std::mutex> g(state().lock);
            state().tunedHz = hz;
        }
        // Called after the state lock is released, so it is never held together with the model's
        // lock. No IF is given, so the model receives at exactly hz.
        sim::ifd_model().tuner_tuned(hz);
    }
    return r;
}

int MxLWare601_API_GetTunerStatus(MXL601_REQUEST* req)
{
    int r = enter(req);
    if (r != 0)
        return r;
    // Returns without taking the state lock again, so the service runs with it free.
    if (req->code == MXL_TUNER_STATUS_FLAG_REQ)
        return mxl601_ReadStatusFlag(req->p);
    if (req->code == MXL_TUNER_LOCK_STATUS_REQ) {
        std::lock_guard<std::mutex> g(state().lock);
        req->p[0] = state().lockP1;
        req->p[1] = state().lockP2;
    }
    return 0;
}

namespace sim {
namespace mxl601 {

void reset()
{
    State& s = state();
    std::lock_guard<std::mutex> g(s.lock);
    s.requests.clear();
    s.failures.clear();
    s.lockP1 = s.lockP2 = 1;
    s.driving = false;
    s.tunedHz = 0;
}

std::vector<MXL601_REQUEST> requests()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().requests;
}

void clear_requests()
{
    std::lock_guard<std::mutex> g(state().lock);
    state().requests.clear();
}

void fail(uint32_t code, int result)
{
    std::lock_guard<std::mutex> g(state().lock);
    if (result == 0)
        state().failures.erase(code);
    else
        state().failures[code] = result;
}

void set_lock_answer(uint32_t p1, uint32_t p2)
{
    std::lock_guard<std::mutex> g(state().lock);
    state().lockP1 = p1;
    state().lockP2 = p2;
}

void set_driving(bool on)
{
    std::lock_guard<std::mutex> g(state().lock);
    state().driving = on;
}

uint32_t tuned_hz()
{
    std::lock_guard<std::mutex> g(state().lock);
    return state().tunedHz;
}

// Points at static storage, so it stays valid across reset().
const MXL601_FREQ_ENTRY* frequency_table() { return kFreqTable; }

}  // namespace mxl601
}  // namespace sim
