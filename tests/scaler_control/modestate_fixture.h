// The mode state machine on scripted inputs: a source table of a few rows
// whose handler rows are replaced by scripted rows that answer DetectMode
// from a list, CheckMode as set, and record every call with their row.
#pragma once

#include <string>
#include <vector>

#include "platform/gdma_util.h"
#include "scaler/control/modestate/modestate.h"
#include "scaler/control/modestate/modestate_src_handler.h"
#include "scaler/control/scaler_registry.h"
#include "scaler/control/scaler_task.h"
#include "tests/scaler_display/scaler_app_fixture.h"

class ModeStateTest : public ScalerAppTest {
public:
    // Source indexes of the table: its handler row is the index's own row.
    enum : uint8_t { kAv = 0, kTv = 1, kHdmi = 2, kVga = 3, kYpbpr = 4, kVo = 5, kTv2 = 6, kBadRow = 7 };
    static constexpr uint8_t kRows = 8;

    struct Call {
        int handlerRow;
        std::string op;
    };
    static inline std::vector<Call> calls;
    // DetectMode answers, taken from the front; 255 once empty.
    static inline std::vector<uint8_t> detect[SRC_HANDLER_ROWS];
    static inline uint8_t check[SRC_HANDLER_ROWS];

protected:
    void SetUp() override
    {
        ScalerAppTest::SetUp();
        for (int r = 0; r < SRC_HANDLER_ROWS; ++r) {
            saved_[r] = SRC_HANDLER[r];
            detect[r].clear();
            check[r] = 1;
        }
        scripted_rows();
        calls.clear();
        modestate_flags = 0;
        ucMainDetectFailCount = 0;
        savedCount_ = Scaler_GetInputSrcCount();
        quiet([] { Scaler_InitDispInfo(table_, kRows, kAv, kAv); });
        Scaler_InitCommandRing();
        Scaler_ClearCommands();
    }

    void TearDown() override
    {
        for (int r = 0; r < SRC_HANDLER_ROWS; ++r)
            SRC_HANDLER[r] = saved_[r];
        Scaler_ClearCommands();
        modestate_flags = 0;
        // The dispatches of these tests leave no trace for later suites.
        Scaler_SetMsgDone(0);
        // Messages to the UI left in its queues would be read by a later
        // suite (starting a queue again keeps what it holds).
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_MAIN);
        Scaler_ResetUIQueue(SCALER_UI_QUEUE_SUB);
        // A set-up applies the position presets: their levels go back to the
        // centre they load with.
        Scaler_SetHPositionLevel(5, 0);
        Scaler_StoreVPositionLevel(5);
        // The TV and AV checks play the captions: nothing plays at load.
        Scaler_StoreVbiCCPlaying(0, 0);
        Scaler_StoreVbiCCPlaying(1, 0);
        // No display is left searching or active: a later suite's ticks
        // would run the search on it.
        for (uint8_t d = 0; d < 2; ++d)
            Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_STATE, _MODE_STATE_INIT);
        // A display on switched the OSD plane through this board's graphics
        // device.
        quiet([] { CGdmaUtil::DestroyInstance(); });
        // The row count goes back to what the suites before left.
        quiet([] { Scaler_InitDispInfo(table_, savedCount_, 0, 0); });
        ScalerAppTest::TearDown();
    }

    // Display d runs source index s in state st, and s is also selected.
    static void place(uint8_t d, uint8_t s, uint8_t st)
    {
        Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_SOURCE, s);
        Scaler_DispSetInputInfoByDisp(d, SLR_INPUT_STATE, st);
        Scaler_SetDispSourceIndex(d, s);
    }
    static uint32_t state(uint8_t d) { return Scaler_DispGetInputInfoByDisp(d, SLR_INPUT_STATE); }
    static std::vector<int> pending()
    {
        int out[SCALER_RING_ENTRIES];
        const int n = Scaler_GetPendingCommands(out, SCALER_RING_ENTRIES);
        return std::vector<int>(out, out + n);
    }
    static std::string run(int message)
    {
        return captured([message] { modestate_process_msg(message); });
    }
    static std::vector<std::string> ops()
    {
        std::vector<std::string> out;
        for (const Call& c : calls)
            out.push_back(std::to_string(c.handlerRow) + ":" + c.op);
        return out;
    }

private:
    template <int R>
    static void scripted_row()
    {
        SRC_HANDLER[R] = SRC_HANDLER_ROW{
            [](const InputSrcTableRow*) { calls.push_back({R, "Initial"}); },
            [](const InputSrcTableRow*) -> uint8_t {
                calls.push_back({R, "DetectMode"});
                if (detect[R].empty())
                    return _MODE_NOSIGNAL;
                const uint8_t v = detect[R].front();
                detect[R].erase(detect[R].begin());
                return v;
            },
            [](const InputSrcTableRow*) -> uint8_t {
                calls.push_back({R, "CheckMode"});
                return check[R];
            },
            [] { calls.push_back({R, "InProcSetup"}); },
            [](const InputSrcTableRow*) { calls.push_back({R, "Release"}); },
        };
    }
    static void scripted_rows()
    {
        scripted_row<0>();
        scripted_row<1>();
        scripted_row<2>();
        scripted_row<3>();
        scripted_row<4>();
        scripted_row<5>();
    }

    static inline SRC_HANDLER_ROW saved_[SRC_HANDLER_ROWS];
    static inline uint8_t savedCount_;
    // Registered for the process: the table registry keeps the pointer.
    static inline const InputSrcTableRow table_[kRows] = {
        {0, uint16_t(_SRC_AV << 8 | 2), 0, 0, 0, nullptr, 0},
        {0, uint16_t(_SRC_TV << 8 | 1), 0, 1, 1, nullptr, 0},
        {0, uint16_t(_SRC_HDMI << 8 | 3), 0, 2, 2, nullptr, 0},
        {0, uint16_t(_SRC_VGA << 8 | 1), 0, 3, 3, nullptr, 0},
        {0, uint16_t(_SRC_YPBPR << 8 | 1), 0, 4, 4, nullptr, 0},
        {0, uint16_t(_SRC_VO << 8 | 0), 0, 5, 5, nullptr, 0},
        {0, uint16_t(_SRC_TV << 8 | 1), 0, 6, 1, nullptr, 0},
        {0, uint16_t(_SRC_HDMI << 8 | 4), 0, 7, 9, nullptr, 0},
    };
};
