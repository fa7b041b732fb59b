// ebase's Create, and a session of key operations with its Close, each
// storage call failing in turn four ways: once (EIO), from then on (EIO),
// as the end of the process, and as a power cut with every variant of what
// was not synced lost (tests/common/store_calls.h). After a session the
// next Open finds what the last successful Close committed or the
// session's changes (exactly the ones that succeeded when the Close said
// so), and a loss is always reported; after a Create there is no file or a
// whole one, and the next Create and Open work.
#include <map>

#include "ebase_fixture.h"
#include "tests/common/store_calls.h"

namespace ebase_power_test {

namespace {

using sim::StoreCall;
using store_calls::Mode;
using Model = std::map<std::string, std::string>;  // key -> value

const std::vector<StoreCall> kCounted = {
    StoreCall::Open,  StoreCall::Close,     StoreCall::Read,  StoreCall::Write, StoreCall::Lseek, StoreCall::Fsync,
    StoreCall::Ftruncate, StoreCall::Fstat, StoreCall::Stat,  StoreCall::Unlink, StoreCall::Link, StoreCall::Rename,
};
const std::vector<Mode> kEveryWay = {Mode::Once, Mode::From, Mode::Cut, Mode::Power};

// The power cut runs at every third call and around every commit call (a
// sync, the cut of the shadow region, a link or unlink of a name): the
// calls between are reads and writes of the same state, which the cut of
// the process covers at every call.
constexpr int kPowerEvery = 3;

const std::string kA = datum({8, 1}), kB = datum({8, 2}), kC = datum({8, 3});

struct Op {
    std::function<int(EbDatabase&)> run;
    std::function<void(Model&)> apply;
};

// A value changed in place of a stored record, a record deleted, a key
// added and given a value: records moved, freed and made, the table and
// the layout list rewritten, so that the Close takes the shadow region.
const std::vector<Op> kSession = {
    {[](EbDatabase& db) { return db.SetValue(kA.data(), datum({12, 10, 10}).data(), nullptr); },
     [](Model& m) { m[kA] = datum({12, 10, 10}); }},
    {[](EbDatabase& db) { return db.DeleteKey(kB.data(), nullptr); }, [](Model& m) { m.erase(kB); }},
    {[](EbDatabase& db) { return db.AddKey(kC.data(), nullptr); }, [](Model& m) { m[kC] = datum({4}); }},
    {[](EbDatabase& db) { return db.SetValue(kC.data(), datum({8, 30}).data(), nullptr); },
     [](Model& m) { m[kC] = datum({8, 30}); }},
};

class EbasePowerCrash : public EbaseTest {
protected:
    // The keys and values of the database at kDb; false when it does not open.
    bool Contents(Model* found)
    {
        found->clear();
        EbDatabase db;
        if (quiet([&] { return db.Open(kDb); }) != 0)
            return false;
        for (const std::string& key : {kA, kB, kC})
            if (const std::string v = value_of(db, key); v != "-13")
                (*found)[key] = v;
        return quiet([&] { return db.Close(); }) == 0;
    }

    // The session on the database: the model of what succeeded; true when
    // every call reported success.
    static bool Session(Model* model)
    {
        EbDatabase db;
        bool all = quiet([&] { return db.Open(kDb); }) == 0;
        for (const Op& op : kSession) {
            if (!all && db.blockFile() == nullptr)
                break;
            if (quiet([&] { return op.run(db); }) == 0)
                op.apply(*model);
            else
                all = false;
        }
        return quiet([&] { return db.Close(); }) == 0 && all;
    }

    // A later session on what a run left: its change lasts.
    bool LaterSessionWorks(Model found)
    {
        EbDatabase db;
        if (quiet([&] { return db.Open(kDb); }) != 0)
            return false;
        const std::string key = datum({8, 9}), value = datum({8, 90});
        const bool done = quiet([&] { return db.AddKey(key.data(), nullptr); }) == 0 &&
                          quiet([&] { return db.SetValue(key.data(), value.data(), nullptr); }) == 0 &&
                          quiet([&] { return db.Close(); }) == 0;
        Model now;
        EbDatabase check;
        if (!done || quiet([&] { return check.Open(kDb); }) != 0)
            return false;
        const bool kept = value_of(check, key) == value;
        for (const std::string& k : {kA, kB, kC})
            if (const std::string v = value_of(check, k); v != "-13")
                now[k] = v;
        return quiet([&] { return check.Close(); }) == 0 && kept && now == found;
    }

    // The calls of `work` under /tmp that the sweep fails, in order.
    static store_calls::Calls Order(const std::function<void()>& work)
    {
        store_calls::Calls order;
        storage().set_counted_fault(store_calls::counted_rule(Mode::Once, 0, kCounted, "/tmp"));
        storage().set_observer([&](StoreCall c, const std::string& path) {
            if (path.rfind("/tmp", 0) == 0 && std::find(kCounted.begin(), kCounted.end(), c) != kCounted.end())
                order.push_back({c, path});
        });
        work();
        storage().reset();
        return order;
    }

    // Every way at every call of `order` (the power cut at every
    // kPowerEvery-th one and around the commit calls), `run` judging.
    static void Sweep(const char* what, const store_calls::Calls& order,
                      const std::function<store_calls::Verdict(Mode, int)>& run)
    {
        store_calls::SweepOptions options;
        options.modes = kEveryWay;
        options.power_every = kPowerEvery;
        store_calls::sweep(what, 14, order, run, options);
    }

    // The rule of the run failing call k the way of `mode`.
    static void Arm(Mode mode, int k) { storage().set_counted_fault(store_calls::counted_rule(mode, k, kCounted, "/tmp")); }

    static std::string Text(const Model& m)
    {
        std::string out;
        for (const auto& [key, value] : m)
            out += (out.empty() ? "" : " ") + std::to_string(key[4]) + "=" + std::to_string(value.size());
        return "{" + out + "}";
    }
};

TEST_F(EbasePowerCrash, ASessionLosesNothingTheLastCloseCommittedWhereverItFails)
{
    // The database before the session: two keys stored by one session.
    Model before;
    create();
    {
        EbDatabase db;
        ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
        for (const auto& entry : {std::make_pair(kA, datum({8, 1})), std::make_pair(kB, datum({8, 2}))}) {
            const std::string& key = entry.first;
            const std::string& value = entry.second;
            ASSERT_EQ(quiet([&] { return db.AddKey(key.data(), nullptr); }), 0);
            ASSERT_EQ(quiet([&] { return db.SetValue(key.data(), value.data(), nullptr); }), 0);
            before[key] = value;
        }
        ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
    }
    const std::string stored = get_file(kDb);
    Model after = before;
    for (const Op& op : kSession)
        op.apply(after);

    const store_calls::Calls order = Order([] {
        Model m;
        Session(&m);
    });
    put_file(kDb, stored);
    ASSERT_GT(order.size(), 20u);
    EXPECT_GE(std::count_if(order.begin(), order.end(), [](const auto& c) { return c.first == StoreCall::Fsync; }),
              4);
    Sweep(
        "ebase session", order,
        [&](Mode mode, int k) {
            put_file(kDb, stored);
            Arm(mode, k);
            Model model = before;
            bool reported = false;
            store_calls::run_in(mode, k, [&] { reported = !Session(&model); }, "ebase session");
            storage().reset();
            Model found;
            if (!Contents(&found))
                return store_calls::Verdict{"does not open", false};
            bool whole = false;
            if (mode == Mode::Once || mode == Mode::From)
                whole = (found == model || found == before || found == after) && (found == after || reported);
            else
                whole = found == after || (found == before && !store_calls::at_end(k, order));
            const char* what = found == after ? "after" : found == before ? "before" : "part";
            const bool later = LaterSessionWorks(found);
            return store_calls::Verdict{std::string(what) + (later ? "" : ", the next session fails") +
                                            (whole ? "" : " " + Text(found)),
                                        whole && later};
        });
}

TEST_F(EbasePowerCrash, ACreateLeavesNoFileOrAWholeOneWhereverItFails)
{
    const store_calls::Calls order = Order([this] { create(); });
    ASSERT_GT(order.size(), 10u);
    Sweep(
        "ebase Create", order,
        [&](Mode mode, int k) {
            std::filesystem::remove(host(kDb));
            std::filesystem::remove(host(std::string(kDb) + ".new"));
            Arm(mode, k);
            // A failed write is fatal to Create: every way runs in a child.
            auto work = [] {
                if (freopen("/dev/null", "w", stderr) == nullptr)
                    _exit(2);
                EbDatabase::Create(kDb);
            };
            if (mode == Mode::Power)
                store_calls::run_in(mode, k, work, "ebase Create");
            else
                store_calls::run_cut(work, "ebase Create");
            storage().reset();
            Model found;
            const bool made = exists(kDb);
            const bool opens = made && Contents(&found);
            // The next Create makes the database or finds it; then it opens.
            const int again = quiet([] { return EbDatabase::Create(kDb); });
            const bool next = again == (made ? -1 : 0) && Contents(&found) && found.empty();
            const char* what = !made ? "no file" : opens ? "whole" : "broken";
            const bool done = !store_calls::at_end(k, order) || made;
            return store_calls::Verdict{std::string(what) + (next ? "" : ", the next Create or Open fails"),
                                        (!made || opens) && next && done};
        });
}

}  // namespace

}  // namespace ebase_power_test
