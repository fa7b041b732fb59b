// Damaged database files: every truncation, tables and lists that reach past
// the end or contradict each other, record images longer than their blocks:
// Open opens what is intact or refuses the file; nothing outside the file's
// blocks is read (the sanitizers watch) and the process goes on. A crash at
// any write of a session and its Close leaves a file that opens as it was
// before the session or as the session left it.
#include "ebase_fixture.h"

namespace ebase_damage_test {

namespace {

class EbaseDamage : public EbaseTest {
protected:
    // Opens the file at kDb; when it opens, reads the key and closes.
    int open_and_use(std::string* value = nullptr)
    {
        EbDatabase db;
        const int rc = quiet([&] { return db.Open(kDb); });
        if (rc == 0 || rc == -4) {
            const std::string v = value_of(db, datum({8, 1}));
            if (value != nullptr)
                *value = v;
            EXPECT_EQ(quiet([&] { return db.Close(); }), 0);
        } else {
            EXPECT_FALSE(db.blockFile() != nullptr) << "refused but left open";
        }
        return rc;
    }
};

TEST_F(EbaseDamage, EveryTruncationOfTheOneEntryFileIsRefusedUnlessOnlyTheLastByteGoes)
{
    const std::string whole = one_entry_file();
    ASSERT_EQ(whole.size(), 277u);
    for (size_t n = 0; n < whole.size(); ++n) {
        put_file(kDb, whole.substr(0, n));
        // the byte past the end sentinel has no meaning
        EXPECT_EQ(open_and_use(), n == 276 ? 0 : -2) << n << " bytes";
    }
}

TEST_F(EbaseDamage, ContradictionsAreRefused)
{
    const std::string whole = one_entry_file();
    const FileView f(whole);
    const uint32_t table = f.tableOffset();
    const uint32_t order = f.entry(4).offset;
    const uint32_t index = f.entry(7).offset;
    const uint32_t image = f.entry(9).offset;
    auto entry = [&](uint16_t h) { return table + 8 * h; };
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
        int result;
    } cases[] = {
        {"intact", [](std::string&) {}, 0},
        {"entry count 0xFFFF", [&](std::string& b) { put32(b, 8, 0xFFFF); }, -2},
        {"entry count 4", [&](std::string& b) { put32(b, 8, 4); }, -2},
        {"table past the end", [&](std::string& b) { put32(b, 12, 270); }, -2},
        {"table block elsewhere", [&](std::string& b) { put32(b, entry(3), 20); }, -2},
        {"layout list past the end", [&](std::string& b) { put32(b, entry(4), 270); }, -2},
        {"layout capacity past its block", [&](std::string& b) { put32(b, order + 8, 0xFFFFFFF0u); }, -2},
        {"layout count above capacity", [&](std::string& b) { put32(b, order + 4, 11); }, -2},
        {"layout growth 0", [&](std::string& b) { put32(b, order, 0); }, -2},
        {"layout misses a block", [&](std::string& b) { put32(b, order + 4, 8); }, -2},
        {"layout out of order", [&](std::string& b) { put16(b, order + 12 + 2 * 5, 3); put16(b, order + 12 + 2 * 6, 0); }, -2},
        {"layout names a free entry", [&](std::string& b) { put16(b, order + 12 + 2 * 7, 8); }, -2},
        {"blocks overlap", [&](std::string& b) { put32(b, entry(9), 100); }, -2},
        {"block past the end", [&](std::string& b) { put32(b, entry(9) + 4, (300u << 1) | 1); }, -2},
        {"start sentinel moved", [&](std::string& b) { put32(b, entry(1), 24); }, -2},
        {"free chain through a used entry", [&](std::string& b) { put16(b, 16, 9); }, -2},
        {"free chain in a circle", [&](std::string& b) { put16(b, entry(12), 8); }, -2},
        {"header block of 16 bytes", [&](std::string& b) { put32(b, entry(0) + 4, (16u << 1) | 1); }, -2},
        {"index block is the table", [&](std::string& b) { put16(b, f.entry(0).offset + 16, 3); }, -2},
        {"index names a free block", [&](std::string& b) { put16(b, index + 16, 8); }, -4},
        {"index names an empty block", [&](std::string& b) { put16(b, index + 16, 5); }, -4},
        {"index names no entry", [&](std::string& b) { put16(b, index + 16, 0xFFF0); }, -4},
        {"index names the header", [&](std::string& b) { put16(b, index + 16, 0); }, -2},
        {"index names itself", [&](std::string& b) { put16(b, index + 16, 7); }, -2},
        {"index capacity past its block", [&](std::string& b) { put32(b, index + 4, 9); }, -2},
        {"index count above its capacity", [&](std::string& b) { put32(b, index, 9); }, -2},
        {"index of 4-byte elements", [&](std::string& b) { put32(b, index + 12, 4); }, -2},
        {"index growing past any table", [&](std::string& b) { put32(b, index + 8, 0x23000008); }, -2},
        {"record count beside the index", [&](std::string& b) { put32(b, f.entry(0).offset + 8, 2); }, -2},
        {"value longer than the block", [&](std::string& b) { put32(b, image + 8, 100); }, -2},
        {"key length beside its datum", [&](std::string& b) { put32(b, image + 16, 12); }, -2},
        {"record id of 8 bytes", [&](std::string& b) { put32(b, image, 8); }, -2},
        {"datum shorter than its length word", [&](std::string& b) { put32(b, image + 8, 2); put32(b, image + 24, 2); }, -2},
        {"record block of 8 bytes", [&](std::string& b) { put32(b, entry(9) + 4, (8u << 1) | 1); }, -2},
    };
    for (const auto& c : cases) {
        std::string bytes = whole;
        c.damage(bytes);
        put_file(kDb, bytes);
        std::string value;
        EXPECT_EQ(open_and_use(&value), c.result) << c.name;
        if (c.result == 0) {
            EXPECT_EQ(value, datum({8, 0x1234})) << c.name;
        }
        if (c.result == -4) {
            EXPECT_EQ(value, "-13") << c.name;  // nothing was read
        }
    }
}

// Crash points in the middle of a SetValue, in a child process.
class EbaseCrash : public EbaseDamage {
protected:
    // Runs `before` and then `op` with a crash at the nth write under /tmp;
    // true when the child was ended there.
    bool crashed_at(int nth, const std::function<void(EbDatabase&)>& before, const std::function<void(EbDatabase&)>& op)
    {
        return crashed_in_child([&] {
            EbDatabase db;
            before(db);
            storage().set_crash_point(sim::StoreCall::Write, "/tmp", nth);
            op(db);
            db.Close();
        });
    }

    // Every crash point of `op`: the file opens with the key's value from
    // before the session or the new one.
    void every_crash_point(const std::function<void(EbDatabase&)>& before, const std::string& old)
    {
        const std::string value = datum({8, 0x1234});
        int points = 0;
        for (int nth = 1; nth < 100; ++nth) {
            std::filesystem::remove(host(kDb));
            create();
            const bool crashed = crashed_at(nth, before, [&](EbDatabase& db) {
                db.SetValue(datum({8, 1}).data(), value.data(), nullptr);
            });
            std::string got;
            const int rc = open_and_use(&got);
            if (!crashed) {
                EXPECT_EQ(rc, 0);
                EXPECT_EQ(got, value);
                break;
            }
            ++points;
            EXPECT_EQ(rc, 0) << "crash at write " << nth;
            EXPECT_TRUE(got == old || got == value) << "crash at write " << nth << ": " << got;
        }
        EXPECT_GT(points, 2);
    }
};

TEST_F(EbaseCrash, ACreateWhoseWriteFailsEndsTheProcessAndLeavesNoFile)
{
    // a file left half-written would be "existing" to the next Create and
    // refused by every Open: the database could never be made again
    storage().reset();
    create();
    const int writes = storage().calls(sim::StoreCall::Write, "/tmp");
    ASSERT_GT(writes, 2);
    for (int k = 1; k <= writes; ++k) {
        std::filesystem::remove(host(kDb));
        const int status = wait_child(start_child([&] {
            if (freopen("/dev/null", "w", stderr) == nullptr)
                _exit(2);
            storage().add_fault({sim::StoreCall::Write, "/tmp", EIO, 0, k, 1});
            EbDatabase::Create(kDb);
        }));
        EXPECT_EQ(status, 255) << "write " << k << ": the fatal report's exit status";
        EXPECT_FALSE(exists(kDb)) << "write " << k;
        create();
        EXPECT_EQ(open_and_use(), 0) << "write " << k;
    }
}

TEST_F(EbaseCrash, SetValueAfterAddKeyInOneSessionOpensAtEveryCrashPoint)
{
    // the caller's road: AddKey, then SetValue, on a database opened once;
    // before the session the file held no key
    every_crash_point(
        [](EbDatabase& db) {
            db.Open(kDb);
            db.AddKey(datum({8, 1}).data(), nullptr);
        },
        "-13");
}

TEST_F(EbaseCrash, SetValueOfAKeyStoredBeforeOpensAtEveryCrashPoint)
{
    // the key was written whole by an earlier session; the record's new
    // block is unknown to the table that session wrote
    every_crash_point(
        [](EbDatabase& db) {
            db.Open(kDb);
            db.AddKey(datum({8, 1}).data(), nullptr);
            db.Close();
            db.Open(kDb);
        },
        datum({4}));
}

}  // namespace

}  // namespace ebase_damage_test
