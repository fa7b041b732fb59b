// The simulated playback application and its decoder.
#include "sim/video/vr_player/vr_player.h"

#include <cstdlib>
#include <cstring>

#include "dvdvr/vmgi/rtr_vmgi.h"

namespace sim {

namespace {

constexpr size_t kBufferBytes = size_t(VR_NAV_READ_BLOCKS) * VLDVD_BLOCK_SIZE;
constexpr int kNormalRate = 256;

}  // namespace

VrPlayer::VrPlayer(CRTR_VMGI* model) : model_(model), buffer_(nullptr)
{
    // If the allocation fails, buffer_ stays null and the model is handed a null buffer.
    void* p = nullptr;
    if (posix_memalign(&p, VLDVD_BLOCK_SIZE, kBufferBytes) == 0)
        buffer_ = static_cast<uint8_t*>(p);
    model_->SetReadBuffer(buffer_);
}

VrPlayer::~VrPlayer()
{
    // The model must let go of the buffer before it is freed.
    model_->ResetReadBuffer();
    free(buffer_);
}

// Makes up to `calls` requests and returns how many were made, including the one that matched
// stopAt. A stopAt of 0 means no early stop.
int VrPlayer::Pull(int calls, int stopAt)
{
    int made = 0;
    while (made < calls) {
        int id = 0;
        // Read before the request, so the answer carries the position id in force when it was
        // asked for.
        model_->GetPositionId(&id);
        uint8_t* data = nullptr;
        void* payload = nullptr;
        int type = 0, size = 0;
        model_->GetNextBlock(&data, &type, &size, &payload);
        ++made;
        Answer a;
        a.type = type;
        a.size = size;
        a.positionId = id;
        if (type == VR_NAV_DATA) {
            // Stream data is joined in data_; its answer keeps type and size but an empty payload.
            data_.append(reinterpret_cast<const char*>(data), size_t(size));
        } else if (payload != nullptr && size > 0) {
            const auto* p = static_cast<const uint8_t*>(payload);
            a.payload.assign(p, p + size);
        }
        if (type == int(VR_PRIVATEINFO_VOBU_TIME) && a.payload.size() >= sizeof(VR_VOBU_TIME)) {
            VR_VOBU_TIME t;
            // Copied out because the byte vector promises no alignment for the struct.
            memcpy(&t, a.payload.data(), sizeof t);
            int current = 0;
            // Asked again after the request, since the unit is queued under the id that holds now,
            // which may differ from the one above.
            model_->GetPositionId(&current);
            units_.push_back({current, t.i64End - t.i64Start});
        }
        if (type == int(VR_PRIVATEINFO_FLUSH)) {
            // shown_ indexes units_, so both are reset together; pts_ and clock_ run on.
            units_.clear();
            shown_ = 0;
            shownTicks_ = 0;
        }
        answers_.push_back(std::move(a));
        if (stopAt != 0 && type == stopAt)
            break;
    }
    return made;
}

int VrPlayer::PullUntilIdle(int maxCalls, int idleInARow)
{
    int made = 0, idle = 0;
    while (made < maxCalls && idle < idleInARow) {
        made += Pull(1);
        // Any other answer restarts the count, so only consecutive idles end the loop. Pull(1)
        // always adds an answer, so back() is valid.
        idle = answers_.back().type == VR_PRIVATEINFO_NAV_IDLE ? idle + 1 : 0;
    }
    return made;
}

std::vector<int> VrPlayer::commands() const
{
    std::vector<int> out;
    for (const Answer& a : answers_)
        if (a.type != VR_NAV_DATA)
            out.push_back(a.type);
    return out;
}

// Queued units and the presentation state are kept.
void VrPlayer::ClearAnswers()
{
    answers_.clear();
    data_.clear();
}

void VrPlayer::StartPresentation(int64_t pts)
{
    pts_ = pts;
    shown_ = 0;
    shownTicks_ = 0;
}

void VrPlayer::Report()
{
    VR_DECODER_REPORT r{};
    r.i64Clock = clock_;
    r.i64PTS = pts_;
    // Once every queued unit has been shown, the id is reported as -1.
    r.nPositionId = shown_ < units_.size() ? units_[shown_].positionId : -1;
    model_->UpdateTimePosition(&r);
}

int VrPlayer::Decode(int64_t ticks, int64_t period)
{
    int sent = 0;
    // Sends one report per started period: 250 ticks at period 100 give 3. The period must be
    // positive or the loop does not end.
    for (int64_t done = 0; done < ticks; done += period) {
        // The clock runs on while paused or frozen; only the presentation stops.
        clock_ += period;
        if (!paused_ && !frozen_ && shown_ < units_.size()) {
            // The decoder presents `period` of clock at its rate.
            const int64_t step = period * rate_ / kNormalRate;
            // At rate 512 a period of 100 advances the presentation by 200.
            pts_ += step;
            shownTicks_ += step;
            // One step may finish several units, and the remainder carries over: 300 ticks against
            // units of 200 and 200 complete the first and leave 100.
            while (shown_ < units_.size() && shownTicks_ >= units_[shown_].ticks && units_[shown_].ticks > 0) {
                shownTicks_ -= units_[shown_].ticks;
                ++shown_;
            }
        }
        Report();
        ++sent;
    }
    return sent;
}

}  // namespace sim
