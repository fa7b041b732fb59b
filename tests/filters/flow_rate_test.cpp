// The flow manager's playback rate: source and decode rates from the
// filters' capabilities, the rate each filter type gets, and event 26.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "flow_fixture.h"

namespace flow_rate_test {

namespace {

using namespace filters_test;

using Log = std::vector<std::string>;

// The next event of the flow, or -1 without one.
long NextEvent(CFlowManager& flow, long* payload)
{
    EVId id = 0;
    long code = 0, size = 0, *params = nullptr;
    // Every failure to get an event becomes -1, and *payload then keeps its old value, so a caller
    // checks the returned code before the payload.
    if (flow.GetEvent(&id, &code, &size, &params, 0) != S_OK)
        return -1;
    *payload = size == 1 ? params[0] : -1;
    // The payload is copied out first because params may not be read once the event's parameters
    // are freed. A parameter count other than 1 shows up as a payload of -1.
    flow.FreeEventParams(id);
    return code;
}

// The argument order is not the field order: the struct is filled by position and takes
// maxForwardSource before reverseStep. Caps(0, 0, 2, 0, 1024) therefore means a forward step of 2
// with a forward source maximum of 1024.
SEEKING_CAPABILITIES Caps(long maxForward, long maxReverse, long forwardStep, long reverseStep,
                          long maxForwardSource = 0, long maxReverseSource = 0)
{
    return SEEKING_CAPABILITIES{maxForward, maxReverse, forwardStep, maxForwardSource, reverseStep, maxReverseSource};
}

// One SetRate call and what it must lead to. The source field counts only when withSource is set
// and the decoder field only when decoderHasCaps is set; a null printed leaves the output
// unchecked.
struct RateCase {
    const char* name;
    bool withSource;
    SEEKING_CAPABILITIES source;
    long decoderType;
    bool decoderHasCaps;
    SEEKING_CAPABILITIES decoder;
    long rate;
    HRESULT result;
    long sourceGets;   // what the source's SetRate gets (0: not called)
    long decoderGets;  // likewise for the decoder
    const char* printed;
};

// Rates count in 256ths, so 256 is normal speed. In the successful cases the source rate times the
// decode rate over 256 gives the size of the requested rate: 8192 * 32 / 256 = 1024 forwards, and
// 1024 * 128 / 256 = 512 for the request of -512.
TEST(FlowRate, SourceAndDecodeRates)
{
    const SEEKING_CAPABILITIES none{};
    // With a source step of 1 the decoder gets its maximum and the source makes up the rest. A
    // maximum of 128 and a rate of -512 give 512 * 256 / 128 = 1024 for the source, negative for
    // reverse. A decoder maximum of 0 has no such share, and the call fails.
    const RateCase cases[] = {
        {"audio decoder without capabilities plays 512", false, none, FILTER_TYPE_AUDIO_DECODER, false, none, 512,
         S_OK, 0, 512, "sourceRate= 256, decodeRate= 512\n"},
        {"but not 768 without a source", false, none, FILTER_TYPE_AUDIO_DECODER, false, none, 768, E_FAIL, 0, 0,
         nullptr},
        {"nor backwards", false, none, FILTER_TYPE_AUDIO_DECODER, false, none, -256, E_FAIL, 0, 0,
         "Capability says cannot reverse\n"},
        {"source steps by 2 beyond the decoder", true, Caps(0, 0, 2, 0), FILTER_TYPE_MAIN_DECODER, true,
         Caps(256, 0, 0, 0), 1024, S_OK, 8192, 32, "sourceRate= 8192, decodeRate= 32\n"},
        {"within the main decoder's range", true, Caps(0, 0, 2, 0), FILTER_TYPE_MAIN_DECODER, true,
         Caps(512, 0, 0, 0), 384, S_OK, 256, 384, "sourceRate= 256, decodeRate= 384\n"},
        {"source step 1: the decoder plays at its most", true, Caps(0, 0, 1, 0), FILTER_TYPE_MAIN_DECODER, true,
         Caps(256, 0, 0, 0), 1024, S_OK, 1024, 256, "sourceRate= 1024, decodeRate= 256\n"},
        {"source step 1 and a decoder maximum of 0", true, Caps(0, 0, 1, 0), FILTER_TYPE_MAIN_DECODER, true,
         Caps(0, 0, 0, 0), 512, E_FAIL, 0, 0, nullptr},
        {"backwards within both ranges", true, Caps(0, 256, 0, 2), FILTER_TYPE_MAIN_DECODER, true,
         Caps(256, 512, 0, 0), -512, S_OK, -256, -512, "sourceRate= -256, decodeRate= -512\n"},
        {"backwards by source steps", true, Caps(0, 0, 0, 2), FILTER_TYPE_MAIN_DECODER, true, Caps(256, 256, 0, 0),
         -256, S_OK, -2048, 32, "sourceRate= -2048, decodeRate= 32\n"},
        {"backwards by source step 1", true, Caps(0, 0, 0, 1), FILTER_TYPE_MAIN_DECODER, true, Caps(128, 0, 0, 0),
         -512, S_OK, -1024, 128, "sourceRate= -1024, decodeRate= 128\n"},
    };
    for (const RateCase& c : cases) {
        SCOPED_TRACE(c.name);
        CallLog log;
        // A fresh flow for each case starts at rate 0 with no event waiting, which the checks
        // after a refusal rely on.
        CFlowManager flow(false);
        SeekingFilter source("S", &log, FILTER_TYPE_SOURCE);
        SeekingFilter decoder("D", &log, c.decoderType);
        if (c.withSource) {
            source.SetCapabilities(c.source);
            // The source goes in before the decoder, so the first log entry checked below is the
            // source's wherever there is one.
            Add(flow, source, "S");
        }
        if (c.decoderHasCaps)
            decoder.SetCapabilities(c.decoder);
        Add(flow, decoder, "D");

        HRESULT hr = S_OK;
        std::string printed = Printed([&] { hr = flow.SetRate(c.rate); });
        EXPECT_EQ(hr, c.result);
        if (c.printed != nullptr) {
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        }
        // A value of 0 means that SetRate did not reach the filter. In cases without a source the
        // object exists but was not added to the flow, so it must stay at 0 too.
        EXPECT_EQ(source.rate, c.sourceGets);
        EXPECT_EQ(decoder.rate, c.decoderGets);
        // Every filter had the rate as a parameter, whatever the outcome.
        EXPECT_EQ(log.Entries().front(), std::string(c.withSource ? "S" : "D") + " param 0 " +
                                             std::to_string(c.rate) + " 4");
        // Starting from -1 shows that GetRate really writes: after a refusal it must report 0, the
        // rate the flow began with.
        long rate = -1, payload = 0;
        flow.GetRate(&rate);
        if (c.result == S_OK) {
            EXPECT_EQ(rate, c.rate);
            // The event carries the requested rate, not the source or decode rate it was split
            // into.
            EXPECT_EQ(NextEvent(flow, &payload), FE_RATE_CHANGED);
            EXPECT_EQ(payload, c.rate);
        } else {
            EXPECT_EQ(rate, 0);
            EXPECT_EQ(NextEvent(flow, &payload), -1);
        }
    }
}

// SetRate turns 0 into 256 before handing it on, so the filter and the event both see 256. A later
// 256 and a later 0 then both count as the rate already set.
TEST(FlowRate, ZeroIsNormalSpeedAndTheSameRateChangesNothing)
{
    CallLog log;
    CFlowManager flow(false);
    SeekingFilter decoder("D", &log, FILTER_TYPE_AUDIO_DECODER);
    Add(flow, decoder, "D");
    HRESULT hr = E_FAIL;
    std::string printed = Printed([&] { hr = flow.SetRate(0); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_NE(printed.find("Somebody set rate equal to 0, auto reset rate to 256 (1X)"), std::string::npos);
    // The order matters here: the parameter goes out before the rate interface is called.
    EXPECT_EQ(log.Entries(), (Log{"D param 0 256 4", "D rate 256 256"}));
    long payload = 0;
    EXPECT_EQ(NextEvent(flow, &payload), FE_RATE_CHANGED);
    EXPECT_EQ(payload, 256);

    // The first event was taken above, so the -1 below means that neither repeated call posted
    // another. The log likewise keeps just the two entries of the first call.
    EXPECT_EQ(flow.SetRate(256), S_OK);
    Printed([&] { EXPECT_EQ(flow.SetRate(0), S_OK); });
    EXPECT_EQ(log.Entries().size(), 2u);
    EXPECT_EQ(NextEvent(flow, &payload), -1);
}

// The source gets the source rate, the main decoder the decode rate, the
// rate follower the decode rate only where the source steps by 1, and every
// other filter the requested rate; filters without the rate interface get
// only the parameter.
TEST(FlowRate, EachTypeGetsItsRate)
{
    // At 1024 with a decoder maximum of 256, step 2 splits the rate into 8192 and 32, step 1 into
    // 1024 and 256. The follower's choice shows only when both steps are tried.
    for (long step : {2L, 1L}) {
        SCOPED_TRACE("source step " + std::to_string(step));
        CallLog log;
        CFlowManager flow(false);
        SeekingFilter source("S", &log, FILTER_TYPE_SOURCE), decoder("D", &log, FILTER_TYPE_MAIN_DECODER);
        SeekingFilter videoEncoder("VE", &log, FILTER_TYPE_VIDEO_ENCODER);
        SeekingFilter audioEncoder("AE", &log, FILTER_TYPE_AUDIO_ENCODER);
        SeekingFilter follower("F", &log, FILTER_TYPE_RATE_FOLLOWER), plain("P", &log, 0);
        LogFilter other("O", &log);
        source.SetCapabilities(Caps(0, 0, step, 0));
        decoder.SetCapabilities(Caps(256, 0, 0, 0));
        for (SeekingFilter* f : {&source, &decoder, &videoEncoder, &audioEncoder, &follower, &plain})
            Add(flow, *f, f->Tag());
        Add(flow, other, "O");

        Printed([&] { ASSERT_EQ(flow.SetRate(1024), S_OK); });
        EXPECT_EQ(source.rate, step == 2 ? 8192 : 1024);
        EXPECT_EQ(decoder.rate, step == 2 ? 32 : 256);
        EXPECT_EQ(videoEncoder.rate, 1024);
        EXPECT_EQ(audioEncoder.rate, 1024);
        // With step 2 the decode rate of 32 passes the follower by and it gets the requested 1024;
        // with step 1 it gets the decoder's 256.
        EXPECT_EQ(follower.rate, step == 2 ? 1024 : 256);
        EXPECT_EQ(plain.rate, 1024);
        Log entries = log.Entries();
        EXPECT_EQ(std::count(entries.begin(), entries.end(), "O param 0 1024 4"), 1);
        // Searching backwards from position 0 is a prefix test, so this counts entries that begin
        // with the tag and a rate call.
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const std::string& e) { return e.rfind("O rate", 0) == 0; }),
                  0);
    }
}

// A main decoder's capabilities outrank an audio decoder's wherever it stands.
TEST(FlowRate, MainDecoderOutranksAudioDecoder)
{
    // Both orders are tried because a scan that simply kept the first decoder, or the last, would
    // still pass one of them.
    for (bool mainFirst : {true, false}) {
        SCOPED_TRACE(mainFirst ? "main decoder first" : "audio decoder first");
        CFlowManager flow(false);
        SeekingFilter main("Main", nullptr, FILTER_TYPE_MAIN_DECODER);
        // This decoder gets no capabilities and on its own would allow 512. Without a source there
        // are also no steps to carry the rate past the main decoder's 256.
        SeekingFilter audio("Audio", nullptr, FILTER_TYPE_AUDIO_DECODER);
        main.SetCapabilities(Caps(256, 0, 0, 0));
        if (mainFirst)
            Add(flow, main, "Main");
        Add(flow, audio, "Audio");
        if (!mainFirst)
            Add(flow, main, "Main");
        EXPECT_EQ(flow.SetRate(512), E_FAIL);  // the audio decoder's 512 does not count
        Printed([&] { EXPECT_EQ(flow.SetRate(256), S_OK); });
    }
}

TEST(FlowRate, CanSetRate)
{
    struct Case {
        const char* name;
        SEEKING_CAPABILITIES source;
        long decoderMax;
        long rate;
        HRESULT result;
    };
    // With a step of 2 the source's maximum becomes a multiple applied to the decoder's maximum:
    // 1024 / 256 = 4 and 4 * 256 = 1024, so 1025 is refused. 1023 / 256 leaves 3 whole steps, and
    // 768 still passes. Reverse works from the decoder's forward maximum: 512 / 256 = 2, which
    // admits -512 but not -513.
    const Case cases[] = {
        {"normal speed needs nothing", Caps(0, 0, 0, 0), 0, 256, S_OK},
        {"nor does a still picture", Caps(0, 0, 0, 0), 0, 0, S_OK},
        {"within the decoder", Caps(0, 0, 0, 0), 512, 512, S_OK},
        {"beyond the decoder without steps", Caps(0, 0, 0, 0), 512, 513, E_FAIL},
        {"step 1 goes anywhere", Caps(0, 0, 1, 0), 0, 100000, S_OK},
        {"speed-up 4 times the decoder's 256", Caps(0, 0, 2, 0, 1024), 256, 1024, S_OK},
        {"but not beyond", Caps(0, 0, 2, 0, 1024), 256, 1025, E_FAIL},
        {"the speed-up is counted in whole steps", Caps(0, 0, 2, 0, 1023), 256, 768, S_OK},
        {"backwards without steps", Caps(0, 0, 0, 0), 512, -256, E_FAIL},
        {"backwards by step 1", Caps(0, 0, 0, 1), 0, -4096, S_OK},
        {"backwards by the source's speed-up", Caps(0, 0, 0, 2, 0, 512), 256, -512, S_OK},
        {"backwards beyond it", Caps(0, 0, 0, 2, 0, 512), 256, -513, E_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFlowManager flow(false);
        SeekingFilter source("S", nullptr, FILTER_TYPE_SOURCE), decoder("D", nullptr, FILTER_TYPE_MAIN_DECODER);
        source.SetCapabilities(c.source);
        decoder.SetCapabilities(Caps(c.decoderMax, 0, 0, 0));
        Add(flow, source, "S");
        Add(flow, decoder, "D");
        EXPECT_EQ(flow.CanSetRate(c.rate), c.result);
        // Asking changes nothing: even after S_OK the flow still reports its initial 0.
        long rate = -1;
        flow.GetRate(&rate);
        EXPECT_EQ(rate, 0);
    }
}

// The position calls fail although their pointers are valid, while SetNotifyFlags is accepted on
// the same empty flow.
TEST(FlowRate, PositionsAreNotSupported)
{
    CFlowManager flow(false);
    int64_t a = 0, b = 0;
    EXPECT_EQ(flow.GetDuration(&a), E_FAIL);
    EXPECT_EQ(flow.GetCurrentPosition(&a), E_FAIL);
    EXPECT_EQ(flow.GetStopPosition(&a), E_FAIL);
    EXPECT_EQ(flow.SetPositions(a, b), E_FAIL);
    EXPECT_EQ(flow.GetPositions(&a, &b), E_FAIL);
    EXPECT_EQ(flow.GetAvailable(&a, &b), E_FAIL);
    EXPECT_EQ(flow.GetPreroll(&a), E_FAIL);
    EXPECT_EQ(flow.SetNotifyFlags(1), S_OK);
}

}  // namespace

}  // namespace flow_rate_test
