// Array recordings: parts, writes across parts, readers behind a writer,
// closing, faults and a round trip checked by cmp.
#include <cerrno>
#include <thread>

#include "array_fixture.h"
#include "filestore/gfile.h"
#include "tests/common/eventually.h"

namespace array_io_test {

namespace {

// Traces how parts appear on the FAT disk: parts 0 to 9 exist right after the open, ten one-byte
// parts use them up, and the eleventh write lands in part 10, which brings parts 10 to 19 into
// being. The close then keeps the parts that hold data, 0 to 10 here.
TEST_F(ArrayTest, OnFatAWriterOpensTenPartsAndTheWriteNeedingPartTenAddsTen)
{
    gfarray_file* w = GFArrayOpen("/mnt/usb/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->max_size, GFARRAY_LIMIT_4G);
    for (int k = 0; k < 10; ++k)
        EXPECT_TRUE(exists(part("/mnt/usb/rec", k))) << k;
    EXPECT_FALSE(exists(part("/mnt/usb/rec", 10)));
    // Round k puts one byte in part k and ends it, so after the tenth round the position is 10 and
    // parts 0 to 9 are all used. The next write is therefore the first that needs part 10.
    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(write(w, "x"), 1);
        ASSERT_EQ(gf_array_setwritenextfile(w, -1), 1);
    }
    // The message is looked for in the output of this write alone, which ties the adding of parts
    // to the write and not to the call that ended part 9.
    std::string out = console([&] { EXPECT_EQ(write(w, "y"), 1); });
    EXPECT_NE(out.find("libfaccess: file handle 10 not exist, create more file handles!!\n"), std::string::npos);
    for (int k = 10; k < 20; ++k)
        EXPECT_TRUE(exists(part("/mnt/usb/rec", k))) << k;
    EXPECT_FALSE(exists(part("/mnt/usb/rec", 20)));
    EXPECT_EQ(GFArrayClose(w), 1);
    // The empty parts go at the close.
    EXPECT_TRUE(exists(part("/mnt/usb/rec", 10)));
    // Part 11 was opened ahead with part 10 but never got data, so the close removed it.
    EXPECT_FALSE(exists(part("/mnt/usb/rec", 11)));
    EXPECT_EQ(get_file(part("/mnt/usb/rec", 10)), "y");
}

// The counterpart of the FAT test: with the 2T limit an open makes part 0 alone, and moving on to
// part 1 does not bring part 2 with it.
TEST_F(ArrayTest, LargeFileSystemsAddOnePartAtATime)
{
    for (const char* disk : {"/mnt/hdd", "/mnt/udf"}) {
        // The name without its extension, because part files put their number between the two:
        // rec.ts has its first part in rec_R00.ts.
        const std::string rec = std::string(disk) + "/rec";
        gfarray_file* w = GFArrayOpen((rec + ".ts").c_str(), kWrite);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->max_size, GFARRAY_LIMIT_2T);
        EXPECT_TRUE(exists(part(rec, 0)));
        EXPECT_FALSE(exists(part(rec, 1)));
        write(w, "a");
        gf_array_setwritenextfile(w, -1);
        write(w, "b");
        EXPECT_TRUE(exists(part(rec, 1)));
        EXPECT_FALSE(exists(part(rec, 2)));
        GFArrayClose(w);
    }
}

// One write is split at a part limit: with 100 bytes written and the limit at 150, a write of 200
// puts its first 50 bytes in part 0 and the other 150 in part 1. The caller still sees a single
// successful write of 200, and size and position both become 300.
TEST_F(ArrayTest, AWriteWithLessRoomThanItsLengthEndsThePartAtItsLimit)
{
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(write(w, std::string(100, 'a')), 100);
    // The limit is given as a position in the recording, not as a distance from the current one:
    // 150 at position 100 leaves room for 50 more bytes.
    ASSERT_EQ(gf_array_setwritenextfile(w, 150), 1);
    EXPECT_EQ(w->max_eachfile_write_size[0], 150);
    const std::string data = random_bytes(200, 1);
    EXPECT_EQ(write(w, data), 200);
    EXPECT_EQ(gf_array_getsize(w), 300);
    EXPECT_EQ(w->seek_pos, 300);
    GFArrayClose(w);
    EXPECT_TRUE(Same(get_file(part("/mnt/hdd/rec", 0)), std::string(100, 'a') + data.substr(0, 50)));
    EXPECT_TRUE(Same(get_file(part("/mnt/hdd/rec", 1)), data.substr(50)));
}

// Ending the part at a position where a part already ends, or where
// nothing has been written since a part began. Steps: 'w' writes n bytes,
// 'n' ends the part at the position (-1), 'a' ends it n bytes ahead. Every
// call and write succeeds, a time-shift reader reads each write as it
// lands, and after the close the parts hold the data in order with no
// empty part between them.
struct NextPartStep {
    char op;
    uint32_t n;
};

// The sizes in parts add up to the bytes of the 'w' steps, since the parts are compared with
// consecutive slices of the same data.
struct NextPartCase {
    const char* what;
    std::vector<NextPartStep> steps;
    std::vector<size_t> parts;  // bytes of R00, R01, ... after the close
};

// Runs each case with a writer and a live reader side by side, then checks the results in turn:
// the return codes, what the live reader saw, the part files on disk, and what a fresh reader gets
// after the close.
TEST_F(ArrayTest, EndingAPartWhereAPartAlreadyEndsLosesNothing)
{
    // Two cases worth tracing. With 100 written, a limit set at 150 and 49 more written, ending at
    // 149 overrides the limit, giving parts of 149 and 50. With part 1 still empty at 100 and its
    // limit at 140, ending at 100 changes nothing: the limit stays, so the next 60 bytes split
    // into 40 and 20.
    const NextPartCase cases[] = {
        {"exactly full: ended twice", {{'w', 100}, {'n', 0}, {'n', 0}, {'w', 50}}, {100, 50}},
        {"exactly full: ended three times", {{'w', 100}, {'n', 0}, {'n', 0}, {'n', 0}, {'w', 50}}, {100, 50}},
        {"exactly full: filled to a limit set ahead",
         {{'w', 100}, {'a', 50}, {'w', 50}, {'n', 0}, {'w', 50}},
         {150, 50}},
        {"exactly full: a write across a limit, then the next part filled to one",
         {{'w', 100}, {'a', 50}, {'w', 80}, {'a', 20}, {'w', 20}, {'n', 0}, {'w', 10}},
         {150, 50, 10}},
        {"one byte short of a limit set ahead",
         {{'w', 100}, {'a', 50}, {'w', 49}, {'n', 0}, {'w', 50}},
         {149, 50}},
        {"empty current part: nothing written yet", {{'n', 0}, {'w', 50}, {'n', 0}, {'w', 10}}, {50, 10}},
        {"empty current part: a limit set ahead, then ended at its start",
         {{'w', 100}, {'n', 0}, {'a', 40}, {'n', 0}, {'w', 60}},
         {100, 40, 20}},
    };
    // Both disks are needed because FAT has the following parts open in advance while ext adds
    // them one by one, so moving to the next part takes a different path.
    for (const char* disk : {"/mnt/hdd", "/mnt/usb"}) {
        for (const NextPartCase& c : cases) {
            SCOPED_TRACE(std::string(disk) + ": " + c.what);
            const std::string rec = std::string(disk) + "/rec";
            const std::string path = rec + ".ts";
            size_t total = 0;
            for (const NextPartStep& s : c.steps)
                total += s.op == 'w' ? s.n : 0;
            const std::string data = random_bytes(total, unsigned(total));
            // What each step gave, beside what it must give: the console
            // is captured, so the checks run after it.
            std::vector<int> got, want;
            std::string live;
            int end_code = 0;
            console([&] {
                gfarray_file* w = GFArrayOpen(path.c_str(), kWrite);
                gfarray_file* r = GFArrayOpen(path.c_str(), O_RDONLY);
                // This return leaves the lambda, not the test. Both code lists are then empty and
                // compare equal, so it is end_code, still 0, that makes the test fail.
                if (w == nullptr || r == nullptr) {
                    GFArrayClose(w);
                    GFArrayClose(r);
                    return;
                }
                size_t at = 0;
                for (const NextPartStep& s : c.steps) {
                    if (s.op == 'w') {
                        got.push_back(gf_array_writebytes(w, data.data() + at, s.n));
                        want.push_back(int(s.n));
                        at += s.n;
                        // Drains the reader after every write, so it stands at the very end of the
                        // data when the next step ends a part. The code starts at 1 to get into
                        // the loop, and the "again" code, being negative, ends it.
                        for (int code = 1; code > 0;)
                            live += read(r, 4096, &code);
                    } else {
                        // The 'a' step adds the current position because the call takes a position
                        // in the recording; -1 stands for the current one.
                        got.push_back(gf_array_setwritenextfile(w, s.op == 'n' ? -1 : w->seek_pos + s.n));
                        want.push_back(1);
                    }
                }
                GFArrayClose(w);
                // Read after the writer has closed: the reader at the end must now get the final
                // error and no longer "again", which is how it learns that nothing more will come.
                end_code = read_code(r);
                GFArrayClose(r);
            });
            EXPECT_EQ(got, want);
            EXPECT_EQ(end_code, GFARRAY_ERR_FAIL);
            EXPECT_TRUE(Same(live, data));
            // Walks the expected part sizes through the data: for sizes 150, 50 and 10 the slices
            // start at 0, 150 and 200. A byte lost, doubled or put in the wrong part shows up as a
            // mismatch in the part concerned.
            size_t from = 0;
            for (size_t k = 0; k < c.parts.size(); ++k) {
                EXPECT_TRUE(Same(get_file(part(rec, int(k))), data.substr(from, c.parts[k]))) << "part " << k;
                from += c.parts[k];
            }
            // The number after the last expected part must be free. On FAT this also shows that a
            // part opened ahead and left empty was removed.
            EXPECT_FALSE(exists(part(rec, int(c.parts.size()))));
            std::string back;
            console([&] {
                gfarray_file* r = GFArrayOpen(path.c_str(), O_RDONLY);
                if (r == nullptr)
                    return;
                for (int code = 1; code > 0;)
                    back += read(r, 4096, &code);
                GFArrayClose(r);
            });
            EXPECT_TRUE(Same(back, data));
            // Clears every possible part number, so the next case does not start over an older
            // recording. Removing a name that does not exist is no error for
            // std::filesystem::remove.
            for (int k = 0; k < GFARRAY_MAX_PARTS; ++k)
                std::filesystem::remove(host(part(rec, k)));
        }
    }
}

// Fills all part numbers with one byte each, 0 to 99, which leaves the position at 100 with no
// part to hold it. From there both ending a part and writing fail, and the size stays at 100.
TEST_F(ArrayTest, PartNumbersEndAtNinetyNine)
{
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    console([&] {
        for (int k = 0; k < GFARRAY_MAX_PARTS; ++k) {
            // An ASSERT inside the lambda returns from the lambda only. The checks on part 99 and
            // on the size after it are what stop a loop that ended early from passing.
            ASSERT_EQ(write(w, "p"), 1) << k;
            ASSERT_EQ(gf_array_setwritenextfile(w, -1), 1) << k;
        }
    });
    EXPECT_TRUE(exists(part("/mnt/hdd/rec", 99)));
    EXPECT_EQ(gf_array_setwritenextfile(w, -1), 0);  // beyond every part
    EXPECT_EQ(write(w, "q"), -1);
    EXPECT_EQ(gf_array_getsize(w), 100);
    console([&] { GFArrayClose(w); });
}

// Follows one reader through the two meanings of "nothing to read": "again" while the writer is
// open, and the final error once it has closed. It also shows that an open reader holds back the
// renaming of a one-part recording to its plain name.
TEST_F(ArrayTest, AReaderAtTheEndWaitsWhileTheWriterWritesAndKeepsThePartName)
{
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    const std::string data = random_bytes(1500, 2);
    write(w, data.substr(0, 1000));
    gfarray_file* r = nullptr;
    std::string out = console([&] { r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY); });
    ASSERT_NE(r, nullptr);
    EXPECT_NE(out.find("Read Catch Timeshift !!!!!!"), std::string::npos);
    // Writer and reader share one row of the table, found through db_index, and it counts both
    // handles. The close relies on that count to see that someone still uses the part.
    EXPECT_EQ(getref_gfdb(r->db_index), 2);

    // Asking for more than there is gives what is there: 1000 of 4000 bytes. The "again" code
    // comes with the next read, not with this one.
    EXPECT_TRUE(Same(read(r, 4000), data.substr(0, 1000)));
    EXPECT_EQ(read_code(r), GFARRAY_ERR_AGAIN);
    write(w, data.substr(1000));
    EXPECT_TRUE(Same(read(r, 4000), data.substr(1000)));
    EXPECT_EQ(read_code(r), GFARRAY_ERR_AGAIN);

    out = console([&] { GFArrayClose(w); });
    EXPECT_NE(out.find("libfaccess: there is file still referencing, don't rename file"), std::string::npos);
    EXPECT_EQ(read_code(r), GFARRAY_ERR_FAIL);
    GFArrayClose(r);
    // The data stays under its part name since the reader was open at the writer's close, and the
    // reader's own close does not rename it later.
    EXPECT_TRUE(exists(part("/mnt/hdd/rec", 0)));
    EXPECT_FALSE(exists("/mnt/hdd/rec.ts"));
}

// Without a reader in the way, the close turns part 0 into rec.ts and removes the nine empty parts
// opened with it. A later reader finds the plain file and treats it as a table with a single part.
TEST_F(ArrayTest, AOnePartRecordingTakesItsPlainNameAndReopensDirectly)
{
    gfarray_file* w = GFArrayOpen("/mnt/usb/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    write(w, "0123456789");
    GFArrayClose(w);
    EXPECT_EQ(get_file("/mnt/usb/rec.ts"), "0123456789");
    for (int k = 0; k < 10; ++k)
        EXPECT_FALSE(exists(part("/mnt/usb/rec", k))) << k;

    gfarray_file* r = nullptr;
    std::string out = console([&] { r = GFArrayOpen("/mnt/usb/rec.ts", O_RDONLY); });
    ASSERT_NE(r, nullptr);
    EXPECT_NE(out.find("libfaccess: file /mnt/usb/rec.ts exist, open directly!\n"), std::string::npos);
    EXPECT_EQ(r->table_size, 1);
    EXPECT_EQ(gf_array_getsize(r), 10);
    EXPECT_EQ(gf_array_seek(r, 4, SEEK_SET), 4);
    EXPECT_EQ(read(r, 100), "456789");
    // With no writer on the recording, the end of the data gives the final error at once instead
    // of "again".
    EXPECT_EQ(read_code(r), GFARRAY_ERR_FAIL);
    GFArrayClose(r);
}

// Tries a second writer first against an open writer and then against an open reader; both are
// refused with the same message. The ring open is held to the same rule.
TEST_F(ArrayTest, ASecondWriterIsRefusedWhileAnyHandleHoldsTheRecording)
{
    const char* refusal = "libfaccess: this file /mnt/hdd/rec.ts has already opened by w mode, can't open again\n";
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    write(w, "data");
    gfarray_file* second = nullptr;
    std::string out = console([&] { second = GFArrayOpen("/mnt/hdd/rec.ts", kWrite); });
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(out.find(refusal), std::string::npos);
    GFArrayClose(w);

    // The writer has closed by now, so this reader alone holds the recording when the next two
    // opens are refused.
    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    out = console([&] { second = GFArrayOpen("/mnt/hdd/rec.ts", kWrite); });
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(out.find(refusal), std::string::npos);
    out = console([&] { second = GFArrayOpenRING("/mnt/hdd/rec.ts", kWrite, 1 << 20); });
    EXPECT_EQ(second, nullptr);
    GFArrayClose(r);
}

// The writer and a time-shift reader on threads of their own, the writer
// ending parts at and ahead of its position: the reader reads the recording.
TEST_F(ArrayTest, ATimeShiftReaderOnItsOwnThreadReadsWhatTheWriterWrote)
{
    // The data is several times larger than the longest write (6000) and the longest read (9000),
    // so both threads take many turns, and it is long enough for parts to be ended in both ways.
    const std::string data = random_bytes(400000, 8);
    gfarray_file* w = GFArrayOpen("/mnt/usb/live.ts", kWrite);
    ASSERT_NE(w, nullptr);
    gfarray_file* r = GFArrayOpen("/mnt/usb/live.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    std::string back;
    int last = 0;
    bool readerEnded = false;
    console([&] {
        std::thread writer([&] {
            std::mt19937 gen(9);
            size_t at = 0;
            for (int n = 0; at < data.size(); ++n) {
                // Lengths run from 1 to 6000, cut to what is left, so the last write ends exactly
                // at the end of the data. The generator has a fixed seed, so the lengths are the
                // same on every run; the interleaving of the threads is not.
                size_t len = std::min(data.size() - at, size_t(1 + gen() % 6000));
                if (gf_array_writebytes(w, data.data() + at, uint32_t(len)) != int(len))
                    break;
                at += len;
                if (n % 29 == 28)
                    gf_array_setwritenextfile(w, -1);
                else if (n % 13 == 12)
                    gf_array_setwritenextfile(w, w->seek_pos + 777);
            }
            // Closes on the writer's own thread, also after a failed write. Without it the reader
            // would go on getting "again" and never reach its end.
            GFArrayClose(w);
        });
        // The reader reads what there is, waits while the writer has
        // written nothing new, and ends at an error other than "again".
        std::thread reader([&] {
            std::mt19937 gen(10);
            // Returning false asks for another try later, returning true ends the wait. The inner
            // loop keeps reading as long as data comes, so a wait happens only when the reader has
            // caught up.
            readerEnded = Eventually([&] {
                for (;;) {
                    int code = 0;
                    back += read(r, 1 + gen() % 9000, &code);
                    if (code == GFARRAY_ERR_AGAIN || code == 0)
                        return false;
                    if (code < 0) {
                        last = code;
                        return true;
                    }
                }
            });
        });
        // Both joins come before the lambda returns, since a std::thread destroyed while still
        // joinable ends the program. They also make it correct to look at back, last and
        // readerEnded afterwards without a lock.
        writer.join();
        reader.join();
    });
    EXPECT_TRUE(readerEnded) << back.size() << " of " << data.size() << " bytes read";
    EXPECT_EQ(last, GFARRAY_ERR_FAIL);
    EXPECT_TRUE(Same(back, data));
    GFArrayClose(r);
}

// The reader takes part 0's size (150), then reopens the part it closed on
// an earlier read across its end; before the open the writer adds 30 bytes
// to part 0, ends it and starts part 1. A read across the end of part 0
// must not join part 1's bytes to the 150 it knew and skip the 30.
TEST_F(ArrayTest, AReadAcrossAPartEndWhileTheWriterEndsThatPartSkipsNothing)
{
    gfarray_file* w = GFArrayOpen("/mnt/usb/live.ts", kWrite);
    ASSERT_NE(w, nullptr);
    gfarray_file* r = GFArrayOpen("/mnt/usb/live.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    const std::string a(100, 'a'), b(50, 'b'), c(30, 'c'), d(40, 'd');
    std::string back;
    console([&] {
        write(w, a);
        back += read(r, 200);  // across part 0's end: part 1 opened, empty
        write(w, b);
        bool reopened = false;
        storage().set_observer([&](sim::StoreCall call, const std::string& path) {
            // The flag lets the writer step in once, at the first open of part 0 after the
            // observer was set. It is set before the writes, so an open of that part during them
            // or later does not start them again.
            if (call != sim::StoreCall::Open || path != part("/mnt/usb/live", 0) || reopened)
                return;
            reopened = true;
            write(w, c);
            gf_array_setwritenextfile(w, -1);
            write(w, d);
        });
        back += read(r, 400);
        // The observer refers to locals of this lambda, so it has to be gone before they are.
        storage().set_observer(nullptr);
        // Shows that the read really did reopen part 0. Otherwise the comparison at the end could
        // pass without the interleaving having taken place.
        ASSERT_TRUE(reopened);
        for (int code = 1; code > 0;)
            back += read(r, 400, &code);
    });
    EXPECT_EQ(back, a + b + c + d);
    console([&] { GFArrayClose(w); });
    GFArrayClose(r);
}

// The writer closes while the reader still has 8 bytes to go. The reader must get them before the
// final error: 13 bytes and "again" from the first drain, then the rest and the end from the
// second.
TEST_F(ArrayTest, AReaderBehindTheWriterAtItsCloseReadsTheRest)
{
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    write(w, "first part");
    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    gf_array_setwritenextfile(w, -1);
    write(w, "sec");
    auto drain = [&](int* code) {
        std::string got;
        // Reads of 4 bytes do not line up with the 10-byte first part, so the third read starts at
        // 8 and has to cross into part 1. The limit of 20 rounds is well above what 21 bytes need
        // and merely keeps a misbehaving read from looping forever.
        for (int i = 0; i < 20; ++i) {
            got += read(r, 4, code);
            if (*code <= 0)
                break;
        }
        return got;
    };
    int code = 0;
    std::string back = drain(&code);
    EXPECT_EQ(code, GFARRAY_ERR_AGAIN);
    write(w, "ond part");
    GFArrayClose(w);
    back += drain(&code);
    EXPECT_EQ(back, "first partsecond part");
    EXPECT_EQ(code, GFARRAY_ERR_FAIL);
    GFArrayClose(r);
}

// Pairs the errno a failing read reports with the code the caller of the array read must get for
// it. Several errno values share one code.
struct ReadFault {
    int err;
    int code;
};

// Checks two rules for failing reads: one that got nothing returns the code for its errno and
// leaves the position alone, while one that already got bytes returns their count and drops the
// error.
TEST_F(ArrayTest, ReadErrorsGiveTheirCodesAndTheHandleStaysUsable)
{
    put_file(part("/mnt/hdd/rec", 0), std::string(100, 'a'));
    put_file(part("/mnt/hdd/rec", 1), std::string(100, 'b'));
    const ReadFault faults[] = {
        {EIO, GFARRAY_ERR_IO},     {ENODEV, GFARRAY_ERR_GONE}, {EHOSTDOWN, GFARRAY_ERR_GONE},
        {EAGAIN, GFARRAY_ERR_BUSY}, {EBUSY, GFARRAY_ERR_BUSY},  {EPERM, GFARRAY_ERR_OTHER},
    };
    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->file_count, 2);
    for (const ReadFault& f : faults) {
        sim::IoFault fault;
        fault.call = sim::StoreCall::Read;
        fault.prefix = "/mnt/hdd/rec_R00";
        fault.error = f.err;
        storage().add_fault(fault);
        EXPECT_EQ(read_code(r), f.code) << f.err;
        EXPECT_EQ(r->seek_pos, 0);
        // Clears the fault before the next round adds its own, so each code is matched with its
        // own errno.
        storage().reset();
    }
    // Across the part boundary: a failure in the second part keeps the first count.
    gf_array_seek(r, 90, SEEK_SET);
    sim::IoFault second;
    second.call = sim::StoreCall::Read;
    second.prefix = "/mnt/hdd/rec_R01";
    storage().add_fault(second);
    // From 90, the read takes the last 10 bytes of part 0 and then fails in part 1. The next read
    // starts at 100 and succeeds, so no byte of part 1 was skipped.
    EXPECT_EQ(read(r, 20), std::string(10, 'a'));
    EXPECT_EQ(read(r, 20), std::string(20, 'b'));
    GFArrayClose(r);
}

// Part 4 exists but part 3 does not, so counting stops at three parts and the size is 30. The
// bytes of part 4 are not reachable through this handle.
TEST_F(ArrayTest, AReaderSeesThePartsUpToTheFirstMissingOne)
{
    for (int k : {0, 1, 2, 4})
        put_file(part("/mnt/hdd/rec", k), std::string(10, char('0' + k)));
    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->file_count, 3);
    EXPECT_EQ(gf_array_getsize(r), 30);
    EXPECT_EQ(read(r, 25), std::string(10, '0') + std::string(10, '1'));  // at most two parts a read
    EXPECT_EQ(read(r, 25), std::string(10, '2'));
    EXPECT_EQ(read_code(r), GFARRAY_ERR_FAIL);
    GFArrayClose(r);

    EXPECT_EQ(GFArrayOpen("/mnt/hdd/none.ts", O_RDONLY), nullptr);
}

TEST_F(ArrayTest, WhatAReadGotStaysReadWhenTheNextPartWillNotOpen)
{
    put_file(part("/mnt/hdd/rec", 0), std::string(10, 'a'));
    put_file(part("/mnt/hdd/rec", 1), std::string(10, 'b'));
    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    // Removed after the open, when the reader has already counted two parts. The failure therefore
    // comes in the middle of a read, on moving to part 1.
    std::filesystem::remove(host(part("/mnt/hdd/rec", 1)));
    gf_array_seek(r, 5, SEEK_SET);
    EXPECT_EQ(read(r, 10), std::string(5, 'a'));
    EXPECT_EQ(r->seek_pos, 10);
    EXPECT_EQ(read_code(r), GFARRAY_ERR_FAIL);
    GFArrayClose(r);
}

// The older plain file has 18 bytes and is a single file. If the reader's open entered those
// values in the row it shares with the writer, the count and size would no longer be the writer's
// 2 parts and 150 bytes.
TEST_F(ArrayTest, AReaderOfAnOldPlainFileLeavesTheWritersRowAlone)
{
    put_file("/mnt/hdd/rec.ts", "an older recording");
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    write(w, std::string(100, 'n'));
    gf_array_setwritenextfile(w, -1);
    write(w, std::string(50, 'n'));
    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gfdb_getfilecount(w->db_index), 2);
    EXPECT_EQ(gf_array_getsize(w), 150);
    GFArrayClose(r);
    GFArrayClose(w);
}

// A writer over a recording that holds the plain name: the older one stays
// until the new one is complete; a time-shift reader meanwhile follows the
// writer's parts; at the close the new recording takes the name, or the
// older one goes so that readers find the new parts (also when the rename
// fails). A writer that wrote nothing leaves the older recording. A close
// that leaves readers finding the older recording reports it.
TEST_F(ArrayTest, AWriterOverAnOlderRecordingReplacesItWhenItIsComplete)
{
    using C = sim::StoreCall;
    struct Case {
        const char* what;
        int parts;                // parts the new recording writes (0: none)
        bool reader_at_close;     // a time-shift reader still open at the writer's close
        const char* replaced_by;  // what a reader finds afterwards
        std::vector<sim::IoFault> faults;  // at the close
        // What the writer's close must return: 1 when readers then find the right recording, -1
        // when the new one could not take the older one's place.
        int closed;
    };
    const Case cases[] = {
        {"one part", 1, false, "new-0", {}, 1},
        {"two parts", 2, false, "new-0new-1", {}, 1},
        {"one part, a reader still open", 1, true, "new-0", {}, 1},
        {"nothing written", 0, false, "an older recording", {}, 1},
        {"one part, its rename failing", 1, false, "new-0", {{C::Rename, "/mnt/hdd/rec_R00", EIO}}, 1},
        // A name that cannot be looked up is no name found free.
        {"one part, the plain name's lookup and the rename failing", 1, false, "new-0",
         {{C::Stat, "/mnt/hdd/rec.ts", EIO}, {C::Rename, "/mnt/hdd/rec_R00", EIO}}, 1},
        {"one part, its rename and the older one's removal failing", 1, false, "an older recording",
         {{C::Rename, "/mnt/hdd/rec_R00", EIO}, {C::Unlink, "/mnt/hdd/rec.ts", EIO}}, -1},
        {"two parts, the older one's removal failing", 2, false, "an older recording",
         {{C::Unlink, "/mnt/hdd/rec.ts", EIO}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put_file("/mnt/hdd/rec.ts", "an older recording");
        gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
        ASSERT_NE(w, nullptr);
        std::string written;
        for (int k = 0; k < c.parts; ++k) {
            write(w, "new-" + std::to_string(k));
            written += "new-" + std::to_string(k);
            gf_array_setwritenextfile(w, -1);
        }
        EXPECT_EQ(get_file("/mnt/hdd/rec.ts"), "an older recording");
        gfarray_file* r = nullptr;
        if (c.parts > 0) {
            r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
            ASSERT_NE(r, nullptr);
            // A single read is enough to compare, as one read covers up to two parts and no case
            // here writes more.
            EXPECT_EQ(read(r, 100), written);
            if (!c.reader_at_close) {
                GFArrayClose(r);
                r = nullptr;
            }
        }
        // The faults are added just before the close, so that the open and the writes, which may
        // look up or touch the same names, do not use them up.
        for (const sim::IoFault& f : c.faults)
            storage().add_fault(f);
        int closed = 0;
        const std::string out = console([&] { closed = GFArrayClose(w); });
        storage().reset();
        set_fs("/mnt/hdd", sim::kFsTypeExt);
        EXPECT_EQ(closed, c.closed);
        if (c.parts > 0) {
            // The message is expected whenever something was written, also in the cases where the
            // replacement fails and the close returns -1.
            EXPECT_NE(out.find("libfaccess: the new recording replaces /mnt/hdd/rec.ts\n"), std::string::npos) << out;
        }
        if (r != nullptr)
            GFArrayClose(r);
        EXPECT_EQ(recording("/mnt/hdd/rec.ts"), c.replaced_by);
        console([&] { GFileDelete("/mnt/hdd/rec.ts"); });
    }
}

// A writer over an older recording held in parts (or over parts left
// beside an older plain file): the older recording waits aside while the
// new one is written, and at the close the new one replaces it whole, or
// the older one keeps its name whole (nothing written, the new parts not
// synced, the commit failing, a cut while writing). No older part stays
// inside the new recording or is left to join a later one.
TEST_F(ArrayTest, AWriterOverAnOlderRecordingInPartsReplacesItWhole)
{
    using C = sim::StoreCall;
    // What a reader gets from the three older parts put end to end. The cases that keep the older
    // recording compare against it, so one missing part is enough to fail them.
    const std::string older = "old-part-0old-part-1old-part-2";
    enum End { Close, CutWhileWriting };
    struct Case {
        const char* what;
        bool older_plain;  // an older plain file with a part left beside it, instead of parts
        int flags;
        std::vector<std::string> writes;  // a part each
        sim::IoFault fault;               // at the close (none: Read)
        End end;
        int closed;
        std::string found;
    };
    const int trunc = kWrite | O_TRUNC;
    // A fault on a path this test never reads, so cases without a real fault can go through the
    // same add_fault call as the others.
    const sim::IoFault none{C::Read, "/none"};
    const Case cases[] = {
        {"one part, the authoring's flags", false, kWrite, {"new"}, none, Close, 1, "new"},
        {"one part, truncating", false, trunc, {"new"}, none, Close, 1, "new"},
        {"two parts", false, kWrite, {"n0", "n1"}, none, Close, 1, "n0n1"},
        {"one part, its rename to the plain name failing", false, trunc, {"new"}, {C::Rename, "/mnt/hdd/rec_R00"},
         Close, 1, "new"},
        {"nothing written", false, kWrite, {}, none, Close, 1, older},
        {"nothing written, truncating", false, trunc, {}, none, Close, 1, older},
        {"the new part's sync failing", false, trunc, {"new"}, {C::Fsync, "/mnt/hdd/rec_R00"}, Close, -1, older},
        {"the commit failing", false, trunc, {"new"}, {C::Rename, "/mnt/hdd/rec.ts.move"}, Close, -1, older},
        {"a cut while writing", false, kWrite, {"new"}, none, CutWhileWriting, 0, older},
        {"two parts over a plain file with a part left beside it", true, kWrite, {"n0", "n1"}, none, Close, 1,
         "n0n1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(host("/mnt/hdd"));
        make_dir("/mnt/hdd");
        // The part left beside the plain file is number 2, right after the two parts the new
        // recording writes. Left in place, it would be read as the third part, since a reader goes
        // on up to the first missing number.
        if (c.older_plain) {
            put_file("/mnt/hdd/rec.ts", "an older plain recording");
            put_file(part("/mnt/hdd/rec", 2), "old-part-2");
        } else {
            for (int k = 0; k < 3; ++k)
                put_file(part("/mnt/hdd/rec", k), "old-part-" + std::to_string(k));
        }
        // Writes a part per piece; what a time-shift reader meanwhile
        // reads from the start (the new parts) in *seen.
        auto record = [&](std::string* seen) {
            // The handle is returned still open: the caller closes it, or, in the cut case, exits
            // without closing. A failed open skips the writes and comes back as null for the
            // caller to check.
            gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", c.flags);
            for (const std::string& piece : c.writes) {
                if (w == nullptr || write(w, piece) != int(piece.size()))
                    break;
                gf_array_setwritenextfile(w, -1);
            }
            // With nothing written there are no new parts for a reader to follow, so none is
            // opened and seen stays empty, equal to the empty expected text.
            if (gfarray_file* r = c.writes.empty() ? nullptr : GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY)) {
                *seen = read(r, 100);
                GFArrayClose(r);
            }
            return w;
        };
        if (c.end == CutWhileWriting) {
            // The writing runs in a child process that ends with _exit, which runs no destructors
            // or exit handlers. The recording is therefore never closed, and the parent finds the
            // disk as the cut left it.
            const int code = wait_child(start_child([&] {
                std::string seen;
                record(&seen);
                _exit(sim::kStorageCrashStatus);
            }));
            EXPECT_EQ(code, sim::kStorageCrashStatus);
        } else {
            gfarray_file* w = nullptr;
            std::string seen;
            console([&] { w = record(&seen); });
            ASSERT_NE(w, nullptr);
            std::string written;
            for (const std::string& piece : c.writes)
                written += piece;
            EXPECT_EQ(seen, written);  // (a read takes at most two parts)
            storage().add_fault(c.fault);
            int closed = 0;
            console([&] { closed = GFArrayClose(w); });
            storage().reset();
            set_fs("/mnt/hdd", sim::kFsTypeExt);
            EXPECT_EQ(closed, c.closed);
        }
        // The next open finds one recording whole.
        EXPECT_EQ(recording("/mnt/hdd/rec.ts"), c.found);
        // Nothing older is left aside or behind for a later recording in
        // parts to take up.
        for (const auto& e : std::filesystem::directory_iterator(host("/mnt/hdd"))) {
            // The listing comes after recording() has opened the name once. In the cut case no
            // close ran, so it is that open which has to bring the older recording back and clear
            // what was set aside.
            const std::string name = e.path().filename().string();
            EXPECT_EQ(name.find("~replaced"), std::string::npos) << name;
            EXPECT_EQ(name.find(".move"), std::string::npos) << name;
        }
        // Where the new recording won, a further two-part one is written over it. Any older part
        // still lying at number 2 or hidden aside would then show up behind "L0L1".
        if (c.found != older) {
            gfarray_file* w = nullptr;
            console([&] { w = GFArrayOpen("/mnt/hdd/rec.ts", trunc); });
            ASSERT_NE(w, nullptr);
            write(w, "L0");
            gf_array_setwritenextfile(w, -1);
            write(w, "L1");
            int closed = 0;
            console([&] { closed = GFArrayClose(w); });
            EXPECT_EQ(closed, 1);
            EXPECT_EQ(recording("/mnt/hdd/rec.ts"), "L0L1");
        }
    }
}

// A reader may go as far as the end of the data but not beyond, and a refused seek leaves its
// position as it was: from 40, a step of 61 would reach 101 of 100 bytes. A writer may go past the
// end, and the gap counts in the size.
TEST_F(ArrayTest, ReadersSeekWithinTheDataWritersAnywhere)
{
    put_file(part("/mnt/hdd/rec", 0), std::string(100, 'a'));
    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(gf_array_seek(r, 40, SEEK_SET), 40);
    EXPECT_EQ(gf_array_seek(r, 61, SEEK_CUR), -1);
    EXPECT_EQ(r->seek_pos, 40);
    EXPECT_EQ(gf_array_seek(r, -1, SEEK_SET), -1);
    EXPECT_EQ(gf_array_seek(r, 0, SEEK_END), 100);
    EXPECT_EQ(gf_array_seek(r, 5, 7), 100);  // unknown whence: unchanged
    GFArrayClose(r);

    gfarray_file* w = GFArrayOpen("/mnt/hdd/big.ts", kWrite);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(gf_array_seek(w, 3LL << 30, SEEK_SET), 3LL << 30);
    EXPECT_EQ(write(w, "end"), 3);
    EXPECT_EQ(gf_array_getsize(w), (3LL << 30) + 3);
    GFArrayClose(w);
    EXPECT_EQ(size_of("/mnt/hdd/big.ts"), (3LL << 30) + 3);  // sparse
}

// A short write counts as a failure just like an error does, and neither moves the position. The
// next write starts at 0 again and covers the 3 bytes the short one left: "third" replaces "sec".
TEST_F(ArrayTest, FailedAndShortWritesGiveMinusOneAndTheHandleStaysUsable)
{
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    sim::IoFault fail;
    fail.call = sim::StoreCall::Write;
    fail.prefix = "/mnt/hdd/rec_R00";
    fail.error = ENOSPC;
    storage().add_fault(fail);
    sim::IoFault shortw = fail;
    shortw.error = 0;
    shortw.short_bytes = 3;
    // Aims the short write at the second write call, as the first is taken by the ENOSPC fault.
    shortw.at = 2;
    storage().add_fault(shortw);
    EXPECT_EQ(write(w, "first"), -1);
    EXPECT_EQ(write(w, "second"), -1);
    EXPECT_EQ(w->seek_pos, 0);
    EXPECT_EQ(write(w, "third"), 5);
    EXPECT_EQ(gf_array_getsize(w), 5);
    EXPECT_EQ(gf_array_writebytes(w, nullptr, 4), -1);
    EXPECT_EQ(gf_array_writebytes(nullptr, "x", 1), -1);
    GFArrayClose(w);
    EXPECT_EQ(get_file("/mnt/hdd/rec.ts"), "third");
}

// The dot in the directory b.c must not be taken for the start of an extension, or the part number
// would end up inside the directory name. Here the whole path is the name and the extension is
// empty.
TEST_F(ArrayTest, NamesSplitInTheLastComponent)
{
    make_dir("/mnt/hdd/b.c");
    gfarray_file* w = GFArrayOpen("/mnt/hdd/b.c/d", kWrite);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->name, "/mnt/hdd/b.c/d");
    EXPECT_STREQ(w->ext, "");
    write(w, "1");
    gf_array_setwritenextfile(w, -1);
    write(w, "2");
    GFArrayClose(w);
    EXPECT_TRUE(exists("/mnt/hdd/b.c/d_R01"));

    // The dot is part of the extension, so 127 letters make 128 characters, which is refused, and
    // 126 make 127, the longest one accepted.
    const std::string long_ext = "/mnt/hdd/rec." + std::string(127, 'e');
    console([&] { EXPECT_EQ(GFArrayOpen(long_ext.c_str(), kWrite), nullptr); });
    const std::string fits = "/mnt/hdd/rec." + std::string(126, 'e');
    gfarray_file* ok = GFArrayOpen(fits.c_str(), kWrite);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(strlen(ok->ext), 127u);
    GFArrayClose(ok);
}

// The flag reaches the opening of the part files: on ext an open makes one part, hence a count of
// one. When the disk refuses direct opens, the array open fails as a whole and does not fall back
// to a normal one.
TEST_F(ArrayTest, DirectIoOpensAreCountedOrRefused)
{
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite | O_DIRECT);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(storage().direct_opens(), 1);
    GFArrayClose(w);
    storage().set_refuse_direct(true);
    std::string out = console([&] { EXPECT_EQ(GFArrayOpen("/mnt/hdd/other.ts", kWrite | O_DIRECT), nullptr); });
    EXPECT_NE(out.find("libfaccess: file /mnt/hdd/other_R00.ts open error1\n"), std::string::npos);
}

// A random recording written in uneven records, with parts ended by
// gf_array_setwritenextfile at the position and ahead of it: the parts
// concatenated, and what a reader reads back, are the recording.
TEST_F(ArrayTest, RoundTripIsCmpEqual)
{
    const std::string data = random_bytes(300000, 3);
    put_file("/work-orig", data);
    std::mt19937 gen(4);
    gfarray_file* w = GFArrayOpen("/mnt/hdd/rec.ts", kWrite);
    ASSERT_NE(w, nullptr);
    size_t at = 0;
    for (int n = 0; at < data.size(); ++n) {
        size_t len = std::min(data.size() - at, size_t(1 + gen() % 7000));
        ASSERT_EQ(gf_array_writebytes(w, data.data() + at, uint32_t(len)), int(len));
        at += len;
        // Every seventh write ends the part at the position, and every eleventh sets a limit 1234
        // bytes ahead, which a following write usually crosses. Where both fall together, as at n
        // = 76, the part is ended at the position.
        if (n % 7 == 6) {
            ASSERT_EQ(gf_array_setwritenextfile(w, -1), 1);
        } else if (n % 11 == 10) {
            ASSERT_EQ(gf_array_setwritenextfile(w, w->seek_pos + 1234), 1);
        }
    }
    // Makes sure the run really produced several parts; a recording in one part would be renamed
    // at the close and leave the loop below nothing to join.
    ASSERT_GT(w->file_count, 5);
    console([&] { GFArrayClose(w); });

    std::string cat = "cat";
    for (int k = 0; exists(part("/mnt/hdd/rec", k)); ++k)
        cat += " " + host(part("/mnt/hdd/rec", k));
    ASSERT_EQ(system((cat + " > " + host("/work-parts")).c_str()), 0);
    EXPECT_EQ(system(("cmp -s " + host("/work-orig") + " " + host("/work-parts")).c_str()), 0);

    gfarray_file* r = GFArrayOpen("/mnt/hdd/rec.ts", O_RDONLY);
    ASSERT_NE(r, nullptr);
    std::string back;
    int code = 0;
    console([&] {
        for (;;) {
            std::string chunk = read(r, 1 + gen() % 9000, &code);
            // A code of zero or less comes with an empty chunk, so leaving before the append loses
            // nothing.
            if (code <= 0)
                break;
            back += chunk;
        }
    });
    EXPECT_EQ(code, GFARRAY_ERR_FAIL);
    GFArrayClose(r);
    put_file("/work-back", back);
    EXPECT_EQ(system(("cmp -s " + host("/work-orig") + " " + host("/work-back")).c_str()), 0);
}

}  // namespace

}  // namespace array_io_test
