// Records and data drivers: the registry, default values, field names, the
// stored image byte for byte and the slot rules of set, take and load.
#include <unistd.h>

#include "ebase_fixture.h"

namespace ebrecord_test {

namespace {

TEST(EbDriverTest, TheTwoGlobalDriversAreFoundByType)
{
    // The cast tells which driver the lookup gave: a miss and a driver of another class both end
    // in null here. Both numbers have to match, so type 2 is found with 0 but not with 1.
    EXPECT_NE(dynamic_cast<Int32DataDriver*>(findDataDriver(0, 0)), nullptr);
    EXPECT_NE(dynamic_cast<RawDataDriver*>(findDataDriver(2, 0)), nullptr);
    EXPECT_EQ(findDataDriver(1, 0), nullptr);
    EXPECT_EQ(findDataDriver(2, 1), nullptr);
    int n = 0;
    for (DataDriver* d = dataDriverList; d != nullptr; d = d->next)
        ++n;
    EXPECT_EQ(n, 2);
}

TEST(EbDriverTest, TheDriversRegisterBeforeMainSilently)
{
    // This program links them: a run of it that lists no test prints
    // nothing, so nothing before main printed either.
    char self[4096] = {};
    // readlink writes no terminating zero. The zeroed buffer and the byte held back keep the path
    // a proper string.
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    // The quotes keep a path with spaces one word for the shell, and the filter excludes every
    // test, so the listing itself adds no output. Only standard output is judged.
    const std::string command = std::string("'") + self + "' --gtest_list_tests --gtest_filter=-* 2>/dev/null";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[256];
    // Read to the end before pclose, so the child can't fail on a closed pipe. pclose then gives
    // its wait status, 0 for a normal exit with code 0.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    EXPECT_EQ(pclose(p), 0);
    EXPECT_EQ(out, "");
}

TEST(EbDriverTest, NewValuesAreZeroAndTheEmptyDatum)
{
    void* v = nullptr;
    findDataDriver(0, 0)->newValue(&v);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(*static_cast<int32_t*>(v), 0);
    findDataDriver(0, 0)->freeValue(v);
    findDataDriver(2, 0)->newValue(&v);
    ASSERT_NE(v, nullptr);
    // A datum's length word counts itself, so the empty datum is the 4 bytes that hold the number
    // 4.
    EXPECT_EQ(std::string(static_cast<char*>(v), 4), datum({4}));
    EXPECT_EQ(findDataDriver(2, 0)->valueSize(v), 4);
    findDataDriver(2, 0)->freeValue(v);
}

TEST(EbDriverTest, PackAndUnpackCopyTheStoredForm)
{
    DataDriver* raw = findDataDriver(2, 0);
    const std::string d = datum({12, 0xAABBCCDD, 7});
    uint8_t* packed = nullptr;
    uint32_t length = 0;
    // pack hands out a buffer that the caller releases with free; a value from unpack or
    // cloneValue goes back through the driver's freeValue.
    raw->pack(d.data(), &packed, &length, 1, nullptr);
    ASSERT_NE(packed, nullptr);
    EXPECT_EQ(length, 12u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(packed), 12), d);
    void* back = nullptr;
    raw->unpack(packed, length, &back, 1, nullptr);
    EXPECT_TRUE(ebDatumEqual(back, d.data()));
    raw->freeValue(back);
    free(packed);
    const int32_t x = -5;
    DataDriver* i32 = findDataDriver(0, 0);
    void* copy = i32->cloneValue(&x);
    EXPECT_EQ(*static_cast<int32_t*>(copy), -5);
    EXPECT_EQ(i32->storedSize(copy), 4);
    i32->freeValue(copy);
}

TEST(EbSchemaTest, ThreeFieldsByExactName)
{
    EbSchema schema;
    EXPECT_EQ(schema.fieldIndex("RecordId"), 0);
    EXPECT_EQ(schema.fieldIndex("key"), 1);
    EXPECT_EQ(schema.fieldIndex("value"), 2);
    // Differs only in case, and the next name is only a prefix: neither may match.
    EXPECT_EQ(schema.fieldIndex("Value"), -1);
    EXPECT_EQ(schema.fieldIndex("valu"), -1);
    EXPECT_EQ(schema.field(0).type, 0u);
    EXPECT_EQ(schema.field(2).type, 2u);
}

class EbRecordTest : public EbaseTest {
protected:
    void SetUp() override
    {
        EbaseTest::SetUp();
        create();
        ASSERT_EQ(quiet([&] { return db_.Open(kDb); }), 0);
    }
    void TearDown() override
    {
        quiet([&] { return db_.Close(); });
        EbaseTest::TearDown();
    }

    // The stored image of a new record with this key and value.
    std::string image_of(const std::string& key, const std::string& value)
    {
        // The record isn't freed here and stays in the database's list. Its image exists only once
        // it is saved, and each save of a new record takes the next RecordId, so the order of
        // calls shows in the bytes.
        EbRecord* r = db_.newRecord();
        EXPECT_EQ(r->setField("key", key.data()), 0);
        EXPECT_EQ(r->setField("value", value.data()), 0);
        EXPECT_EQ(quiet([&] { return db_.saveRecord(r); }), 0);
        return std::string(reinterpret_cast<char*>(r->image), ebImageSize(r->image));
    }

    EbDatabase db_;
};

TEST_F(EbRecordTest, ImagesAreLengthsThenPaddedFields)
{
    // RecordId 1: key {5, 'a'} and the empty value; 'a' then three padding bytes
    const std::string key = Le().u32(5).text("a").str();
    const std::string img = image_of(key, datum({4}));
    // Three length words (12), RecordId (4), the key's 5 bytes padded to 8, and the value (4) make
    // 28. The stored length stays 5, and the value starts at 12 + 4 + 8 = 24.
    ASSERT_EQ(img.size(), 28u);
    EXPECT_EQ(img.substr(0, 21), Le().u32(4).u32(5).u32(4).u32(1).u32(5).text("a").str());
    EXPECT_EQ(img.substr(24), datum({4}));

    image_of(datum({8, 9}), datum({4}));  // RecordId 2
    // 12 + 4 + 8 + 8 = 32 bytes, with no padding as each field is a multiple of 4. The explicit
    // count is needed because the literal holds zero bytes.
    EXPECT_EQ(image_of(datum({8, 1}), datum({8, 0x1234})),
              std::string("\x04\0\0\0\x08\0\0\0\x08\0\0\0\x03\0\0\0\x08\0\0\0\x01\0\0\0\x08\0\0\0\x34\x12\0\0", 32));
}

TEST_F(EbRecordTest, ANewRecordHasDefaultValuesAndNoImage)
{
    EbRecord* r = db_.newRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->handle, kEbNoHandle);
    EXPECT_EQ(r->image, nullptr);
    // Not the driver's default of 0: the record has no number until it is saved.
    EXPECT_EQ(*static_cast<int32_t*>(r->fieldValue("RecordId")), -1);
    EXPECT_EQ(std::string(static_cast<char*>(r->fieldValue("key")), 4), datum({4}));
    for (int i = 0; i < kEbFieldCount; ++i)
        EXPECT_TRUE(r->slots[i].modified);
    EXPECT_EQ(r->fieldValue("nothing"), nullptr);
    EXPECT_EQ(r->fieldSize("nothing"), -1);
    db_.freeRecord(r);
}

TEST_F(EbRecordTest, SetTakeAndLoadFollowTheSlotFlags)
{
    const std::string key = datum({8, 77});
    ASSERT_EQ(quiet([&] { return db_.AddKey(key.data(), nullptr); }), 0);
    const uint16_t h = db_.recordIndex().get()->handleAt(0);
    EbRecord* r = db_.loadRecord(h);
    ASSERT_NE(r, nullptr);
    // fields are unpacked only when asked for
    EXPECT_FALSE(r->slots[1].loaded);
    // Asking for the size is enough to unpack the field, so the flag must be checked before this
    // call.
    EXPECT_EQ(r->fieldSize(1), 8);
    EXPECT_TRUE(r->slots[1].loaded);
    // Packed fields point into the image itself, past the lengths (12) and RecordId (4). The
    // 8-byte key puts the value at 24.
    EXPECT_EQ(r->packedField(1), r->image + 16);
    EXPECT_EQ(r->packedField("value"), r->image + 24);
    EXPECT_EQ(r->storedLength(1), 8u);

    // set on a loaded slot: the old value goes, the copy stays without unpacking
    const std::string v = datum({12, 1, 2});
    ASSERT_EQ(r->setField(2, v.data()), 0);
    void* now = r->fieldValue(2);
    EXPECT_NE(now, v.data());
    EXPECT_TRUE(ebDatumEqual(now, v.data()));
    EXPECT_TRUE(r->slots[2].modified);

    // take of a loaded field empties the slot; a later read unpacks again
    void* taken = r->takeField("key");
    EXPECT_TRUE(ebDatumEqual(taken, key.data()));
    EXPECT_EQ(r->slots[1].value, nullptr);
    EXPECT_FALSE(r->slots[1].loaded);
    EXPECT_TRUE(ebDatumEqual(r->fieldValue(1), key.data()));
    // The taken value must still be allocated here; had it been freed before the field was
    // unpacked again, the new value could land at the same address.
    EXPECT_NE(r->fieldValue(1), taken);
    free(taken);
    // take of a modified field hands out a copy and keeps the value
    void* copy = r->takeField(2);
    // A modified value isn't in the image yet, so emptying the slot would lose it and a later read
    // would bring back the old one.
    EXPECT_NE(copy, now);
    EXPECT_EQ(r->fieldValue(2), now);
    free(copy);

    void* own = findDataDriver(2, 0)->cloneValue(v.data());
    // Unlike setField, this keeps the very pointer it is given, so the value is a clone made by
    // the driver and isn't freed here.
    ASSERT_EQ(r->adoptField("value", own), 0);
    EXPECT_EQ(r->fieldValue(2), own);
}

TEST_F(EbRecordTest, RecordsLiveInTheOwnersListUntilFreed)
{
    EbRecord* a = db_.newRecord();
    EbRecord* b = db_.newRecord();
    // New records go in at the front of the list.
    EXPECT_EQ(b->next, a);
    db_.freeRecord(b);
    db_.freeRecord(nullptr);
    EXPECT_EQ(a->next, nullptr);
    // a block that is no record's gives none
    EXPECT_EQ(db_.loadRecord(db_.header().indexHandle), nullptr);
    // Handle 3 is the block file's own table.
    EXPECT_EQ(db_.loadRecord(3), nullptr);
    db_.freeRecords();
}

TEST_F(EbRecordTest, SavingARecordWithNoChangeWritesNothing)
{
    const std::string key = datum({8, 5});
    ASSERT_EQ(quiet([&] { return db_.AddKey(key.data(), nullptr); }), 0);
    // Closing and opening again starts from a file with nothing left to write, so a dirty flag at
    // the end can only come from the steps below.
    ASSERT_EQ(quiet([&] { return db_.Close(); }), 0);
    ASSERT_EQ(quiet([&] { return db_.Open(kDb); }), 0);
    EbRecord* r = db_.loadRecord(db_.recordIndex().get()->handleAt(0));
    ASSERT_NE(r, nullptr);
    // Unpacks the value without marking it modified: a read must not count as a change.
    r->fieldValue(2);
    EXPECT_EQ(db_.saveRecord(r), 0);
    EXPECT_FALSE(db_.blockFile()->isDirty());
}

}  // namespace

}  // namespace ebrecord_test
