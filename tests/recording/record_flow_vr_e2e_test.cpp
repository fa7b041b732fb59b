// End to end as a user records, plays and edits: 12 s recorded through the
// record flow into a DVD-VR folder by the VR authoring filter, then read,
// played and edited by a second process and found edited by a third, the
// files judged by ffprobe and ffmpeg; and 16:9, 4:3 and switching
// recordings labelled as their pictures are. Runs only as the e2e test.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo_open.h"
#include "dvdfile/udf_recovery.h"
#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "record_flow_fixture.h"
#include "sim/storage/storage_model.h"
#include "sim/video/vr_player/vr_player.h"
#include "tests/common/vr_mangr_labels.h"

namespace record_flow_vr_e2e_test {

namespace {

using namespace recording_test;

constexpr const char* kPath = "/usb/rec";
constexpr const char* kDir = "/usb/rec/DVD_RTAV";
constexpr size_t kSector = 2048;

// What a process found, as named numbers: a child hands them to the test
// through a pipe.
using Facts = std::map<std::string, long long>;

// Runs `fn` in a forked process (a process of its own, with the model state
// it starts with) and returns its facts; "exit" is its exit status.
Facts InProcess(const std::function<void(Facts&)>& fn)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {{"exit", -1}};
    fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        Facts facts;
        fn(facts);
        std::string out;
        for (const auto& [key, value] : facts)
            out += key + " " + std::to_string(value) + "\n";
        for (size_t at = 0; at < out.size();) {
            const ssize_t n = write(fds[1], out.data() + at, out.size() - at);
            if (n <= 0)
                break;
            at += size_t(n);
        }
        fflush(nullptr);
        _exit(0);
    }
    close(fds[1]);
    std::string in;
    char buf[4096];
    for (ssize_t n; (n = read(fds[0], buf, sizeof buf)) > 0;)
        in.append(buf, size_t(n));
    close(fds[0]);
    int status = -1;
    waitpid(child, &status, 0);
    Facts facts;
    std::istringstream lines(in);
    std::string key;
    long long value = 0;
    while (lines >> key >> value)
        facts[key] = value;
    facts["exit"] = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return facts;
}

// The sectors of a program stream where a navigation pack (a pack header
// followed by the PCI packet, stream 0xBF sub-stream 0) starts a VOBU.
std::vector<size_t> NavPackSectors(const Bytes& vro)
{
    std::vector<size_t> out;
    for (size_t s = 0; (s + 1) * kSector <= vro.size(); ++s) {
        const uint8_t* p = vro.data() + s * kSector;
        // Pack header (14 bytes) and system header (6 + 18) come first.
        const uint8_t* pci = p + 14 + 24;
        if (p[0] == 0 && p[1] == 0 && p[2] == 1 && p[3] == 0xBA && pci[0] == 0 && pci[1] == 0 && pci[2] == 1 &&
            pci[3] == 0xBF && pci[6] == 0)
            out.push_back(s);
    }
    return out;
}

// The filter with its two input pins in reach.
class FlowVRAuthoring : public CVRAuthoring {
public:
    IPin* DataIn() { return m_pInputPin; }
    IPin* InfoIn() { return m_pInfoPin; }
};

class RecordFlowVrEndToEndTest : public RecordFlowRig {
protected:
    void SetUp() override
    {
        RecordFlowRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        char tmpl[] = "/dev/shm/vrflow-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        setenv("BOARD_ROOT", root_.c_str(), 1);
        for (const char* dir : {kDir, DVR_MMAP_DIR, DVR_MMAP_LIVE_PAUSE_DIR, "/tmp", UDF_RECOVERY_DIR})
            std::filesystem::create_directories(Host(dir));
        // The folder lies on a UDF volume: a cut of whole blocks out of a
        // movie file is a real removal.
        sim::StorageModel::get().set_statfs(kPath, sim::StatfsAnswer{sim::kFsTypeUdf});
        g_nIsIFOOpenChecked = 0;
    }

    void TearDown() override
    {
        RecordFlowRig::TearDown();
        if (root_.empty())
            return;
        dvrIfoClose_MMAP_File();
        unsetenv("BOARD_ROOT");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }

    IBaseFilter& Authoring() override { return *vr; }
    IPin* AuthoringData() override { return vr->DataIn(); }
    IPin* AuthoringInfo() override { return vr->InfoIn(); }
    // Its samples go back to the board's memory before the board closes.
    void DropAuthoring() override { vr.reset(); }

    std::string Host(const std::string& board) const { return root_ + board; }

    // Records the whole of `s` through the flow into the folder, which the
    // recording process then lets go; `printed` gets the recording's console.
    void RecordIntoFolder(const Case& c, const MadeStreams& s, std::string* printed)
    {
        int opened = -1;
        Printed([&] { EXPECT_EQ(vr->Initialize(kPath, &opened), S_OK); });
        ASSERT_EQ(opened, 1);
        Printed([&] { Build(c); });
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(RecordAll(c, s, printed), S_OK) << *printed;
        EXPECT_EQ(flow->GetRecordState(), RecordState_Stopped);
        Printed([&] {
            EXPECT_EQ(vr->Close(), S_OK);
            dvrIfoClose_MMAP_File();
        });
    }

    std::unique_ptr<FlowVRAuthoring> vr = std::make_unique<FlowVRAuthoring>();
    std::string root_;
};

// The VOBUs of an open model in movie-file order: first sector, sectors,
// fields.
struct VobuRow {
    long long at, sectors, fields;
};

void PutVobus(CRTR_VMGI& m, Facts& facts)
{
    const M_AVFIT& movie = *dvrIfoPtr<M_AVFIT>(m.m_pIfoHandle->pM_AVFIT);
    int k = 0;
    for (int v = 0; v < m.GetMVOBINs(); ++v) {
        const M_VOBI& vob = dvrIfoPtr<M_VOBI>(movie.pM_VOBI)[v];
        long long at = vob.i32ADR_OFS;
        for (int e = 0; e < vob.i16VOBU_ENT_Ns; ++e, ++k) {
            const VOBU_ENT& u = dvrIfoPtr<VOBU_ENT>(vob.pVOBU_ENT)[e];
            const std::string key = "vobu" + std::to_string(k);
            facts[key + ".at"] = at;
            facts[key + ".sectors"] = u.i16VOBU_INF & 0x3FF;
            facts[key + ".fields"] = u.i16VOBU_INF >> 10;
            at += u.i16VOBU_INF & 0x3FF;
        }
    }
    facts["vobus"] = k;
}

std::vector<VobuRow> VobusOf(const Facts& facts)
{
    std::vector<VobuRow> out;
    for (long long k = 0; k < (facts.count("vobus") ? facts.at("vobus") : 0); ++k) {
        const std::string key = "vobu" + std::to_string(k);
        out.push_back({facts.at(key + ".at"), facts.at(key + ".sectors"), facts.at(key + ".fields")});
    }
    return out;
}

// Plays program `pg` of the open model through the playback application:
// the bytes it was handed, and where the program starts in the movie file.
void PutPlayback(CRTR_VMGI& m, int pg, const Bytes& vro, Facts& facts)
{
    sim::VrPlayer player(&m);
    const std::string key = "pg" + std::to_string(pg);
    facts[key + ".play"] = m.PlayAtPG(pg);
    player.PullUntilIdle(20000, 3);
    int at = -1, sectors = -1;
    facts[key + ".addr"] = m.GetOrgPGAddr(pg, &at, &sectors);
    facts[key + ".at"] = at;
    facts[key + ".sectors"] = sectors;
    facts[key + ".played"] = (long long)player.data().size();
    // The bytes played equal the movie file from the program's start on.
    const size_t from = size_t(std::max(at, 0)) * kSector;
    facts[key + ".played_is_rest"] =
        from <= vro.size() && player.data().size() == vro.size() - from &&
        memcmp(player.data().data(), vro.data() + from, player.data().size()) == 0;
}

void PutProgram(CRTR_VMGI& m, int pg, Facts& facts)
{
    const std::string key = "pg" + std::to_string(pg);
    int h = 0, mi = 0, se = 0, fr = 0, cells = 0;
    facts[key + ".length"] = m.GetOrgPGLength(pg, &h, &mi, &se, &fr);
    facts[key + ".h"] = h;
    facts[key + ".m"] = mi;
    facts[key + ".s"] = se;
    facts[key + ".f"] = fr;
    m.GetOrgPGCellNs(pg, &cells);
    facts[key + ".cells"] = cells;
    int start = 0, end = 0;
    m.GetCellPTM(0, m.GetOrgPGFirstCellNo(pg), &start, &end);
    facts[key + ".ticks"] = (long long)(uint32_t(end) - uint32_t(start));
}

// Opens the folder as a process's first open does; its programs.
void OpenFresh(CRTR_VMGI& m, Facts& facts)
{
    g_nIsIFOOpenChecked = 0;
    Printed([&] { facts["open"] = m.Open(kDir, DVR_DISC_OTHER_TREE, nullptr, 0); });
    facts["programs"] = m.GetOrgPGNs();
}

TEST_F(RecordFlowVrEndToEndTest, RecordedPlayedEditedAndFoundEdited)
{
    const Case c = {"vr_ac3_480", {"720x480", 12.0, 21, 384}, 24, 0, "ac3", "ac3"};
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    std::string printed;
    RecordIntoFolder(c, *s, &printed);
    ASSERT_FALSE(HasFatalFailure());

    // The management information and the movie file, which the tools read
    // as a program stream of every picture coded.
    const std::string ifo = Host(std::string(kDir) + "/VR_MANGR.IFO");
    const std::string vroFile = Host(std::string(kDir) + "/VR_MOVIE.VRO");
    const Bytes mangr = ReadFile(ifo);
    EXPECT_EQ(std::string(mangr.begin(), mangr.begin() + std::min<size_t>(12, mangr.size())), "DVD_RTR_VMG0");
    const Bytes vro = ReadFile(vroFile);
    ASSERT_FALSE(vro.empty());
    ASSERT_EQ(vro.size() % kSector, 0u);
    const std::string streams =
        Probe("ffprobe -v error -show_entries format=format_name:stream=codec_name -of csv=p=0 '" + vroFile + "'");
    EXPECT_NE(streams.find("mpeg2video"), std::string::npos) << streams;
    EXPECT_NE(streams.find(c.codec), std::string::npos) << streams;
    EXPECT_NE(streams.find("mpeg"), std::string::npos) << streams;
    const long long recordedFrames = test_command::VideoFrames(vroFile);
    EXPECT_EQ(recordedFrames, (long long)sentPictures.size());

    // A second process finds one program of the recorded length whose VOBU
    // entries are the movie file's navigation packs, plays it whole, and
    // edits it: frames 100 to 200 of its cell go, and the program is divided
    // at frame 50 of the cell after the cut.
    const Facts second = InProcess([&](Facts& f) {
        CRTR_VMGI m;
        OpenFresh(m, f);
        PutProgram(m, 1, f);
        PutVobus(m, f);
        f["rate"] = m.xGetFrameRate();
        Printed([&] { PutPlayback(m, 1, vro, f); });
        Printed([&] { m.Close(); });
        FlowVRAuthoring edit;
        int result = -1;
        Printed([&] {
            f["filter_open"] = edit.Open(kPath, &result);
            f["filter_result"] = result;
            int raw = -1;
            f["abdel"] = edit.ABDelPG(1, 1, 100, 1, 200, &raw);
            f["divide"] = edit.DividePG(1, 2, 50);
            f["realize"] = edit.Realize();
            f["filter_close"] = edit.Close();
            dvrIfoClose_MMAP_File();
        });
    });
    ASSERT_EQ(second.at("exit"), 0);
    EXPECT_EQ(second.at("open"), 1);
    EXPECT_EQ(second.at("programs"), 1);
    const std::vector<VobuRow> before = VobusOf(second);
    // The recording's closing navigation pack, its last sector, ends the
    // last VOBU.
    std::vector<size_t> navs = NavPackSectors(vro);
    ASSERT_FALSE(navs.empty());
    EXPECT_EQ(navs.back(), vro.size() / kSector - 1);
    navs.pop_back();
    ASSERT_EQ(before.size(), navs.size());
    long long fields = 0;
    for (size_t k = 0; k < navs.size(); ++k) {
        EXPECT_EQ(before[k].at, (long long)navs[k]) << k;
        const size_t end = k + 1 < navs.size() ? navs[k + 1] : vro.size() / kSector;
        EXPECT_EQ(before[k].sectors, (long long)(end - navs[k])) << k;
        fields += before[k].fields;
    }
    EXPECT_EQ(fields, 2 * recordedFrames);
    const long long rate = second.at("rate");
    ASSERT_GT(rate, 0);
    EXPECT_EQ(second.at("pg1.length"), 1);
    // The cell runs from the first picture to the end of the last; the
    // model counts a cell's frames as (end - start) / frame + 1, one more
    // than that span holds.
    EXPECT_EQ(second.at("pg1.ticks"), recordedFrames * s->frameTicks);
    const long long length =
        ((second.at("pg1.h") * 60 + second.at("pg1.m")) * 60 + second.at("pg1.s")) * rate + second.at("pg1.f");
    EXPECT_EQ(length, recordedFrames + 1);
    EXPECT_EQ(second.at("pg1.play"), 1);
    EXPECT_EQ(second.at("pg1.at"), 0);
    EXPECT_EQ(second.at("pg1.played"), (long long)vro.size());
    EXPECT_EQ(second.at("pg1.played_is_rest"), 1);
    EXPECT_EQ(second.at("filter_open"), S_OK);
    EXPECT_EQ(second.at("filter_result"), 1);
    EXPECT_EQ(second.at("abdel"), S_OK);
    EXPECT_EQ(second.at("divide"), S_OK);
    EXPECT_EQ(second.at("realize"), S_OK);
    EXPECT_EQ(second.at("filter_close"), S_OK);

    // A third process finds two programs of 2 and 1 cells in a movie file
    // that lost one run of whole VOBUs inside the cut, decodes cleanly with
    // their frames fewer, and plays program 2 from its VOB on.
    const Bytes edited = ReadFile(vroFile);
    const Facts third = InProcess([&](Facts& f) {
        CRTR_VMGI m;
        OpenFresh(m, f);
        PutProgram(m, 1, f);
        PutProgram(m, 2, f);
        PutVobus(m, f);
        Printed([&] { PutPlayback(m, 2, edited, f); });
        Printed([&] { m.Close(); });
    });
    ASSERT_EQ(third.at("exit"), 0);
    EXPECT_EQ(third.at("open"), 1);
    EXPECT_EQ(third.at("programs"), 2);
    EXPECT_EQ(third.at("pg1.cells"), 2);
    EXPECT_EQ(third.at("pg2.cells"), 1);

    // The removed bytes are whole VOBUs k..l of the recording, all inside
    // frames 100 to 200.
    ASSERT_LT(edited.size(), vro.size());
    size_t head = 0;
    while (head < edited.size() && edited[head] == vro[head])
        ++head;
    head -= head % kSector;
    const size_t cut = vro.size() - edited.size();
    EXPECT_TRUE(std::equal(edited.begin() + long(head), edited.end(), vro.begin() + long(head + cut)));
    long long frame = 0, removedFields = 0;
    bool aligned = false;
    size_t k = 0;
    for (; k < before.size() && size_t(before[k].at) * kSector < head; ++k)
        frame += before[k].fields / 2;
    aligned = k < before.size() && size_t(before[k].at) * kSector == head;
    EXPECT_TRUE(aligned) << "the cut starts at sector " << head / kSector;
    EXPECT_GE(frame, 100);
    size_t removed = 0;
    const size_t first = k;
    for (; k < before.size() && removed < cut; ++k) {
        removed += size_t(before[k].sectors) * kSector;
        removedFields += before[k].fields;
    }
    EXPECT_EQ(removed, cut);
    EXPECT_LE(frame + removedFields / 2, 201);
    const std::vector<VobuRow> after = VobusOf(third);
    EXPECT_EQ(after.size(), before.size() - (k - first));
    // The video decodes without an error. The audio frames run across
    // VOBU boundaries, so the one frame at the join is cut short.
    EXPECT_EQ(Probe("ffmpeg -v error -i '" + vroFile + "' -map 0:v -f null - 2>&1"), "");
    const std::string audioErrors = Probe("ffmpeg -v error -i '" + vroFile + "' -map 0:a -f null - 2>&1");
    EXPECT_LE(std::count(audioErrors.begin(), audioErrors.end(), '\n'), 1) << audioErrors;
    EXPECT_EQ(test_command::VideoFrames(vroFile), recordedFrames - removedFields / 2);
    EXPECT_EQ(third.at("pg2.play"), 1);
    EXPECT_EQ(third.at("pg2.addr"), 1);
    EXPECT_GT(third.at("pg2.at"), 0);
    EXPECT_EQ(third.at("pg2.played_is_rest"), 1);
    EXPECT_EQ(third.at("pg2.played"), (long long)edited.size() - third.at("pg2.at") * (long long)kSector);
}

// ---- the aspect a recording is labelled with ------------------------------------------------

struct AspectCase {
    Case flow;
    std::vector<int> labels;  // of each VOB in order: 0 4:3, 1 16:9
};

void PrintTo(const AspectCase& a, std::ostream* os) { *os << a.flow.name; }

class RecordFlowVrAspectEndToEndTest : public RecordFlowVrEndToEndTest,
                                       public ::testing::WithParamInterface<AspectCase> {};

// The display aspect ffprobe finds for each frame of a program stream, with
// the sector its packet starts in (-1 where ffprobe gives no position: its
// parser can put a picture together from data it read before): 0 4:3,
// 1 16:9, -1 neither.
std::vector<std::pair<long long, int>> FrameAspects(const std::string& file, int width, int height)
{
    std::vector<std::pair<long long, int>> out;
    std::istringstream in(Probe("ffprobe -v error -select_streams v:0 -show_entries frame=pkt_pos,sample_aspect_ratio "
                                "-of csv=p=0 '" + file + "'"));
    std::string line;
    while (std::getline(in, line)) {
        const size_t comma = line.find(',');
        if (comma == std::string::npos)
            continue;
        long long num = 0, den = 0;
        char colon = 0;
        std::istringstream ratio(line.substr(comma + 1));
        if (!(ratio >> num >> colon >> den) || den == 0)
            continue;
        const std::string pos = line.substr(0, comma);
        const long long sector = pos == "N/A" ? -1 : std::atoll(pos.c_str()) / (long long)kSector;
        // The display's width over its height is num * width / (den * height).
        const long long w = num * width, h = den * height;
        const int label = w * 3 == h * 4 ? 0 : w * 9 == h * 16 ? 1 : -1;
        out.emplace_back(sector, label);
    }
    return out;
}

// A recording of 16:9, of 4:3 and of 4:3 turning 16:9 is read back with
// each VOB's label (V_ATR bits 11-10) in VR_MANGR.IFO and through the
// model's status calls in a process of its own; ffprobe finds every frame
// of a VOB of the aspect its label gives.
TEST_P(RecordFlowVrAspectEndToEndTest, EachVobIsLabelledAsItsPicturesAre)
{
    const AspectCase& a = GetParam();
    const Case& c = a.flow;
    const MadeStreams* s = MakeStreams(c.streams);
    ASSERT_NE(s, nullptr);
    std::string printed;
    RecordIntoFolder(c, *s, &printed);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(printed.find("xProcessPrivateInfo"), std::string::npos) << printed;

    // The file as stored.
    vr_mangr::MovieLabels stored;
    ASSERT_TRUE(vr_mangr::ReadMovieLabels(ReadFile(Host(std::string(kDir) + "/VR_MANGR.IFO")), &stored));
    ASSERT_EQ(stored.vobRecord.size(), a.labels.size());
    EXPECT_EQ(stored.records.size(), size_t(*std::max_element(a.labels.begin(), a.labels.end()) -
                                            *std::min_element(a.labels.begin(), a.labels.end()) + 1));
    for (size_t v = 0; v < a.labels.size(); ++v)
        EXPECT_EQ(stored.Aspect(v), a.labels[v]) << "VOB " << v + 1;

    // The model of another process: one cell a VOB, each presented with its
    // label's aspect; where each VOB starts.
    const Facts opened2 = InProcess([&](Facts& f) {
        CRTR_VMGI m;
        OpenFresh(m, f);
        f["vobs"] = m.GetMVOBINs();
        const M_AVFIT& movie = *dvrIfoPtr<M_AVFIT>(m.m_pIfoHandle->pM_AVFIT);
        for (int v = 0; v < m.GetMVOBINs(); ++v)
            f["vob" + std::to_string(v) + ".at"] = dvrIfoPtr<M_VOBI>(movie.pM_VOBI)[v].i32ADR_OFS;
        int cells = 0;
        m.GetOrgPGCellNs(1, &cells);
        f["cells"] = cells;
        for (int cell = 1; cell <= cells; ++cell) {
            m.m_oVrNav.oRead.nPGC = 0;
            m.m_oVrNav.oRead.nCell = cell;
            VR_VIDEO_STATUS status{};
            uint8_t attr[2] = {};
            const std::string key = "cell" + std::to_string(cell);
            f[key + ".status"] = m.GetVideoStatus(&status);
            f[key + ".x"] = status.nAspectX;
            f[key + ".y"] = status.nAspectY;
            f[key + ".attr"] = m.GetVideoAttr(attr);
            f[key + ".label"] = attr[1] >> 2 & 3;
        }
        Printed([&] { m.Close(); });
    });
    ASSERT_EQ(opened2.at("exit"), 0);
    EXPECT_EQ(opened2.at("open"), 1);
    EXPECT_EQ(opened2.at("programs"), 1);
    ASSERT_EQ(opened2.at("vobs"), (long long)a.labels.size());
    ASSERT_EQ(opened2.at("cells"), (long long)a.labels.size());
    for (size_t v = 0; v < a.labels.size(); ++v) {
        SCOPED_TRACE("cell " + std::to_string(v + 1));
        const std::string key = "cell" + std::to_string(v + 1);
        EXPECT_EQ(opened2.at(key + ".status"), 1);
        EXPECT_EQ(opened2.at(key + ".attr"), 1);
        EXPECT_EQ(opened2.at(key + ".x"), a.labels[v] == 0 ? 4 : 16);
        EXPECT_EQ(opened2.at(key + ".y"), a.labels[v] == 0 ? 3 : 9);
        EXPECT_EQ(opened2.at(key + ".label"), a.labels[v] == 0 ? 0 : 3);
    }

    // Every frame lies in a VOB of its own aspect.
    const std::string vroFile = Host(std::string(kDir) + "/VR_MOVIE.VRO");
    const int width = 720, height = strcmp(c.streams.size, "720x576") == 0 ? 576 : 480;
    const auto frames = FrameAspects(vroFile, width, height);
    // ffmpeg's decoder loses a picture where the sequence changes, in the
    // input as in the recording.
    const long long lost = (long long)s->pictures.size() - test_command::VideoFrames(s->videoFile);
    EXPECT_EQ(lost, a.labels.size() > 1 ? 1 : 0);
    EXPECT_EQ((long long)frames.size(), (long long)sentPictures.size() - lost);
    auto vobAt = [&](long long sector) {
        size_t v = 0;
        while (v + 1 < a.labels.size() && sector >= opened2.at("vob" + std::to_string(v + 1) + ".at"))
            ++v;
        return v;
    };
    std::vector<size_t> framesOfVob(a.labels.size(), 0);
    for (size_t k = 0; k < frames.size(); ++k) {
        const auto& [sector, label] = frames[k];
        size_t v = 0;
        if (sector >= 0) {
            v = vobAt(sector);
        } else {
            // A frame without a position lies in the VOB of the frame listed
            // before it or of the one listed after it.
            long long before = -1, after = -1;
            for (size_t j = k; j-- > 0 && before < 0;)
                before = frames[j].first;
            for (size_t j = k + 1; j < frames.size() && after < 0; ++j)
                after = frames[j].first;
            v = before >= 0 ? vobAt(before) : 0;
            if (label != a.labels[v] && after >= 0)
                v = vobAt(after);
        }
        ++framesOfVob[v];
        EXPECT_EQ(label, a.labels[v]) << "frame " << k << " at sector " << sector << " of VOB " << v + 1;
    }
    for (size_t v = 0; v < a.labels.size(); ++v)
        EXPECT_GT(framesOfVob[v], 0u) << "VOB " << v + 1;
}

// The switch comes after the first 0.96 s: three GOPs of 4:3 (ffmpeg cuts
// the last short), then 16:9.
INSTANTIATE_TEST_SUITE_P(Aspects, RecordFlowVrAspectEndToEndTest,
                         ::testing::Values(AspectCase{{"wide_576", {"720x576", 2.0, 17, 192, 2, "16:9"}, 10, 1, "mp2", "mp2"}, {1}},
                                           AspectCase{{"narrow_480", {"720x480", 2.0, 21, 384, 2, "4:3"}, 24, 0, "ac3", "ac3"}, {0}},
                                           AspectCase{{"switch_576", {"720x576", 2.4, 17, 192, 2, "4:3", 0.96}, 10, 1, "mp2", "mp2"},
                                                      {0, 1}}),
                         [](const ::testing::TestParamInfo<AspectCase>& info) { return std::string(info.param.flow.name); });

}  // namespace

}  // namespace record_flow_vr_e2e_test
