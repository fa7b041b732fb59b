// The playback application of the simulated board: it owns the 64 KiB read
// buffer it hands to a DVD-VR model, pulls one answer per GetNextBlock and
// keeps the chunks and the answers in order, and stands for the decoder,
// sending the reports (clock, presentation time with the model's offset,
// position id) a decoder playing at the chosen speed would send. Tests can
// pause it and freeze its picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CRTR_VMGI;

namespace sim {

class VrPlayer {
public:
    // One answer of GetNextBlock: its type, the payload bytes (or, for a
    // chunk, none: the chunk goes to data()) and the position id the
    // pipeline tagged it with.
    struct Answer {
        int type = 0;
        std::vector<uint8_t> payload;
        int size = 0;
        int positionId = 0;
    };

    explicit VrPlayer(CRTR_VMGI* model);
    ~VrPlayer();
    VrPlayer(const VrPlayer&) = delete;
    VrPlayer& operator=(const VrPlayer&) = delete;

    // Calls GetNextBlock up to `calls` times; stops early after an answer
    // of type `stopAt` (0: never). Returns the calls made.
    int Pull(int calls, int stopAt = 0);
    // Pulls until `calls` answers in a row were idle.
    int PullUntilIdle(int maxCalls, int idleInARow = 3);

    const std::vector<Answer>& answers() const { return answers_; }
    // The types of the answers that were not data, in order.
    std::vector<int> commands() const;
    // Every chunk handed out, joined in order.
    const std::string& data() const { return data_; }
    void ClearAnswers();

    // ---- the decoder ----------------------------------------------------------------------
    // Playback rate of the decoder (256 normal) and its frame duration.
    void SetRate(int rate) { rate_ = rate; }
    void SetFrameDuration(int ticks) { frameTicks_ = ticks; }
    // A paused decoder's clock runs on, its picture stays.
    void SetPaused(bool paused) { paused_ = paused; }
    // A frozen picture: the presentation time stops while playing.
    void SetFrozen(bool frozen) { frozen_ = frozen; }
    // Presentation starts at `pts` (the stream time of the first picture
    // plus the model's offset).
    void StartPresentation(int64_t pts);
    // Runs the decoder for `ticks` of its 90 kHz clock, sending a report
    // every `period` ticks. Returns the reports sent.
    int Decode(int64_t ticks, int64_t period);
    int64_t clock() const { return clock_; }
    int64_t pts() const { return pts_; }

private:
    // A VOBU the pipeline holds: its position id and frames.
    struct Unit {
        int positionId;
        int64_t ticks;
    };
    void Report();

    CRTR_VMGI* model_;
    uint8_t* buffer_;
    std::vector<Answer> answers_;
    std::string data_;
    std::vector<Unit> units_;
    size_t shown_ = 0;          // unit being shown
    int64_t shownTicks_ = 0;    // time shown of that unit
    int rate_ = 256;
    int frameTicks_ = 3600;
    bool paused_ = false;
    bool frozen_ = false;
    int64_t clock_ = 90000;
    int64_t pts_ = 0;
};

}  // namespace sim
