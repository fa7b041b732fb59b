// Every write of a session of key operations and of its Close failing in
// turn (no space from then on, one I/O error, one short write), on a
// database holding two keys from an earlier session: each call does its
// change or fails with nothing changed, a failed write is reported by its
// call or a later one, a Close that reports success leaves a file that opens
// with exactly the changes that succeeded, and one that fails leaves a file
// that opens as it was before the session or with all of them. Whatever
// file a run leaves, the next session on it keeps what it adds.
#include <map>

#include "ebase_fixture.h"

namespace ebase_write_failure_test {

namespace {

using Model = std::map<std::string, std::string>;  // key -> value

const std::vector<std::string> kKeys = {datum({8, 1}), datum({8, 2}), datum({8, 3}),  datum({8, 4}),
                                        datum({8, 5}), datum({8, 6}), datum({8, 7}),  datum({8, 8}),
                                        datum({8, 9}), datum({8, 10}), datum({8, 11}), datum({8, 12}),
                                        datum({8, 13})};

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

// The earlier session's keys.
const std::vector<Op> kStored = {add(7), set(7, datum({8, 70})), add(8), set(8, datum({8, 80}))};

// Stored records that move and go (their space reused by new ones), a
// record that moves, one rewritten in place, a layout list, a table and a
// record index that grow, a record deleted.
const std::vector<Op> kSession = {
    set(7, datum({12, 7, 7})), del(8), add(0), set(0, datum({12, 7, 7})), add(1), add(2),
    set(0, datum({12, 8, 8})), set(1, datum({8, 9})), del(2), add(3), add(4), add(5), add(6),
    set(6, datum({16, 1, 2, 3})), add(9), add(10), add(11),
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

    // The keys and values the database at kDb holds, checked against its
    // record count.
    Model contents()
    {
        EbDatabase db;
        if (quiet([&] { return db.Open(kDb); }) != 0) {
            ADD_FAILURE() << "the file does not open: every key is lost";
            return {};
        }
        Model found;
        for (const std::string& key : kKeys)
            if (const std::string v = value_of(db, key); v != "-13")
                found[key] = v;
        EXPECT_EQ(db.header().recordCount, found.size());
        EXPECT_EQ(quiet([&] { return db.Close(); }), 0);
        return found;
    }

    // A database holding the earlier session's keys (also in `stored`), then
    // the session on it with `fault` armed after Open; each call is checked
    // against the model of what succeeded so far.
    Outcome run_session(const sim::IoFault* fault, Model& stored, Model& model)
    {
        std::filesystem::remove(host(kDb));
        create();
        {
            EbDatabase db;
            EXPECT_EQ(quiet([&] { return db.Open(kDb); }), 0);
            for (const Op& op : kStored) {
                EXPECT_EQ(quiet([&] { return op.run(db, nullptr); }), 0) << op.name;
                op.apply(stored);
            }
            EXPECT_EQ(quiet([&] { return db.Close(); }), 0);
        }
        model = stored;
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
    Model stored, clean;
    const Outcome base = run_session(nullptr, stored, clean);
    ASSERT_FALSE(base.failed);
    ASSERT_EQ(base.close, 0);
    ASSERT_GT(base.writes, 10);  // records in new space, the end bytes, the close
    const struct {
        const char* name;
        int error;  // 0: a short write of one byte
        int times;
    } kinds[] = {{"no space from then on", ENOSPC, -1},
                 {"one I/O error", EIO, 1},
                 {"three I/O errors in a row", EIO, 3},
                 {"one short write", 0, 1}};
    for (const auto& kind : kinds)
        for (int k = 1; k <= base.writes; ++k) {
            SCOPED_TRACE(std::string(kind.name) + " at write " + std::to_string(k));
            const sim::IoFault fault{sim::StoreCall::Write, "/tmp", kind.error, 1, k, kind.times};
            Model before, model;
            const Outcome o = run_session(&fault, before, model);
            if (kind.error != 0) {
                EXPECT_TRUE(o.failed || o.close != 0) << "a failed write went unreported";
            }
            Model found = contents();
            if (o.close == 0) {
                EXPECT_EQ(found, model);
            } else {
                EXPECT_EQ(o.close, -2);
                EXPECT_TRUE(found == before || found == model) << "a failed close left a mixture";
            }
            // a later session on the file, without failures
            const Op later = set(12, datum({12, 13, 13}));
            EbDatabase db;
            ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
            EXPECT_EQ(quiet([&] { return add(12).run(db, nullptr); }), 0);
            EXPECT_EQ(quiet([&] { return later.run(db, nullptr); }), 0);
            EXPECT_EQ(quiet([&] { return db.Close(); }), 0);
            later.apply(found);
            EXPECT_EQ(contents(), found);
        }
}

}  // namespace

}  // namespace ebase_write_failure_test
