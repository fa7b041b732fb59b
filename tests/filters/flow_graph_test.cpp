// The flow manager's graph: levels and order, names, the clock, the filter
// enumerator and the refusal of a flow whose pins form a loop.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flow_fixture.h"

namespace flow_graph_test {

namespace {

using namespace filters_test;

using Names = std::vector<std::string>;
constexpr int kNoLevel = int(0x80000000);

// Levelling runs when a stopped flow is paused.
void Level(CFlowManager& flow) { ASSERT_EQ(flow.Pause(), S_FALSE); }

TEST(FlowGraph, ChainIsLevelledFromItsFirstFilterAdded)
{
    CFlowManager flow(false);
    Node u("U"), v("V"), w("W");
    Add(flow, v);
    Add(flow, u);
    Add(flow, w);
    ASSERT_EQ(Link(flow, u, v), S_OK);
    ASSERT_EQ(Link(flow, v, w), S_OK);
    EXPECT_EQ(Order(flow), (Names{"V", "U", "W"}));
    Level(flow);
    EXPECT_EQ(u.filter.level, -1);
    EXPECT_EQ(v.filter.level, 0);
    EXPECT_EQ(w.filter.level, 1);
    EXPECT_EQ(Order(flow), (Names{"U", "V", "W"}));
}

// Z is fed by U directly and through V: it ends below V, whichever link of
// U's output pin was made first.
TEST(FlowGraph, FilterFedTwiceFollowsItsLongestRoute)
{
    for (bool directFirst : {true, false}) {
        SCOPED_TRACE(directFirst ? "U -> Z first" : "U -> V first");
        CFlowManager flow(false);
        Node u("U"), v("V"), z("Z");
        Add(flow, u);
        Add(flow, z);
        Add(flow, v);
        if (directFirst) {
            ASSERT_EQ(Link(flow, u, z), S_OK);
        }
        ASSERT_EQ(Link(flow, u, v), S_OK);
        ASSERT_EQ(Link(flow, v, z), S_OK);
        if (!directFirst) {
            ASSERT_EQ(Link(flow, u, z), S_OK);
        }
        Level(flow);
        EXPECT_EQ(z.filter.level, 2);
        EXPECT_EQ(v.filter.level, 1);
        EXPECT_EQ(Order(flow), (Names{"U", "V", "Z"}));
    }
}

TEST(FlowGraph, UnconnectedFilterKeepsNoLevelAndComesFirst)
{
    CFlowManager flow(false);
    Node a("A"), b("B"), lone("Lone");
    Add(flow, a);
    Add(flow, b);
    Add(flow, lone);
    ASSERT_EQ(Link(flow, a, b), S_OK);
    Level(flow);
    EXPECT_EQ(lone.filter.level, kNoLevel);
    EXPECT_EQ(Order(flow), (Names{"Lone", "A", "B"}));
}

TEST(FlowGraph, FindFilterByNameIgnoresLetterCase)
{
    CFlowManager flow(false);
    Node in("Audio In Filter"), mux("DVD Program Muxer");
    Add(flow, in);
    Add(flow, mux);
    IBaseFilter* found = nullptr;
    char upper[] = "DVD PROGRAM MUXER", missing[] = "DVD Program";
    EXPECT_EQ(flow.FindFilterByName(&found, upper), S_OK);
    EXPECT_EQ(found, static_cast<IBaseFilter*>(&mux.filter));
    EXPECT_EQ(flow.FindFilterByName(&found, missing), S_FALSE);
    EXPECT_EQ(found, nullptr);
}

TEST(FlowGraph, EnumeratorNoticesChangesUntilItsReset)
{
    CFlowManager flow(false);
    Node a("A"), b("B"), c("C");
    Add(flow, a);
    Add(flow, b);
    IEnumFilters* older = nullptr;
    ASSERT_EQ(flow.EnumFilters(&older), S_OK);
    std::unique_ptr<IEnumFilters> owned(older);
    IBaseFilter* filter = nullptr;
    EXPECT_EQ(older->Next(&filter), S_OK);
    EXPECT_EQ(filter, static_cast<IBaseFilter*>(&a.filter));

    Add(flow, c);
    EXPECT_EQ(older->Next(&filter), E_FILTER_LIST_CHANGED);
    EXPECT_EQ(older->Next(&filter), E_FILTER_LIST_CHANGED);
    ASSERT_EQ(older->Reset(), S_OK);
    Names seen;
    while (older->Next(&filter) == S_OK) {
        FILTER_INFO info;
        filter->QueryFilterInfo(&info);
        seen.push_back(info.name);
    }
    EXPECT_EQ(seen, (Names{"A", "B", "C"}));
    EXPECT_EQ(older->Next(&filter), S_FALSE);

    EXPECT_EQ(flow.RemoveFilter(&b.filter), S_OK);
    EXPECT_EQ(older->Next(&filter), E_FILTER_LIST_CHANGED);
    EXPECT_EQ(flow.RemoveFilter(&b.filter), S_FALSE);
    EXPECT_EQ(Order(flow), (Names{"A", "C"}));
}

// Run, Pause and Step refuse a flow whose pins form a loop, naming a filter
// of the loop, and call no filter.
TEST(FlowGraph, LoopIsRefused)
{
    struct Case {
        const char* name;
        std::function<HRESULT(CFlowManager&)> call;
    };
    const Case calls[] = {
        {"run", [](CFlowManager& f) { return f.Run(); }},
        {"pause", [](CFlowManager& f) { return f.Pause(); }},
        {"step", [](CFlowManager& f) { return f.Step(); }},
    };
    for (const Case& c : calls) {
        SCOPED_TRACE(c.name);
        CallLog log;
        CFlowManager flow(false);
        Node u("U", &log), v("V", &log);
        Add(flow, u);
        Add(flow, v);
        ASSERT_EQ(Link(flow, u, v), S_OK);
        ASSERT_EQ(Link(flow, v, u), S_OK);
        HRESULT hr = S_OK;
        std::string printed = Printed([&] { hr = c.call(flow); });
        EXPECT_EQ(hr, E_FAIL);
        EXPECT_NE(printed.find("CFlowManager::Filter \"U\" is part of a loop"), std::string::npos) << printed;
        EXPECT_TRUE(log.Entries().empty());
    }

    // A loop downstream of the first filter, entered from upstream.
    CFlowManager flow(false);
    Node r("R"), a("A"), b("B"), c("C");
    Add(flow, r);
    Add(flow, a);
    Add(flow, b);
    Add(flow, c);
    ASSERT_EQ(Link(flow, r, a), S_OK);
    ASSERT_EQ(Link(flow, a, b), S_OK);
    ASSERT_EQ(Link(flow, b, c), S_OK);
    ASSERT_EQ(Link(flow, c, a), S_OK);
    HRESULT hr = S_OK;
    std::string printed = Printed([&] { hr = flow.Pause(); });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_NE(printed.find("is part of a loop"), std::string::npos);
}

// A filter is re-levelled when reached again from another side, which is no
// loop: here the first filter added ends below two filters that feed it.
TEST(FlowGraph, DiamondUpstreamIsNoLoop)
{
    CFlowManager flow(false);
    Node r("R"), a("A"), b("B");
    Add(flow, r);
    Add(flow, a);
    Add(flow, b);
    ASSERT_EQ(Link(flow, a, r), S_OK);
    ASSERT_EQ(Link(flow, a, b), S_OK);
    ASSERT_EQ(Link(flow, b, r), S_OK);
    Level(flow);
    EXPECT_LT(a.filter.level, b.filter.level);
    EXPECT_LT(b.filter.level, r.filter.level);
    EXPECT_EQ(Order(flow), (Names{"A", "B", "R"}));
}

}  // namespace

}  // namespace flow_graph_test
