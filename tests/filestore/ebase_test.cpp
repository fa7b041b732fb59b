// The database object: the files of Create, AddKey and SetValue byte for
// byte, the operations and their messages, the key index, and the lock and
// the guard between objects, threads and processes.
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <map>
#include <thread>

#include "ebase_fixture.h"
#include "platform/board.h"
#include "tests/common/console_capture.h"
#include "tests/common/eventually.h"

namespace ebase_test {

namespace {

// The database header of a file: lead bytes, next id, count and handles.
std::vector<uint32_t> db_header(const FileView& f)
{
    // Handle 0 is the block of the database header, so its position is read from the entry table;
    // in a fresh file it is 92. Bytes 2 and 3 of the header are skipped and so are not compared by
    // the tests.
    const uint32_t at = f.entry(0).offset;
    return {f.u8(at), f.u8(at + 1), f.u32(at + 4), f.u32(at + 8), f.u16(at + 12), f.u16(at + 14), f.u16(at + 16)};
}

// The entries of a fresh database, with `changed` in place of some.
std::vector<FileEntry> fresh_entries(const std::map<uint16_t, FileEntry>& changed = {})
{
    // The position in this vector is the handle, and each used entry gives offset and size. Handle
    // 3 is the table itself: 13 entries of 8 bytes make the 104 bytes at 112, and they end at 216,
    // where handle 2 marks the end of the blocks.
    std::vector<FileEntry> v = {used(92, 20), used(20, 0), used(216, 0), used(112, 104), used(60, 32),
                                used(20, 0),  used(20, 0), used(20, 16)};
    // The five spare entries form the free chain 8, 9, 10, 11, 12, and 0xFFFF ends it.
    for (uint16_t h = 8; h < 13; ++h)
        v.push_back(freed(h + 1 < 13 ? h + 1 : 0xFFFF));
    // A change replaces the entry of its handle and does not extend the vector, so a handle must
    // be below 13.
    for (const auto& [h, e] : changed)
        v[h] = e;
    return v;
}

class EbDatabaseTest : public EbaseTest {};

// Pins the layout that the later tests calculate from. The size follows from the end marker: its
// offset is 216 and one last byte stands there, which makes 217.
TEST_F(EbDatabaseTest, CreateWritesThe217ByteEmptyDatabase)
{
    std::string out = console([&] { EXPECT_EQ(EbDatabase::Create(kDb), 0); });
    EXPECT_EQ(out, "lock success\nrelease success\n");
    const FileView f = file();
    ASSERT_EQ(f.size(), 217u);
    EXPECT_EQ(f.magic(), "abee");
    EXPECT_EQ(f.entryCount(), 13u);
    EXPECT_EQ(f.tableOffset(), 112u);
    EXPECT_EQ(f.freeHead(), 8);
    EXPECT_EQ(f.entries(), fresh_entries());
    // The order list is the block of handle 4. Its 32 bytes are a 12-byte head and room for 10
    // two-byte handles, of which 8 are in use.
    EXPECT_EQ(f.orderHead(), std::make_tuple(10u, 8u, 10u));
    // The handles stand in the order of their offsets: four blocks share offset 20, then come 60,
    // 92, 112 and the end marker at 216.
    EXPECT_EQ(f.order(), (std::vector<uint16_t>{1, 6, 5, 7, 4, 0, 3, 2}));
    EXPECT_EQ(db_header(f), (std::vector<uint32_t>{1, 0, 1, 0, 5, 6, 7}));
    EXPECT_EQ(f.block(7), Le().u32(0).u32(0).u32(8).u32(2).str());
    EXPECT_EQ(mode_of(kDb), 0600u);
}

// Follows one record through three sessions: added, moved by a longer value, then rewritten where
// it lies. The database is closed before each look at the file, so the bytes compared are those a
// finished session leaves.
TEST_F(EbDatabaseTest, AddKeyAndSetValueWriteTheRecordBlockByBlock)
{
    create();
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    const std::string key = datum({8, 1});
    ASSERT_EQ(quiet([&] { return db.AddKey(key.data(), nullptr); }), 0);
    EXPECT_EQ(db.header().nextRecordId, 2u);
    EXPECT_EQ(db.header().recordCount, 1u);
    // The record takes the place of the end marker at 216. It has 28 bytes, so the marker moves to
    // 216 + 28 = 244.
    EXPECT_EQ(db.blockFile()->blockOffset(8), 216);
    EXPECT_EQ(db.blockFile()->blockOffset(2), 244);
    // The record index grows from its bare 16-byte head to 16 + 8 * 2 = 32 bytes, room for eight
    // handles. The next block starts at 60, so 20 + 32 = 52 still fits and the block keeps its
    // offset.
    EXPECT_EQ(db.blockFile()->blockSize(7), 32);
    EXPECT_EQ(db.blockFile()->blockOffset(7), 20);  // grown in place
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
    FileView f = file();
    EXPECT_EQ(f.entries(), fresh_entries({{2, used(244, 0)}, {7, used(20, 32)}, {8, used(216, 28)}}));
    EXPECT_EQ(f.freeHead(), 9);
    // A record starts with the lengths of its three fields, here 4, 8 and 4. The id 1, the key {8,
    // 1} and the empty value {4} follow, seven words or 28 bytes in all.
    EXPECT_EQ(f.block(8), Le().u32(4).u32(8).u32(4).u32(1).u32(8).u32(1).u32(4).str());
    // Only the 16-byte head and the first handle are compared; the other seven places of the grown
    // block are left out.
    EXPECT_EQ(f.block(7).substr(0, 18), Le().u32(1).u32(8).u32(8).u32(2).u16(8).str());
    EXPECT_EQ(db_header(f), (std::vector<uint32_t>{1, 0, 2, 1, 5, 6, 7}));

    // a longer value moves the record to a new block at the end
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    // This value has 8 bytes where the empty one had 4, so the record needs 32 bytes and its
    // 28-byte block is too small.
    const std::string value = datum({8, 0xCAFE0010});
    ASSERT_EQ(quiet([&] { return db.SetValue(key.data(), value.data(), nullptr); }), 0);
    EXPECT_EQ(db.keyIndex().lookup(key.data())->handle, 9);
    EXPECT_EQ(db.blockFile()->blockOffset(9), 244);
    EXPECT_EQ(db.blockFile()->blockOffset(2), 276);
    // The new block takes handle 9, which leaves 10 at the head of the free chain. Handle 8 is
    // then freed and put in front of it, which is why its entry below links to 10.
    EXPECT_EQ(db.blockFile()->freeHead(), 8);
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
    f = file();
    EXPECT_EQ(f.size(), 277u);
    // The new record lies at 244 to 276, behind the old one. The 28 bytes at 216 belong to no used
    // entry now, and the file has grown to 276 + 1 = 277 bytes.
    EXPECT_EQ(f.entries(), fresh_entries({{2, used(276, 0)}, {7, used(20, 32)}, {8, freed(10)}, {9, used(244, 32)}}));
    EXPECT_EQ(f.freeHead(), 8);
    EXPECT_EQ(f.block(9), Le().u32(4).u32(8).u32(8).u32(1).u32(8).u32(1).u32(8).u32(0xCAFE0010).str());
    // The index still counts one record, and its handle is now 9 instead of 8. A stale 8 here
    // would make the next Open look for the record in a freed entry.
    EXPECT_EQ(f.block(7).substr(0, 18), Le().u32(1).u32(8).u32(8).u32(2).u16(9).str());
    EXPECT_EQ(f.order(), (std::vector<uint16_t>{1, 6, 5, 7, 4, 0, 3, 9, 2}));

    // a value of the same length is rewritten in its block
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    const std::string other = datum({8, 0x600DF00D});
    ASSERT_EQ(quiet([&] { return db.SetValue(key.data(), other.data(), nullptr); }), 0);
    EXPECT_EQ(db.keyIndex().lookup(key.data())->handle, 9);
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
    EXPECT_EQ(size_of(kDb), 277);
    // Byte 28 is where the value's data starts: 12 bytes of lengths, 4 of id, 8 of key and 4 for
    // the value's own length word.
    EXPECT_EQ(file().block(9).substr(28), datum({0x600DF00D}));
}

// Ids are not reused: the deleted record had id 1, and the next one gets 2 although the database
// was empty in between. Its position in the record index does start at 0 again.
TEST_F(EbDatabaseTest, DeletingTheOnlyRecordEmptiesTheIndexAndIdsGoOn)
{
    create();
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    const std::string a = datum({8, 1}), b = datum({8, 0});
    ASSERT_EQ(quiet([&] { return db.AddKey(a.data(), nullptr); }), 0);
    ASSERT_EQ(quiet([&] { return db.DeleteKey(a.data(), nullptr); }), 0);
    EXPECT_EQ(db.header().recordCount, 0u);
    EXPECT_EQ(db.recordIndex().get()->size(), 0u);
    ASSERT_EQ(quiet([&] { return db.AddKey(b.data(), nullptr); }), 0);
    EbRecord* r = db.loadRecord(db.keyIndex().lookup(b.data())->handle);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(r->fieldValue("RecordId")), 2);
    EXPECT_EQ(db.findKeyPosition(b.data()), 0);
    EXPECT_EQ(db.findKeyPosition(a.data()), -1);
    EXPECT_EQ(quiet([&] { return db.Close(); }), 0);
}

// One row: what a call gives on a database in a given state, its error code
// and the lines it prints.
struct Case {
    const char* name;
    // Returns the result to compare. A row that needs several calls returns a number from -100
    // downwards when an earlier step goes wrong, so that such a step is not taken for the expected
    // failure.
    std::function<int(EbaseTest&, EbDatabase&, int* error)> run;
    int result;
    int error;      // 0: not written
    const char* says;  // a line it prints, or ""
};

const std::string kA = datum({8, 1});
const std::string kB = datum({8, 0});

class EbDatabaseCaseTest : public EbDatabaseTest, public ::testing::WithParamInterface<Case> {};

TEST_P(EbDatabaseCaseTest, Gives)
{
    const Case& c = GetParam();
    create();
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    int error = 0;
    int result = -99;
    const std::string out = console([&] { result = c.run(*this, db, &error); });
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(error, c.error);
    EXPECT_NE(out.find(c.says), std::string::npos) << out;
    // The result is not checked, since some rows have already closed the database and a second
    // Close gives -1.
    quiet([&] { return db.Close(); });
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EbDatabaseCaseTest,
    ::testing::Values(
        Case{"CreateOfAnExistingFile",
             [](EbaseTest& t, EbDatabase&, int*) {
                 // The limit of 1000 bytes takes in the whole 217-byte file, so a Create that
                 // failed but had touched any of it would be noticed.
                 const std::string before = t.file().bytes(0, 1000);
                 const int rc = EbDatabase::Create(EbaseTest::kDb);
                 return rc == -1 && t.file().bytes(0, 1000) == before ? -1 : -100;
             },
             -1, 0, "U are creating an existing Database file"},
        Case{"OpenOfAMissingFile",
             [](EbaseTest&, EbDatabase&, int*) {
                 EbDatabase other;
                 return other.Open("/tmp/none");
             },
             -1, 0, "U cannot open a locked database file"},
        Case{"SecondOpenLeavesTheDatabaseWorking",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 const int rc = db.Open(EbaseTest::kDb);
                 // The refused Open must leave the first one intact, and an AddKey that succeeds
                 // afterwards shows that it did.
                 return rc == -3 && db.AddKey(kA.data(), error) == 0 ? -3 : -100;
             },
             -3, 0, ""},
        Case{"CloseWhenClosed",
             [](EbaseTest&, EbDatabase& db, int*) { return db.Close() == 0 ? db.Close() : -100; }, -1, 0, ""},
        Case{"GetValueWhenClosed",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 void* v;
                 db.Close();
                 return db.GetValue(kA.data(), &v, error);
             },
             -1, -12, ""},
        Case{"SetValueWhenClosed",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 db.Close();
                 return db.SetValue(kA.data(), kB.data(), error);
             },
             -1, -12, ""},
        Case{"AddKeyWhenClosed",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 db.Close();
                 return db.AddKey(kA.data(), error);
             },
             -1, -12, ""},
        Case{"DeleteKeyWhenClosed",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 db.Close();
                 return db.DeleteKey(kA.data(), error);
             },
             -1, -12, ""},
        Case{"GetValueOnAFreshDatabase",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 void* v;
                 return db.GetValue(kA.data(), &v, error);
             },
             -1, -13, ""},
        Case{"SetValueOfAnAbsentKey",
             [](EbaseTest&, EbDatabase& db, int* error) { return db.SetValue(kA.data(), kB.data(), error); }, -1,
             -13, ""},
        Case{"AddKeyTwice",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 // The first call must succeed for the row to count. Error -13 stands for a key
                 // that exists here and for one that is absent in the other calls.
                 return db.AddKey(kA.data(), error) == 0 ? db.AddKey(kA.data(), error) : -100;
             },
             -1, -13, ""},
        Case{"AddKeyThenGetValueGivesTheEmptyDatum",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 void* v = nullptr;
                 if (db.AddKey(kA.data(), error) != 0 || db.GetValue(kA.data(), &v, error) != 0)
                     return -100;
                 // A new key has the value {4}: a length word that counts only itself, with no
                 // data behind it.
                 return std::string(static_cast<char*>(v), ebDatumLength(v)) == datum({4}) ? 0 : -101;
             },
             0, 0, ""},
        Case{"DeleteKeyOfAnAbsentKey",
             [](EbaseTest&, EbDatabase& db, int* error) { return db.DeleteKey(kA.data(), error); }, -1, -13, ""},
        Case{"AfterADeleteTheKeyIsGoneAndCanBeAddedAgain",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 void* v;
                 // The expected failure of GetValue gets its own variable. Written to `error`, its
                 // -13 would break the row, which expects 0 there.
                 int gone = 0;
                 if (db.AddKey(kA.data(), error) != 0 || db.DeleteKey(kA.data(), error) != 0 ||
                     db.GetValue(kA.data(), &v, &gone) != -1 || gone != -13)
                     return -100;
                 return db.AddKey(kA.data(), error);
             },
             0, 0, ""},
        Case{"KeysOfOneLengthWordAreDifferentKeys",
             [](EbaseTest&, EbDatabase& db, int* error) {
                 // {5, 'a'} and {6, 'a', 0}
                 const std::string five = Le().u32(5).text("a").str();
                 // Both keys hold the same letter and differ in the length word and a trailing
                 // zero. A comparison that ignored the length and padded the data would take them
                 // for one key.
                 const std::string six = Le().u32(6).text("a").u8(0).str();
                 if (db.AddKey(five.data(), error) != 0 || db.AddKey(six.data(), error) != 0)
                     return -100;
                 const std::string v = datum({8, 66});
                 if (db.SetValue(six.data(), v.data(), error) != 0)
                     return -101;
                 // Reading both keys back shows that the value went to the longer key and that the
                 // shorter one still has its empty value.
                 return EbaseTest::value_of(db, five) == datum({4}) && EbaseTest::value_of(db, six) == v ? 0 : -102;
             },
             0, 0, ""}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// GetValue hands out a separate copy for each call. The caller does not free it and must not use
// it after Close, so the test reads both copies again only while the database is open.
TEST_F(EbDatabaseTest, TwoGetValuesGiveTwoCopiesThatLastUntilClose)
{
    create();
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    const std::string v1 = datum({8, 111}), v2 = datum({12, 222, 333});
    ASSERT_EQ(quiet([&] { return db.AddKey(kA.data(), nullptr); }), 0);
    ASSERT_EQ(quiet([&] { return db.SetValue(kA.data(), v1.data(), nullptr); }), 0);
    void* p1 = nullptr;
    void* p2 = nullptr;
    ASSERT_EQ(quiet([&] { return db.GetValue(kA.data(), &p1, nullptr); }), 0);
    ASSERT_EQ(quiet([&] { return db.GetValue(kA.data(), &p2, nullptr); }), 0);
    EXPECT_NE(p1, p2);
    EXPECT_TRUE(ebDatumEqual(p1, p2));
    // The new value is longer (12 bytes after 8), so this replaces the record from which both
    // copies were taken.
    ASSERT_EQ(quiet([&] { return db.SetValue(kA.data(), v2.data(), nullptr); }), 0);
    // both still readable (ASan would see a freed one) and unchanged
    EXPECT_TRUE(ebDatumEqual(p1, v1.data()));
    EXPECT_TRUE(ebDatumEqual(p2, v1.data()));
    EXPECT_EQ(value_of(db, kA), v2);
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
}

TEST_F(EbDatabaseTest, KeysFallIntoBucketsByTheirByteSum)
{
    EXPECT_EQ(EbKeyIndex::bucketOf(datum({8, 0}).data()), 8);
    EXPECT_EQ(EbKeyIndex::bucketOf(datum({8, 1}).data()), 9);
    // The length word is part of the sum. The bytes of 0x1FF are FF, 01, 00, 00, so the bucket is
    // 8 + 255 + 1 = 264.
    EXPECT_EQ(EbKeyIndex::bucketOf(datum({8, 0x1FF}).data()), (8 + 0xFF + 1) % 512);
    EbKeyIndex index;
    ASSERT_EQ(index.insert(kA.data(), 5), 0);
    // The index itself accepts a key twice, and lookup and remove both take the newest node.
    // Refusing a second key is therefore left to AddKey, which reports -13.
    ASSERT_EQ(index.insert(kA.data(), 6), 0);  // not looked for: the newer first
    EXPECT_EQ(index.lookup(kA.data())->handle, 6);
    EXPECT_EQ(index.lookup(kB.data()), nullptr);
    EXPECT_EQ(index.remove(kA.data()), 0);
    EXPECT_EQ(index.lookup(kA.data())->handle, 5);
    EXPECT_EQ(index.remove(kB.data()), -1);
}

TEST_F(EbDatabaseTest, AfterCloseAndOpenExactlyTheIndexedKeysRemainWithTheirLastValues)
{
    create();
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    std::vector<std::string> keys;
    // Twenty records outgrow every list of the fresh file: five spare table entries, two free
    // places in the order list and eight places in the record index. The reopened file thus also
    // depends on how these grew.
    for (uint32_t k = 0; k < 20; ++k) {
        keys.push_back(datum({12, k, k * 7}));
        ASSERT_EQ(quiet([&] { return db.AddKey(keys.back().data(), nullptr); }), 0);
    }
    std::map<std::string, std::string> want;
    for (uint32_t k = 0; k < 20; ++k) {
        // Seven keys go (0, 3, 6 and so on to 18) and 13 stay.
        if (k % 3 == 0) {
            ASSERT_EQ(quiet([&] { return db.DeleteKey(keys[k].data(), nullptr); }), 0);
            continue;
        }
        std::string v = datum({8, k});
        // This applies to k = 1, 5, 13 and 17, all odd, so the second value has 16 bytes. For k =
        // 5 it is first {8, 5} and then {16, 5, 5, 5}; after the reopening only the second may be
        // found.
        if (k % 4 == 1) {  // set twice, the second one longer: the record moves
            ASSERT_EQ(quiet([&] { return db.SetValue(keys[k].data(), v.data(), nullptr); }), 0);
        }
        if (k % 2 == 1)
            v = Le().u32(16).u32(k).u32(k).u32(k).str();
        ASSERT_EQ(quiet([&] { return db.SetValue(keys[k].data(), v.data(), nullptr); }), 0);
        want[keys[k]] = v;
    }
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);

    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    EXPECT_EQ(db.header().recordCount, want.size());
    for (uint32_t k = 0; k < 20; ++k) {
        auto it = want.find(keys[k]);
        // value_of gives the text "-13" for a key that is not there, so deleted keys and kept ones
        // are compared in the same way.
        EXPECT_EQ(value_of(db, keys[k]), it == want.end() ? "-13" : it->second) << k;
    }
    size_t nodes = 0;
    // Goes the other way, from the stored record index to the keys. Each record's key (field 1)
    // must lead back to the same handle, and the count shows that no deleted record is left in the
    // list.
    for (uint32_t i = 0; i < db.recordIndex().get()->size(); ++i) {
        EbRecord* r = db.loadRecord(db.recordIndex().get()->handleAt(i));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(db.keyIndex().lookup(r->fieldValue(1))->handle, r->handle);
        ++nodes;
    }
    EXPECT_EQ(nodes, want.size());
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
}

// The file with its table moved to its end and grown to 65528 entries of
// which none is on the free chain: the table can neither hand out an entry
// nor grow, so no block can be allocated.
std::string with_full_table(const std::string& bytes)
{
    const FileView f(bytes);
    const uint32_t n = 65528, end = f.entry(2).offset;
    // The old entries are copied and the rest are zero. From a fresh file the table gets 8 * 65528
    // = 524224 bytes at 216, and the end marker lands at 524440.
    std::string table = bytes.substr(f.tableOffset(), 8 * f.entryCount()) + std::string(8 * (n - f.entryCount()), '\0');
    put32(table, 8 * 3, end);
    // An entry's second word holds the size shifted left by one, with the lowest bit set for a
    // used block: 524224 becomes 1048449.
    put32(table, 8 * 3 + 4, (8 * n) << 1 | 1);
    put32(table, 8 * 2, end + 8 * n);
    std::string out = bytes.substr(0, end) + table + '\0';
    // The file header must agree with the moved table: entry count at 8, table offset at 12, head
    // of the free chain at 16. With 0xFFFF as the head, the free entries copied from the old table
    // cannot be reached either.
    put32(out, 8, n);
    put32(out, 12, end);
    put16(out, 16, 0xFFFF);
    // the table's handle moves to just before the end sentinel
    std::vector<uint16_t> order = f.order();
    // The order list has to follow the offsets. In a fresh file handle 3 is already next to last;
    // where a record lies behind the table, the table has to move past it.
    order.erase(std::find(order.begin(), order.end(), 3));
    order.insert(order.end() - 1, 3);
    // The number of handles is unchanged, so the list is overwritten in place, 12 bytes into the
    // block of handle 4.
    for (size_t i = 0; i < order.size(); ++i)
        put16(out, f.entry(4).offset + 12 + 2 * i, order[i]);
    return out;
}

TEST_F(EbDatabaseTest, AKeyWhoseRecordCannotBeStoredIsNotEntered)
{
    create();
    put_file(kDb, with_full_table(get_file(kDb)));
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    int error = 0;
    std::string out = console([&] { EXPECT_EQ(db.AddKey(kA.data(), &error), -1); });
    EXPECT_EQ(error, -2);
    EXPECT_EQ(out, "error: EBE_OUT_OF_FILE_SPACE\n\n");
    EXPECT_EQ(value_of(db, kA), "-13");
    // The second try tells whether the first left the key in the index in memory: if it had, the
    // error would be -13 instead of -2.
    EXPECT_EQ(quiet([&] { return db.AddKey(kA.data(), &error); }), -1);
    EXPECT_EQ(error, -2);  // still not there: not "exists"
    EXPECT_EQ(db.header().recordCount, 0u);
    EXPECT_EQ(db.header().nextRecordId, 1u);
    EXPECT_EQ(db.recordIndex().get()->size(), 0u);
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
}

TEST_F(EbDatabaseTest, AValueThatCannotBeStoredLeavesTheOldOne)
{
    put_file(kDb, with_full_table(one_entry_file()));
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    const std::string key = datum({8, 1}), longer = datum({12, 1, 2});
    int error = 0;
    // The longer value does not fit the record's block, and a new block needs a table entry that
    // cannot be had. The old record must therefore stay in use until its successor is stored.
    EXPECT_EQ(quiet([&] { return db.SetValue(key.data(), longer.data(), &error); }), -1);
    EXPECT_EQ(error, -2);
    EXPECT_EQ(value_of(db, key), datum({8, 0x1234}));
    EXPECT_EQ(db.keyIndex().lookup(key.data())->handle, 9);
    // one that fits its block is rewritten in place
    const std::string same = datum({8, 0x4321});
    EXPECT_EQ(quiet([&] { return db.SetValue(key.data(), same.data(), &error); }), 0);
    EXPECT_EQ(value_of(db, key), same);
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
}

TEST_F(EbDatabaseTest, ACloseThatCannotWriteTheTableBackSaysSo)
{
    // Open, AddKey and Close, with the nth write of the Close failing (0:
    // none); the Close's result and its count of writes.
    auto close_failing_at = [&](int nth) {
        std::filesystem::remove(host(kDb));
        create();
        EbDatabase db;
        EXPECT_EQ(quiet([&] { return db.Open(kDb); }), 0);
        EXPECT_EQ(quiet([&] { return db.AddKey(kA.data(), nullptr); }), 0);
        // The counters restart here, so that `nth` and the count of writes refer to the Close
        // alone.
        storage().reset();
        if (nth > 0)
            storage().add_fault({sim::StoreCall::Write, "/tmp", ENOSPC, 0, nth, 1});
        const int rc = quiet([&] { return db.Close(); });
        const int writes = storage().calls(sim::StoreCall::Write, "/tmp");
        EXPECT_EQ(quiet([&] { return db.Close(); }), -1);  // closed all the same
        return std::make_pair(rc, writes);
    };
    // A run without a fault gives the number of writes, which then serves as the number of the
    // last one.
    const auto [clean, writes] = close_failing_at(0);
    ASSERT_EQ(clean, 0);
    ASSERT_GT(writes, 0);
    // the last write flushes the block file's header as the stream closes
    EXPECT_EQ(close_failing_at(writes).first, -2);
}

// ---- the guard, the lock ---------------------------------------------------------

class EbDatabaseConcurrencyTest : public EbDatabaseTest {};

TEST_F(EbDatabaseConcurrencyTest, ACallWhileAnotherRunsIsBusyAndChangesNothing)
{
    create();
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    ASSERT_EQ(quiet([&] { return db.AddKey(kA.data(), nullptr); }), 0);
    const std::string v = datum({8, 42}), intruder = datum({8, 7});

    // From inside SetValue's first file call, another thread tries every call.
    std::vector<std::pair<int, int>> seen;
    std::atomic<bool> once{false};
    // The flag lets only the first file call start the thread; the later file calls of SetValue
    // pass straight through.
    storage().set_observer([&](sim::StoreCall, const std::string&) {
        if (once.exchange(true))
            return;
        std::thread other([&] {
            void* p = nullptr;
            int e = 0;
            seen.push_back({db.Open(kDb), 0});
            seen.push_back({db.Close(), 0});
            // The members of a braced list are evaluated from left to right, so `e` is read after
            // the call has set it. Open and Close have no error argument, and a fixed 0 stands in
            // their pairs.
            seen.push_back({db.GetValue(kA.data(), &p, &e), e});
            seen.push_back({db.SetValue(kA.data(), intruder.data(), &e), e});
            seen.push_back({db.AddKey(kB.data(), &e), e});
            seen.push_back({db.DeleteKey(kA.data(), &e), e});
        });
        // SetValue is held in the middle of its work until all six calls have returned. A call
        // that waited for the guard instead of giving up would block the test here. The join also
        // makes `seen` readable without a lock.
        other.join();
    });
    std::string out = console([&] { EXPECT_EQ(db.SetValue(kA.data(), v.data(), nullptr), 0); });
    // The observer refers to local variables of this test and has to go before they do.
    storage().set_observer(nullptr);
    ASSERT_TRUE(once.load());
    EXPECT_EQ(seen, (std::vector<std::pair<int, int>>{{-10, 0}, {-10, 0}, {-1, -10}, {-1, -10}, {-1, -10}, {-1, -10}}));
    size_t lines = 0;
    for (size_t at = 0; (at = out.find("sem_trywait () returns EAGAIN\n\n", at)) != std::string::npos; ++at)
        ++lines;
    EXPECT_EQ(lines, 6u);
    EXPECT_EQ(value_of(db, kA), v);
    EXPECT_EQ(value_of(db, kB), "-13");
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
}

TEST_F(EbDatabaseConcurrencyTest, ASecondObjectWaitsForTheFirstToClose)
{
    // The lock belongs to the object's descriptor: a second object of the
    // same process waits, and closing another descriptor of the file does
    // not let it in.
    create();
    EbDatabase first, second;
    ASSERT_EQ(quiet([&] { return first.Open(kDb); }), 0);
    // The 1 means that Open has not returned yet.
    std::atomic<int> result{1};
    std::atomic<pid_t> tid{0};
    ConsoleCapture console;
    std::thread waiter([&] {
        tid = ThreadId();
        result = second.Open(kDb);
    });
    // The second object sleeps on the file's lock; the close of another
    // descriptor, had it dropped the lock, would have woken it.
    const auto locked = [&] { return result != 1 || ThreadBlocked(tid, SYS_fcntl); };
    EXPECT_TRUE(Eventually(locked));
    // A traditional POSIX record lock belongs to the process: it would not hold back a second
    // object of the same process, and this close of an unrelated descriptor would drop it. The
    // test demands a lock that does neither.
    const int fd = board_open(kDb, O_RDONLY);
    ASSERT_GE(fd, 0);
    board_close(fd);
    EXPECT_TRUE(Eventually(locked));
    EXPECT_EQ(result.load(), 1) << "the second object did not wait";
    EXPECT_EQ(first.Close(), 0);
    // The waiter can finish only once the first object has closed, so the join has to come after
    // that Close.
    waiter.join();
    console.End();
    EXPECT_EQ(result.load(), 0);
    EXPECT_EQ(quiet([&] { return second.AddKey(kA.data(), nullptr); }), 0);
    EXPECT_EQ(quiet([&] { return second.Close(); }), 0);
}

TEST_F(EbDatabaseConcurrencyTest, ASecondProcessWaitsForTheFirstToClose)
{
    create();
    EbDatabase db;
    ASSERT_EQ(quiet([&] { return db.Open(kDb); }), 0);
    int pipefd[2];
    ASSERT_EQ(pipe(pipefd), 0);
    const pid_t pid = start_child([&] {
        EbDatabase other;
        const char rc = char(other.Open(kDb));
        // Create runs while this process holds the database open and must return -1 for the
        // existing file instead of waiting for the lock.
        const char said[2] = {rc, char(EbDatabase::Create(kDb))};
        if (write(pipefd[1], said, 2) != 2)  // one write: the reader gets both
            _exit(3);
        other.Close();
    });
    // With the parent's write end closed, a child that ends without writing gives end of file, and
    // the read below returns 0 instead of blocking.
    close(pipefd[1]);
    struct pollfd p = {pipefd[0], POLLIN, 0};
    // The child writes only after its Open has returned, so 150 ms without data means that it is
    // still waiting.
    EXPECT_EQ(poll(&p, 1, 150), 0) << "the second process did not wait";
    ASSERT_EQ(quiet([&] { return db.Close(); }), 0);
    ASSERT_EQ(poll(&p, 1, 20000), 1);
    // The 9s are neither of the expected results, so bytes that never arrived cannot pass for an
    // answer.
    char got[2] = {9, 9};
    EXPECT_EQ(read(pipefd[0], got, 2), 2);
    EXPECT_EQ(got[0], 0);   // opened once the first one closed
    EXPECT_EQ(got[1], -1);  // the file exists
    close(pipefd[0]);
    EXPECT_EQ(wait_child(pid), 0);
}

}  // namespace

}  // namespace ebase_test
