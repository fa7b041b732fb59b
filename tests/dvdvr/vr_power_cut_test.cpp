// A power cut while the VR authoring filter records into the hard-disk
// area: a child process records the program muxer's own stream and ends at
// a chosen write of the movie file or the working file; the next open (a
// fresh process state) finds the unclean close, checks and repairs the
// area, and the program plays to its last whole VOBU.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <iterator>
#include <thread>

#include "tests/common/eventually.h"
#include "tests/dvdvr/vr_authoring_fixture.h"
#include "sim/video/vr_player/vr_player.h"
#include "tests/recording/mux_driver.h"

namespace vr_power_cut_test {

namespace {

using recording_test::Bytes;
using recording_test::ReadFile;

// What the muxer handed its authoring stand-in for one recording.
struct MuxRecording {
    Bytes stream;
    std::vector<MUX_PRIVATEINFO_VOBU> vobus;
    // Samples and records in the order the muxer handed them out.
    std::vector<sim::PsDelivery> order;
};

// 4 s of 625/50 with AC-3 through the muxer in mode 3 (data media type
// {9, 87}, as the record flow connects it), made once per process. The
// recording replays the muxer's own hand-outs: sim::PsSource reads this
// stream otherwise (a first-reference sector for the first VOBU, where the
// muxer states 0, and the closing navigation pack as a VOBU of its own,
// which the muxer counts into the last one).
const MuxRecording* MuxerRecording()
{
    static MuxRecording made;
    static bool tried = false;
    if (!tried) {
        tried = true;
        const recording_test::MadeStreams* s = recording_test::MakeStreams({"720x576", 4.0, 21, 384});
        if (s == nullptr)
            return nullptr;
        recording_test::MuxDriver d(87, 21);
        Printed([&] { d.Feed(*s); });
        made.stream = d.data.stream;
        size_t sample = 0, record = 0, at = 0;
        for (char c : d.log) {
            sim::PsDelivery e;
            e.record = c != 'D';
            if (e.record) {
                e.bytes = d.info.records.at(record++);
            } else {
                const size_t n = d.data.sizes.at(sample++);
                e.bytes.assign(made.stream.begin() + long(at), made.stream.begin() + long(at + n));
                at += n;
            }
            made.order.push_back(std::move(e));
        }
        made.vobus = d.info.Records<MUX_PRIVATEINFO_VOBU>(MUX_INFO_VOBU);
    }
    return made.stream.empty() ? nullptr : &made;
}

uint32_t Word(const Bytes& b, size_t offset)
{
    uint32_t v = 0;
    memcpy(&v, b.data() + offset, sizeof v);
    return v;
}

// The muxer's hand-outs with its data cut into samples of `sampleBytes`
// (0: its own samples). Every record keeps its place in the data, or, with
// `tablesBehind`, each VOBU's record (with the records after it) waits
// until the sample holding the VOBU's last sector was handed out, as when
// the filter's info thread lags behind its writer.
std::vector<sim::PsDelivery> Handouts(const MuxRecording& rec, size_t sampleBytes, bool tablesBehind = false)
{
    std::vector<sim::PsDelivery> out;
    std::deque<std::vector<sim::PsDelivery>> held;  // a VOBU record and the records after it
    const sim::PsDelivery* end = nullptr;
    uint64_t handed = 0, vobuEnd = 0;
    size_t vobu = 0;
    auto release = [&] {
        while (!held.empty() && vobu < rec.vobus.size() &&
               vobuEnd + uint64_t(rec.vobus[vobu].vobuPacks) * 2048 <= handed) {
            vobuEnd += uint64_t(rec.vobus[vobu++].vobuPacks) * 2048;
            out.insert(out.end(), held.front().begin(), held.front().end());
            held.pop_front();
        }
    };
    for (const sim::PsDelivery& e : rec.order) {
        if (e.record) {
            const uint32_t type = Word(e.bytes, 0);
            if (!tablesBehind || type == MUX_INFO_START)
                out.push_back(e);
            else if (type == MUX_INFO_END)
                end = &e;
            else if (type == MUX_INFO_VOBU)
                held.push_back({e});
            else if (held.empty())
                out.push_back(e);
            else
                held.back().push_back(e);
            release();
            continue;
        }
        const size_t step = sampleBytes == 0 ? e.bytes.size() : sampleBytes;
        for (size_t at = 0; at < e.bytes.size(); at += step) {
            sim::PsDelivery piece;
            const size_t n = std::min(step, e.bytes.size() - at);
            piece.bytes.assign(e.bytes.begin() + long(at), e.bytes.begin() + long(at + n));
            out.push_back(std::move(piece));
            handed += n;
            if (tablesBehind)
                release();
        }
    }
    for (const std::vector<sim::PsDelivery>& group : held)
        out.insert(out.end(), group.begin(), group.end());
    if (end != nullptr)
        out.push_back(*end);
    return out;
}

int VobuSectors(const VOBU_ENT& e) { return e.i16VOBU_INF & 0x3FF; }
int VobuFields(const VOBU_ENT& e) { return e.i16VOBU_INF >> 10; }

// One power cut: where the child's recording ends.
struct Cut {
    const char* name;
    const char* file;     // board path whose write ends the process
    int write;            // that write, counted from 1
    size_t sampleBytes;   // the data's samples (0: the muxer's)
    size_t wholeVobus;    // VOBUs wholly written before the cut
    bool tablesBehind = false;     // VOBU records after their data (else the muxer's order)
    bool afterARecording = false;  // a whole recording is there before
};

constexpr const char* kVroPath = "/hdd/dvdvr/DVD_RTAV/VR_MOVIE.VRO";

// The sectors of a program stream's navigation packs.
std::vector<uint32_t> NavPackSectors(const Bytes& stream)
{
    static const uint8_t kPrivateStream2[] = {0x00, 0x00, 0x01, 0xBF};
    constexpr size_t kNavPacketAt = 38;  // after the pack and system headers
    std::vector<uint32_t> out;
    for (size_t at = 0; at + 2048 <= stream.size(); at += 2048)
        if (memcmp(stream.data() + at + kNavPacketAt, kPrivateStream2, sizeof kPrivateStream2) == 0)
            out.push_back(uint32_t(at / 2048));
    return out;
}

class PowerCutRecording : public VrAuthoringTest {
protected:
    static constexpr const char* kVro = kVroPath;

    // Records in a child process until the cut; its exit status.
    int RecordInAChild(const MuxRecording& rec, const Cut& cut)
    {
        fflush(stdout);
        const pid_t child = fork();
        if (child == 0)
            RecordUntilTheCut(rec, cut);
        int status = -1;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits (real time, bounded) until `done` holds; in the child, so a
    // stuck filter ends the process with status 3.
    static void Until(const std::function<bool()>& done)
    {
        if (!Eventually(done))
            _exit(3);
    }

    // Hands `handouts` to the filter one at a time, each taken in before
    // the next: a sample written, a record entered into the model. A crash
    // point on the way ends the process.
    void Feed(ProbeVRAuthoring* f, const std::vector<sim::PsDelivery>& handouts)
    {
        CRTR_VMGI* m = f->Model();
        auto underLock = [m](const std::function<bool()>& fn) {
            COsalMutexGuard guard(&m->m_oLock);
            return fn();
        };
        const int cells = underLock([m] { return m->GetPGCCellNs(0); });
        int writes = vroWrites_;
        uint32_t described = 0;
        console([&] {
            for (const sim::PsDelivery& d : handouts) {
                if (!d.record) {
                    IMediaSample* s =
                        AuthoringTest::SampleOf(f->Allocator(), std::string(d.bytes.begin(), d.bytes.end()));
                    f->InputPin()->Receive(s);
                    s->Release();
                    ++writes;
                    Until([&] { return vroWrites_ >= writes; });
                    continue;
                }
                std::vector<uint8_t> copy = d.bytes;
                f->InfoPin()->PrivateInfo(copy.data(), int(copy.size()));
                const uint32_t type = Word(d.bytes, 0);
                if (type == MUX_INFO_START)
                    Until([&] { return underLock([&] { return m->GetPGCCellNs(0) == cells + 1; }); });
                if (type == MUX_INFO_VOBU) {
                    described += Word(d.bytes, offsetof(MUX_PRIVATEINFO_VOBU, vobuPacks));
                    Until([&] { return underLock([&] { return f->Described() == described; }); });
                }
            }
        });
    }

    // The child: records the muxer's stream into the hard-disk area (after
    // a whole first recording, when the cut asks for one) until the crash
    // point ends the process. Ends with 0 when no crash came.
    [[noreturn]] void RecordUntilTheCut(const MuxRecording& rec, const Cut& cut)
    {
        storage().set_observer([](sim::StoreCall c, const std::string& path) {
            if (c == sim::StoreCall::Write && path == kVro)
                ++vroWrites_;
        });
        if (!cut.afterARecording)
            storage().set_crash_point(sim::StoreCall::Write, cut.file, cut.write);
        ProbeVRAuthoring* f = NewFilter(kHddPath);
        if (cut.afterARecording) {
            // The first recording ends; the next one opens the area anew.
            Start(f);
            Feed(f, rec.order);
            if (Events() != std::vector<long>{FE_RECORD_STOP})
                _exit(4);
            Drop(f);
            filters_.clear();
            storage().set_crash_point(sim::StoreCall::Write, cut.file, cut.write);
            f = NewFilter(kHddPath, false);
        }
        Start(f);
        Feed(f, Handouts(rec, cut.sampleBytes, cut.tablesBehind));
        _exit(0);
    }

    static std::atomic<int> vroWrites_;
};

std::atomic<int> PowerCutRecording::vroWrites_{0};

class VrAuthoringPowerCutTest : public PowerCutRecording, public ::testing::WithParamInterface<Cut> {};
class VrAuthoringWorkingFileCutTest : public PowerCutRecording {};

// What ffmpeg says decoding a movie file: silence, or the one audio frame
// the cut VOBU boundary split (program streams do not align audio frames
// with VOBUs); the video alone decodes silently.
void ExpectDecodesSilently(const std::string& file)
{
    const std::string all = AuthoringTest::Run("ffmpeg -v error -i '" + file + "' -f null - 2>&1");
    if (all.empty())
        return;
    EXPECT_TRUE(AuthoringTest::Count(all, "\n") == 1 && all.find("] incomplete frame\n") != std::string::npos) << all;
    EXPECT_EQ(AuthoringTest::Run("ffmpeg -v error -i '" + file + "' -map 0:v -f null - 2>&1"), "");
}

TEST_P(VrAuthoringPowerCutTest, TheNextOpenRepairsAndTheProgramPlaysToItsLastWholeVobu)
{
    const Cut& cut = GetParam();
    const MuxRecording* rec = MuxerRecording();
    if (rec == nullptr)
        GTEST_SKIP() << "no ffmpeg";
    ASSERT_LE(cut.wholeVobus, rec->vobus.size());
    ASSERT_EQ(RecordInAChild(*rec, cut), sim::kStorageCrashStatus);
    const size_t cutBytes = ReadFile(host(kVro)).size();

    // A fresh process state opens the area through the filter: the open
    // finds the working file's load-check mark, checks and repairs.
    g_nIsIFOOpenChecked = 0;
    ProbeVRAuthoring* f = NewFilter(nullptr);
    int opened = -1;
    HRESULT hr = E_FAIL;
    const std::string log = console([&] { hr = f->Open(kHddPath, &opened); });
    ASSERT_EQ(hr, S_OK) << log;
    EXPECT_EQ(opened, 1);
    EXPECT_NE(log.find("Check OK!!!"), std::string::npos) << log;
    CRTR_VMGI* m = f->Model();
    const std::string vro = host(kVro);
    const Bytes file = ReadFile(vro);
    // The recording before stays whole: its VOBUs as the muxer stated them.
    const int earlier = cut.afterARecording ? 1 : 0;
    const size_t base = cut.afterARecording ? rec->stream.size() : 0;
    ASSERT_GE(file.size(), base);
    EXPECT_TRUE(std::equal(rec->stream.begin(), rec->stream.begin() + long(base), file.begin()));
    if (cut.afterARecording) {
        ASSERT_GE(m->GetMVOBINs(), 1);
        std::vector<int> got, stated;
        for (int k = 1; k <= Vob(m, 1).i16VOBU_ENT_Ns; ++k)
            got.push_back(VobuSectors(Vobu(m, 1, k)));
        for (const MUX_PRIVATEINFO_VOBU& v : rec->vobus)
            stated.push_back(int(v.vobuPacks));
        EXPECT_EQ(got, stated);
    }
    if (cut.wholeVobus == 0) {
        // Nothing whole was written: the area as before, ready to record.
        EXPECT_EQ(m->GetOrgPGNs(), earlier);
        EXPECT_EQ(m->GetPGCCellNs(0), earlier);
        EXPECT_EQ(m->GetMVOBINs(), earlier);
        EXPECT_EQ(file.size(), base);
        char can = 0;
        console([&] { f->CanRecord(&can); });
        EXPECT_EQ(can, 1);
        return;
    }

    // The VOBUs written whole: their sizes from the stream's navigation
    // packs, their fields from the muxer's records.
    const std::vector<uint32_t> navs = NavPackSectors(rec->stream);
    ASSERT_LT(cut.wholeVobus, navs.size());
    std::vector<int> sizes, fieldCounts;
    uint32_t fields = 0;
    for (size_t k = 0; k < cut.wholeVobus; ++k) {
        sizes.push_back(int(navs[k + 1] - navs[k]));
        fieldCounts.push_back(int(rec->vobus[k].vobuFields));
        fields += rec->vobus[k].vobuFields;
    }
    const uint32_t sectors = navs[cut.wholeVobus];
    const int pg = earlier + 1;
    ASSERT_EQ(m->GetOrgPGNs(), pg);
    ASSERT_EQ(m->GetPGCCellNs(0), pg);
    ASSERT_EQ(m->GetMVOBINs(), pg);
    const M_VOBI& vob = Vob(m, pg);
    EXPECT_EQ(size_t(vob.i32ADR_OFS) * 2048, base);
    std::vector<int> gotSizes, gotFields;
    for (int k = 1; k <= vob.i16VOBU_ENT_Ns; ++k) {
        gotSizes.push_back(VobuSectors(Vobu(m, pg, k)));
        gotFields.push_back(VobuFields(Vobu(m, pg, k)));
    }
    EXPECT_EQ(gotSizes, sizes);
    EXPECT_EQ(gotFields, fieldCounts);
    // Its length: the cell ends where the last whole VOBU ends; frames count
    // from start to end PTM, both counted.
    const uint32_t start = rec->vobus.front().vobuStartPtm, end = rec->vobus[cut.wholeVobus - 1].vobuEndPtm;
    EXPECT_EQ(uint32_t(vob.VOB_V_S_PTM.base), start);
    EXPECT_EQ(uint32_t(vob.VOB_V_E_PTM.base), end);
    EXPECT_EQ(end - start, fields / 2 * 3600);
    int h = 0, mi = 0, s = 0, fr = 0;
    ASSERT_EQ(m->GetOrgPGLength(pg, &h, &mi, &s, &fr), 1);
    EXPECT_EQ(((h * 60 + mi) * 60 + s) * 25 + fr, int(fields / 2) + 1);

    // The movie file holds the stream up to the last whole VOBU (what came
    // after it cut away); the program plays exactly that, and ffmpeg
    // decodes it.
    EXPECT_LE(file.size(), cutBytes);
    ASSERT_EQ(file.size(), base + size_t(sectors) * 2048);
    EXPECT_TRUE(std::equal(file.begin() + long(base), file.end(), rec->stream.begin()));
    sim::VrPlayer player(m);
    int played = 0;
    console([&] { played = m->PlayAtPG(pg); });
    ASSERT_EQ(played, 1);
    console([&] { player.PullUntilIdle(4000, 3); });
    EXPECT_TRUE(player.data() == std::string(file.begin() + long(base), file.end()));
    ExpectDecodesSilently(vro);
}

// The muxer's own samples cut the data every 32 sectors; the cut right
// after a VOBU's last sector takes the data sector by sector.
const Cut kCuts[] = {
    {"AtTheFirstWrite", kVroPath, 1, 0, 0},
    {"InTheFirstVobu", kVroPath, 3, 0, 0},          // 64 of its 124 sectors
    {"EarlyInTheSecondVobu", kVroPath, 5, 0, 1},    // 128 sectors
    {"InTheMiddle", kVroPath, 25, 0, 4},            // 768 sectors, in VOBU 5
    {"RightAfterAVobusLastSector", kVroPath, 318, 2048, 2},  // 317 sectors: VOBUs 1 and 2
    // The tables behind the data: the movie file is longer than they say.
    {"TablesBehindInTheMiddle", kVroPath, 25, 0, 4, true},
    {"TablesBehindRightAfterAVobusLastSector", kVroPath, 318, 2048, 2, true},
    // A second recording cut; the first stays whole.
    {"SecondRecordingInTheMiddle", kVroPath, 25, 0, 4, false, true},
    {"SecondRecordingInItsFirstVobu", kVroPath, 3, 0, 0, false, true},
};

INSTANTIATE_TEST_SUITE_P(Cuts, VrAuthoringPowerCutTest, ::testing::ValuesIn(kCuts),
                         [](const ::testing::TestParamInfo<Cut>& info) { return std::string(info.param.name); });

// The working file takes no write during a recording (its tables change
// through the mapping and reach the disk by fsync): its writes are those
// that make it, when a recording area is set up. A cut at the first leaves
// an empty working file: the next open refuses the area as unreadable, and
// the next set-up makes it again.
TEST_F(VrAuthoringWorkingFileCutTest, ACutWhileTheWorkingFileIsMadeLeavesAnAreaThatIsMadeAgain)
{
    const MuxRecording* rec = MuxerRecording();
    if (rec == nullptr)
        GTEST_SKIP() << "no ffmpeg";
    ASSERT_EQ(RecordInAChild(*rec, {"", UDF_RECOVERY_DIR "/", 1, 0, 0}), sim::kStorageCrashStatus);
    const std::string working = host(UDF_WORKING_FILE);
    EXPECT_TRUE(ReadFile(working).empty());
    EXPECT_TRUE(ReadFile(host(kVroPath)).empty());

    g_nIsIFOOpenChecked = 0;
    ProbeVRAuthoring* f = NewFilter(nullptr);
    int opened = -1;
    HRESULT hr = S_OK;
    console([&] { hr = f->Open(kHddPath, &opened); });
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(opened, 3);
    EXPECT_EQ(f->Model(), nullptr);

    console([&] { hr = f->Initialize(kHddPath, &opened); });
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(opened, 1);
    ASSERT_NE(f->Model(), nullptr);
    EXPECT_EQ(f->Model()->GetOrgPGNs(), 0);
    char can = 0;
    console([&] { f->CanRecord(&can); });
    EXPECT_EQ(can, 1);
}

}  // namespace

}  // namespace vr_power_cut_test
