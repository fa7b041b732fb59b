// The open-file table: keys, references, values, context, part list, disk locks.
#include <atomic>
#include <thread>

#include "filestore/list_funcs.h"
#include "store_fixture.h"

namespace file_db_test {

namespace {

// Global because the destructor handed to the table is a plain function with no fixture object to
// write to; SetUp puts it back to 0 so each test counts its own calls.
int g_destructor_calls = 0;
void count_destructor(void*, int) { ++g_destructor_calls; }

class FileDbTest : public StoreTest {
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        gf_create_db();
        g_destructor_calls = 0;
    }

    // A row for a fresh path under /mnt/hdd.
    int add(const std::string& name)
    {
        int row = -1;
        console([&] { row = gfdb_addkey(("/mnt/hdd/" + name).c_str()); });
        return row;
    }
};

TEST_F(FileDbTest, TwoSpellingsShareOneRecordWhoseContextGoesAtTheLastDelete)
{
    make_dir("/mnt/a");
    int first = -1, second = -1, created = -1;
    console([&] {
        first = gfdb_openkey("/mnt/a/../a/rec", 1, &created);
        EXPECT_EQ(created, 1);
        second = gfdb_openkey("/mnt/a/rec", 1, &created);
    });
    ASSERT_GE(first, 0);
    EXPECT_EQ(second, first);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(getref_gfdb(first), 2);
    EXPECT_STREQ(gf_create_db()->slots[first]->path, "/mnt/a/rec");

    ASSERT_EQ(gfdb_createcontext(first, 64, 1, count_destructor), 1);
    void* data = nullptr;
    osal_mutex_t* mutex = nullptr;
    int size = 0;
    ASSERT_EQ(gfdb_getcontext(second, &data, &mutex, &size), 1);
    EXPECT_NE(data, nullptr);
    EXPECT_NE(mutex, nullptr);
    EXPECT_EQ(size, 64);

    // Count 2 to 1: the row and its context must outlive this call, since the second opener may
    // still use them. The next delete takes the count to 0, runs the destructor once and drops the
    // key, so the lookup gives -1.
    gfdb_deletekey(first);
    EXPECT_EQ(g_destructor_calls, 0);
    EXPECT_EQ(getref_gfdb(first), 1);
    gfdb_deletekey(second);
    EXPECT_EQ(g_destructor_calls, 1);
    int again = -1;
    console([&] { again = isexist_gfdb("/mnt/a/rec"); });
    EXPECT_EQ(again, -1);
}

TEST_F(FileDbTest, KeysOfMissingDirectoriesAndOverlongKeysAreRefused)
{
    std::string out = console([] { EXPECT_EQ(gfdb_addkey("/mnt/nowhere/rec"), -1); });
    EXPECT_NE(out.find("gfdb_realpath::The target file directory /mnt/nowhere does not exist!\n"), std::string::npos);
    EXPECT_NE(out.find("The target file /mnt/nowhere/rec does not exist in the system!\n"), std::string::npos);

    console([] { EXPECT_EQ(gfdb_addkey("rec-without-folder"), -1); });
    const std::string tail = "/" + std::string(1100, 'x');
    console([&] { EXPECT_EQ(gfdb_addkey(("/mnt/hdd" + tail).c_str()), -1); });
    char key[GFDB_PATH_SIZE];
    EXPECT_EQ(gfdb_realpath(("/mnt/hdd" + tail).c_str(), key), nullptr);
    EXPECT_STREQ(gfdb_realpath("/rec", key), "/rec");
}

TEST_F(FileDbTest, SeventeenthRecordingIsRefusedUntilARowIsFree)
{
    std::vector<int> rows;
    for (int i = 0; i < GFDB_MAX_ELEMENTS; ++i)
        rows.push_back(add("rec" + std::to_string(i)));
    // Holds only when the table is empty at the start and rows are handed out in order, so a test
    // that leaves a row behind would break this one.
    for (int i = 0; i < GFDB_MAX_ELEMENTS; ++i)
        EXPECT_EQ(rows[i], i);
    int r = 0;
    std::string out = console([&] { r = gfdb_addkey("/mnt/hdd/rec16"); });
    EXPECT_EQ(r, -1);
    EXPECT_NE(out.find("gfiledb add key fail, exceed Max elements"), std::string::npos);
    // Opening one already registered only adds a reference.
    console([&] { EXPECT_EQ(gfdb_openkey("/mnt/hdd/rec3", 1, nullptr), 3); });
    // Takes back the reference added by the open above, so that the loop at the end, which deletes
    // row 3 once, really frees it.
    gfdb_deletekey(3);

    // Row 7 is now the one free place, and rec16, refused a moment ago, gets it. The closing loop
    // still deletes index 7, which by then stands for rec16.
    gfdb_deletekey(7);
    EXPECT_EQ(add("rec16"), 7);
    for (int row : rows)
        gfdb_deletekey(row);
}

TEST_F(FileDbTest, SizesAndValues)
{
    int row = add("rec");
    uint64_t sizes[GFDB_MAX_PARTS] = {10, 20, 100, 999};
    // Both bounds are included: 0 to 3 stores four sizes. The file count of 3 then limits the -1
    // query to 10 + 20 + 100 = 130, while the total size also takes in the 999 and gives 1129.
    gfdb_putvalue(row, sizes, 0, 3);
    gfdb_putfilecount(row, 3);
    EXPECT_EQ(gfdb_getvalue(row, -1), 130u);  // parts 0-2 only
    EXPECT_EQ(gfdb_gettotalfilesize(row), 1129u);

    sizes[2] = 150;
    // First and last are both 2, so one size changes: 1129 - 100 + 150 = 1179.
    gfdb_putvalue(row, sizes, 2, 2);
    EXPECT_EQ(gfdb_gettotalfilesize(row), 1179u);
    EXPECT_EQ(gfdb_getvalue(row, 2), 150u);

    EXPECT_EQ(gfdb_gettvformat(row), -1);
    gfdb_puttvformat(row, 2);
    gfdb_putbitrate(row, 8000);
    gfdb_putlengthtime(row, 77);
    gfdb_putRINGfilepos(row, 1234);
    gfdb_putRINGfilesize(row, 0x40000000);
    gfdb_putwrite(row, 1);
    EXPECT_EQ(gfdb_gettvformat(row), 2);
    EXPECT_EQ(gfdb_getbitrate(row), 8000);
    EXPECT_EQ(gfdb_getlengthtime(row), 77);
    EXPECT_EQ(gfdb_getRINGfilepos(row), 1234u);
    EXPECT_EQ(gfdb_getRINGfilesize(row), 0x40000000u);
    EXPECT_EQ(gfdb_getwrite(row), 1);
    gfdb_deletekey(row);
}

TEST_F(FileDbTest, ASecondContextIsRefusedAndTheFirstStays)
{
    int row = add("rec");
    ASSERT_EQ(gfdb_createcontext(row, 16, 0, count_destructor), 1);
    void* data = nullptr;
    // A non-null start value: the null expected below must have been written by gfdb_getcontext,
    // as the context was made without a mutex.
    osal_mutex_t* mutex = reinterpret_cast<osal_mutex_t*>(1);
    ASSERT_EQ(gfdb_getcontext(row, &data, &mutex, nullptr), 1);
    EXPECT_EQ(mutex, nullptr);
    // This call differs in size, mutex and destructor. The checks after it find the old block and
    // its size of 16, and the destructor count of 1 shows that the null one did not replace it.
    EXPECT_EQ(gfdb_createcontext(row, 32, 1, nullptr), -1);
    void* again = nullptr;
    int size = 0;
    gfdb_getcontext(row, &again, nullptr, &size);
    EXPECT_EQ(again, data);
    EXPECT_EQ(size, 16);
    gfdb_deletekey(row);
    EXPECT_EQ(g_destructor_calls, 1);

    row = add("rec");  // reopened: no context yet
    EXPECT_EQ(gfdb_getcontext(row, &data, nullptr, nullptr), -1);
    gfdb_deletekey(row);
}

struct WrapCase {
    uint64_t ring_size;
    std::vector<uint32_t> indexes;  // head, then each appended node
};

TEST_F(FileDbTest, RingPartNumbersWrap)
{
    std::vector<uint32_t> gib = {0};
    for (uint32_t i = 1; i <= 17; ++i)
        gib.push_back(i);
    // A ring of 0x40000000 bytes (1 GiB) numbers its parts 0 to 17 and then starts again at 0; the
    // 100 MiB ring below does so after 2.
    gib.push_back(0);
    const WrapCase cases[] = {
        {0x40000000, gib},
        {100u << 20, {0, 1, 2, 0, 1}},
        {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
    };
    for (const WrapCase& c : cases) {
        int row = add("ring");
        gfdb_putRINGfilesize(row, c.ring_size);
        std::vector<uint32_t> got = {gfdb_getinfonode(row, GFDB_INFO_HEAD)->file_index};
        std::string out = console([&] {
            for (size_t i = 1; i < c.indexes.size(); ++i)
                got.push_back(gfdb_info_append_node(row)->file_index);
        });
        EXPECT_EQ(got, c.indexes) << c.ring_size;
        EXPECT_EQ(out.find("libfaccess: WARNING: file index warp around to 0 !") != std::string::npos,
                  c.ring_size != 0);
        gfdb_deletekey(row);
    }
}

TEST_F(FileDbTest, PartListNodesAndHeadRemoval)
{
    int row = add("list");
    gfile_info_list* head = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    // A new row has one node serving as head and tail, but no cursor; 3 lies outside the three
    // selectors, for reading and for writing.
    EXPECT_EQ(head, gfdb_getinfonode(row, GFDB_INFO_TAIL));
    EXPECT_EQ(gfdb_getinfonode(row, GFDB_INFO_CURSOR), nullptr);
    EXPECT_EQ(gfdb_getinfonode(row, 3), nullptr);
    EXPECT_EQ(gfdb_putinfonode(row, 3, head), -1);

    std::string out = console([&] { EXPECT_EQ(gfdb_info_removeheadnode(row), -1); });
    EXPECT_NE(out.find("libfaccess: WARNING: gfdb_info_removeheadnode only one node exist"), std::string::npos);

    gfile_info_list* second = gfdb_info_append_node(row);
    gfile_info_list* third = gfdb_info_append_node(row);
    gfdb_info_putfilesize(row, second, 500);
    gfdb_info_putstartaddr(row, second, 100);
    gfdb_info_putfileindex(row, third, 9);
    EXPECT_EQ(second->prev, head);
    EXPECT_EQ(third->prev, second);
    EXPECT_EQ(second->file_size, 500u);
    EXPECT_EQ(second->start_addr, 100u);
    EXPECT_EQ(third->file_index, 9u);

    // The cursor stays where it is; on the removed node it is cleared.
    gfdb_putinfonode(row, GFDB_INFO_CURSOR, third);
    EXPECT_EQ(gfdb_info_removeheadnode(row), 1);
    EXPECT_EQ(gfdb_getinfonode(row, GFDB_INFO_HEAD), second);
    EXPECT_EQ(second->prev, nullptr);
    EXPECT_EQ(gfdb_getinfonode(row, GFDB_INFO_CURSOR), third);
    gfdb_putinfonode(row, GFDB_INFO_CURSOR, second);
    // second is now both head and cursor, so its removal must clear the cursor rather than leave
    // it pointing at a removed node.
    EXPECT_EQ(gfdb_info_removeheadnode(row), 1);
    EXPECT_EQ(gfdb_getinfonode(row, GFDB_INFO_CURSOR), nullptr);

    // With 1 the list is rebuilt as a single node that is also the cursor, unlike in a new row;
    // with 0 no node is left at all.
    gfdb_resetinfonode(row, 1);
    gfile_info_list* fresh = gfdb_getinfonode(row, GFDB_INFO_HEAD);
    EXPECT_EQ(fresh, gfdb_getinfonode(row, GFDB_INFO_TAIL));
    EXPECT_EQ(fresh, gfdb_getinfonode(row, GFDB_INFO_CURSOR));
    gfdb_resetinfonode(row, 0);
    EXPECT_EQ(gfdb_getinfonode(row, GFDB_INFO_HEAD), nullptr);
    gfdb_deletekey(row);
}

TEST_F(FileDbTest, DiskLocksFollowTheFirstEighteenCharacters)
{
    // "/tmp/usbmounts/sdb" is 18 characters long, so the folders sdb2 and sdb have the same prefix
    // and their rows get the same lock.
    make_dir("/tmp/usbmounts/sdb2");
    make_dir("/tmp/usbmounts/sdb");
    int a = -1, b = -1, other = -1;
    console([&] {
        a = gfdb_addkey("/tmp/usbmounts/sdb2/rec");
        b = gfdb_addkey("/tmp/usbmounts/sdb/rec");
        other = gfdb_addkey("/mnt/hdd/rec");
    });
    gfdb_table* t = gf_create_db();
    EXPECT_EQ(t->slots[a]->disk_lock, t->slots[b]->disk_lock);
    EXPECT_NE(t->slots[a]->disk_lock, t->slots[other]->disk_lock);

    ASSERT_EQ(gfdb_lockpath("/tmp/usbmounts/sdb"), 1);
    std::thread([&] { EXPECT_EQ(pthread_mutex_trylock(t->slots[a]->disk_lock), EBUSY); }).join();
    EXPECT_EQ(gfdb_lock(b, -1), 1);  // the holder's second take does not nest
    EXPECT_EQ(gfdb_unlock(b), 1);
    // One unlock undid both takes: had they nested, this trylock would still find the mutex held.
    // The helper thread unlocks it itself, as a mutex belongs to the thread that took it.
    std::thread([&] {
        EXPECT_EQ(pthread_mutex_trylock(t->slots[a]->disk_lock), 0);
        pthread_mutex_unlock(t->slots[a]->disk_lock);
    }).join();

    // By path, this folder has no lock to take, yet a row in it can be locked by index, with -1 as
    // the second argument and not with 0.
    EXPECT_EQ(gfdb_lockpath("/mnt/hdd/x"), -1);
    EXPECT_EQ(gfdb_unlockpath("/mnt/hdd/x"), -1);
    EXPECT_EQ(gfdb_lock(other, 0), -1);
    EXPECT_EQ(gfdb_lock(other, -1), 1);
    EXPECT_EQ(gfdb_unlock(other), 1);
    for (int row : {a, b, other})
        gfdb_deletekey(row);
}

TEST_F(FileDbTest, ReadOnlyFollowsTheOwnerWriteBit)
{
    put_file("/mnt/hdd/f", "x");
    int ro = -1;
    EXPECT_EQ(gfdb_isreadonly("/mnt/hdd/f", &ro), 0);
    EXPECT_EQ(ro, 0);
    chmod(host("/mnt/hdd/f").c_str(), 0444);
    gfdb_isreadonly("/mnt/hdd/f", &ro);
    EXPECT_EQ(ro, 1);
    EXPECT_EQ(gfdb_isreadonly("/mnt/hdd/none", &ro), -1);
    EXPECT_EQ(ro, 1);
}

// Openers and last closers racing on one key never meet a destroyed row.
TEST_F(FileDbTest, FindOrAddAndLastCloseDoNotRace)
{
    std::atomic<int> refused{0};
    std::string out = console([&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 300; ++i) {
                    // Each of 4 threads opens and closes 300 times, so the count can fall to 0
                    // while others look the key up. Finding a row and adding its reference must be
                    // one step, or gfdb_putbitrate could meet an index without a record.
                    int row = gfdb_openkey("/mnt/hdd/shared", 1, nullptr);
                    if (row < 0) {
                        ++refused;
                        continue;
                    }
                    gfdb_putbitrate(row, i);
                    gfdb_deletekey(row);
                }
            });
        for (auto& th : threads)
            th.join();
    });
    EXPECT_EQ(refused.load(), 0);
}

using FileDbDeathTest = FileDbTest;

TEST_F(FileDbDeathTest, AnIndexWithoutARecordStopsTheProgram)
{
    // EXPECT_DEATH runs the call in a child process, so this process and its table live on. The
    // pattern asks for the source file and function name in the message.
    EXPECT_DEATH(gfdb_getwrite(9), "file_db.*gfdb_getwrite");
    int row = add("rec");
    gfdb_putfilecount(row, 2);
    EXPECT_DEATH(gfdb_getvalue(row, 2), "file_db.*gfdb_getvalue");
    EXPECT_DEATH(gfdb_putcontext(row, nullptr, nullptr, 0), "file_db.*gfdb_putcontext");
    gfdb_deletekey(row);
}

}  // namespace

}  // namespace file_db_test
