// The file authoring filter: targets by path, handle and socket, the free
// space it leaves, the record type its data pin takes, a ring file's shared
// time map, and WAV and MP3 files completed after the recording and judged
// by ffprobe.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>

#include "authoring_fixture.h"

namespace file_authoring_test {

namespace {

// Lifts members that CFileAuthoring keeps from outside callers, so that a test can feed the pins
// directly and read the filter's state. It overrides nothing, so what runs is the filter's own
// behaviour.
class ProbeAuthoring : public CFileAuthoring {
public:
    CFileAuthoringDataInputPin* DataPin() { return m_pDataInputPin; }
    CFileAuthoringInfoInputPin* InfoPin() { return m_pInfoInputPin; }
    int64_t TotalDiscSpace() const { return m_totalDiscSpace; }
    uint32_t RecordType() const { return m_nRecordType; }
    // Returned by reference, so a test sees the live map and can compare the context pointers of
    // two filters.
    CGeneralIFO& TimeMap() { return m_oGeneralIFO; }
};

// An output pin with nothing of its own, enough to play the muxer's side of a connection to the
// data pin.
class SourcePin : public CBaseOutputPin {};

// Gives each test one filter inside a flow, with the disk simulated by storage(). A recording runs
// Start, then Record, then Finalize or EditMP3ID3Tag, then Close. The completion calls belong
// between Record and Close, because they refuse when nothing is open.
class FileAuthoringTest : public AuthoringTest {
protected:
    static constexpr uint64_t kRing = 16u << 20;  // 8192 blocks

    void SetUp() override
    {
        AuthoringTest::SetUp();
        filter_ = new ProbeAuthoring;
        char name[] = "FileAuthoring";
        flow_.AddFilter(filter_, name);
    }

    void TearDown() override
    {
        // Many tests have closed the filter already, so a second Close has to be harmless. The
        // filter leaves the flow before it is deleted, or the flow would keep a dangling pointer.
        console([&] {
            filter_->Close();
            flow_.RemoveFilter(filter_);
            delete filter_;
        });
        AuthoringTest::TearDown();
    }

    // Free space of /hdd in 2048-byte blocks.
    static void FreeBlocks(int64_t blocks, int error = 0)
    {
        // With blocks of 2048 bytes the count given here is directly comparable to TotalDiscSpace
        // and kBlock. A nonzero error stands for a statfs call that fails.
        sim::StatfsAnswer a;
        a.free_blocks = blocks;
        a.block_size = 2048;
        a.error = error;
        storage().set_statfs("/hdd", a);
    }

    // Opens `path` (array type), checks the space and starts the graph.
    void Start(const std::string& path, bool ring = false)
    {
        // An ASSERT inside the lambda leaves just the lambda. If Open fails, `can` is still false
        // and the check after the lambda fails too. Neither ends the calling test, which goes on
        // with its next line.
        bool can = false;
        console([&] {
            ASSERT_EQ(filter_->Open(path.c_str(), false, ring, ring ? kRing : 0), S_OK);
            ASSERT_EQ(filter_->CanRecord(&can), S_OK);
            filter_->Pause(FILTER_FLOW_RUN);
            filter_->Run();
        });
        ASSERT_TRUE(can);
    }

    void StartRecord(uint32_t tvSystem)
    {
        // The filter takes its frame rate from this message: the time tests expect 25 frames a
        // second for tvSystem 129 and 30 for 128.
        MUX_PRIVATEINFO_START r{};
        r.type = MUX_INFO_START;
        r.tvSystem = tvSystem;
        filter_->InfoPin()->PrivateInfo(reinterpret_cast<BYTE*>(&r), int(sizeof r));
    }

    void Vobu(uint32_t fields, uint32_t sectors)
    {
        // Reports a VOBU through the info pin alone, without data, so time counting and the ring's
        // map can be tested with no sample written.
        MUX_PRIVATEINFO_VOBU r{};
        r.type = MUX_INFO_VOBU;
        r.vobuFields = fields;
        r.vobuPacks = sectors;
        filter_->InfoPin()->PrivateInfo(reinterpret_cast<BYTE*>(&r), int(sizeof r));
    }

    // Samples of the data pin's own allocator, as the muxer hands them.
    void Receive(const std::string& bytes)
    {
        IMemAllocator* a = nullptr;
        filter_->DataPin()->GetAllocator(&a);
        IMediaSample* s = SampleOf(dynamic_cast<IMemListAllocator*>(a), bytes);
        filter_->DataPin()->Receive(s);
        s->Release();
    }

    // Records `data` in samples of `chunk` bytes, ends the stream and waits
    // for the writer's FE_RECORD_STOP.
    void Record(const std::string& data, size_t chunk)
    {
        // Returns after the stop event, so a following read or completion finds the whole
        // recording. The comparison is with the full event list, so a disc error or a full disc
        // fails here; tests that expect such events spell out these steps themselves. The file
        // stays open.
        console([&] {
            StartRecord(129);
            for (size_t at = 0; at < data.size(); at += chunk)
                Receive(data.substr(at, chunk));
            filter_->DataPin()->EndOfStream(0);
            EXPECT_EQ(EventsToStop(flow_), std::vector<long>{FE_RECORD_STOP});
        });
    }

    std::string Probe(const std::string& board_path, const std::string& entries) const
    {
        // The nw=1 option drops the section wrappers, so the output is plain key=value lines that
        // can be compared as one string, and a tag that is not there gives an empty string.
        return Run("ffprobe -v error -show_entries " + entries + " -of default=nw=1 " + host(board_path));
    }

    AuthoringFlow flow_;
    ProbeAuthoring* filter_ = nullptr;
};

TEST_F(FileAuthoringTest, RecordFullComesAtTheBlockPastTheReserve)
{
    // 10240 blocks are 20 MiB. The full event is due once fewer than 5120 blocks (10 MiB) would
    // remain: 5120 written leave exactly 5120 and are accepted, one more leaves 5119.
    FreeBlocks(10240);
    Start("/hdd/rec.mpg");
    EXPECT_EQ(filter_->TotalDiscSpace(), 10240);
    // Dropped samples cost no writes; the filter counts them all the same.
    filter_->DropAllData();
    const std::string sample(32 * kBlock, 'x');
    console([&] {
        // 160 samples of 32 blocks make the 5120 blocks that are still allowed.
        for (int i = 0; i < 5120 / 32; ++i)
            Receive(sample);
        EXPECT_EQ(QueuedEvents(flow_), std::vector<long>{}) << "5120 blocks written";
        Receive(std::string(kBlock, 'y'));
        EXPECT_EQ(QueuedEvents(flow_), std::vector<long>{FE_RECORD_FULL}) << "5121 blocks written";
        Receive(std::string(kBlock, 'y'));
        EXPECT_EQ(QueuedEvents(flow_), std::vector<long>{FE_RECORD_FULL}) << "and again";
    });
}

TEST_F(FileAuthoringTest, CanRecordWeighsTheFreeSpace)
{
    struct Case {
        const char* name;
        int64_t freeBlocks;
        int statfsError;
        bool ring;
        HRESULT result;
        bool can;
        int64_t total;
    };
    // Lack of space is a valid answer, S_OK with false, while a failed statfs gives S_FALSE. A
    // plain file needs more than the 5120-block reserve. A ring needs just its own 8192 blocks, so
    // an exact fit passes and one block less does not, and its total is -1, as for a socket.
    const Case cases[] = {
        {"plenty", 100000, 0, false, S_OK, true, 100000},
        {"10 MiB or less", 5120, 0, false, S_OK, false, 0},
        {"no answer", 100000, EIO, false, S_FALSE, false, 0},
        {"ring fits", 8192, 0, true, S_OK, true, -1},
        {"ring does not fit", 8191, 0, true, S_OK, false, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        FreeBlocks(k.freeBlocks, k.statfsError);
        // Starts as the opposite of the expected answer, so a CanRecord that leaves it unwritten
        // fails the row. This also shows that a failed statfs still sets it to false.
        bool can = !k.can;
        HRESULT hr = E_FAIL;
        console([&] {
            ASSERT_EQ(filter_->Open("/hdd/rec.mpg", false, k.ring, k.ring ? kRing : 0), S_OK);
            hr = filter_->CanRecord(&can);
            filter_->Close();
        });
        EXPECT_EQ(hr, k.result);
        EXPECT_EQ(can, k.can);
        // The total is compared just for rows that can record; the zeros in the other rows are
        // placeholders.
        if (k.can) {
            EXPECT_EQ(filter_->TotalDiscSpace(), k.total);
        }
    }
}

TEST_F(FileAuthoringTest, TheDataPinTakesItsRecordTypeFromTheSubtype)
{
    struct Case {
        int major, subtype;
        HRESULT result;
        uint32_t recordType;
        const char* message;
    };
    // The row order matters, because all rows use the same filter. The two refused rows expect the
    // program stream type that the row before them set, which shows that a refusal leaves the
    // record type alone.
    const Case cases[] = {
        {9, 0x24, S_OK, FILE_RECORD_MP3, "FileAuthoring set record type to mp3 file"},
        {9, 0x27, S_OK, FILE_RECORD_WAV, "FileAuthoring set record type to wav file"},
        {9, 0x58, S_OK, FILE_RECORD_PROGRAM_STREAM, "FileAuthoring set record type to mpg file"},
        {9, 0x17, S_OK, FILE_RECORD_PROGRAM_STREAM, "FileAuthoring set record type to mpg file"},
        {9, 0x99, S_FALSE, FILE_RECORD_PROGRAM_STREAM, "CFileAuthoringDataInputPin connect subtype error"},
        {4, 0x24, S_FALSE, FILE_RECORD_PROGRAM_STREAM, "CFileAuthoringDataInputPin connect majortype error"},
    };
    EXPECT_EQ(filter_->RecordType(), FILE_RECORD_NONE);
    for (const Case& k : cases) {
        CBaseFilter muxer;  // stopped, as pins connect
        SourcePin source;
        char pinName[] = "DVD Program Muxer Data Output";
        muxer.AddPin(&source, pinName);
        CMediaType mt;
        mt.SetMajorType(k.major);
        mt.SetSubType(k.subtype);
        HRESULT hr = E_FAIL;
        const std::string out = console([&] { hr = source.Connect(filter_->DataPin(), &mt); });
        EXPECT_EQ(hr, k.result) << k.message;
        EXPECT_EQ(filter_->RecordType(), k.recordType) << k.message;
        EXPECT_NE(out.find(k.message), std::string::npos) << out;
        // A refused type leaves no half connection behind.
        EXPECT_EQ(filter_->DataPin()->IsConnected(), k.result == S_OK) << k.message;
        // Frees the filter's data pin, which the next row connects again from a new source.
        source.Disconnect();
    }
}

TEST_F(FileAuthoringTest, OpenRefusesWhatItCannotUse)
{
    // Eight characters longer than FILE_AUTHORING_PATH_SIZE, counting the folder and the
    // extension.
    const std::string longPath = "/hdd/" + std::string(FILE_AUTHORING_PATH_SIZE, 'p') + ".ts";
    console([&] {
        EXPECT_EQ(filter_->Open(longPath.c_str(), false, false, 0), E_FAIL);
        EXPECT_EQ(filter_->Open("/nowhere/rec.ts", false, false, 0), E_FAIL);
        // A ring too small for its time map of 2048-byte units.
        EXPECT_EQ(filter_->Open("/hdd/small.ring", false, true, kRing - kBlock), E_FAIL);
        // The cast picks the overload that takes an open GFile. The two calls after it pass
        // descriptors: a negative one, and one with false as second argument where the socket test
        // passes true.
        EXPECT_EQ(filter_->Open(static_cast<GFile*>(nullptr), false, 0), E_FAIL);
        EXPECT_EQ(filter_->Open(-1, true, false, 0), E_FAIL);
        EXPECT_EQ(filter_->Open(5, false, false, 0), E_FAIL);
        // Nothing open: the file edits refuse instead of stopping the program.
        EXPECT_EQ(filter_->Finalize(), S_FALSE);
        int year = 2024;
        EXPECT_EQ(filter_->EditMP3ID3Tag(nullptr, nullptr, nullptr, &year, nullptr, nullptr), S_FALSE);
    });
    // A refused Open must leave no file behind, and that includes the ring that was too small.
    EXPECT_TRUE(std::filesystem::is_empty(host("/hdd")));
}

TEST_F(FileAuthoringTest, ARingOpenedTwiceSharesOneTimeMap)
{
    struct Case {
        uint32_t tvSystem;
        uint32_t entries;  // VOBUs of 12 fields: every 35 (625/50) or 40 (525/60) fields
    };
    FreeBlocks(100000);
    // Counting afresh from each entry, 12-field VOBUs reach 35 fields at the third (36) and 40 at
    // the fourth (48). Ten VOBUs thus give entries at 3, 6 and 9, or at 4 and 8. Both passes use
    // the same path, so the second also needs a map that starts from zero after the closes.
    for (const Case& k : {Case{129, 3}, Case{128, 2}}) {
        SCOPED_TRACE(k.tvSystem);
        Start("/hdd/shift.ts", true);
        GFile* reader = nullptr;
        ProbeAuthoring second;
        console([&] {
            // The second filter gets its own read handle on the ring the first one is recording,
            // and must find the same time map through it.
            reader = GFileOpenRING("/hdd/shift.ts", O_RDONLY, int64_t(kRing), GFILE_TYPE_ARRAY);
            ASSERT_NE(reader, nullptr);
            ASSERT_EQ(second.Open(reader, true, kRing), S_OK);
        });
        ASSERT_NE(filter_->TimeMap().m_pIFOContext, nullptr);
        EXPECT_EQ(second.TimeMap().m_pIFOContext, filter_->TimeMap().m_pIFOContext);

        StartRecord(k.tvSystem);
        // The VOBUs are reported to the first filter alone, so the elapsed seconds that the second
        // returns can only come from the shared map. Ten times 100 sectors put the head at 1000.
        for (int i = 0; i < 10; ++i)
            Vobu(12, 100);
        EXPECT_EQ(filter_->TimeMap().GetTotalEntryNumber(), k.entries);
        EXPECT_EQ(filter_->TimeMap().GetHeadPos(), 1000u) << "advanced by sectors";
        FILE_AUTHORING_TIME_INFO info{};
        EXPECT_EQ(second.GetTimeInfo(&info), S_OK);
        EXPECT_EQ(uint32_t(info.window3), kRing / kBlock - CIRCULAR_RESERVE_UNITS) << "units of 2048 bytes";
        EXPECT_EQ(info.elapsedSeconds, int32_t(k.entries));
        console([&] {
            // The test opened the reader handle and closes it itself, after the filter that used
            // it.
            second.Close();
            GFileClose(reader);
            filter_->Close();
        });
        EXPECT_EQ(second.GetTimeInfo(&info), S_FALSE);
    }
}

TEST_F(FileAuthoringTest, FinalizeCompletesTheHeaderOfAWavName)
{
    const std::string src = host("/src.wav");
    // The bitexact flags keep ffmpeg from adding an encoder tag chunk, which would move the
    // samples away from byte 44.
    Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -ac 1 -c:a pcm_s16le "
        "-fflags +bitexact -flags:a +bitexact -y " + src);
    std::string wav = get_file("/src.wav");
    ASSERT_EQ(wav.size(), 16044u) << "a 44-byte header and 8000 16-bit samples";
    // A live recording's header leaves both sizes open.
    wav.replace(4, 4, 4, '\0');
    // Byte 4 holds the RIFF size and byte 40 the size of the data chunk; Finalize has to fill in
    // both.
    wav.replace(40, 4, 4, '\0');

    for (const char* name : {"/hdd/rec.wav", "/hdd/rec.WaV"}) {
        SCOPED_TRACE(name);
        Start(name);
        // Samples of 4096 bytes, the last one 3756: 7 whole blocks but
        // 16044 bytes written.
        Record(wav, 4096);
        console([&] {
            EXPECT_EQ(filter_->Finalize(), S_OK);
            filter_->Close();
        });
        const std::string got = get_file(name);
        ASSERT_EQ(got.size(), wav.size());
        // For the mixed-case name Finalize still returns S_OK, yet the two zeroed sizes must stay
        // as they were recorded.
        if (std::string(name) == "/hdd/rec.wav") {
            EXPECT_EQ(Probe(name, "format=duration"), "duration=1.000000\n");
            EXPECT_EQ(got.substr(44), wav.substr(44));
        } else {
            EXPECT_EQ(got, wav) << "only wav and WAV names are completed";
        }
    }
}

TEST_F(FileAuthoringTest, TheId3TagTakesTheFieldsThatFit)
{
    const std::string src = host("/src.mp3");
    Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -c:a libmp3lame -b:a 32k "
        "-id3v2_version 0 -map_metadata -1 -y " + src);
    // An empty ID3v1 tag behind the frames, as a recorder leaves it (genre
    // 255: none).
    const std::string mp3 = get_file("/src.mp3") + "TAG" + std::string(124, '\0') + "\xff";
    // The tag edit reads the last 4096 bytes, so a shorter file would fail for a different reason
    // than the ones tested here.
    ASSERT_GT(mp3.size(), 4096u);
    Start("/hdd/song.mp3");
    Record(mp3, 5000);

    // Exactly 30 characters, the full width of an ID3v1 title; the next string has 31.
    char title[] = "Thirty characters exactly ok!!";
    char tooLong[] = "Thirty-one characters, one more";
    char artist[] = "Artist", album[] = "Album", comment[] = "Comment", genre[] = "\x11";
    int year = 2024, badYear = 10000;
    // The comment comes before the year here, but EditMP3ID3Tag takes the year first, so the call
    // below passes the fields by name in a different order.
    struct Refusal {
        char* title;
        char* artist;
        char* album;
        char* comment;
        int* year;
        const char* message;
    };
    // The last row pairs a valid title with a five-digit year, so the unchanged file afterwards
    // also shows that no field is written before all are checked.
    const Refusal refusals[] = {
        {tooLong, nullptr, nullptr, nullptr, nullptr, "title length too long"},
        {nullptr, tooLong, nullptr, nullptr, nullptr, "artist length too long"},
        {nullptr, nullptr, tooLong, nullptr, nullptr, "album length too long"},
        {nullptr, nullptr, nullptr, tooLong, nullptr, "comment length too long"},
        {title, nullptr, nullptr, nullptr, &badYear, "year out of range"},
    };
    for (const Refusal& r : refusals) {
        HRESULT hr = S_OK;
        const std::string out =
            console([&] { hr = filter_->EditMP3ID3Tag(r.title, r.artist, r.album, r.year, r.comment, genre); });
        EXPECT_EQ(hr, S_FALSE) << r.message;
        EXPECT_NE(out.find(r.message), std::string::npos) << out;
    }
    // Until Close the recording lies under the name with _R00; Close brings it to the name given
    // to Open.
    EXPECT_TRUE(get_file("/hdd/song_R00.mp3") == mp3) << "a refused edit writes nothing";

    console([&] {
        EXPECT_EQ(filter_->EditMP3ID3Tag(title, artist, album, &year, comment, genre), S_OK);
        filter_->Close();
    });
    EXPECT_EQ(Probe("/hdd/song.mp3", "format_tags=title,artist,album,date,comment,genre"),
              "TAG:title=Thirty characters exactly ok!!\nTAG:artist=Artist\nTAG:album=Album\n"
              "TAG:date=2024\nTAG:comment=Comment\nTAG:genre=Rock\n");
    const std::string got = get_file("/hdd/song.mp3");
    // The year follows "TAG" and three fields of 30 bytes, so it starts at 3 + 90 = 93 within the
    // 128-byte tag.
    EXPECT_EQ(got.substr(got.size() - 128 + 93, 4), "2024") << "the year in four ASCII digits";
}

// The header or tag is completed from the bytes the file holds, and only a
// completion that reached the disk is reported done: the last sample's write
// failing leaves a WAV header of the shorter file (ffprobe finds its length)
// and an MP3 file without its tag; a failed sync of the completion fails it.
TEST_F(FileAuthoringTest, CompletionsTellWhatTheFileHoldsAndReachTheDisk)
{
    const std::string wavSrc = host("/src.wav"), mp3Src = host("/src.mp3");
    Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=8000:duration=1 -ac 1 -c:a pcm_s16le "
        "-fflags +bitexact -flags:a +bitexact -y " + wavSrc);
    Run("ffmpeg -v error -f lavfi -i sine=frequency=440:sample_rate=22050:duration=2 -c:a libmp3lame -b:a 32k "
        "-id3v2_version 0 -map_metadata -1 -y " + mp3Src);
    const std::string wav = get_file("/src.wav");
    const std::string mp3 = get_file("/src.mp3") + "TAG" + std::string(124, '\0') + "\xff";
    ASSERT_EQ(wav.size(), 16044u);
    struct Case {
        const char* name;
        const char* path;
        const std::string* data;
        sim::StoreCall call;  // failing: the last sample's write, or the completion's sync
        HRESULT result;
        const char* probe;  // what ffprobe then finds
    };
    // In the first row 12244 bytes at 16000 bytes a second give 0.76525 s. In the sync rows the
    // completed bytes are in the file, so ffprobe finds them although the call fails. The MP3 file
    // without its last sample has lost its tag, so there is nothing to edit.
    const Case cases[] = {
        // 12288 bytes held: 12244 of samples.
        {"wav, last write", "/hdd/a.wav", &wav, sim::StoreCall::Write, S_OK, "duration=0.765250\n"},
        {"wav, sync", "/hdd/b.wav", &wav, sim::StoreCall::Fsync, S_FALSE, "duration=1.000000\n"},
        {"mp3, last write", "/hdd/a.mp3", &mp3, sim::StoreCall::Write, S_FALSE, ""},
        {"mp3, sync", "/hdd/b.mp3", &mp3, sim::StoreCall::Fsync, S_FALSE, "TAG:title=t\n"},
    };
    const size_t chunk = 4096;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string& data = *k.data;
        // Start of the final sample; for the WAV file 16043 / 4096 = 3, so 12288, and the fourth
        // write is the first to fail. The -1 keeps a length that is an exact multiple of the chunk
        // from giving an empty last sample.
        const size_t last = (data.size() - 1) / chunk * chunk;
        Start(k.path);
        HRESULT hr = E_FAIL, closed = E_FAIL;
        std::vector<long> events;
        // Each whole sample is one write; the last one's tries all fail.
        if (k.call == sim::StoreCall::Write)
            storage().add_fault({sim::StoreCall::Write, "/hdd", EIO, 0, int(last / chunk) + 1, -1});
        console([&] {
            StartRecord(129);
            for (size_t at = 0; at < last; at += chunk)
                Receive(data.substr(at, chunk));
            Receive(data.substr(last));
            filter_->DataPin()->EndOfStream(0);
            events = EventsToStop(flow_);
            // The write fault must be gone before the completion, which writes too. The sync fault
            // is added only now, so that it meets the completion and not the recording.
            storage().reset();
            if (k.call == sim::StoreCall::Fsync)
                storage().add_fault({sim::StoreCall::Fsync, "/hdd", EIO});
            char title[] = "t";
            hr = k.data == &wav ? filter_->Finalize()
                                : filter_->EditMP3ID3Tag(title, nullptr, nullptr, nullptr, nullptr, nullptr);
            // Lifts the sync fault so that Close can succeed in every row.
            storage().reset();
            closed = filter_->Close();
        });
        // The lost write is reported at the recording's end.
        const std::vector<long> lost{FE_RECORD_DISC_ERROR, FE_RECORD_STOP}, whole{FE_RECORD_STOP};
        EXPECT_EQ(events, k.call == sim::StoreCall::Write ? lost : whole);
        EXPECT_EQ(hr, k.result);
        EXPECT_EQ(closed, S_OK);
        const std::string entries = k.data == &wav ? "format=duration" : "format_tags=title";
        EXPECT_EQ(Probe(k.path, entries), k.probe);
    }
}

// The stop is reported once the recording's last bytes are written, also a
// tail of less than a block behind its announced count that the writer
// reaches after the count (its writes held back until the stream's end).
TEST_F(FileAuthoringTest, TheStopComesAfterTheRecordingsLastBytes)
{
    const std::string data = pattern(2 * kBlock + 100, 7);
    Start("/hdd/tail.mp3");
    // Atomic because the watcher may run on another thread than the test. If the file is missing,
    // file_size returns its all-ones error value, which becomes -1 again and fails the comparison.
    std::atomic<int64_t> atStop{-1};
    flow_.Watch([&](long code) {
        std::error_code ec;
        if (code == FE_RECORD_STOP)
            atStop = int64_t(std::filesystem::file_size(host("/hdd/tail_R00.mp3"), ec));
    });
    // Holds all writes until the stream has ended, so the announced byte count is complete before
    // the writer starts on the data. The release must come before EventsToStop, which would
    // otherwise wait for a stop that cannot happen.
    storage().stall_writes("/hdd");
    std::vector<long> events;
    console([&] {
        StartRecord(129);
        Receive(data.substr(0, 2 * kBlock));
        Receive(data.substr(2 * kBlock));
        filter_->DataPin()->EndOfStream(0);
        storage().release_writes();
        events = EventsToStop(flow_);
    });
    // The watcher refers to locals of this test and must be removed before they go, since the flow
    // outlives them.
    flow_.Watch(nullptr);
    EXPECT_EQ(events, std::vector<long>{FE_RECORD_STOP});
    EXPECT_EQ(atStop.load(), int64_t(data.size()));
    console([&] { EXPECT_EQ(filter_->Close(), S_OK); });
    EXPECT_EQ(get_file("/hdd/tail.mp3"), data);
}

// A close that cannot complete the recording (its parts kept, an older
// recording still under the name) is reported.
TEST_F(FileAuthoringTest, ACloseThatCannotCompleteTheRecordingFails)
{
    put_file("/hdd/rec.mpg", "an older recording");
    Start("/hdd/rec.mpg");
    Record(pattern(4 * kBlock, 1), 2 * kBlock);
    // With both rename and unlink failing, Close can neither move the recording over the older
    // file nor remove that file first. The reset afterwards lets TearDown close without these
    // faults.
    storage().add_fault({sim::StoreCall::Rename, "/hdd", EIO, 0, 1, -1});
    storage().add_fault({sim::StoreCall::Unlink, "/hdd", EIO, 0, 1, -1});
    HRESULT hr = S_OK;
    const std::string out = console([&] { hr = filter_->Close(); });
    storage().reset();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_NE(out.find("Close the target file FAIL!!!!!!!"), std::string::npos) << out;
    EXPECT_EQ(get_file("/hdd/rec_R00.mpg"), pattern(4 * kBlock, 1));
}

TEST_F(FileAuthoringTest, TheId3TagNeedsATagInAFileOfOneBlockPair)
{
    // 4000 bytes are fewer than the 4096 the edit reads from the end, so the read itself fails.
    // The second file is long enough to be read but has no "TAG" in it.
    Start("/hdd/short.mp3");
    Record(std::string(4000, 'a'), 4000);
    int year = 2024;
    std::string out = console([&] { EXPECT_EQ(filter_->EditMP3ID3Tag(nullptr, nullptr, nullptr, &year, nullptr, nullptr), S_FALSE); });
    EXPECT_NE(out.find("read 4096 bytes error"), std::string::npos) << out;
    console([&] { filter_->Close(); });

    Start("/hdd/plain.mp3");
    Record(std::string(3 * 4096, 'b'), 4096);
    out = console([&] { EXPECT_EQ(filter_->EditMP3ID3Tag(nullptr, nullptr, nullptr, &year, nullptr, nullptr), S_FALSE); });
    EXPECT_NE(out.find("not mp3 ID3v1 tag"), std::string::npos) << out;
}

TEST_F(FileAuthoringTest, RecordTimeCountsFramesOfTheTvSystem)
{
    struct Case {
        uint32_t tvSystem;
        uint32_t fields;
        int h, m, s, f;
    };
    // 91532 frames at 25 a second are 3661 s and 7 frames, so 1:01:01 and 7. At 30 a second 217799
    // frames are 7259 s and 29 frames, and the odd extra field is dropped.
    const Case cases[] = {
        {129, 2 * (3600 * 25 + 61 * 25 + 7), 1, 1, 1, 7},
        {128, 2 * (2 * 3600 * 30 + 59 * 30 + 29) + 1, 2, 0, 59, 29},
    };
    for (const Case& k : cases) {
        // Restarts the count, or the second row would include the fields of the first. No file
        // needs to be open for this.
        StartRecord(k.tvSystem);
        Vobu(k.fields, 0);
        int h = -1, m = -1, s = -1, f = -1;
        EXPECT_EQ(filter_->GetRecordTime(&h, &m, &s, &f), S_OK);
        EXPECT_EQ(std::vector<int>({h, m, s, f}), std::vector<int>({k.h, k.m, k.s, k.f}));
    }
}

TEST_F(FileAuthoringTest, NameCallsGiveTheStoreResult)
{
    put_file("/hdd/a.ts", "abc");
    int error = -1;
    // The name calls work with no target open, and the error pointer may be null. Success writes 0
    // over the initial -1; deleting a missing file gives S_FALSE and a nonzero error.
    console([&] {
        EXPECT_EQ(filter_->FileRename("/hdd/a.ts", "/hdd/b.ts", &error), S_OK);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(filter_->FileSetReadOnly("/hdd/b.ts", true, nullptr), S_OK);
        EXPECT_EQ(filter_->FileDelete("/hdd/none.ts", &error), S_FALSE);
    });
    EXPECT_NE(error, 0);
    EXPECT_TRUE(exists("/hdd/b.ts"));
    EXPECT_EQ(filter_->GetIFOContextSize(), int(sizeof(IFO_CONTEXT)));
}

TEST_F(FileAuthoringTest, ASocketTargetGetsTheStream)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    bool can = false;
    console([&] {
        ASSERT_EQ(filter_->Open(pair[0], true, false, 0), S_OK);
        ASSERT_EQ(filter_->CanRecord(&can), S_OK);
        filter_->Pause(FILTER_FLOW_RUN);
        filter_->Run();
    });
    EXPECT_TRUE(can);
    EXPECT_EQ(filter_->TotalDiscSpace(), -1);
    const std::string data = pattern(5 * kBlock, 3);
    // Goes out as samples of three and two blocks. The other end is read only after the stop, so
    // the 10240 bytes have to fit the socket's buffer.
    Record(data, 3 * kBlock);
    std::string got(data.size(), '\0');
    // A stream socket may hand over the data in pieces; MSG_WAITALL waits until all of it has
    // arrived.
    ASSERT_EQ(recv(pair[1], &got[0], got.size(), MSG_WAITALL), ssize_t(got.size()));
    EXPECT_EQ(got, data);
    console([&] { filter_->Close(); });
    // The test closes both descriptors itself, pair[0] after the filter has finished with it.
    close(pair[0]);
    close(pair[1]);
}

}  // namespace

}  // namespace file_authoring_test
