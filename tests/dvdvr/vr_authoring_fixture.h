// The DVD-VR authoring filter on a simulated board: the board root of the
// model tests with the hard-disk recording folder, a flow manager that reads
// the filter's events, and the muxer's stand-in (sim/ps_source) handing the
// filter its samples and records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "dvdfile/udf_recovery.h"
#include "dvdvr/CVRAuthoring.h"
#include "filestore/usage_counter.h"
#include "sim/dsp/ps_source.h"
#include "tests/common/ps_stream.h"
#include "tests/dvdvr/authoring_fixture.h"
#include "tests/dvdvr/vmgi_area_fixture.h"

// The filter with what the tests read of it.
class ProbeVRAuthoring : public CVRAuthoring {
public:
    CVRAuthoringInputPin* InputPin() { return m_pInputPin; }
    CVRAuthoringInfoPin* InfoPin() { return m_pInfoPin; }
    CMemListAllocator* Allocator() { return m_pAllocator; }
    CRTR_VMGI* Model() { return m_pRtrVmgi; }
    uint32_t CurrentStep() const { return m_nCurVobuAlloc; }
    uint32_t BaseStep() const { return m_chapterPeriod; }
    uint32_t Written() const { return m_nWrittenSectors; }
    // Samples received that the writer has not released yet.
    int Queued() const { return m_nQueuedSamples.load(); }
    uint32_t Described() const { return m_nDescribedSectors; }
    void SetFreeSectors(uint32_t n) { m_nFreeSectors = n; }
    int InfoQueued()
    {
        COsalMutexGuard guard(&m_oInfoLock);
        return m_nInfoCount;
    }
};

class VrAuthoringTest : public VmgiAreaTest {
protected:
    // Recording paths: a hard-disk tree ("dvdvr" in the path) and a folder.
    static constexpr const char* kHddPath = "/hdd/dvdvr";
    static constexpr const char* kHddDir = "/hdd/dvdvr/DVD_RTAV";
    static constexpr const char* kUsbPath = "/usb/rec";
    static constexpr const char* kUsbDir = "/usb/rec/DVD_RTAV";

    void SetUp() override
    {
        VmgiAreaTest::SetUp();
        make_dir(kHddDir);
        make_dir(kUsbDir);
        make_dir("/tmp");
        arrange_udf_board();
    }

    void TearDown() override
    {
        for (ProbeVRAuthoring* f : filters_)
            Drop(f);
        filters_.clear();
        VmgiAreaTest::TearDown();
    }

    // A new filter in the flow, its directory made empty and opened; the
    // model's Open result (left as -1 when a shared model is taken).
    ProbeVRAuthoring* NewFilter(const char* path, bool initialize = true, int expectResult = 1)
    {
        ProbeVRAuthoring* f = new ProbeVRAuthoring;
        filters_.push_back(f);
        char name[] = "VR Authoring";
        flow_.AddFilter(f, name);
        if (path != nullptr) {
            int result = -1;
            HRESULT hr = E_FAIL;
            console([&] { hr = initialize ? f->Initialize(path, &result) : f->Open(path, &result); });
            EXPECT_EQ(hr, S_OK) << path;
            EXPECT_EQ(result, expectResult);
        }
        return f;
    }

    void Drop(ProbeVRAuthoring* f)
    {
        console([&] {
            f->Close();
            flow_.RemoveFilter(f);
            delete f;
        });
    }

    // Starts the graph on the filter as the record flow does.
    void Start(ProbeVRAuthoring* f)
    {
        console([&] {
            ASSERT_EQ(f->Pause(FILTER_FLOW_RUN), S_OK);
            ASSERT_EQ(f->Run(), S_OK);
        });
    }

    // Hands the filter everything of `source` as the muxer would; with
    // `withEnd` false the end record stays back.
    void Play(ProbeVRAuthoring* f, const sim::PsSource& source, bool withEnd = true)
    {
        for (const sim::PsDelivery& d : source.Deliveries()) {
            if (d.record) {
                uint32_t type = 0;
                memcpy(&type, d.bytes.data(), sizeof type);
                if (type == 3 && !withEnd)
                    continue;
                std::vector<uint8_t> copy = d.bytes;
                EXPECT_EQ(f->InfoPin()->PrivateInfo(copy.data(), int(copy.size())), S_OK);
            } else {
                IMediaSample* s = AuthoringTest::SampleOf(f->Allocator(), std::string(d.bytes.begin(), d.bytes.end()));
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(f->InputPin()->Receive(s), S_OK);
                s->Release();
            }
        }
    }

    void Record(ProbeVRAuthoring* f, const sim::PsSource& source)
    {
        Start(f);
        console([&] { Play(f, source); });
    }

    std::vector<long> Events() { return AuthoringTest::EventsToStop(flow_); }

    // Records six VOBUs of one field pair each whose muxer announced aspect
    // code `code` from VOBU `from` (from 0) on, for each pair given: the
    // console, the info thread's included; the recording has stopped.
    std::string RecordAnnounced(ProbeVRAuthoring* f, const std::vector<std::pair<size_t, uint8_t>>& announced)
    {
        sim::PsSource source;
        for (int i = 0; i < 6; ++i)
            source.AddSyntheticVobu(1, 30);
        for (const auto& [from, code] : announced)
            source.SetAspectFrom(from, code);
        Start(f);
        // The info thread has printed all by the stop event.
        std::vector<long> events;
        const std::string log = console([&] {
            Play(f, source);
            events = Events();
        });
        EXPECT_EQ(events, std::vector<long>{FE_RECORD_STOP});
        return log;
    }

    // A filter recording into a live-pause ring of `cells` cells of 5120
    // sectors in a tree of its own; null when it was refused.
    ProbeVRAuthoring* NewLivePauseFilter(int cells)
    {
        make_dir("/hdd/livepause/DVD_RTAV");
        ProbeVRAuthoring* f = NewFilter("/hdd/livepause");
        HRESULT hr = E_FAIL;
        if (f->Model() != nullptr)
            console([&] { hr = f->SetLivePause(true, cells, 0, 5120); });
        EXPECT_EQ(hr, S_OK);
        return hr == S_OK ? f : nullptr;
    }

    // The end record Play held back; the recording stops.
    void EndHeldBack(ProbeVRAuthoring* f, const sim::PsSource& source)
    {
        console([&] {
            std::vector<uint8_t> end = sim::PsSource::EndRecord(source.EndPtm());
            f->InfoPin()->PrivateInfo(end.data(), int(end.size()));
        });
        EXPECT_EQ(Events(), std::vector<long>{FE_RECORD_STOP});
    }

    // Writes of a board file moving one sector, from its `at`-th write on
    // for `times` writes (-1: all).
    static void ShortWrites(const std::string& board_path, int at, int times)
    {
        sim::IoFault fault;
        fault.call = sim::StoreCall::Write;
        fault.prefix = board_path;
        fault.error = 0;
        fault.short_bytes = 2048;
        fault.at = at;
        fault.times = times;
        storage().add_fault(fault);
    }

public:
    // The model's tables.
    static M_AVFIT& Movie(CRTR_VMGI* m) { return *dvrIfoPtr<M_AVFIT>(m->m_pIfoHandle->pM_AVFIT); }
    static M_VOBI& Vob(CRTR_VMGI* m, int n) { return dvrIfoPtr<M_VOBI>(Movie(m).pM_VOBI)[n - 1]; }
    static TM_ENT& Tm(CRTR_VMGI* m, int v, int k) { return dvrIfoPtr<TM_ENT>(Vob(m, v).pTM_ENT)[k - 1]; }
    static VOBU_ENT& Vobu(CRTR_VMGI* m, int v, int k) { return dvrIfoPtr<VOBU_ENT>(Vob(m, v).pVOBU_ENT)[k - 1]; }
    static M_VOB_STI& Sti(CRTR_VMGI* m, int n) { return dvrIfoPtr<M_VOB_STI>(Movie(m).pM_VOB_STI)[n - 1]; }

protected:
    AuthoringFlow flow_;
    std::vector<ProbeVRAuthoring*> filters_;
};
