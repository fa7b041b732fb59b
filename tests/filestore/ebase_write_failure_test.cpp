// Every write of a session of key operations and of its Close failing in
// turn (no space from then on, one I/O error, one short write): each call
// does its change or fails with nothing changed, a failed write is reported
// by its call or a later one, and a Close that reports success leaves a file
// that opens with exactly the changes that succeeded.
#include <map>

#include "ebase_fixture.h"

namespace {

using Model = std::map<std::string, std::string>;  // key -> value

const std::vector<std::string> kKeys = {datum({8, 1}), datum({8, 2}), datum({8, 3}), datum({8, 4}),
                                        datum({8, 5}), datum({8, 6}), datum({8, 7})};

struct Op {
    std::string name;
    std::string key;
    bool needsKey;  // SetValue and DeleteKey need the key, AddKey its absence
    std::function<int(EbDatabase&, int*)> run;
    std::function<void(Model&)> apply;
};

Op add(int k)
{
    const std::string key = kKeys[size_t(k)];
    return {"AddKey " + std::to_string(k), key, false,
            [key](EbDatabase& db, int* e) { return db.AddKey(key.data(), e); },
            [key](Model& m) { m[key] = datum({4}); }};
}

Op set(int k, const std::string& value)
{
    const std::string key = kKeys[size_t(k)];
    return {"SetValue " + std::to_string(k), key, true,
            [key, value](EbDatabase& db, int* e) { return db.SetValue(key.data(), value.data(), e); },
            [key, value](Model& m) { m[key] = value; }};
}

Op del(int k)
{
    const std::string key = kKeys[size_t(k)];
    return {"DeleteKey " + std::to_string(k), key, true,
            [key](EbDatabase& db, int* e) { return db.DeleteKey(key.data(), e); },
            [key](Model& m) { m.erase(key); }};
}

// A record that moves, one rewritten in place, a layout list and a table
// that grow, a record deleted.
const std::vector<Op> kSession = {
    add(0), set(0, datum({12, 7, 7})), add(1), add(2), set(0, datum({12, 8, 8})), set(1, datum({8, 9})),
    del(2), add(3), add(4), add(5), add(6), set(6, datum({16, 1, 2, 3})),
};

std::string want(const Model& m, const std::string& key)
{
    auto it = m.find(key);
    return it != m.end() ? it->second : "-13";
}

class EbaseWriteFailure : public EbaseTest {
protected:
    struct Outcome {
        bool failed = false;  // a key operation reported a failure
        int close = 0;
        int writes = 0;
    };

    // The session on a fresh database with `fault` armed after Open; each
    // call is checked against the model of what succeeded so far.
    Outcome run_session(const sim::IoFault* fault, Model& model)
    {
        std::filesystem::remove(host(kDb));
        create();
        storage().reset();
        EbDatabase db;
        EXPECT_EQ(quiet([&] { return db.Open(kDb); }), 0);
        if (fault != nullptr)
            storage().add_fault(*fault);
        Outcome out;
        for (const Op& op : kSession) {
            // A key an earlier failure left out (or in) is refused as such.
            const bool possible = (model.count(op.key) != 0) == op.needsKey;
            int error = 0;
            const int rc = quiet([&] { return op.run(db, &error); });
            if (rc == 0 && possible) {
                op.apply(model);
            } else {
                EXPECT_EQ(rc, -1) << op.name;
                EXPECT_EQ(error, possible ? -2 : -13) << op.name;
                out.failed = out.failed || possible;
            }
            for (const std::string& key : kKeys)
                EXPECT_EQ(value_of(db, key), want(model, key)) << "after " << op.name;
        }
        out.close = quiet([&] { return db.Close(); });
        out.writes = storage().calls(sim::StoreCall::Write, "/tmp");
        storage().reset();
        return out;
    }
};

TEST_F(EbaseWriteFailure, EachWriteFailingInTurnIsReportedAndLosesNothingThatSucceeded)
{
    Model clean;
    const Outcome base = run_session(nullptr, clean);
    ASSERT_FALSE(base.failed);
    ASSERT_EQ(base.close, 0);
    ASSERT_GT(base.writes, 20);
    const struct {
        const char* name;
        int error;  // 0: a short write of one byte
        int times;
    } kinds[] = {{"no space from then on", ENOSPC, -1}, {"one I/O error", EIO, 1}, {"one short write", 0, 1}};
    for (const auto& kind : kinds)
        for (int k = 1; k <= base.writes; ++k) {
            SCOPED_TRACE(std::string(kind.name) + " at write " + std::to_string(k));
            const sim::IoFault fault{sim::StoreCall::Write, "/tmp", kind.error, 1, k, kind.times};
            Model model;
            const Outcome o = run_session(&fault, model);
            if (kind.error != 0) {
                EXPECT_TRUE(o.failed || o.close != 0) << "a failed write went unreported";
            }
            if (o.close != 0) {
                EXPECT_EQ(o.close, -2);
                continue;
            }
            EbDatabase db;
            ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
            for (const std::string& key : kKeys)
                EXPECT_EQ(value_of(db, key), want(model, key));
            EXPECT_EQ(db.header().recordCount, model.size());
            EXPECT_EQ(quiet([&] { return db.Close(); }), 0);
        }
}

}  // namespace
