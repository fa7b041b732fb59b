// Readers of a recording's time map: seeks, cursors, states, chapters and
// the signature.
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "filestore/ifo_md5.h"
#include "gfile_fixture.h"
#include "ifo_fixture.h"

namespace ifo_readers_test {

// A ring holding 40 seconds out of 100 entries reaches back to entry 100 - 40 = 60, so 59 is
// refused. While recording, the two newest entries, 98 and 99, are refused as well. Each entry is
// 10 units long, so time 97 lands at position 970.
TEST_F(IfoTest, SeekToTimeKeepsToTheRingAndTheNewestUnits)
{
    init(true);
    entries(100, 10);
    ctx_->secondsRecordedInBuffer = 40;
    CGeneralIFO r;
    ASSERT_TRUE(r.Attach(ctx_, sizeof(IFO_CONTEXT), &mutex_));
    struct { int time; bool ok; } cases[] = {{59, false}, {60, true}, {97, true}, {98, false}, {99, false}};
    for (const auto& c : cases) {
        // The marker 12345 shows that a refused seek leaves the caller's position untouched.
        unsigned pos = 12345;
        EXPECT_EQ(r.SeekToTime(c.time, &pos), c.ok) << c.time;
        EXPECT_EQ(pos, c.ok ? unsigned(c.time) * 10 : 12345u) << c.time;
    }
    // The writer closes the record, yet the reader sees the effect because both work on one
    // context. Entry 99 then becomes reachable at 990.
    w_.CloseRecord();
    unsigned pos = 0;
    EXPECT_TRUE(r.SeekToTime(99, &pos));
    EXPECT_EQ(pos, 990u);
    EXPECT_FALSE(r.SeekToTime(100, &pos));
}

// Ten entries of 10 units plus 5 open units put the head at 105. Eight entries are published, so
// the published end is 80 while the true end is 105.
TEST_F(IfoTest, SeekToEndAndEntrySizes)
{
    init(false);
    entries(8, 10);
    entries(2, 10, false);  // not published
    quiet([&] { w_.AdvanceHead(5); });
    unsigned pos = 0;
    ASSERT_TRUE(w_.SeekToEnd(&pos, false));
    EXPECT_EQ(pos, 80u);
    ASSERT_TRUE(w_.SeekToEnd(&pos, true));
    EXPECT_EQ(pos, 105u);
    int size = 0;
    EXPECT_TRUE(w_.GetEntrySize(8, &size));
    EXPECT_EQ(size, 10);
    // The newest entry has no final size while recording, which is reported as -1 with a true
    // result. An entry number that does not exist gives false instead.
    EXPECT_TRUE(w_.GetEntrySize(9, &size));
    EXPECT_EQ(size, -1);
    EXPECT_FALSE(w_.GetEntrySize(10, &size));
    // Closing the record gives the 5 open units to entry 9, which then spans 90 to 105. The end
    // found by SeekToEnd becomes the start of that last entry.
    w_.CloseRecord();
    EXPECT_TRUE(w_.GetEntrySize(9, &size));
    EXPECT_EQ(size, 15);
    ASSERT_TRUE(w_.SeekToEnd(&pos, false));
    EXPECT_EQ(pos, 90u);
}

TEST_F(IfoTest, EmptyRecordingHasNoEnd)
{
    init(false);
    unsigned pos = 0;
    EXPECT_FALSE(w_.SeekToEnd(&pos, false));
    EXPECT_FALSE(w_.SeekToTime(0, &pos));
    EXPECT_FALSE(w_.TimeToPosition(0, nullptr));
    EXPECT_TRUE(w_.TimeToPosition(5000000, &pos));  // no block there: position 0
    EXPECT_EQ(pos, 0u);
}

TEST_F(IfoTest, PlayCursorStepsOnlyWhenLeavingItsEntry)
{
    init(false);
    entries(20, 10);
    unsigned pos = 0;
    // The seek places the play cursor in entry 2, which spans 20 to 30, so position 25 needs no
    // step.
    ASSERT_TRUE(w_.SeekToTime(2, &pos));
    EXPECT_EQ(w_.GetPlayTime(25), 2u);
    EXPECT_EQ(ctx_->idxPlay.rtv, 2u);
    EXPECT_EQ(w_.GetPlayTime(55), 5u);
    EXPECT_EQ(ctx_->idxPlay.rtv, 5u);
    EXPECT_EQ(w_.GetPlayTime(31), 3u);  // backward
    EXPECT_EQ(w_.GetPlayTime(5000), 19u);  // stops at the last complete entry
}

// The three entries span 0 to 1, 1 to 11 and 11 to 51. Half of their lengths gives 5 and 20 for
// the last two; the first would round down to 0 and is raised to 1.
TEST_F(IfoTest, ReadRateIsHalfTheEntryLength)
{
    init(false);
    entry(1);
    entry(10);
    entry(40);
    w_.ResetReaders();
    EXPECT_EQ(w_.GetReadRate(0), 1u);
    EXPECT_EQ(w_.GetReadRate(5), 5u);
    EXPECT_EQ(w_.GetReadRate(30), 20u);
    // With the tail moved to 3, position 2 lies before the oldest data and its rate is 0.
    ctx_->tailPos = 3;
    EXPECT_EQ(w_.GetReadRate(2), 0u);
}

TEST_F(IfoTest, ChaptersThroughTheContext)
{
    init(false);
    entries(10, 10);
    quiet([&] { w_.AdvanceHead(5); });
    int n = -1, len = 0, time = 0, ltime = 0;
    ASSERT_TRUE(w_.AddChapter(3, &n, &len));
    EXPECT_EQ(n, 0);
    EXPECT_EQ(len, -1);  // the newest chapter grows while recording
    // A second chapter at the same time is refused and takes no number, so the next one added gets
    // number 1.
    EXPECT_FALSE(w_.AddChapter(3, &n, &len));
    ASSERT_TRUE(w_.AddChapter(-1, &n, &len));  // at the published position
    EXPECT_EQ(n, 1);
    unsigned pos = 0;
    bool hidden = true, seamless = false;
    // A chapter ends where the next one begins: 100 - 30 = 70 units and 10 - 3 = 7 seconds.
    ASSERT_TRUE(w_.GetChapter(0, &time, &len, &hidden, &pos, &seamless, &ltime));
    EXPECT_EQ(time, 3);
    EXPECT_EQ(pos, 30u);
    EXPECT_EQ(len, 70);
    EXPECT_EQ(ltime, 7);
    EXPECT_FALSE(hidden);
    EXPECT_TRUE(seamless);
    ASSERT_TRUE(w_.GetChapter(1, &time, &len, nullptr, &pos, nullptr, &ltime));
    EXPECT_EQ(pos, 100u);
    EXPECT_EQ(time, 10);  // the entry being recorded
    EXPECT_EQ(len, -1);
    EXPECT_EQ(ltime, -1);
    // After the close the last chapter has an end, the head at 105, so its length becomes 105 -
    // 100 = 5 instead of -1.
    w_.CloseRecord();
    ASSERT_TRUE(w_.GetChapter(1, nullptr, &len, nullptr, nullptr, nullptr, &ltime));
    EXPECT_EQ(len, 5);
    EXPECT_EQ(ltime, 0);
    EXPECT_FALSE(w_.GetChapter(2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_TRUE(w_.ShowChapter(1, false));
    EXPECT_FALSE(w_.ShowChapter(2, true));
    // Deleting chapter 0 reports its time and length and moves the later chapter down to number 0.
    // The hidden mark set above must move with it.
    ASSERT_TRUE(w_.DeleteChapter(0, &time, &len));
    EXPECT_EQ(time, 3);
    EXPECT_EQ(len, 70);
    EXPECT_EQ(w_.GetChapterCount(), 1);
    ASSERT_TRUE(w_.GetChapter(0, nullptr, nullptr, &hidden, &pos, nullptr, nullptr));
    EXPECT_EQ(pos, 100u);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(w_.ClearChapters());
    EXPECT_EQ(w_.GetChapterCount(), 0);
}

namespace {
std::vector<STATE_TYPE> g_reported;  // static storage for the state callback
int record_state(void*, STATE_TYPE type, void*, int)
{
    g_reported.push_back(type);
    return 0;
}
}  // namespace

// State 1 starts at 0 and state 2 at 50, after five entries of 10 units. The chapter at time 2
// adds a boundary at 20 without changing the state.
TEST_F(IfoTest, StatesAndTheirBoundaries)
{
    init(false);
    char first[] = "first";
    w_.InsertState(1, first, sizeof first);
    EXPECT_TRUE(w_.IsSingleState());
    entries(5, 10);
    w_.InsertState(2, nullptr, 0);
    EXPECT_FALSE(w_.IsSingleState());
    entries(5, 10);
    w_.AddChapter(2, nullptr, nullptr);  // a chapter boundary at 20
    char buf[16];
    int bytes = 0;
    // The stored text takes 6 bytes with its terminator, so a 3-byte buffer is refused.
    EXPECT_FALSE(w_.GetFirstStateData(3, buf, &bytes));
    ASSERT_TRUE(w_.GetFirstStateData(sizeof buf, buf, &bytes));
    EXPECT_EQ(bytes, int(sizeof first));
    EXPECT_STREQ(buf, "first");

    g_reported.clear();
    struct Step {
        unsigned pos;
        std::vector<STATE_TYPE> reported;
        unsigned prev, next;
    } steps[] = {{10, {1}, 0, 20}, {15, {}, 0, 20}, {25, {}, 20, 50}, {60, {2}, 50, 0xFFFFFFFFu}};
    unsigned prev = 0, next = 0;
    for (const Step& s : steps) {
        g_reported.clear();
        w_.CheckStateAtPos(s.pos, &prev, &next, record_state, nullptr);
        EXPECT_EQ(g_reported, s.reported) << s.pos;
        EXPECT_EQ(prev, s.prev) << s.pos;
        EXPECT_EQ(next, s.next) << s.pos;
    }
}

TEST(IfoMd5Test, Rfc1321Vectors)
{
    struct { const char* in; const char* hex; } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"}};
    for (const auto& c : cases) {
        IfoMd5 md5;
        // In two pieces, to cross the block buffer.
        size_t n = strlen(c.in);
        // The 80-byte input is split into 26 and 54 bytes, so the second piece first completes a
        // 64-byte block and then leaves 16 bytes over. The empty input makes two updates of length
        // zero.
        md5.Update(c.in, n / 3);
        md5.Update(c.in + n / 3, n - n / 3);
        unsigned char d[16];
        md5.Final(d);
        char hex[33];
        for (int i = 0; i < 16; ++i)
            snprintf(hex + 2 * i, 3, "%02x", d[i]);
        EXPECT_STREQ(hex, c.hex) << c.in;
    }
}

namespace {

// Appends the value low byte first whatever the host's byte order: 4321, or 0x10E1, becomes E1 10
// 00 00.
void put32(std::string& s, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s.push_back(char(v >> (8 * i)));
}

// Hashes the bytes with the system's md5sum command, so the expected signature does not depend on
// IfoMd5, the class under test. If the command cannot run, the result is empty and the comparison
// fails.
std::string md5sum(const std::string& bytes)
{
    // A writable array is needed because mkstemp puts the chosen name in place of the X
    // characters.
    char path[] = "/tmp/ifo-sig-XXXXXX";
    int fd = mkstemp(path);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    close(fd);
    std::string out;
    FILE* p = popen((std::string("md5sum ") + path).c_str(), "r");
    char buf[128];
    while (p && fgets(buf, sizeof buf, p))
        out += buf;
    if (p)
        pclose(p);
    unlink(path);
    // The command prints 32 hex digits and then the file name, which is cut off here.
    return out.substr(0, 32);
}

}  // namespace

TEST_F(IfoTest, SignatureMatchesMd5sumOfTheMap)
{
    init(false, 4321);
    w_.SetPreambleLength(77);
    char data[] = {1, 2, 3};
    w_.InsertState(5, data, sizeof data);
    // The lengths run from 0 to 672, so some entries are empty and some do not fit in the single
    // byte that the map keeps per entry.
    for (int i = 0; i < 70; ++i)
        entry(unsigned(i * 37 % 700));
    w_.InsertState(6, nullptr, 0);
    w_.AddChapter(0, nullptr, nullptr);
    w_.AddChapter(33, nullptr, nullptr);
    w_.ShowChapter(1, false);
    entry(9);
    quiet([&] { w_.AdvanceHead(4); });

    // The stream, built from the values the map should hold.
    const IFO_CONTEXT& c = *ctx_;
    std::string s(1, '\0');
    for (uint32_t v : {77u, 4321u, c.lastTMapEntryPos, c.headPos, 0u, c.lastTMapEntryPos, 71u, 71u})
        put32(s, v);
    // 71 entries are 1 full group of 64 and 7 more, which gives 0/1/7.
    for (uint32_t v : {0u, 1u, 7u, 0u, 0u, 0u})  // idxRec 0/1/7, idxTail 0/0/0
        put32(s, v);
    put32(s, 2);  // state head slot
    put32(s, 0);  // state tail slot
    put32(s, 0);
    // The map keeps a start position per group of 64 entries. With 71 entries there are two: entry
    // 0 at 0, written just before, and entry 64.
    put32(s, span(64).first);
    unsigned j = 71;
    s.append(reinterpret_cast<const char*>(c.rtvTMAPBlocks[0]), j);
    for (const uint8_t* bits : {c.rtvTMAPExtra[0], c.rtvTMAPUnit[0]}) {
        s.append(reinterpret_cast<const char*>(bits), j / 8);
        // 71 bits fill 8 whole bytes and 7 bits of a ninth. The mask 0x7F drops the remaining bit,
        // which belongs to no closed entry.
        s.push_back(char(bits[j / 8] & ((1u << (j % 8)) - 1)));
    }
    struct { uint32_t pos; char hidden, seamless; uint32_t time; } chapters[] = {
        {0, 0, 1, 0}, {span(33).first, 1, 1, 33}};
    // Fields are written one at a time, 10 bytes per chapter, because copying the struct would
    // bring in its padding.
    for (const auto& ch : chapters) {
        put32(s, ch.pos);
        s.push_back(ch.hidden);
        s.push_back(ch.seamless);
        put32(s, ch.time);
    }
    put32(s, 0);
    put32(s, 5);
    put32(s, 3);
    s.append(data, 3);
    // The second state was inserted before the last entry of 9 units and the 4 open ones, so its
    // position is the head less 13.
    put32(s, c.headPos - 4 - 9);
    put32(s, 6);
    put32(s, 0);

    unsigned char d[16];
    w_.CalculateSignature(d);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", d[i]);
    EXPECT_EQ(std::string(hex), md5sum(s));
    // The dump names every field and lists the chapters.
    std::string dump = console([&] { w_.Dump(); });
    EXPECT_NE(dump.find("recordElapsedSeconds = 71\n"), std::string::npos);
    EXPECT_NE(dump.find("idxRec.blk = 0, idxRec.abs = 1, idxRec.rtv = 7\n"), std::string::npos);
    EXPECT_NE(dump.find("ChapterInfo[1] pos = " + std::to_string(span(33).first) + ", bIsHidden = 1"),
              std::string::npos);
}

namespace {
std::atomic<int> g_ifo_destroyed{0};  // static storage: the table calls it at the last close
// Counts the call and then passes on to the real destructor, so the context is still torn down
// properly.
void counting_destructor(void* data, int size)
{
    g_ifo_destroyed++;
    CGeneralIFO::context_destructor(data, size);
}
}  // namespace

class IfoShareTest : public GFileTest {};

TEST_F(IfoShareTest, WriterAndReadersShareOneContext)
{
    g_ifo_destroyed = 0;
    const std::string path = "/mnt/hdd/shared.ts";
    GFile* w = open(path, O_RDWR | O_CREAT, GFILE_TYPE_ARRAY);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(GFileCreateContext(w, sizeof(IFO_CONTEXT), 1, counting_destructor), 1);
    void* data = nullptr;
    osal_mutex_t* mutex = nullptr;
    int size = 0;
    ASSERT_EQ(GFileGetContext(w, &data, &mutex, &size), 1);
    CGeneralIFO writer;
    // Init prepares the shared context, so it has to come before the readers attach to it.
    ASSERT_TRUE(writer.Init(data, size, mutex, false, 0));
    writer.CreateFutureTMAP();

    GFile* rh[2];
    CGeneralIFO readers[2];
    for (int i = 0; i < 2; ++i) {
        rh[i] = open(path, O_RDONLY, GFILE_TYPE_ARRAY);
        ASSERT_NE(rh[i], nullptr);
        void* d = nullptr;
        osal_mutex_t* m = nullptr;
        int sz = 0;
        ASSERT_EQ(GFileGetContext(rh[i], &d, &m, &sz), 1);
        EXPECT_EQ(d, data);
        ASSERT_TRUE(readers[i].Attach(d, sz, m));
    }
    constexpr int kEntries = 300;
    std::atomic<bool> done{false};
    bool ordered[2] = {true, true};
    // The threads are joined inside the captured function, so whatever they print stays within the
    // capture.
    console([&] {
        std::thread wt([&] {
            for (int i = 0; i < kEntries; ++i) {
                writer.AdvanceHead(10);
                writer.AddNewEntryToTMAP(true);
            }
            done = true;
        });
        std::vector<std::thread> rt;
        for (int i = 0; i < 2; ++i)
            rt.emplace_back([&, i] {
                unsigned last = 0;
                while (!done) {
                    unsigned pos = 0;
                    // Until the first entry is published there is no end to seek to, and the
                    // reader tries again.
                    if (!readers[i].SeekToEnd(&pos, false))
                        continue;
                    // The published end may never go back or pass the head. The head is read after
                    // the position; it grows meanwhile, so the other order could report a false
                    // error.
                    if (pos < last || pos > readers[i].GetHeadPos())
                        ordered[i] = false;
                    last = pos;
                }
            });
        wt.join();
        for (auto& t : rt)
            t.join();
    });
    // Each flag is written by one reader thread and read here after the join, so plain bool is
    // enough.
    EXPECT_TRUE(ordered[0]);
    EXPECT_TRUE(ordered[1]);
    for (auto& r : readers) {
        EXPECT_EQ(r.GetTotalEntryNumber(), unsigned(kEntries));
        unsigned pos = 0;
        EXPECT_TRUE(r.TimeToPosition(kEntries - 1, &pos));
        EXPECT_EQ(pos, unsigned(kEntries - 1) * 10);
    }
    close(rh[0]);
    close(rh[1]);
    EXPECT_EQ(g_ifo_destroyed, 0);
    // The record is closed while the context still exists: closing the writer's file is the last
    // close, and that runs the destructor.
    writer.CloseRecord();
    close(w);
    EXPECT_EQ(g_ifo_destroyed, 1);
}

}  // namespace ifo_readers_test
