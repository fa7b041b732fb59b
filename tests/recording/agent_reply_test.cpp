// The audio filters against an audio DSP that never answers: each wait of a
// construction, a stop, a pause or a recording command for its agent's
// reply ends after its bound of board time.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "../rpc/rpc_fixture.h"
#include "filters/agent_reply.h"
#include "recording/CAudioDecoder.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/audio_input_filter.h"
#include "recording_fixture.h"

namespace agent_reply_test {

using namespace filters_test;

namespace {

class AgentReplyTest : public RpcTest {};

// Each call runs on a thread of its own, so that the test ends also when a
// wait does not; its reply is held until the wait is over. A construction
// leaves the filter without an agent.
TEST_F(AgentReplyTest, AudioFiltersGiveUpAnAgentThatNeverAnswers)
{
    using Filter = std::unique_ptr<CBaseFilter>;
    auto encoder = [] { return Filter(new CAudioEncoderFilter(24)); };
    auto input = [] { return Filter(new CAudioInputFilter()); };
    auto decoder = [] { return Filter(new CAudioDecFilter()); };
    auto agentless = [](const Filter& f) {
        return dynamic_cast<CAudioFilter&>(*f).GetInstanceID() == -1 ? E_FAIL : S_OK;
    };
    const struct {
        const char* name;
        std::function<Filter()> make;
        bool madeFirst;  // else the call makes it
        std::function<HRESULT(Filter&)> call;
        HRESULT answer;
    } cases[] = {
        {"encoder construction", encoder, false, [&](Filter& f) { return agentless(f = encoder()); }, E_FAIL},
        {"encoder stop", encoder, true, [](Filter& f) { return f->Stop(); }, S_FALSE},
        {"encoder pause", encoder, true, [](Filter& f) { return f->Pause(FILTER_FLOW_PAUSE); }, S_FALSE},
        {"encoder's recording pause", encoder, true,
         [](Filter& f) { return dynamic_cast<CAudioEncoderFilter&>(*f).PauseEncoder(); }, S_FALSE},
        {"input construction", input, false, [&](Filter& f) { return agentless(f = input()); }, E_FAIL},
        {"input stop", input, true, [](Filter& f) { return f->Stop(); }, S_FALSE},
        {"decoder construction", decoder, false, [&](Filter& f) { return agentless(f = decoder()); }, E_FAIL},
        {"decoder destruction", decoder, true,
         [](Filter& f) {
             f.reset();
             return S_OK;
         },
         S_OK},
    };
    // A wait that nobody ends costs 5 ms of real time.
    BoardClock().set_wait_slice_ms(5);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Filter f;
        if (c.madeFirst)
            Printed([&] { f = c.make(); });
        const recording_test::HeldReplyCall held =
            recording_test::CallWithHeldReply(audio(), [&] { return c.call(f); });
        EXPECT_EQ(held.answer, c.answer);
        EXPECT_GE(held.waitedMs, int64_t(kAgentReplyMs));
        EXPECT_LT(held.waitedMs, int64_t(kAgentReplyMs) + 500);
        Printed([&] { f.reset(); });
    }
    BoardClock().set_wait_slice_ms(50);
}

}  // namespace

}  // namespace agent_reply_test
