// Media types, pin connection and disconnection, pin queries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "filters_fixture.h"

namespace pin_connect_test {

namespace {

using namespace filters_test;

// ---- CMediaType ------------------------------------------------------------------------------

TEST(CMediaType, EqualityComparesFieldsAndFormatBytes)
{
    // A and B hold equal bytes at different addresses, while C differs from them in the last byte
    // only.
    BYTE formatA[4] = {1, 2, 3, 4}, formatB[4] = {1, 2, 3, 4}, formatC[4] = {1, 2, 3, 5};
    // Fixes every field but param2 and the format, so each comparison below turns on a single
    // difference.
    auto make = [](BYTE* format, int param2) {
        CMediaType mt;
        mt.SetMajorType(7);
        mt.SetSubType(8);
        mt.SetParam1(9);
        mt.SetParam2(param2);
        // Only the pointer is kept, as the CopyTo check below shows, so the arrays must outlive
        // the media types.
        mt.SetFormat(format, 4);
        return mt;
    };
    CMediaType a = make(formatA, 10);
    EXPECT_TRUE(a == a);
    EXPECT_TRUE(a == make(formatB, 10));  // same bytes elsewhere
    EXPECT_FALSE(a == make(formatA, 11));  // param2 only
    EXPECT_FALSE(a == make(formatC, 10));
    CMediaType shorter = make(formatA, 10);
    // The first three bytes still agree; the length of 3 against 4 alone makes the types unequal.
    shorter.SetFormat(formatA, 3);
    EXPECT_FALSE(a == shorter);

    MEDIA_TYPE copy;
    // The copy is shallow: its format points at the same array and not at a duplicate.
    a.CopyTo(&copy);
    EXPECT_EQ(copy.format, formatA);
    EXPECT_EQ(copy.param2, 10);
    EXPECT_EQ(a.GetMediaType(), static_cast<MEDIA_TYPE*>(&a));
}

// ---- Connect -----------------------------------------------------------------------------------

// An upstream filter with two output pins, a downstream filter with two
// input pins, and an output pin outside any filter.
struct Graph {
    // Declared first and therefore destroyed last, after the pins that joined them.
    TestFilter up, down;
    TestOutputPin out, out2, lone;
    TestInputPin in, in2;

    Graph()
    {
        AddPin(up, out, "Out");
        AddPin(up, out2, "Out2");
        AddPin(down, in, "In");
        AddPin(down, in2, "In2");
    }
};

// Two different major types, so that a refusal by one pin cannot be mistaken for a refusal by the
// other.
constexpr int kRefusedByOutput = 100;
constexpr int kRefusedByInput = 200;

// One row of the table. What prepare does is not measured; the result, the printed text and the
// call count belong to act alone.
struct ConnectCase {
    const char* name;
    std::function<void(Graph&)> prepare;
    std::function<HRESULT(Graph&)> act;
    HRESULT result;
    const char* printed;    // expected in the output ("" for nothing)
    // Shows how far a Connect got: 0 means the output pin's own checks ended it, 1 means the input
    // pin was asked and its answer decided.
    int receiveCalls;       // ReceiveConnection calls reaching `in` during act
    int outLinks;           // input pins `out` lists afterwards
    bool inConnected;       // `in` has an output pin afterwards
};

TEST(PinConnect, ChecksInOrder)
{
    // Static, so that the lambdas in the table can name them without a capture.
    static MEDIA_TYPE refusedByOutput = {kRefusedByOutput, 0, 0, 0, nullptr, 0};
    static MEDIA_TYPE refusedByInput = {kRefusedByInput, 0, 0, 0, nullptr, 0};
    static MEDIA_TYPE accepted = {1, 2, 3, 4, nullptr, 0};
    auto none = [](Graph&) {};
    // Builds the usual act, out to in, with the given type. With null the output pin offers its
    // own type.
    auto connect = [](const MEDIA_TYPE* mt) {
        return [mt](Graph& g) { return g.out.Connect(&g.in, mt); };
    };
    // Neighbouring rows place each check on one side. A paused output filter ends the attempt with
    // 0 calls, while a paused input filter is noticed only after 1. An input pin taken by out2
    // stays connected although out lists no link, hence 1 call, 0 links and true.
    const ConnectCase cases[] = {
        {"on an input pin", none, [](Graph& g) { return g.in.Connect(&g.out, nullptr); }, E_WRONG_DIRECTION,
         "CBasePin::Connnect: Must be used for output pin only\n", 0, 0, false},
        {"the same input pin twice", [](Graph& g) { g.out.Connect(&g.in, nullptr); }, connect(nullptr),
         E_PIN_ALREADY_CONNECTED, "CBasePin::Connect: Pin Already connected\n", 0, 1, true},
        {"input pin with another output pin", [](Graph& g) { g.out2.Connect(&g.in, nullptr); }, connect(nullptr),
         E_PIN_ALREADY_CONNECTED, "", 1, 0, true},
        {"output filter paused", [](Graph& g) { g.up.SetState(FILTER_PAUSED); }, connect(nullptr), E_NOT_STOPPED,
         "", 0, 0, false},
        {"only the input filter paused", [](Graph& g) { g.down.SetState(FILTER_PAUSED); }, connect(nullptr),
         E_NOT_STOPPED, "", 1, 0, false},
        {"output filter pending", [](Graph& g) { g.up.Run(); }, connect(nullptr), E_NOT_STOPPED, "", 0, 0, false},
        {"type the output pin refuses", [](Graph& g) { g.out.refusedMajor = kRefusedByOutput; },
         connect(&refusedByOutput), E_MEDIA_TYPE_REFUSED, "", 0, 0, false},
        {"type only the input pin refuses", [](Graph& g) { g.in.refusedMajor = kRefusedByInput; },
         connect(&refusedByInput), E_MEDIA_TYPE_REFUSED, "", 1, 0, false},
        {"own type refused by the input pin",
         [](Graph& g) {
             // No type is passed to Connect in this row, so the refusal proves that the output
             // pin's own type reached the input pin.
             CMediaType own;
             own.SetMajorType(kRefusedByInput);
             g.out.SetOwnType(own);
             g.in.refusedMajor = kRefusedByInput;
         },
         connect(nullptr), E_MEDIA_TYPE_REFUSED, "", 1, 0, false},
        {"accepted type", none, connect(&accepted), S_OK, "", 1, 1, true},
        {"to itself", none, [](Graph& g) { return g.out.Connect(&g.out, nullptr); }, E_PIN_SELF_CONNECT,
         "ERROR_DETECT in CPin:", 0, 0, false},
        {"to nothing", none, [](Graph& g) { return g.out.Connect(nullptr, nullptr); }, E_NULL_ARGUMENT,
         "ERROR_DETECT in CPin:", 0, 0, false},
        {"output pin outside a filter", none, [](Graph& g) { return g.lone.Connect(&g.in, nullptr); },
         E_NOT_STOPPED, "", 0, 0, false},
        {"asked by an input pin", none, [](Graph& g) { return g.in.ReceiveConnection(&g.in2, &accepted); },
         E_PIN_NOT_OUTPUT, "", 1, 0, false},
        {"asked on an output pin", none, [](Graph& g) { return g.out2.ReceiveConnection(&g.out, &accepted); },
         E_WRONG_DIRECTION, "CBasePin::ReceiveConnection: Must be used for input pin only\n", 0, 0, false},
        {"asked without a type", none, [](Graph& g) { return g.in.ReceiveConnection(&g.out, nullptr); },
         E_NULL_ARGUMENT, "ERROR_DETECT in CPin:", 1, 0, false},
    };
    for (const ConnectCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new graph for each row keeps states, links and refusals from leaking into the next
        // one.
        Graph g;
        c.prepare(g);
        // prepare may have connected already. In the row that connects the same pin twice the
        // counter stands at 1 here, and the difference over act is 0.
        int callsBefore = g.in.receiveConnectionCalls;
        HRESULT hr = S_OK;
        std::string printed = Printed([&] { hr = c.act(g); });
        EXPECT_EQ(hr, c.result);
        // An empty expectation is strict: nothing at all may be printed. Otherwise the text only
        // has to occur somewhere in the output.
        if (c.printed[0] != '\0')
            EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        else
            EXPECT_EQ(printed, "");
        EXPECT_EQ(g.in.receiveConnectionCalls - callsBefore, c.receiveCalls);
        EXPECT_EQ(g.out.Links(), c.outLinks);
        EXPECT_EQ(g.in.IsConnected(), c.inConnected);
    }
}

TEST(PinConnect, ConnectedPinsListsThePeersInOrder)
{
    Graph g;
    ASSERT_EQ(g.out.Connect(&g.in, nullptr), S_OK);
    ASSERT_EQ(g.out.Connect(&g.in2, nullptr), S_OK);

    // The array comes from new[] and belongs to the caller, who has to delete[] it after each
    // successful query that returned pins.
    IPin** pins = nullptr;
    ULONG count = 0;
    ASSERT_EQ(g.out.ConnectedPins(&pins, &count), S_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(pins[0], static_cast<IPin*>(&g.in));
    EXPECT_EQ(pins[1], static_cast<IPin*>(&g.in2));
    delete[] pins;

    // An input pin has at most one peer, so its list holds just the output pin.
    ASSERT_EQ(g.in2.ConnectedPins(&pins, &count), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(pins[0], static_cast<IPin*>(&g.out));
    delete[] pins;

    // Without outputs the call is a plain question, answered by S_OK or S_FALSE, and nothing is
    // allocated.
    EXPECT_EQ(g.out.ConnectedPins(nullptr, nullptr), S_OK);
    EXPECT_EQ(g.in.ConnectedPins(nullptr, nullptr), S_OK);
    ASSERT_EQ(g.out.Disconnect(), S_OK);
    EXPECT_EQ(g.out.ConnectedPins(nullptr, nullptr), S_FALSE);
    EXPECT_EQ(g.in.ConnectedPins(nullptr, nullptr), S_FALSE);

    // Just a recognisable non-null value that is never dereferenced; it shows whether the call
    // wrote to the pointer.
    IPin** untouched = reinterpret_cast<IPin**>(&g);
    pins = untouched;
    count = 9;
    // On an unconnected pin both directions answer S_OK with count 0, but the output pin leaves
    // the pointer as it was and the input pin sets it to null. Callers have to go by the count,
    // not by the pointer.
    EXPECT_EQ(g.out.ConnectedPins(&pins, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pins, untouched);
    EXPECT_EQ(g.in.ConnectedPins(&pins, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(pins, nullptr);
}

// ---- Disconnect --------------------------------------------------------------------------------

TEST(PinDisconnect, OutputPinLeavesEveryInputPinUnconnected)
{
    Graph g;
    // Nothing to disconnect is S_FALSE and not an error, on either side.
    EXPECT_EQ(g.out.Disconnect(), S_FALSE);
    EXPECT_EQ(g.in.Disconnect(), S_FALSE);
    ASSERT_EQ(g.out.Connect(&g.in, nullptr), S_OK);
    ASSERT_EQ(g.out.Connect(&g.in2, nullptr), S_OK);

    // A refused disconnect changes nothing: both links are still listed afterwards.
    g.up.SetState(FILTER_RUNNING);
    EXPECT_EQ(g.out.Disconnect(), E_NOT_STOPPED);
    EXPECT_EQ(g.out.Links(), 2);
    g.up.SetState(FILTER_STOPPED);

    EXPECT_EQ(g.out.Disconnect(), S_OK);
    EXPECT_EQ(g.out.Links(), 0);
    EXPECT_FALSE(g.in.IsConnected());
    EXPECT_FALSE(g.in2.IsConnected());
    // Both sides can connect again.
    EXPECT_EQ(g.out.Connect(&g.in, nullptr), S_OK);
}

TEST(PinDisconnect, InputPinLeavesItsOutputPin)
{
    Graph g;
    ASSERT_EQ(g.out.Connect(&g.in, nullptr), S_OK);
    ASSERT_EQ(g.out.Connect(&g.in2, nullptr), S_OK);

    // Here the input pin's own filter decides; the upstream filter is stopped all the time.
    g.down.SetState(FILTER_PAUSED);
    EXPECT_EQ(g.in.Disconnect(), E_NOT_STOPPED);
    EXPECT_TRUE(g.in.IsConnected());
    // The output pin forgets an input pin that refuses; that one keeps its link.
    EXPECT_EQ(g.out.Disconnect(), S_OK);
    EXPECT_EQ(g.out.Links(), 0);
    EXPECT_TRUE(g.in.IsConnected());
    // With the filter stopped the state check passes, so the next Disconnect gets as far as asking
    // the output pin.
    g.down.SetState(FILTER_STOPPED);

    // The output pin no longer lists it: reported, and the link stays.
    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = g.in.Disconnect(); });
    // The same S_FALSE as for a pin that was never connected; the printed report and IsConnected
    // tell the two apart.
    EXPECT_EQ(hr, S_FALSE);
    EXPECT_NE(printed.find("ERROR_DETECT in CPin:"), std::string::npos);
    EXPECT_TRUE(g.in.IsConnected());
}

TEST(PinDisconnect, InputPinRemovesOnlyItself)
{
    Graph g;
    ASSERT_EQ(g.out.Connect(&g.in, nullptr), S_OK);
    ASSERT_EQ(g.out.Connect(&g.in2, nullptr), S_OK);
    EXPECT_EQ(g.in.Disconnect(), S_OK);
    EXPECT_FALSE(g.in.IsConnected());
    IPin** pins = nullptr;
    ULONG count = 0;
    // Only one entry is left, and in2 has moved up from index 1 to 0.
    ASSERT_EQ(g.out.ConnectedPins(&pins, &count), S_OK);
    ASSERT_EQ(count, 1u);
    EXPECT_EQ(pins[0], static_cast<IPin*>(&g.in2));
    delete[] pins;
}

// ---- queries ------------------------------------------------------------------------------------

TEST(PinQuery, ConnectionMediaTypeIsThePinsOwnType)
{
    Graph g;
    // Every field starts non-zero, so the checks show that an unconnected pin clears the whole
    // structure along with its S_FALSE.
    MEDIA_TYPE mt = {1, 2, 3, 4, reinterpret_cast<BYTE*>(&g), 5};
    EXPECT_EQ(g.out.ConnectionMediaType(&mt), S_FALSE);
    EXPECT_EQ(mt.majortype, 0);
    EXPECT_EQ(mt.subtype, 0);
    EXPECT_EQ(mt.param1, 0);
    EXPECT_EQ(mt.param2, 0);
    EXPECT_EQ(mt.format, nullptr);
    EXPECT_EQ(mt.formatSize, 0);

    CMediaType own;
    own.SetMajorType(11);
    own.SetSubType(12);
    g.out.SetOwnType(own);
    MEDIA_TYPE offered = {1, 2, 3, 4, nullptr, 0};
    // The connection is made with the offered type 1/2, yet the query afterwards returns 11/12.
    // The offered type does not replace the pin's own.
    ASSERT_EQ(g.out.Connect(&g.in, &offered), S_OK);
    EXPECT_EQ(g.out.ConnectionMediaType(&mt), S_OK);
    EXPECT_EQ(mt.majortype, 11);
    EXPECT_EQ(mt.subtype, 12);
}

TEST(PinQuery, QueryPinInfoRefusesAnOverlongName)
{
    TestFilter filter;
    TestInputPin fits, overlong;
    // 127 characters plus the terminating null take 128 bytes, the longest name accepted; one
    // character more is refused.
    AddPin(filter, fits, std::string(127, 'a'));
    AddPin(filter, overlong, std::string(128, 'b'));

    PIN_INFO info;
    ASSERT_EQ(fits.QueryPinInfo(&info), S_OK);
    EXPECT_EQ(std::string(info.name), std::string(127, 'a'));
    EXPECT_EQ(info.filter, static_cast<IBaseFilter*>(&filter));
    EXPECT_EQ(info.direction, PINDIR_INPUT);

    // The fill pattern shows that a refused query leaves the name alone.
    memset(&info, 0x5a, sizeof info);
    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = overlong.QueryPinInfo(&info); });
    EXPECT_EQ(hr, E_NAME_TOO_LONG);
    EXPECT_NE(printed.find("ERROR_DETECT in CPin:"), std::string::npos);
    EXPECT_EQ(info.name[0], 0x5a);
}

TEST(PinQuery, CheckStreamingFollowsConnectionAndState)
{
    Graph g;
    // The filter is stopped here as well, so the missing connection is checked before the state.
    std::string printed = Printed([&] { EXPECT_EQ(g.in.CheckStreaming(), E_PIN_NOT_CONNECTED); });
    EXPECT_NE(printed.find("ERROR_DETECT in CPin:"), std::string::npos);
    ASSERT_EQ(g.out.Connect(&g.in, nullptr), S_OK);
    EXPECT_EQ(g.in.CheckStreaming(), E_STREAMING_STOPPED);
    g.down.SetState(FILTER_RUNNING);
    EXPECT_EQ(g.in.CheckStreaming(), S_OK);
    g.down.Stop();  // pending counts as not stopped
    EXPECT_EQ(g.in.CheckStreaming(), S_OK);
}

TEST(PinDeathTest, JoiningASecondFilterStops)
{
    TestFilter a, b;
    TestInputPin pin;
    AddPin(a, pin, "In");
    // A writable array, since JoinFilter is given a plain character pointer.
    char name[] = "In";
    // The assertion ends a child process only; here the pin stays with its first filter. The
    // pattern accepts any number after the file name, so moving the check does not break it.
    EXPECT_DEATH(pin.JoinFilter(&b, name), "CPin:[0-9]+: bool CBasePin::JoinFilter.*Assertion");
}

}  // namespace

}  // namespace pin_connect_test
