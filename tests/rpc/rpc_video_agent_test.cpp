// The video agent's stubs: their constants, their wire form and their calls.
#include <algorithm>
#include <cstring>
#include <string>

#include "agent_fixture.h"
#include "rpc/agents/video_agent.h"

namespace rpc_video_agent_test {

namespace {

using namespace rpc_agent_test;

// From the interface tables: encoded / buffer sizes and the result records.
const std::vector<StubCase> kStubCases = {
    {10, "RPC_TOAGENT_CREATE", 4, 4, 8},
    {20, "VIDEO_RPC_TOAGENT_CONNECT", 20, 20, 4},
    {30, "RPC_TOAGENT_INITRINGBUFFER", 16, 16, 4},
    {40, "RPC_TOAGENT_RUN", 4, 4, 4},
    {50, "RPC_TOAGENT_PAUSE", 4, 4, 4},
    {60, "RPC_TOAGENT_STOP", 4, 4, 4},
    {70, "VVP_RPC_TOAGENT_DESTROY", 4, 4, 4},
    {80, "VIDEO_RPC_ToAgent_Proc80_0", 4, 4, 4},
    {90, "RPC_TOAGENT_SETREFCLOCK", 8, 8, 4},
    {100, "VIDEO_RPC_ToAgent_VideoCreate_0", 4, 4, 4},
    {105, "VIDEO_RPC_ToAgent_Proc105_0", 4, 4, 4},
    {108, "VIDEO_RPC_ToAgent_Proc108_0", 4, 4, 68},
    {109, "VIDEO_RPC_ToAgent_Proc109_0", 8, 8, 4},
    {110, "VIDEO_RPC_ToAgent_Proc110_0", 4, 4, 4},
    {120, "VIDEO_RPC_ToAgent_Proc120_0", 8, 8, 8},
    {130, "VIDEO_RPC_ToAgent_Proc130_0", 4, 4, 4},
    {140, "VIDEO_RPC_ToAgent_Proc140_0", 4, 4, 4},
    {150, "VIDEO_RPC_ToAgent_Proc150_0", 4, 4, 4},
    {160, "VIDEO_RPC_ToAgent_Proc160_0", 28, 28, 4},
    {500, "VIDEO_RPC_ToAgent_ScalerDrv_0", 12, 12, 4},
    {510, "VIDEO_RPC_ToAgent_SetShareMemAddr_0", 200, 200, 4},
    {520, "VIDEO_RPC_ToAgent_Set2Dcvt3DVOConfig_0", 36, 36, 4},
    {530, "VIDEO_RPC_ToAgent_Proc530_0", 36, 36, 4},
    {1010, "VIDEO_RPC_ToAgent_Proc1010_0", 12, 12, 4},
    {1015, "VIDEO_RPC_ToAgent_Proc1015_0", 8, 8, 4},
    {1020, "VIDEO_RPC_ToAgent_Proc1020_0", 20, 20, 4},
    {1030, "VIDEO_RPC_ToAgent_Proc1030_0", 5, 8, 4},
    {1035, "VIDEO_RPC_ToAgent_Proc1035_0", 4, 4, 64},
    {1040, "VIDEO_RPC_ToAgent_Proc1040_0", 8, 8, 8},
    {1045, "VIDEO_RPC_ToAgent_Proc1045_0", 8, 8, 4},
    {1050, "VIDEO_RPC_ToAgent_Proc1050_0", 8, 8, 4},
    {1060, "VIDEO_RPC_ToAgent_Proc1060_0", 8, 8, 4},
    {1065, "VIDEO_RPC_ToAgent_Proc1065_0", 8, 8, 4},
    {1070, "VIDEO_RPC_ToAgent_Proc1070_0", 48, 48, 4},
    {1080, "VIDEO_RPC_ToAgent_Proc1080_0", 8, 8, 4},
    {1085, "VIDEO_RPC_ToAgent_Proc1085_0", 8, 8, 4},
    {1090, "VIDEO_RPC_ToAgent_Proc1090_0", 12, 12, 4},
    {4010, "VIDEO_RPC_ToAgent_Proc4010_0", 14, 16, 4},
    {4020, "VIDEO_RPC_ToAgent_Proc4020_0", 4, 4, 4},
    {4030, "VIDEO_RPC_ToAgent_Proc4030_0", 4, 4, 4},
    {4040, "VIDEO_RPC_ToAgent_Proc4040_0", 1, 1, 4},
    {4050, "VIDEO_RPC_ToAgent_Proc4050_0", 1, 1, 4},
    {4060, "VIDEO_RPC_ToAgent_Proc4060_0", 1, 1, 4},
    {4070, "VIDEO_RPC_ToAgent_Proc4070_0", 1, 1, 4},
    {4080, "VIDEO_RPC_ToAgent_Proc4080_0", 1, 1, 4},
    {4090, "VIDEO_RPC_ToAgent_Proc4090_0", 1, 1, 4},
    {4100, "VIDEO_RPC_ToAgent_Proc4100_0", 4, 4, 4},
    {4110, "VIDEO_RPC_ToAgent_Proc4110_0", 4, 4, 4},
    {4120, "VIDEO_RPC_ToAgent_Proc4120_0", 4, 4, 8},
    {5010, "VIDEO_RPC_ToAgent_Proc5010_0", 5, 8, 4},
    {5020, "VIDEO_RPC_ToAgent_Proc5020_0", 4, 4, 4},
    {5030, "VIDEO_RPC_ToAgent_Proc5030_0", 4, 4, 4},
    {5040, "VIDEO_RPC_ToAgent_Proc5040_0", 12, 12, 4},
    {5050, "VIDEO_RPC_ToAgent_Proc5050_0", 8, 8, 4},
    {6010, "VIDEO_RPC_ToAgent_Proc6010_0", 112, 112, 4},
    {6011, "VIDEO_RPC_ToAgent_Proc6011_0", 8, 8, 4},
    {6020, "VIDEO_RPC_ToAgent_Proc6020_0", 92, 92, 4},
    {8010, "VIDEO_RPC_ToAgent_Proc8010_0", 60, 60, 4},
    {8020, "VIDEO_RPC_ToAgent_Proc8020_0", 184, 184, 4},
    {8030, "VIDEO_RPC_ToAgent_Proc8030_0", 5, 8, 4},
    {8040, "VIDEO_RPC_ToAgent_Proc8040_0", 28, 28, 4},
    {8050, "VIDEO_RPC_ToAgent_Proc8050_0", 64, 64, 4},
    {2010, "RPC_EN_TOAGENT_ENC_INIT", 21, 24, 4},
    {2015, "VIDEO_RPC_EN_ToAgent_Proc2015_0", 8, 8, 4},
    {2020, "VIDEO_RPC_EN_ToAgent_Proc2020_0", 28, 28, 4},
    {2030, "VIDEO_RPC_EN_ToAgent_Proc2030_0", 12, 12, 4},
    {2035, "VIDEO_RPC_ENC_ToAgent_SetNewResolution_0", 20, 20, 4},
    {2040, "RPC_EN_TOAGENT_SETBITRATE", 28, 28, 4},
    {2050, "RPC_EN_TOAGENT_SETGOPSTRUCTURE", 12, 12, 4},
    {2070, "RPC_EN_TOAGENT_SETNEWGOPONSCENECHANGE", 8, 8, 4},
    {2080, "RPC_EN_TOAGENT_SETINVERSETELECINEDETECTION", 8, 8, 4},
    {2090, "RPC_EN_TOAGENT_SETTF", 12, 12, 4},
    {2100, "RPC_EN_TOAGENT_SETNR", 12, 12, 4},
    {2110, "RPC_EN_TOAGENT_SETENCODEFORMAT", 8, 8, 4},
    {2120, "RPC_EN_TOAGENT_CONFIGURECCDATA", 140, 140, 4},
    {2130, "RPC_EN_TOAGENT_SETCLOSEDGOPFREQUENCY", 8, 8, 4},
    {2140, "RPC_EN_TOAGENT_STARTRECORD", 8, 8, 4},
    {2150, "RPC_EN_TOAGENT_PAUSERECORD", 8, 8, 4},
    {2160, "RPC_EN_TOAGENT_STOPRECORD", 4, 4, 4},
    {2170, "RPC_EN_TOAGENT_CONFIGVOBU", 8, 8, 4},
    {2180, "VIDEO_RPC_EN_ToAgent_Proc2180_0", 24, 24, 8},
    {2190, "VIDEO_RPC_EN_ToAgent_Proc2190_0", 8, 8, 4},
    {2200, "RPC_ENC_TOAGENT_ISRUNNABLE", 4, 4, 4},
    {2210, "RPC_EN_TOAGENT_SETVBV", 12, 12, 4},
    {2220, "VIDEO_RPC_EN_ToAgent_Proc2220_0", 5, 8, 4},
    {2230, "VIDEO_RPC_EN_ToAgent_Proc2230_0", 20, 20, 4},
    {2240, "VIDEO_RPC_ENC_ToAgent_SetFrameRate_0", 8, 8, 4},
    {2250, "VIDEO_RPC_EN_ToAgent_Proc2250_0", 4, 4, 4},
    {2260, "RPC_EN_TOAGENT_SETPROFILE", 8, 8, 4},
    {3010, "VIDEO_RPC_VOUT_ToAgent_SetVideoStandard", 12, 12, 4},
    {3011, "VIDEO_RPC_VOUT_ToAgent_Proc3011_0", 9, 12, 4},
    {3012, "VIDEO_RPC_VOUT_ToAgent_Proc3012_0", 13, 16, 4},
    {3013, "VIDEO_RPC_VOUT_ToAgent_Proc3013_0", 36, 36, 4},
    {3014, "VIDEO_RPC_VOUT_ToAgent_Proc3014_0", 20, 20, 4},
    {3015, "VIDEO_RPC_VOUT_ToAgent_Proc3015_0", 72, 72, 4},
    {3016, "VIDEO_RPC_VOUT_ToAgent_Proc3016_0", 6, 8, 4},
    {3020, "VIDEO_RPC_VOUT_ToAgent_Proc3020_0", 4, 4, 4},
    {3030, "VIDEO_RPC_VOUT_ToAgent_Proc3030_0", 5, 5, 4},
    {3031, "VIDEO_RPC_VOUT_ToAgent_Proc3031_0", 13, 13, 4},
    {3032, "VIDEO_RPC_VOUT_ToAgent_Proc3032_0", 0, 1, 13},
    {3040, "VIDEO_RPC_VOUT_ToAgent_Proc3040_0", 2, 2, 4},
    {3050, "VIDEO_RPC_VOUT_ToAgent_Proc3050_0", 8, 8, 4},
    {3060, "VIDEO_RPC_VOUT_ToAgent_Proc3060_0", 8, 8, 4},
    {3070, "VIDEO_RPC_VOUT_ToAgent_Proc3070_0", 8, 8, 4},
    {3080, "VIDEO_RPC_VOUT_ToAgent_Proc3080_0", 25, 28, 4},
    {3090, "VIDEO_RPC_VOUT_ToAgent_Proc3090_0", 1, 1, 4},
    {3100, "VIDEO_RPC_VOUT_ToAgent_Proc3100_0", 17, 20, 4},
    {3110, "VIDEO_RPC_VOUT_ToAgent_Proc3110_0", 8, 8, 4},
    {3120, "VIDEO_RPC_VOUT_ToAgent_Proc3120_0", 12, 12, 4},
    {3121, "VIDEO_RPC_VOUT_ToAgent_Proc3121_0", 22, 24, 4},
    {3122, "VIDEO_RPC_VOUT_ToAgent_Proc3122_0", 10, 12, 4},
    {3127, "VIDEO_RPC_VOUT_ToAgent_VodmaEnable_0", 5, 8, 4},
    {3128, "VIDEO_RPC_VOUT_ToAgent_VoFrameRateControl_0", 64, 64, 4},
    {3130, "VIDEO_RPC_VOUT_ToAgent_ConfigOSDColorMatrix_0", 28, 28, 4},
    {3131, "VIDEO_RPC_VOUT_ToAgent_ConfigOSDPalette_0", 8, 8, 4},
    {3140, "VIDEO_RPC_VOUT_ToAgent_Proc3140_0", 17, 20, 4},
    {3141, "VIDEO_RPC_VOUT_ToAgent_Proc3141_0", 2, 2, 4},
    {3150, "VIDEO_RPC_VOUT_ToAgent_Proc3150_0", 33, 36, 4},
    {3151, "VIDEO_RPC_VOUT_ToAgent_Proc3151_0", 33, 36, 4},
    {3160, "VIDEO_RPC_VOUT_ToAgent_Proc3160_0", 1, 1, 4},
    {3161, "VIDEO_RPC_VOUT_ToAgent_Proc3161_0", 3, 4, 4},
    {3170, "VIDEO_RPC_VOUT_ToAgent_Proc3170_0", 13, 16, 4},
    {3171, "VIDEO_RPC_VOUT_ToAgent_Proc3171_0", 13, 16, 4},
    {3180, "VIDEO_RPC_VOUT_ToAgent_Proc3180_0", 1, 1, 4},
    {3181, "VIDEO_RPC_VOUT_ToAgent_Proc3181_0", 3, 4, 4},
    {3182, "VIDEO_RPC_VOUT_ToAgent_Proc3182_0", 17, 18, 4},
    {3183, "VIDEO_RPC_VOUT_ToAgent_ConfigureDisplayWindow_0", 21, 24, 4},
    {3184, "VIDEO_RPC_VOUT_ToAgent_CreateGraphicWindow_0", 26, 28, 4},
    {3185, "VIDEO_RPC_VOUT_ToAgent_DrawGraphicWindow_0", 7, 8, 4},
    {3186, "VIDEO_RPC_VOUT_ToAgent_ModifyGraphicWindow_0", 82, 84, 4},
    {3187, "VIDEO_RPC_VOUT_ToAgent_DeleteGraphicWindow_0", 7, 8, 4},
    {3188, "VIDEO_RPC_VOUT_ToAgent_DisplayGraphic_0", 58, 60, 4},
    {3189, "VIDEO_RPC_VOUT_ToAgent_Proc3189_0", 12, 12, 4},
    {3190, "VIDEO_RPC_VOUT_ToAgent_Proc3190_0", 28, 28, 4},
    {3192, "VIDEO_RPC_VOUT_ToAgent_Proc3192_0", 16, 16, 4},
    {3200, "VIDEO_RPC_VOUT_ToAgent_Proc3200_0", 4, 4, 4},
    {3210, "VIDEO_RPC_VOUT_ToAgent_Proc3210_0", 0, 1, 4},
    {3216, "VIDEO_RPC_VOUT_ToAgent_Proc3216_0", 12, 12, 4},
    {3217, "VIDEO_RPC_VOUT_ToAgent_Proc3217_0", 6, 8, 4},
    {3218, "VIDEO_RPC_VOUT_ToAgent_Proc3218_0", 1, 1, 4},
    {3220, "VIDEO_RPC_VOUT_ToAgent_Proc3220_0", 1, 1, 4},
    {3230, "VIDEO_RPC_VOUT_ToAgent_Proc3230_0", 1, 1, 4},
    {3240, "VIDEO_RPC_VOUT_ToAgent_Proc3240_0", 1, 1, 4},
    {3250, "VIDEO_RPC_VOUT_ToAgent_Proc3250_0", 1, 1, 4},
    {3255, "VIDEO_RPC_VOUT_ToAgent_Proc3255_0", 1, 1, 4},
    {3256, "VIDEO_RPC_VOUT_ToAgent_Proc3256_0", 24, 24, 4},
    {3257, "VIDEO_RPC_VOUT_ToAgent_Proc3257_0", 18, 20, 4},
    {3258, "VIDEO_RPC_VOUT_ToAgent_Proc3258_0", 2, 2, 4},
    {3259, "VIDEO_RPC_VOUT_ToAgent_SetSPDomination_0", 2, 2, 4},
    {3260, "VIDEO_RPC_VOUT_ToAgent_Proc3260_0", 10, 12, 4},
    {3270, "VIDEO_RPC_VOUT_ToAgent_Proc3270_0", 38, 40, 4},
    {3290, "VIDEO_RPC_VOUT_ToAgent_Proc3290_0", 8, 8, 4},
    {3300, "VIDEO_RPC_VOUT_ToAgent_Proc3300_0", 4, 4, 4},
    {3310, "VIDEO_RPC_VOUT_ToAgent_Proc3310_0", 28, 28, 4},
    {3320, "VIDEO_RPC_VOUT_ToAgent_Proc3320_0", 16, 16, 4},
    {3330, "VIDEO_RPC_VOUT_ToAgent_Proc3330_0", 6, 8, 4},
    {3335, "VIDEO_RPC_VOUT_ToAgent_Proc3335_0", 16, 16, 4},
    {3340, "VIDEO_RPC_VOUT_ToAgent_Set_3D_Mode_0", 28, 28, 4},
    {3350, "VIDEO_RPC_VOUT_ToAgent_Force2D_0", 4, 4, 4},
    {3360, "VIDEO_RPC_VOUT_ToAgent_Proc3360_0", 12, 12, 4},
    {3370, "VIDEO_RPC_VOUT_ToAgent_Set_OSD_4K2K_Mode_0", 24, 24, 4},
};

// The video agent: program 100 on the video DSP, written to ring 5 (ring 4
// when the caller does not wait), answered on ring 7.
struct VideoAgent {
    // VideoAgent is a bundle of static constants and functions, so the typed tests and AgentTest
    // can take it as a template argument and reach it without an object. These flags stand for a
    // handle that waits for its answer; a handle built with zeros instead is tried in
    // NonWaitingHandleWritesThePollRingAndGivesNoResult.
    static constexpr uint32_t kFlags = RPC_BLOCK | RPC_INTR_RING;
    static constexpr uint32_t kProgram = RPC_PROG_VIDEO_AGENT;
    static constexpr uint32_t kDspProgram = 100;
    // A waiting call is expected on ring 5 and a non-waiting one on ring 4. Some tests below write
    // 5, 4 and 100 as plain numbers, so a change here has to be repeated there.
    static constexpr int kInterruptRing = 5, kPollRing = 4, kReplyRing = 7;
    // This equals the number of rows in kStubCases, 161. A procedure added to the table needs this
    // count raised with it, and a removed one needs it lowered.
    static constexpr uint32_t kStubCount = 161;
    // The number has to name the same procedure that Run() below calls; in kStubCases, 40 is the
    // row of RPC_TOAGENT_RUN.
    static constexpr uint32_t kRunProcedure = 40;
    static sim::DspPeer& Dsp() { return sim::video_dsp(); }
    // The stub table comes back as a pointer to its first entry, with its length written through
    // count.
    static const RPC_AGENT_STUB_INFO* Stubs(uint32_t* count) { return videoAgentStubs(count); }
    static const RPC_AGENT_STUB_INFO* Stub(uint32_t procedure) { return videoAgentStub(procedure); }
    static const RPC_AGENT_RECORD_INFO* Spares(uint32_t* count) { return videoAgentSpareRecords(count); }
    static const std::vector<StubCase>& Cases() { return kStubCases; }
    // An empty list says that no procedure is expected to be absent for this agent.
    static std::vector<uint32_t> Missing() { return {}; }
    // Sixteen lengths, one for each record the spare list is expected to hold. Values may repeat,
    // as 8 does four times, so a length does not identify a record.
    static std::vector<uint32_t> SpareLengths() { return {27, 52, 108, 20, 37, 5, 44, 88, 8, 68, 16, 124, 8, 8, 4, 8}; }
    // Run and Stop give the typed tests one spelling for calls whose real names belong to the
    // agent. Both take a pointer to the instance number and pass the stub's result pointer on
    // unchanged.
    static HRESULT* Run(int32_t* instance, CLNT* clnt) { return RPC_TOAGENT_RUN(instance, clnt); }
    static HRESULT* Stop(int32_t* instance, CLNT* clnt) { return RPC_TOAGENT_STOP(instance, clnt); }
};

}  // namespace

// This runs the type-parameterised suite from the fixture header with VideoAgent as its type. It
// stands outside the unnamed namespace, yet AgentStubTest and VideoAgent are still found: names of
// an unnamed namespace are visible in the enclosing one, and so is its using directive.
INSTANTIATE_TYPED_TEST_SUITE_P(Video, AgentStubTest, VideoAgent);

namespace {

// ---- calls through the simulated video DSP ----------------------------------------------

using VideoAgentTest = AgentTest<VideoAgent>;

// Checks both directions of the simplest call: the answer is a bare status, and the argument
// reaches the DSP as one zero word, the 4 bytes that kStubCases gives for procedure 100.
TEST_F(VideoAgentTest, VideoCreateAnswersOk)
{
    VIDEO_TVE_TYPE tve = 0;
    EXPECT_EQ(take(VIDEO_RPC_ToAgent_VideoCreate_0(&tve, &clnt_)), S_OK);
    EXPECT_EQ(last_payload(100), word(0));
}

// The answer of this procedure is 8 bytes, a status followed by a value, so the instance number
// travels beside the status and not inside it. Only the difference between two calls is checked,
// which keeps the test independent of the number the simulated DSP starts from.
TEST_F(VideoAgentTest, CreateReturnsTheInstance)
{
    VIDEO_VF_TYPE type = 2;
    RPC_STATUS_LONG first = take(RPC_TOAGENT_CREATE(&type, &clnt_));
    RPC_STATUS_LONG second = take(RPC_TOAGENT_CREATE(&type, &clnt_));
    EXPECT_EQ(first.status, S_OK);
    EXPECT_EQ(second.value, first.value + 1);
}

// The record is one word followed by twelve 16-bit coefficients, so 4 + 12 * 2 = 28 bytes.
// Coefficient k sits at offset 4 + 2 * k.
TEST_F(VideoAgentTest, ColourMatrixCoefficientsTravelAsSixteenBitValues)
{
    VIDEO_RPC_OSD_COLOR_MATRIX m = {0, {132, 258, 50, 948, 875, 225, 225, 836, 988, 128, 128, 16}};
    EXPECT_EQ(take(VIDEO_RPC_VOUT_ToAgent_ConfigOSDColorMatrix_0(&m, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(3130);
    ASSERT_EQ(p.size(), 28u);
    // Coefficient 3 is 948, which is 0x03B4. It needs both bytes, so swapped bytes or a wrong
    // element width would show here, where a value below 256 could hide part of the mistake.
    EXPECT_EQ(rpc_be16(&p[4 + 2 * 3]), 0x03B4);
    EXPECT_EQ(rpc_be16(&p[4]), 132);
    // Offset 26 is 4 + 2 * 11, the twelfth and last coefficient.
    EXPECT_EQ(rpc_be16(&p[26]), 16);
}

// Fields that are not set stay zero from the initialiser, so each value checked below can only
// come from the field it was written to. A shift anywhere in the record would move the later
// fields away from their fixed offsets.
TEST_F(VideoAgentTest, WindowModifyAndDisplayCarryTheirFieldsAtTheirOffsets)
{
    VIDEO_RPC_OSD_WINDOW_MODIFY mod = {};
    mod.plane = 1;
    mod.windowId = 3;
    mod.windowAlpha = 255;
    mod.window = {10, 20, 1024, 576};
    mod.colorKey = 0xFF00FF;
    mod.storage = VO_OSD_STORAGE_LINEAR;
    mod.paletteIndex = 0xFF;
    mod.pitch[0] = 4096;
    mod.address[0] = 0x01234000;
    mod.go = 1;
    EXPECT_EQ(take(VIDEO_RPC_VOUT_ToAgent_ModifyGraphicWindow_0(&mod, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(3186);
    // 82 bytes are sent although kStubCases gives 84 for the buffer: the record ends with single
    // bytes, and the padding that rounds its size up to a multiple of 4 is not transmitted.
    ASSERT_EQ(p.size(), 82u);
    // The window number is a single byte in this record, directly followed by the alpha byte. The
    // display record further down carries the same number as 16 bits.
    EXPECT_EQ(p[4], 3);
    EXPECT_EQ(p[5], 255);
    // The third value of the window rectangle, 1024, is at offset 10, which leaves room for two
    // 16-bit values after the alpha byte at 5, at offsets 6 and 8.
    EXPECT_EQ(rpc_be16(&p[10]), 1024);
    EXPECT_EQ(rpc_be32(&p[24]), 0xFF00FFu);
    // The storage kind goes out as a whole word, and VO_OSD_STORAGE_LINEAR must have the value 1
    // for this to hold.
    EXPECT_EQ(rpc_be32(&p[32]), 1u);
    EXPECT_EQ(p[36], 0xFF);
    // The pitches are 16 bits wide and start at 56, so four of them end exactly at 64, where the
    // word-sized addresses begin without padding. The addresses then take 64 to 79.
    EXPECT_EQ(rpc_be16(&p[56]), 4096);
    EXPECT_EQ(rpc_be16(&p[58]), 0);  // zones 1 to 3 stay 0
    EXPECT_EQ(rpc_be32(&p[64]), 0x01234000u);
    EXPECT_EQ(rpc_be32(&p[68]), 0u);
    // The go byte is the last of the 82 bytes, so its place also confirms that nothing before it
    // grew or shrank.
    EXPECT_EQ(p[81], 1);

    // The display record is checked in the same test because it refers to the same window and
    // address, but its layout is its own: the address starts at 40 instead of 64.
    VIDEO_RPC_OSD_WINDOW_DISPLAY disp = {};
    disp.windowId = 3;
    disp.address[0] = 0x01234000;
    disp.go = 1;
    EXPECT_EQ(take(VIDEO_RPC_VOUT_ToAgent_DisplayGraphic_0(&disp, &clnt_)), S_OK);
    p = last_payload(3188);
    ASSERT_EQ(p.size(), 58u);
    // Here the window number takes two bytes, so 3 is sent as 0 and 3 at offsets 4 and 5. Reading
    // p[4] alone, as for the modify record, would give 0.
    EXPECT_EQ(rpc_be16(&p[4]), 3);
    EXPECT_EQ(rpc_be32(&p[40]), 0x01234000u);
    // Offset 57 is the last of the 58 bytes sent; the buffer for this record has 60.
    EXPECT_EQ(p[57], 1);
}

// The result is declared as a status, but for this procedure it carries the new window's number. A
// successful first call therefore yields 0, which is not S_OK, and a caller must not compare the
// result with S_OK to detect success.
TEST_F(VideoAgentTest, CreateWindowAnswersTheWindowNumberInItsStatus)
{
    VIDEO_RPC_OSD_WINDOW_CREATE c = {1, {0, 0, 1024, 576}, 7, 0, 0xFF00FF, 255, 0};
    // The same record is sent twice and the number goes up from 0 to 1, so the window numbering of
    // the simulated DSP has to start at 0 in this test.
    EXPECT_EQ(take(VIDEO_RPC_VOUT_ToAgent_CreateGraphicWindow_0(&c, &clnt_)), 0u);
    EXPECT_EQ(take(VIDEO_RPC_VOUT_ToAgent_CreateGraphicWindow_0(&c, &clnt_)), 1u);
    sim::RpcBytes p = last_payload(3184);
    ASSERT_EQ(p.size(), 26u);
    // The 255 given as the sixth initialiser is the next to last byte of the 26 sent.
    EXPECT_EQ(p[24], 255);
}

// The table has a fixed size, 50 words or 200 bytes, and entries that were left at zero are sent
// as well. The receiver can therefore find entry k at offset 4 * k without a count.
TEST_F(VideoAgentTest, ShareMemoryTableSendsAllFiftyEntries)
{
    VIDEO_RPC_SHAREMEM_TABLE t = {};
    t.address[0] = 0xA1000000;
    t.address[10] = 0xA1000400;
    EXPECT_EQ(take(VIDEO_RPC_ToAgent_SetShareMemAddr_0(&t, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(510);
    ASSERT_EQ(p.size(), 200u);
    // Entry 10 is at 4 * 10 = 40. Entry 49, the last, is at 196 and was never set.
    EXPECT_EQ(rpc_be32(&p[40]), 0xA1000400u);
    EXPECT_EQ(rpc_be32(&p[196]), 0u);
}

// Each item begins with a single byte and continues with 16-bit values, so one padding byte
// follows the first. An item takes 22 bytes, an even number, which keeps the shorts of the
// following items aligned too.
TEST_F(VideoAgentTest, ItemArrayKeepsItsShortsOnEvenOffsets)
{
    VIDEO_RPC_PROC8020 a = {};
    // The values differ from item to item, so a wrong stride cannot pass by reading a neighbour.
    // The negative numbers in first also show that the sign survives the trip.
    for (int i = 0; i < 8; ++i) {
        a.items[i].kind = uint8_t(i + 1);
        a.items[i].first = int16_t(-i);
        a.items[i].target.height = uint16_t(100 + i);
    }
    EXPECT_EQ(take(VIDEO_RPC_ToAgent_Proc8020_0(&a, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(8020);
    ASSERT_EQ(p.size(), 184u);
    for (int i = 0; i < 8; ++i) {
        // The items start after 8 leading bytes. For i = 3, at is 8 + 66 = 74: the byte 4 is at
        // 74, -3 at 76 and the height 103 at 94. For i = 7 the item starts at 162 and ends at 184,
        // the end of the record.
        size_t at = 8 + 22 * size_t(i);
        EXPECT_EQ(p[at], i + 1);
        // The wire value is read as unsigned and has to be cast to int16_t, or -3 would compare as
        // 65533.
        EXPECT_EQ(int16_t(rpc_be16(&p[at + 2])), -i);
        EXPECT_EQ(rpc_be16(&p[at + 20]), 100 + i);
    }
}

// For these two procedures kStubCases has an encoded size of 0 beside a buffer size of 1. The
// message then has an empty payload, whether the argument pointer is null or points to a byte.
TEST_F(VideoAgentTest, VoidProceduresSendNoArgumentBytes)
{
    auto* r = VIDEO_RPC_VOUT_ToAgent_Proc3210_0(nullptr, &clnt_);
    EXPECT_EQ(take(r), S_OK);
    EXPECT_TRUE(last_payload(3210).empty());

    // set_answer replaces what the simulated DSP returns for one procedure. The function is handed
    // the request bytes, which are ignored here, and has to be installed before the call that it
    // answers.
    video().set_answer(3032, [](const sim::RpcBytes&) {
        sim::RpcBytes b;
        for (uint8_t i = 0; i < 13; ++i)
            b.push_back(uint8_t(0xA0 + i));
        return b;
    });
    char none = 0;
    VIDEO_RPC_BYTES13 bytes13 = take(VIDEO_RPC_VOUT_ToAgent_Proc3032_0(&none, &clnt_));
    EXPECT_EQ(bytes13.b[0], 0xA0);
    // Thirteen bytes is not a multiple of 4, so the last one shows that the odd tail of the answer
    // arrives: 0xA0 + 12 = 0xAC.
    EXPECT_EQ(bytes13.b[12], 0xAC);
    EXPECT_TRUE(last_payload(3032).empty());
}

// Answers larger than a status are built as big-endian words and must come back as host values.
// Each word gets a different number, so a field's value tells which word it was read from.
TEST_F(VideoAgentTest, RecordResultsAreDecodedInPlace)
{
    video().set_answer(108, [](const sim::RpcBytes&) {
        sim::RpcBytes b;
        // 17 words make the 68 bytes that kStubCases gives for procedure 108: one leading value
        // and eight pairs.
        for (uint32_t i = 0; i < 17; ++i)
            sim::rpc_append_word(b, 0x100 + i);
        return b;
    });
    int32_t arg = 0;
    VIDEO_RPC_PROC108_RESULT r = take(VIDEO_RPC_ToAgent_Proc108_0(&arg, &clnt_));
    EXPECT_EQ(r.value, 0x100);
    EXPECT_EQ(r.pairs[0].first, 0x101);
    // pairs[7].second is word 1 + 2 * 7 + 1 = 16, the last one, hence 0x100 + 16 = 0x110.
    EXPECT_EQ(r.pairs[7].second, 0x110);

    // The second record is the short form, two words with the status first. A nonzero 3 in the
    // second word keeps it distinct from a result that was merely cleared.
    video().set_answer(4120, [](const sim::RpcBytes&) {
        sim::RpcBytes b;
        sim::rpc_append_word(b, S_OK);
        sim::rpc_append_word(b, 3);
        return b;
    });
    VIDEO_RPC_PROC4120_RESULT s = take(VIDEO_RPC_ToAgent_Proc4120_0(&arg, &clnt_));
    EXPECT_EQ(s.status, S_OK);
    EXPECT_EQ(s.x, 3);
}

// The call is made on a handle of its own, since clnt_ from the fixture waits. A null result here
// means that there is no answer to read, not that the call failed, so it must not be dereferenced.
TEST_F(VideoAgentTest, NonWaitingHandleWritesThePollRingAndGivesNoResult)
{
    CLNT poll;
    prepareCLNT(&poll, 0, 100, 0);
    int32_t instance = 4;
    EXPECT_EQ(RPC_TOAGENT_RUN(&instance, &poll), nullptr);
    // Exactly one message on ring 4 shows that the request was still sent even though nothing came
    // back to the caller.
    EXPECT_EQ(ring(4).log().size(), 1u);
}

// The whole payload is compared, not single offsets, so extra bytes, a missing reserved word or a
// changed field order would each fail. Five words give the 20 bytes of the table row.
TEST_F(VideoAgentTest, PinLinkSendsItsReservedWordAsZero)
{
    VIDEO_RPC_PIN_LINK link = {5, 2, 6, 1, 0};
    EXPECT_EQ(take(VIDEO_RPC_TOAGENT_CONNECT(&link, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(20);
    sim::RpcBytes expected;
    for (uint32_t w : {5u, 2u, 6u, 1u, 0u})
        sim::rpc_append_word(expected, w);
    EXPECT_EQ(p, expected);
}

// ---- the encoder family -----------------------------------------------------------------------

TEST_F(VideoAgentTest, EncoderCallsGoToTheVideoInterruptRingAndWait)
{
    // This test reads the raw message from the ring instead of using last_payload(), because it
    // also checks the header in front of the arguments.
    VIDEO_RPC_LONG3 nr = {{7, 3, 5}};
    EXPECT_EQ(take(RPC_EN_TOAGENT_SETNR(&nr, &clnt_)), S_OK);
    std::vector<sim::RpcBytes> sent = ring(5).log();
    ASSERT_FALSE(sent.empty());
    // m refers to an element of the local vector sent, so sent has to stay alive and unchanged
    // while m is used.
    const sim::RpcBytes& m = sent.back();
    // The offsets are in bytes: the program number is the header's first word, the procedure its
    // third and the task id its fourth.
    EXPECT_EQ(sim::rpc_word(m, 0), 100u);
    EXPECT_EQ(sim::rpc_word(m, 8), 2100u);
    EXPECT_NE(sim::rpc_word(m, 12), 0u);  // a task id: the caller waits
    // The header is six words, so the arguments begin at byte 24. What follows has to be just the
    // three numbers, each as a big-endian word.
    EXPECT_EQ(sim::RpcBytes(m.begin() + 24, m.end()), (sim::RpcBytes{0, 0, 0, 7, 0, 0, 0, 3, 0, 0, 0, 5}));
    EXPECT_TRUE(ring(4).log().empty());
}

// Five words and one byte make 21 bytes. The three bytes that pad the record to 24 in memory are
// not sent, so the final byte is also the end of the message.
TEST_F(VideoAgentTest, InitialisationEndsWithItsByte)
{
    VIDEO_RPC_ENC_INIT init = {4, 22, 1, 2, 2, 255};
    EXPECT_EQ(take(RPC_EN_TOAGENT_ENC_INIT(&init, &clnt_)), S_OK);
    sim::RpcBytes p = last_payload(2010);
    ASSERT_EQ(p.size(), 21u);
    EXPECT_EQ(rpc_be32(&p[4]), 22u);
    // The fifth word, at 4 * 4 = 16, is the last before the single byte at 20.
    EXPECT_EQ(rpc_be32(&p[16]), 2u);
    EXPECT_EQ(p[20], 255);
}

TEST_F(VideoAgentTest, TextFieldIsTwentyBytesAndTheLengthIsTheWholeText)
{
    // The three texts cover a short one, one longer than the field and one that fills it exactly.
    // They are 3, 23 and 20 characters long; the last two leave no room for a terminating zero.
    const std::string texts[] = {"REC", "a text of twenty-five b", std::string(20, 'x')};
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        VIDEO_RPC_ENC_TEXT record = {};
        record.instance = 1;
        // Zero-padded by the record's initialiser, or cut without a terminator.
        memcpy(record.text, text.data(), std::min(text.size(), sizeof record.text));
        // The length is taken from the uncut text, so it can exceed what the field holds: the
        // second text sends 20 bytes and the length 23. Code that reads the record must not use
        // the length as the number of bytes present.
        record.length = int32_t(text.size());
        EXPECT_EQ(take(VIDEO_RPC_EN_ToAgent_Proc2020_0(&record, &clnt_)), S_OK);
        sim::RpcBytes p = last_payload(2020);
        ASSERT_EQ(p.size(), 28u);
        // The field is compared as raw bytes, including zeros. The text is not swapped on the
        // wire, unlike the words at offsets 0 and 24.
        std::string field(p.begin() + 4, p.begin() + 24);
        std::string want = text.substr(0, 20);
        // For "REC" this appends 17 zeros; for the other two texts the string already has 20
        // characters and stays as it is.
        want.resize(20, '\0');
        EXPECT_EQ(field, want);
        EXPECT_EQ(rpc_be32(&p[24]), text.size());
    }
}

// A structure holding a single word and a plain int32_t must be interchangeable on the wire. The
// four bytes of the value differ, so the comparison also fixes their order.
TEST_F(VideoAgentTest, OneWordRecordsAndThePlainWordSendTheSameBytes)
{
    VIDEO_RPC_ENC_INSTANCE instance = {0x01020304};
    int32_t plain = 0x01020304;
    EXPECT_EQ(take(RPC_EN_TOAGENT_STOPRECORD(&instance, &clnt_)), S_OK);
    EXPECT_EQ(take(VIDEO_RPC_EN_ToAgent_Proc2250_0(&instance, &clnt_)), S_OK);
    EXPECT_EQ(take(RPC_ENC_TOAGENT_ISRUNNABLE(&plain, &clnt_)), S_OK);
    const sim::RpcBytes want = {1, 2, 3, 4};
    // The payloads can be read after all three calls because last_payload() looks them up by
    // procedure number, and each call used a different one.
    EXPECT_EQ(last_payload(2160), want);
    EXPECT_EQ(last_payload(2250), want);
    EXPECT_EQ(last_payload(2200), want);
}

// The first call has a two-word answer and the second a single status, so both result shapes of
// the encoder procedures are met.
TEST_F(VideoAgentTest, EncoderAnswersOfTheDsp)
{
    VIDEO_RPC_PROC2180 record = {{1, 2, 3, 4, 5, 6}};
    RPC_STATUS_LONG status = take(VIDEO_RPC_EN_ToAgent_Proc2180_0(&record, &clnt_));
    EXPECT_EQ(status.status, S_OK);
    // The sixth word is at offset 20 and closes the 24-byte argument.
    EXPECT_EQ(rpc_be32(&last_payload(2180)[20]), 6u);

    int32_t instance = 2;
    EXPECT_EQ(take(RPC_ENC_TOAGENT_ISRUNNABLE(&instance, &clnt_)), S_OK);
    // The default answer has to be checked before this line, since the replacement applies to the
    // calls after it. E_FAIL then arrives as an ordinary result value: the call itself completes
    // and the DSP's status is handed through.
    video().set_answer(2200, [](const sim::RpcBytes&) { return word(E_FAIL); });
    EXPECT_EQ(take(RPC_ENC_TOAGENT_ISRUNNABLE(&instance, &clnt_)), E_FAIL);
}

}  // namespace

}  // namespace rpc_video_agent_test
