// The program muxer between stand-ins of its neighbours: a driver that
// feeds its input pins as the encoders do (records through PrivateInfo,
// data written into the pins' rings and announced with Receive, end of
// stream), from streams made once by ffmpeg, and an authoring stand-in that
// lends 64 KiB samples, keeps what it is given and keeps every record.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "../filters/filters_fixture.h"
#include "filters/CMemListAllocator.h"
#include "graphics/md_zarn.h"
#include "mpeg_streams.h"
#include "platform/mpeg_time.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/CDVDProgMux.h"
#include "recording/CVideoEncoderFilter.h"
#include "tests/common/host_file.h"

namespace recording_test {

using Bytes = std::vector<uint8_t>;

// ---- the packets ffprobe finds in a program stream ----------------------------------------

struct Packet {
    std::string type;
    long long pts = -1, dts = -1;
};

inline std::vector<Packet> ProbePackets(const std::string& file)
{
    std::vector<Packet> out;
    std::istringstream in(Probe("ffprobe -v error -show_entries packet=codec_type,pts,dts -of csv=p=0 '" + file + "'"));
    std::string line;
    while (std::getline(in, line)) {
        Packet p;
        std::istringstream fields(line);
        std::string pts, dts;
        std::getline(fields, p.type, ',');
        std::getline(fields, pts, ',');
        std::getline(fields, dts, ',');
        p.pts = pts.empty() || pts == "N/A" ? -1 : std::stoll(pts);
        p.dts = dts.empty() || dts == "N/A" ? -1 : std::stoll(dts);
        out.push_back(p);
    }
    return out;
}

// ---- streams ------------------------------------------------------------------------------

struct StreamParams {
    const char* size;   // "720x480" or "720x576"
    double seconds;     // of video; the audio runs a second longer
    uint32_t audioType; // 17 MP2, 19 LPCM, 21 AC-3
    int audioKbps;      // 384 gives 1536-byte AC-3 frames
    int bFrames = 2;    // between anchor pictures
    const char* aspect = nullptr;  // ffmpeg's -aspect ("4:3", "16:9"); null: its default (square samples)
    double wideFrom = 0;           // > 0: from this second on (whole GOPs) the pictures are 16:9
};

struct MadeStreams {
    std::vector<CodedPicture> pictures;
    std::vector<Bytes> audio;
    std::string videoFile, audioFile;
    uint32_t frameTicks = 3003, audioTicks = 2880;
    uint8_t tvSystem = 128;
    uint8_t gopN = 15;
    uint8_t gopM = 3;  // B pictures between anchor pictures, plus one
};

inline bool HaveFfmpeg()
{
    static const bool have = system("command -v ffmpeg >/dev/null 2>&1 && command -v ffprobe >/dev/null 2>&1") == 0;
    return have;
}

// A directory for this process's made files, removed at exit.
inline const std::string& ScratchDir()
{
    static const std::string dir = [] {
        char name[] = "/tmp/dvdmux_XXXXXX";
        std::string d = mkdtemp(name) != nullptr ? name : "/tmp";
        static std::string keep = d;
        atexit([] { (void)!system(("rm -rf '" + keep + "'").c_str()); });
        return d;
    }();
    return dir;
}

inline Bytes ReadFile(const std::string& path)
{
    return host_file::Read<Bytes>(path);
}

inline void WriteFile(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The streams of one parameter set, made by ffmpeg on first use; null without ffmpeg.
inline const MadeStreams* MakeStreams(const StreamParams& params)
{
    static std::map<std::string, std::unique_ptr<MadeStreams>> made;
    if (!HaveFfmpeg())
        return nullptr;
    const bool pal = strcmp(params.size, "720x576") == 0;
    const std::string key = std::string(params.size) + "_" + std::to_string(int(params.seconds * 10)) + "_" +
                            std::to_string(params.audioType) + "_" + std::to_string(params.audioKbps) + "_b" +
                            std::to_string(params.bFrames) + "_" + (params.aspect != nullptr ? params.aspect : "sq") +
                            "_" + std::to_string(int(params.wideFrom * 100));
    std::string fileKey = key;
    std::replace(fileKey.begin(), fileKey.end(), ':', 'x');
    auto found = made.find(key);
    if (found != made.end())
        return found->second.get();
    auto s = std::make_unique<MadeStreams>();
    s->tvSystem = pal ? 129 : 128;
    s->frameTicks = pal ? 3600 : 3003;
    s->gopN = pal ? 12 : 15;
    s->gopM = uint8_t(params.bFrames + 1);
    s->videoFile = ScratchDir() + "/" + fileKey + ".m2v";
    // One elementary stream of `seconds` with `aspect`, written to `file`.
    auto encode = [&](double seconds, const char* aspect, const std::string& file) {
        const std::string video = std::string("ffmpeg -loglevel error -y -f lavfi -i testsrc=size=") + params.size +
                                  ":rate=" + (pal ? "25" : "30000/1001") + ":duration=" + std::to_string(seconds) +
                                  " -c:v mpeg2video -pix_fmt yuv420p -b:v 6M -minrate 6M -maxrate 6M -bufsize 1835008 -g " +
                                  std::to_string(s->gopN) + " -bf " + std::to_string(params.bFrames) +
                                  " -sc_threshold 1000000000" + (aspect != nullptr ? std::string(" -aspect ") + aspect : "") +
                                  " -f mpeg2video '" + file + "'";
        return system(video.c_str()) == 0;
    };
    if (params.wideFrom > 0) {
        // Two streams one after the other; the first one's sequence end goes.
        const std::string first = s->videoFile + ".1", second = s->videoFile + ".2";
        if (!encode(params.wideFrom, params.aspect, first) || !encode(params.seconds - params.wideFrom, "16:9", second))
            return nullptr;
        Bytes es = ReadFile(first);
        const Bytes end = {0x00, 0x00, 0x01, 0xB7};
        if (es.size() >= 4 && std::equal(end.begin(), end.end(), es.end() - 4))
            es.resize(es.size() - 4);
        const Bytes more = ReadFile(second);
        es.insert(es.end(), more.begin(), more.end());
        WriteFile(s->videoFile, es);
    } else if (!encode(params.seconds, params.aspect, s->videoFile)) {
        return nullptr;
    }
    const char* codec = params.audioType == 21 ? "ac3" : params.audioType == 17 ? "mp2" : "pcm_s16be";
    const char* format = params.audioType == 21 ? "ac3" : params.audioType == 17 ? "mp2" : "s16be";
    s->audioTicks = params.audioType == 21 ? 2880 : params.audioType == 17 ? 2160 : 150;
    s->audioFile = ScratchDir() + "/" + fileKey + "." + format;
    const std::string audio = "ffmpeg -loglevel error -y -f lavfi -i sine=frequency=440:sample_rate=48000:duration=" +
                              std::to_string(params.seconds + 1) + " -ac 2 -c:a " + codec +
                              (params.audioType == 19 ? std::string() : " -b:a " + std::to_string(params.audioKbps) + "k") +
                              " -f " + format + " '" + s->audioFile + "'";
    if (system(audio.c_str()) != 0)
        return nullptr;
    s->pictures = SplitPictures(ReadFile(s->videoFile));
    s->audio = SplitAudioFrames(ReadFile(s->audioFile), params.audioType);
    return made.emplace(key, std::move(s)).first->second.get();
}

// ---- the NAV packs libdvdread's readers find --------------------------------------------

// One NAV pack as the checker prints it (data/nav_check.c).
struct NavLine {
    unsigned long index, pciLbn, dsiLbn, scr, ea, ref[3], next, prev, nextVideo, prevVideo, sPtm, ePtm;
    unsigned hour, minute, second, frame, cell;
};

// The checker, built once from the suite's data folder; empty when it
// cannot be built.
inline const std::string& NavChecker()
{
    static const std::string program = [] {
        const std::string made = ScratchDir() + "/nav_check";
        const std::string build = "cc -O1 -o '" + made + "' '" OMBRELT_RECORDING_DATA
                                  "/nav_check.c' $(pkg-config --cflags --libs dvdread)";
        return system(build.c_str()) == 0 ? made : std::string();
    }();
    return program;
}

// Every NAV pack of a program stream file, in order.
inline std::vector<NavLine> ReadNavPacks(const std::string& file)
{
    std::istringstream lines(Probe("'" + NavChecker() + "' '" + file + "' 2>/dev/null"));
    std::vector<NavLine> navs;
    std::string line;
    while (std::getline(lines, line)) {
        if (line.empty() || line[0] < '0' || line[0] > '9')
            continue;  // the reader's notes (the 1 in the reserved byte after VOBU_VOB_IDN)
        NavLine n{};
        std::istringstream f(line);
        f >> n.index >> n.pciLbn >> n.dsiLbn >> n.scr >> n.ea >> n.ref[0] >> n.ref[1] >> n.ref[2] >> n.next >> n.prev >>
            n.nextVideo >> n.prevVideo >> n.sPtm >> n.ePtm >> std::hex >> n.hour >> n.minute >> n.second >> n.frame >>
            std::dec >> n.cell;
        navs.push_back(n);
    }
    return navs;
}

// ---- the authoring stand-in ---------------------------------------------------------------

// Its data input: a list allocator of 64 KiB samples; every delivered sample
// is kept and appended to `stream`, and released once `holdBack` later
// samples have come (0: at once).
class AuthoringSink : public CBaseInputPin {
public:
    AuthoringSink() : list(true) { SetAllocator(&list); }
    ~AuthoringSink() override { ReleaseAll(); }
    HRESULT Receive(IMediaSample* sample) override
    {
        BYTE* p = nullptr;
        ULONG size = 0;
        sample->GetAcutaulPointer(&p);
        sample->GetActualSize(&size);
        sizes.push_back(size);
        if (log != nullptr)
            log->push_back('D');
        bytes += size;
        if (keep)
            stream.insert(stream.end(), p, p + size);
        if (file != nullptr && fwrite(p, 1, size, file) != size)
            fileFailed = true;
        sample->AddRef();
        kept.push_back(sample);
        while (kept.size() > holdBack) {
            kept.front()->Release();
            kept.pop_front();
        }
        return S_OK;
    }
    HRESULT EndOfStream(unsigned int) override
    {
        ++eos;
        return S_OK;
    }
    void ReleaseAll()
    {
        for (IMediaSample* s : kept)
            s->Release();
        kept.clear();
    }
    CMemListAllocator list;
    Bytes stream;
    std::vector<ULONG> sizes;
    std::deque<IMediaSample*> kept;
    size_t holdBack = 0;
    int eos = 0;
    std::string* log = nullptr;  // 'D' per sample
    bool keep = true;            // false: only count the bytes
    uint64_t bytes = 0;
    FILE* file = nullptr;        // given: each sample is also written there as it comes
    bool fileFailed = false;
};

// Its info input: keeps every record.
class InfoSink : public CBaseInputPin {
public:
    HRESULT PrivateInfo(BYTE* data, int length) override
    {
        records.emplace_back(data, data + length);
        if (log != nullptr && length >= 1)
            log->push_back(char('0' + data[0]));
        return S_OK;
    }
    HRESULT EndOfStream(unsigned int) override
    {
        ++eos;
        return S_OK;
    }
    std::string* log = nullptr;  // the record type's digit per record
    // The records of one type, in order.
    std::vector<Bytes> OfType(uint32_t type) const
    {
        std::vector<Bytes> out;
        for (const Bytes& r : records) {
            uint32_t t = 0;
            memcpy(&t, r.data(), 4);
            if (t == type)
                out.push_back(r);
        }
        return out;
    }
    template <class Record>
    std::vector<Record> Records(uint32_t type) const
    {
        std::vector<Record> out;
        for (const Bytes& r : OfType(type)) {
            Record rec{};
            memcpy(&rec, r.data(), sizeof rec < r.size() ? sizeof rec : r.size());
            out.push_back(rec);
        }
        return out;
    }
    std::vector<Bytes> records;
    int eos = 0;
};

// ---- the driver -----------------------------------------------------------------------------

// A running muxer with its inputs and outputs connected. Feed() replays the
// streams as the encoders deliver them and ends both inputs.
class MuxDriver {
public:
    // `subtype`: 87 mode 3, 88 mode 0, 90 mode 1.
    explicit MuxDriver(int subtype, uint32_t audioType)
    {
        md_open();
        mux = std::make_unique<CDVDProgMuxFilter>(0, 0);
        ctx = mux->Context();
        filters_test::AddPin(upstream, videoOut, "video out");
        filters_test::AddPin(upstream, audioOut, "audio out");
        filters_test::AddPin(downstream, data, "data in");
        filters_test::AddPin(downstream, info, "info in");
        MEDIA_TYPE v = {4, 85, 0, 0, nullptr, 0};
        MEDIA_TYPE a = {3, int(audioType), 0, 0, nullptr, 0};
        MEDIA_TYPE d = {9, subtype, 0, 0, nullptr, 0};
        MEDIA_TYPE i = {77, 1, 0, 0, nullptr, 0};
        // Each step is checked on its own: an earlier failure of the test
        // leaves this driver usable.
        connected = true;
        auto step = [this](HRESULT hr) {
            EXPECT_EQ(hr, S_OK);
            connected = connected && hr == S_OK;
        };
        step(videoOut.Connect(mux->VideoInPin(), &v));
        step(audioOut.Connect(mux->MainAudioInPin(), &a));
        step(mux->DataOutPin()->Connect(&data, &d));
        step(mux->InfoOutPin()->Connect(&info, &i));
        step(data.list.Commit());
        step(mux->Pause(FILTER_FLOW_RUN));
        step(mux->Run());
        upstream.SetState(FILTER_RUNNING);
        downstream.SetState(FILTER_RUNNING);
        data.log = info.log = &log;
        this->audioType = audioType;
    }
    ~MuxDriver()
    {
        upstream.SetState(FILTER_STOPPED);
        downstream.SetState(FILTER_STOPPED);
        mux->Stop();
        data.ReleaseAll();
        videoOut.Disconnect();
        audioOut.Disconnect();
        mux->DataOutPin()->Disconnect();
        mux->InfoOutPin()->Disconnect();
        mux->Stop();
        mux.reset();
        data.list.Decommit(true);
        md_close();  // the next board reset clears the engine's registers
    }

    // Replays `s`: the general records, then every picture and audio frame in
    // time order (a picture at its DTS), the video's end, the audio after
    // it, the audio's end. `pictures` limits the pictures sent (0: all).
    // The first picture shown has PTS `firstShown`; `beforePicture` runs
    // before each picture is sent.
    void Feed(const MadeStreams& s, size_t pictures = 0)
    {
        ASSERT_TRUE(connected);
        if (pictures == 0 || pictures > s.pictures.size())
            pictures = s.pictures.size();
        VIDEO_ENC_GENINFO g = {0, 1, 85, s.tvSystem, 1, 5, 229376, 212992, 2000000, s.gopM, s.gopN, 1, 0};
        ASSERT_EQ(videoOut.DeliverPrivateInfo(reinterpret_cast<BYTE*>(&g), int(sizeof g)), S_OK);
        AUDIO_ENC_GENERAL_INFO ag = {0, int32_t(audioType), 192000, 48000, 0};
        ASSERT_EQ(audioOut.DeliverPrivateInfo(reinterpret_cast<BYTE*>(&ag), int(sizeof ag)), S_OK);

        const uint64_t t0 = firstShown;
        uint32_t gopFirst = 0, gopDisplayBase = 0;
        size_t a = 0;
        auto audioPts = [&](size_t k) { return t0 - 5000 + uint64_t(k) * s.audioTicks; };
        for (size_t k = 0; k < pictures; ++k) {
            const CodedPicture& p = s.pictures[k];
            if (p.opensGop) {
                gopDisplayBase += uint32_t(k) - gopFirst;
                gopFirst = uint32_t(k);
            }
            const uint64_t dts = t0 + (uint64_t(k) - 1) * s.frameTicks;
            const uint64_t pts = t0 + uint64_t(gopDisplayBase + p.temporalReference) * s.frameTicks;
            while (a < s.audio.size() && audioPts(a) <= dts)
                SendAudio(s.audio[a], audioPts(a)), ++a;
            if (beforePicture)
                beforePicture(k);
            SendPicture(p, k, pts, dts, s.tvSystem);
        }
        ASSERT_EQ(videoOut.EndOfStream(0), S_OK);
        for (; a < s.audio.size(); ++a)
            SendAudio(s.audio[a], audioPts(a));
        audioOut.EndOfStream(0);
    }

    void SendPicture(const CodedPicture& p, size_t k, uint64_t pts, uint64_t dts, uint8_t tvSystem)
    {
        VIDEO_ENC_FRAMEINFO f = {};
        f.infoType = 1;
        f.pictureNumber = uint32_t(k + 1);
        f.pictureType = p.type;
        f.fieldCount = 2;
        // The encoder's stamps run in 33 bits.
        mpeg_time_split(pts, &f.PTShigh, &f.PTSlow);
        mpeg_time_split(dts, &f.DTShigh, &f.DTSlow);
        f.word28 = tvSystem == 129 ? 0x80000008u : 0;
        f.vobuStart = uint8_t(p.type == 1 && p.opensGop);
        f.frameSize = uint32_t(p.bytes.size());
        videoOut.DeliverPrivateInfo(reinterpret_cast<BYTE*>(&f), int(sizeof f));
        Write(MUX_INPUT_VIDEO, videoOut, p.bytes);
    }

    void SendAudio(const Bytes& frame, uint64_t pts)
    {
        AUDIO_ENC_FRAME_INFO f = {1, 0, 0, 0, int32_t(frame.size()), 1};
        mpeg_time_split(pts, &f.PTSH, &f.PTSL);
        audioOut.DeliverPrivateInfo(reinterpret_cast<BYTE*>(&f), int(sizeof f));
        Write(MUX_INPUT_MAIN_AUDIO, audioOut, frame);
    }

    // Writes `bytes` into the input's ring at the driver's write position and
    // announces them.
    void Write(int input, CBaseOutputPin& pin, const Bytes& bytes)
    {
        CMemRingAllocator* ring = input == MUX_INPUT_VIDEO ? mux->VideoAllocator() : mux->MainAudioAllocator();
        BYTE* begin = nullptr;
        long size = 0;
        ring->GetBuffer(&begin, &size);
        BYTE*& w = writePos[input];
        if (w == nullptr)
            w = begin;
        // As an encoder, only into the room the muxer gave back: up to the
        // read pointer of the ring's header.
        ASSERT_LT(long(bytes.size()), ring->GetWriteSize()) << "input ring " << input << " overrun";
        BYTE* start = w;
        size_t first = std::min(bytes.size(), size_t(begin + size - w));
        memcpy(w, bytes.data(), first);
        memcpy(begin, bytes.data() + first, bytes.size() - first);
        w += bytes.size();
        if (w >= begin + size)
            w -= size;
        pin.SetWritePointer(w);
        pin.Deliver(start, long(bytes.size()));
        COsalMutexGuard guard(mux->MuxLock());
        maxAudioFill = std::max(maxAudioFill, ctx->nAudioBufFill[0]);
    }

    // Moves the recording `ticks` on, as if it had run that much longer: the
    // SCR and every stamp counted from the start grow by `ticks`.
    void Age(uint64_t ticks)
    {
        COsalMutexGuard guard(mux->MuxLock());
        mux->SetScr(mux->Scr() + ticks);
        for (int input : {MUX_INPUT_VIDEO, MUX_INPUT_MAIN_AUDIO, MUX_INPUT_SECOND_AUDIO})
            mux->SetStartTime(input, mux->StartTime(input) - ticks);
    }

    // The packs of the output, 2048 bytes each.
    size_t Packs() const { return data.stream.size() / 2048; }
    const uint8_t* Pack(size_t i) const { return data.stream.data() + i * 2048; }

    std::unique_ptr<CDVDProgMuxFilter> mux;
    DVDMUX_CONTEXT* ctx = nullptr;
    filters_test::TestFilter upstream, downstream;
    CBaseOutputPin videoOut, audioOut;
    AuthoringSink data;
    InfoSink info;
    uint32_t audioType = 21;
    bool connected = false;
    std::string log;  // deliveries and records in the order they arrived
    uint32_t maxAudioFill = 0;
    BYTE* writePos[3] = {nullptr, nullptr, nullptr};
    uint64_t firstShown = 90000;  // PTS of the first picture shown
    std::function<void(size_t picture)> beforePicture;
};

// Big-endian fields of a pack.
inline uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
inline uint32_t Be16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

// The payloads of the PES packets with `streamId` at the start of each
// pack of a program stream, each less its first `skip` bytes (a sub-header),
// joined.
inline Bytes PesPayload(const Bytes& stream, uint32_t streamId, uint32_t skip)
{
    Bytes out;
    for (size_t i = 0; i < stream.size() / 2048; ++i) {
        const uint8_t* p = stream.data() + i * 2048;
        if (Be32(p + 14) != (0x00000100u | streamId))
            continue;
        const uint32_t end = 14 + 6 + Be16(p + 18);
        out.insert(out.end(), p + 14 + 9 + p[22] + skip, p + end);
    }
    return out;
}

// The video PES payloads of a program stream, joined.
inline Bytes VideoPayload(const Bytes& stream) { return PesPayload(stream, 0xE0, 0); }

// The private-stream-1 audio payloads of a program stream (AC-3: after the
// four bytes of the sub-header), joined.
inline Bytes PrivateAudioPayload(const Bytes& stream) { return PesPayload(stream, 0xBD, 4); }

// The 33-bit SCR base of each pack's header (ISO/IEC 13818-1 2.5.3.3:
// bits 32..30, 29..15 and 14..0 between marker bits), by pack; all ones
// for a pack without a pack header.
inline std::vector<uint64_t> PackScrs(const Bytes& stream)
{
    std::vector<uint64_t> out;
    for (size_t i = 0; i < stream.size() / 2048; ++i) {
        const uint8_t* p = stream.data() + i * 2048;
        const uint64_t b = uint64_t(p[4]) << 32 | uint64_t(Be32(p + 5));  // bytes 4..8
        out.push_back(Be32(p) != 0x000001BA ? ~uint64_t(0)
                                            : (b >> 35 & 7) << 30 | (b >> 19 & 0x7FFF) << 15 | (b >> 3 & 0x7FFF));
    }
    return out;
}

// Where the reference pictures of each VOBU end, found in the program
// stream itself as a player reads it: for the VOBU that opens at pack
// vobuStarts[k], the packs from its start to the last byte of its first,
// second and third I or P picture in coded order (0 when it has fewer).
// `pictures` are the coded pictures the video packs carry, in order.
inline std::vector<std::array<uint32_t, 3>> RefPictureEnds(const Bytes& stream, const std::vector<CodedPicture>& pictures,
                                                           const std::vector<size_t>& vobuStarts)
{
    // The elementary-stream offset at which each video pack's payload ends.
    std::vector<std::pair<size_t, uint64_t>> videoPacks;
    uint64_t es = 0;
    for (size_t i = 0; i < stream.size() / 2048; ++i) {
        const uint8_t* p = stream.data() + i * 2048;
        if (Be32(p + 14) != 0x000001E0)
            continue;
        es += 6 + Be16(p + 18) - 9 - p[22];
        videoPacks.emplace_back(i, es);
    }
    auto packOf = [&](uint64_t byte) -> size_t {
        for (const auto& [pack, end] : videoPacks)
            if (byte < end)
                return pack;
        return SIZE_MAX;
    };
    std::vector<std::array<uint32_t, 3>> out(vobuStarts.size(), std::array<uint32_t, 3>{});
    std::vector<int> refs(vobuStarts.size(), 0);
    uint64_t start = 0;
    for (const CodedPicture& picture : pictures) {
        const uint64_t end = start + picture.bytes.size();
        const size_t first = packOf(start);
        start = end;
        if (picture.type != 1 && picture.type != 2)
            continue;
        auto vobu = std::upper_bound(vobuStarts.begin(), vobuStarts.end(), first);
        if (vobu == vobuStarts.begin())
            continue;
        const size_t k = size_t(vobu - vobuStarts.begin()) - 1;
        if (refs[k] < 3)
            out[k][size_t(refs[k]++)] = uint32_t(packOf(end - 1) - vobuStarts[k]);
    }
    return out;
}

}  // namespace recording_test
