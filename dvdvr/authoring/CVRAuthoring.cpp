// The DVD-VR authoring filter: its pins, the info ring and the sample queue,
// the info and writer threads, the muxer's records turned into the model's
// VOBs, cells and entries, the movie file written in normal recording and
// in the live-pause ring, and the directory opened, shared and closed.
#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/authoring/vr_authoring_log.h"

#include <sys/resource.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo_open.h"
#include "dvdfile/udf_recovery.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "filestore/keyvalue_db/ebase.h"
#include "filestore/usage_counter.h"
#include "filters/CFlowManager.h"
#include "platform/board.h"
#include "platform/addr32.h"
#include "platform/osal.h"
#include "platform/pli.h"
#include "recording/CDVDProgMux.h"

#define DASSERT_SOURCE "VRAuthoring.cpp"

namespace {

constexpr const char* kSource = "VRAuthoring.cpp";
constexpr const char* kInputPinName = "Authoring Input";
constexpr const char* kInfoPinName = "Authoring Info";

// The input pin's samples: 66 buffers of 64 KiB.
constexpr int32_t kBufferCount = 66;
constexpr int32_t kBufferSize = 65536;
constexpr int32_t kBufferAlignment = 4;
constexpr long kListAllocatorKind = 1;

constexpr uint32_t kSectorBytes = 2048;

// Waits of the threads.
constexpr long kInfoWaitMs = 500;
constexpr long kFirstSampleWaitMs = 10;
constexpr long kBurstWaitMs = 0;
constexpr long kIdleWaitMs = 500;
// The end record waits this long at most for the described sectors to be
// written (31 times 50 ms).
constexpr int64_t kDrainWaitUs = 31 * 50 * 1000;
constexpr int kWriterNice = -2;
constexpr uint32_t kShortWritesPerError = 3;

// Records of the muxer; the aspect record is this system's own.
enum : uint32_t {
    kRecStart = 0,
    kRecVobu = 1,
    kRecCell = 2,
    kRecEnd = 3,
    kRecAspect = MUX_INFO_ASPECT,
    kRecLastIgnored = 7
};
constexpr size_t kAspectCode = offsetof(MUX_PRIVATEINFO_ASPECT, aspectCode);
constexpr size_t kStartVideoCoding = 4, kStartTvSystem = 12, kStartResolution = 16, kStartVideoBitRate = 24,
                 kStartAudioCoding = 28, kStartAudioBitRate = 32, kStartRecordBytes = 36;
constexpr size_t kVobuFirstRef = 8, kVobuFields = 36, kVobuSectors = 40, kVobuStartPtm = 44, kVobuEndPtm = 48,
                 kVobuRecordBytes = 52;
constexpr size_t kEndPtm = 8, kEndRecordBytes = 12;

// Stream information.
constexpr uint32_t kVideoMpeg2 = 85, kVideoMpeg1 = 115;
constexpr uint32_t kTv525 = 128, kTv625 = 129;
constexpr int kVideoCodingShift = 14, kTvSystemShift = 12, kResolutionShift = 3;
constexpr uint32_t kResolutionBits[] = {3, 2, 5, 4, 1, 0};  // by resolution code 0 to 5
struct AudioCodingRow {
    uint32_t coding;
    uint16_t high;  // bits 15-13
    uint16_t mid;   // bits 7-6
};
constexpr AudioCodingRow kAudioCodings[] = {{21, 0, 3}, {17, 2, 1}, {18, 3, 1}, {19, 4, 0}};
constexpr int kAudioHighShift = 13, kAudioMidShift = 6;
constexpr uint16_t kAudioLowBits = 1;
constexpr uint32_t kAudioBitRates[] = {64000,  80000,  96000,  112000, 128000, 160000, 192000,
                                       224000, 256000, 320000, 384000, 448000, 768000, 1536000};
constexpr size_t kStiBitRateByte = 6;
constexpr uint32_t kHighBitRate = 1431000;
constexpr int32_t kGuardLivePauseHigh = 4, kGuardLivePauseLow = 6, kGuardNormal = 12;

// Model limits by index.
constexpr uint8_t kMaxRingCells = 5, kMaxVobusLivePause = 10;
constexpr uint32_t kLivePauseDefaultAlloc = 4;
constexpr uint32_t kMinCellSectors = 5120;
constexpr int kRepPictFrame = 3;
constexpr int kRoomFull = 0, kRoomLastCell = 2;

// The shared-model database and its entries: key {8, disc kind}, value
// {12, process id, model id of that process}.
constexpr const char* kDbPath = "/tmp/dbVR_RTR_VMGI";
constexpr const char* kDbLockPath = "/tmp/dbVR_RTR_VMGI.lock";
constexpr uint32_t kKeyBytes = 8;
constexpr uint32_t kValueBytes = 12;
constexpr const char* kDvdPrefix = "/dev/dvd/";
constexpr size_t kDvdPrefixLength = 9;
constexpr const char* kMmapDirectory = "/usr/local/etc/hdd/root/recovery";


uint32_t Word(const BYTE* record, size_t offset)
{
    uint32_t v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}

// The bytes a record of `type` must have for the fields the filter reads.
int RecordBytes(uint32_t type)
{
    switch (type) {
    case kRecStart: return int(kStartRecordBytes);
    case kRecVobu: return int(kVobuRecordBytes);
    case kRecEnd: return int(kEndRecordBytes);
    case kRecAspect: return int(sizeof(MUX_PRIVATEINFO_ASPECT));
    default: return int(sizeof(uint32_t));
    }
}

// The first live-pause cell boundary at or after `sector`; 0 without cells.
uint32_t CellBoundary(uint32_t sector, uint32_t cell)
{
    return cell == 0 ? 0 : (sector + cell - 1) / cell * cell;
}

// ---- models shared in this process ---------------------------------------------------------

// Models the shared-model database names by their id in this process; the
// database never holds an address, and an entry of another process (or of
// one that ended) names no model here.
struct SharedModel {
    uint32_t id;
    CRTR_VMGI* model;
};
constexpr int kMaxSharedModels = 8;
SharedModel g_sharedModels[kMaxSharedModels];
uint32_t g_nextModelId = 1;
COsalMutex g_sharedLock;
// The process that has repaired the hard-disk tree (a forked child is a
// process of its own).
pid_t g_udfCheckedBy = 0;

uint32_t RegisterModel(CRTR_VMGI* model)
{
    COsalMutexGuard guard(&g_sharedLock);
    for (SharedModel& m : g_sharedModels) {
        if (m.model == model)
            return m.id;
    }
    for (SharedModel& m : g_sharedModels) {
        if (m.model == nullptr) {
            m = {g_nextModelId++, model};
            return m.id;
        }
    }
    return 0;
}

void UnregisterModel(CRTR_VMGI* model)
{
    COsalMutexGuard guard(&g_sharedLock);
    for (SharedModel& m : g_sharedModels) {
        if (m.model == model)
            m = {0, nullptr};
    }
}

CRTR_VMGI* FindModel(uint32_t pid, uint32_t id)
{
    if (pid != uint32_t(getpid()) || id == 0)
        return nullptr;
    COsalMutexGuard guard(&g_sharedLock);
    for (const SharedModel& m : g_sharedModels) {
        if (m.id == id)
            return m.model;
    }
    return nullptr;
}

struct DbKey {
    uint32_t size;
    uint32_t kind;
};
struct DbValue {
    uint32_t size;
    uint32_t pid;
    uint32_t id;
};
static_assert(sizeof(DbKey) == kKeyBytes, "a key datum is 8 bytes");
static_assert(sizeof(DbValue) == kValueBytes, "a value datum is 12 bytes");

// The model a key's entry names in this process: found (the entry exists)
// and the model, null when it names none of ours.
bool LookUp(EbDatabase& db, const DbKey& key, CRTR_VMGI** model)
{
    void* value = nullptr;
    int error = 0;
    *model = nullptr;
    if (db.GetValue(&key, &value, &error) != EB_OK || value == nullptr)
        return false;
    DbValue v{};
    memcpy(&v.size, value, sizeof v.size);
    if (v.size == kValueBytes) {
        memcpy(&v, value, sizeof v);
        *model = FindModel(v.pid, v.id);
    }
    return true;
}

// The database file made when missing: EB_OK made, EB_REFUSED there
// already, anything else a failure.
int CreateDatabase()
{
    int created = EbDatabase::Create(kDbPath);
    if (created == EB_UNREADABLE) {
        board_unlink(kDbLockPath);
        created = EbDatabase::Create(kDbPath);
        if (created != EB_OK)
            return EB_UNREADABLE;
    }
    return created;
}

// The database opened (created when missing): 0, or -1. A file that does
// not open (cut short, damaged, unreadable) is made anew: its entries name
// models of the process that wrote them, so it holds nothing that this or
// a later process needs.
int OpenDatabase(EbDatabase& db, bool* existed)
{
    int created = CreateDatabase();
    if (created != EB_OK && created != EB_REFUSED)
        return -1;
    int opened = db.Open(kDbPath);
    if (opened == EB_ALREADY_OPEN) {
        db.Close();
        opened = db.Open(kDbPath);
    }
    if (opened == EB_UNREADABLE || opened == EB_RECORD_MISSING) {
        printf("[%s:%d]:%s()- %s does not open (%d): made anew\n", kSource, __LINE__, "OpenDatabase", kDbPath,
               opened);
        if (opened == EB_RECORD_MISSING)
            db.Close();
        if (board_unlink(kDbPath) != 0 && errno != ENOENT)
            return -1;
        created = CreateDatabase();
        if (created != EB_OK && created != EB_REFUSED)
            return -1;
        opened = db.Open(kDbPath);
    }
    if (existed != nullptr)
        *existed = created == EB_REFUSED;
    return opened == EB_OK ? 0 : -1;
}

// Removes the entries naming `model`: 0, or -1 when a deletion failed.
int ForgetModel(CRTR_VMGI* model, bool strict)
{
    EbDatabase db;
    if (OpenDatabase(db, nullptr) != 0) {
        if (strict)
            VR_FAILED("Close");
        UnregisterModel(model);
        return strict ? -1 : 0;
    }
    bool remaining = false;
    bool matched = false;
    for (uint32_t kind = 0; kind <= 1; ++kind) {
        const DbKey key{kKeyBytes, kind};
        CRTR_VMGI* named = nullptr;
        if (!LookUp(db, key, &named))
            continue;
        if (!matched && named == model) {
            matched = true;
            int error = 0;
            if (db.DeleteKey(&key, &error) != EB_OK) {
                db.Close();
                VR_FAILED("Close");
                UnregisterModel(model);
                return strict ? -1 : 0;
            }
        } else {
            remaining = true;
        }
    }
    db.Close();
    UnregisterModel(model);
    if (!remaining) {
        board_unlink(kDbPath);
        board_unlink(kDbLockPath);
    }
    return 0;
}

// A change of the hard-disk tree that an earlier process left half done is
// repaired before this process first opens or sets up a hard-disk area:
// never while a change of this process is open, which it would undo.
void RepairInterruptedChange(const char* name)
{
    if (g_udfCheckedBy == getpid())
        return;
    g_udfCheckedBy = getpid();
    if (check_record_udf() != 0)
        printf("[%s:%d]:%s()- check_record_udf failed\n", kSource, __LINE__, name);
}

// The directory of a filter path: "DVD_RTAV" under it, false when it does
// not fit; with its disc type and live-pause flag.
bool DirectoryOf(const char* path, char (&dir)[VR_PATH_SIZE], uint8_t* discType, uint8_t* livePause)
{
    if (path == nullptr)
        return false;
    const size_t n = strlen(path);
    const char* join = n > 0 && path[n - 1] == '/' ? "" : "/";
    char built[VR_PATH_SIZE];
    if (size_t(snprintf(built, sizeof built, "%s%sDVD_RTAV", path, join)) >= sizeof built)
        return false;
    *livePause = 0;
    if (CheckIsLivePausePath(built) != 0) {
        *livePause = 1;
        *discType = DVR_DISC_HDD;
    } else if (CheckIsNormalRecPath(built) != 0) {
        *discType = DVR_DISC_HDD;
    } else if (strncmp(built, kDvdPrefix, kDvdPrefixLength) == 0) {
        *discType = DVR_DISC_OPTICAL;
    } else {
        *discType = DVR_DISC_OTHER_TREE;
    }
    if (strncmp(built, kDvdPrefix, kDvdPrefixLength) == 0) {
        if (size_t(snprintf(dir, sizeof dir, "./DVD/%s", built + kDvdPrefixLength)) >= sizeof dir)
            return false;
    } else {
        memcpy(dir, built, sizeof dir);
    }
    return true;
}

}  // namespace

void VrAuthoringFailed(int line, const char* name)
{
    printf("[%s:%d]%s() failed -------------------------------------> :(\n", kSource, line, name);
}

void VrAuthoringCheckFailed(int line, const char* name, const char* dir)
{
    printf("[%s:%d]:%s()- %s failed its check: no repair covers it\n", kSource, line, name, dir);
}

// ---- the pins ---------------------------------------------------------------------------------

CVRAuthoringInputPin::CVRAuthoringInputPin(const char* name)
{
    if (name == nullptr || strcmp(name, kInputPinName) != 0)
        VR_FAILED("CVRAuthoringInputPin");
}

CVRAuthoringInputPin::~CVRAuthoringInputPin() = default;

HRESULT CVRAuthoringInputPin::ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt)
{
    HRESULT hr = CBaseInputPin::ReceiveConnection(connector, mt);
    if (hr != S_OK)
        return hr;
    if (m_pAllocator == nullptr || m_pAllocator->Commit() != S_OK) {
        VR_FAILED("ReceiveConnection");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CVRAuthoringInputPin::Disconnect() { return CBaseInputPin::Disconnect(); }

HRESULT CVRAuthoringInputPin::CheckMediaType(const MEDIA_TYPE*) { return S_OK; }

HRESULT CVRAuthoringInputPin::Receive(IMediaSample* sample)
{
    const HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    CVRAuthoring* filter = dynamic_cast<CVRAuthoring*>(m_pFilter);
    DASSERT(filter != nullptr);
    filter->xReceive(sample);
    return S_OK;
}

HRESULT CVRAuthoringInputPin::PrivateInfo(BYTE* data, int length)
{
    CVRAuthoring* filter = dynamic_cast<CVRAuthoring*>(m_pFilter);
    DASSERT(filter != nullptr);
    return filter->xPrivateInfo(data, length);
}

CVRAuthoringInfoPin::CVRAuthoringInfoPin(const char* name)
{
    if (name == nullptr || strcmp(name, kInfoPinName) != 0)
        VR_FAILED("CVRAuthoringInfoPin");
}

CVRAuthoringInfoPin::~CVRAuthoringInfoPin() = default;

HRESULT CVRAuthoringInfoPin::Disconnect() { return CBaseInputPin::Disconnect(); }

HRESULT CVRAuthoringInfoPin::CheckMediaType(const MEDIA_TYPE*) { return S_OK; }

HRESULT CVRAuthoringInfoPin::PrivateInfo(BYTE* data, int length)
{
    CVRAuthoring* filter = dynamic_cast<CVRAuthoring*>(m_pFilter);
    DASSERT(filter != nullptr);
    return filter->xPrivateInfo(data, length);
}

// ---- construction and graph states ----------------------------------------------------------

CVRAuthoring::CVRAuthoring()
    : m_pInputPin(nullptr),
      m_pInfoPin(nullptr),
      m_pWriteThread(nullptr),
      m_pInfoThread(nullptr),
      m_pAllocator(nullptr),
      m_oSampleQueue(VR_SAMPLE_QUEUE_SIZE),
      m_abInfoRing{},
      m_nInfoRead(0),
      m_nInfoWrite(0),
      m_nInfoCount(0),
      m_oInfoSem{},
      m_nQueuedSamples(0),
      m_oWriterEvent{},
      m_oWriterWake{},
      m_pRtrVmgi(nullptr),
      m_nSTIN(0),
      m_bNewVOB(1),
      m_nVOBNo(0),
      m_uRecFlags(0),
      m_nFreeSectors(0),
      m_nDescribedSectors(0),
      m_nWrittenSectors(0),
      m_nUsageKind(VR_USAGE_NONE),
      m_nVROAddr(0),
      m_chapterPeriod(0),
      m_nCurVobuAlloc(0),
      m_bLivePause(0),
      m_nTmUnit(0),
      m_nTmCountdown(0),
      m_nAddrInVOB(0),
      m_nPGNo(0),
      m_nVOBUsInVOB(0),
      m_nVOBStartPTM(0),
      m_nLastVOBUPTM(0),
      m_nRingCells(0),
      m_nCellSectors(0),
      m_nRingLimit(0),
      m_nRingWritePtr(0),
      m_bRepPictDone(0),
      m_nWriterWraps(0),
      m_nVOBWraps(0),
      m_nWriteFailCount(0),
      m_bWriteFailureUnreported(false),
      m_bDropAllData(false),
      m_nRecStartSector(0),
      m_bRecordFull(false),
      m_bFreeMeasured(false),
      m_oStreamInfo{},
      m_nVOBAspect(vmgi::kAspect4x3),
      m_nPendingAspect(-1),
      m_bWriterHoldsReadLock(false)
{
    m_pInputPin = new CVRAuthoringInputPin(kInputPinName);
    m_pInfoPin = new CVRAuthoringInfoPin(kInfoPinName);
    AddNamedPin(this, m_pInputPin, kInputPinName);
    AddNamedPin(this, m_pInfoPin, kInfoPinName);
    osal_EventCreate(&m_oWriterEvent);
    osal_SemCreate(1, 0, &m_oWriterWake);
    m_pAllocator = new CMemListAllocator(true);
    ALLOCATOR_PROPERTIES request = {kBufferCount, kBufferSize, kBufferAlignment, 0};
    ALLOCATOR_PROPERTIES actual{};
    if (m_pAllocator->SetProperties(&request, &actual) != S_OK) {
        VR_FAILED("xInit");
        return;
    }
    m_pInputPin->SetAllocator(m_pAllocator);
    m_chapterPeriod = VR_MAX_VOBU_ALLOC;
    m_nCurVobuAlloc = VR_MAX_VOBU_ALLOC;
    m_bRepPictDone = 1;
    osal_SemCreate(1, 0, &m_oInfoSem);
    m_pInfoThread = new CThread(&CVRAuthoring::ProcessInfoThread, this);
    m_pInfoThread->Run();
}

CVRAuthoring::~CVRAuthoring()
{
    if (m_pInputPin->IsConnected())
        m_pInputPin->Disconnect();
    if (m_pWriteThread != nullptr) {
        xStopWriter();
        delete m_pWriteThread;
        m_pWriteThread = nullptr;
    }
    if (m_pInfoThread != nullptr) {
        // Asked to stop, then woken from its wait for records.
        m_pInfoThread->Terminate(false);
        osal_SemGive(&m_oInfoSem);
        m_pInfoThread->Terminate(true);
        delete m_pInfoThread;
        m_pInfoThread = nullptr;
    }
    IMediaSample* sample = nullptr;
    while (m_oSampleQueue.DeQueue(sample, 0))
        CMediaSampleRef::Adopt(sample).reset();  // the queue's reference
    delete m_pInputPin;
    delete m_pInfoPin;
    m_pAllocator->Decommit(true);
    delete m_pAllocator;
    osal_SemDestroy(&m_oInfoSem);
    osal_SemDestroy(&m_oWriterWake);
    osal_EventDestroy(&m_oWriterEvent);
}

HRESULT CVRAuthoring::Stop()
{
    m_state = FILTER_STOPPED;
    m_targetState = FILTER_STOPPED;
    return S_OK;
}

HRESULT CVRAuthoring::Run()
{
    m_state = FILTER_RUNNING;
    m_targetState = FILTER_RUNNING;
    return S_OK;
}

HRESULT CVRAuthoring::Pause(FILTER_STATE requester)
{
    if (requester != FILTER_FLOW_RUN) {
        xWaitQueueEmpty();
        m_state = FILTER_PAUSED;
        m_targetState = FILTER_PAUSED;
        return S_OK;
    }
    const FILTER_STATE before = m_state;
    m_pAllocator->Decommit(false);
    m_state = FILTER_PAUSED;
    m_targetState = FILTER_PAUSED;
    if (before == FILTER_PAUSED || before == FILTER_RUNNING)
        return S_OK;
    // New data goes where the tables leave room: a cut they show made and
    // the files not yet (an edit whose store failed) moves the data, and is
    // made first, before an empty movie file is made anew; or nothing is
    // recorded.
    if (m_pRtrVmgi != nullptr && !m_bLivePause) {
        COsalMutexGuard guard(&m_pRtrVmgi->m_oLock);
        if (!m_pRtrVmgi->xFinishPendingCut() || (!m_pRtrVmgi->HasMVOBSTI() && m_pRtrVmgi->NewVroFile(0) == 0)) {
            VR_FAILED("Pause");
            return E_FAIL;
        }
    }
    // The recording begins behind the data the tables describe as the writer
    // starts (sectors past it, which no table shows, are written over):
    // samples may reach the writer before the info thread has the start
    // record, so neither may take the place later.
    if (m_pWriteThread == nullptr || !m_pWriteThread->IsRunning()) {
        m_nRecStartSector = 0;
        if (!m_bLivePause && m_pRtrVmgi != nullptr && m_pRtrVmgi->m_pMovieVro != nullptr) {
            COsalMutexGuard guard(&m_pRtrVmgi->m_oLock);
            m_nRecStartSector = uint32_t(m_pRtrVmgi->xDescribedEnd(0));
            m_pRtrVmgi->SeekVroFile(0, uint64_t(m_nRecStartSector) * kSectorBytes);
        }
        m_nWrittenSectors = 0;
        m_bWriteFailureUnreported = false;
    }
    m_pAllocator->Commit();
    if (m_pWriteThread == nullptr)
        m_pWriteThread = new CThread(&CVRAuthoring::ThreadWriteFile, this);
    if (!m_pWriteThread->IsRunning()) {
        osal_SemSetCount(&m_oWriterWake, 0);
        m_pWriteThread->Run();
    }
    return S_OK;
}

void CVRAuthoring::xWaitQueueEmpty()
{
    // Reset before the look, so that a release between the look and the
    // wait still ends the wait.
    for (;;) {
        osal_EventReset(&m_oWriterEvent);
        if (m_nQueuedSamples.load() <= 0)
            return;
        osal_EventWait(&m_oWriterEvent, -1);
    }
}

void CVRAuthoring::xWaitDescribedWritten()
{
    timeval now{};
    board_gettimeofday(&now);
    const int64_t deadline = int64_t(now.tv_sec) * 1000000 + now.tv_usec + kDrainWaitUs;
    for (;;) {
        osal_EventReset(&m_oWriterEvent);
        if (m_nWrittenSectors >= m_nDescribedSectors || m_bDropAllData)
            return;
        board_gettimeofday(&now);
        const int64_t left = deadline - (int64_t(now.tv_sec) * 1000000 + now.tv_usec);
        if (left <= 0)
            return;
        osal_EventWait(&m_oWriterEvent, int32_t((left + 999) / 1000));
    }
}

void CVRAuthoring::xStopWriter()
{
    m_pWriteThread->Terminate(false);
    if (m_pWriteThread->IsRunning()) {
        // An empty sample wakes a wait for samples, the semaphore an idle
        // pause; a full queue needs no token, the writer is not waiting.
        osal_SemGive(&m_oWriterWake);
        m_oSampleQueue.EnQueue(nullptr, 0);
    }
    m_pWriteThread->Terminate(true);
    // Tokens the writer did not take before it ended go.
    IMediaSample* head = nullptr;
    while (m_oSampleQueue.Head(head, 0) && head == nullptr)
        m_oSampleQueue.DeQueue(head, 0);
}

HRESULT CVRAuthoring::xNotify(long code)
{
    if (m_pFlowManager == nullptr || m_pFlowManager->Notify(code, 0, nullptr) != S_OK) {
        VR_FAILED("Notify");
        return E_FAIL;
    }
    return S_OK;
}

// ---- the pins' work ---------------------------------------------------------------------------

void CVRAuthoring::xReceive(IMediaSample* sample)
{
    CMediaSampleRef queued = CMediaSampleRef::Share(sample);
    ++m_nQueuedSamples;
    if (m_oSampleQueue.EnQueue(queued.get(), -1))
        queued.release();  // the queue holds it now
}

HRESULT CVRAuthoring::xPrivateInfo(BYTE* data, int length)
{
    // A record longer than its slot or shorter than its type's fields is
    // refused before anything reads it.
    if (data == nullptr || length < int(sizeof(uint32_t)) || length > VR_INFO_RECORD_SIZE ||
        length < RecordBytes(Word(data, 0))) {
        VR_FAILED("PrivateInfo");
        return E_FAIL;
    }
    if (m_bLivePause) {
        uint8_t copy[VR_INFO_RECORD_SIZE] = {};
        memcpy(copy, data, size_t(length));
        xProcessPrivateInfo(copy);
        return S_OK;
    }
    const uint32_t type = Word(data, 0);
    if (type == kRecCell)
        return S_OK;
    for (;;) {
        {
            COsalMutexGuard guard(&m_oInfoLock);
            if (type == kRecStart) {
                // Records of a recording that never ended go with it.
                m_nInfoRead = m_nInfoWrite;
                m_nInfoCount = 0;
            }
            if (m_nInfoCount < VR_INFO_RING_SLOTS) {
                memset(m_abInfoRing[m_nInfoWrite], 0, VR_INFO_RECORD_SIZE);
                memcpy(m_abInfoRing[m_nInfoWrite], data, size_t(length));
                m_nInfoWrite = (m_nInfoWrite + 1) % VR_INFO_RING_SLOTS;
                ++m_nInfoCount;
                break;
            }
        }
        // The ring is full: wait for the info thread to free a slot.
        m_oInfoRoom.Take(kInfoWaitMs);
    }
    osal_SemGive(&m_oInfoSem);
    return S_OK;
}

void CVRAuthoring::ProcessInfoThread(void* filter) { static_cast<CVRAuthoring*>(filter)->xInfoLoop(); }

void CVRAuthoring::xInfoLoop()
{
    pli_setThreadName("VR_Process_Info");
    while (!m_pInfoThread->IsStopRequested()) {
        osal_SemTake(&m_oInfoSem, kInfoWaitMs);
        for (;;) {
            uint8_t record[VR_INFO_RECORD_SIZE];
            {
                COsalMutexGuard guard(&m_oInfoLock);
                if (m_nInfoCount == 0)
                    break;
                memcpy(record, m_abInfoRing[m_nInfoRead], sizeof record);
                m_nInfoRead = (m_nInfoRead + 1) % VR_INFO_RING_SLOTS;
                --m_nInfoCount;
            }
            m_oInfoRoom.Give();
            xProcessPrivateInfo(record);
        }
    }
}

// ---- the writer -------------------------------------------------------------------------------

void CVRAuthoring::ThreadWriteFile(void* filter) { static_cast<CVRAuthoring*>(filter)->xWriteLoop(); }

void CVRAuthoring::xWriteLoop()
{
    pli_setThreadName("VR_Write");
    // Refused without privilege, which leaves the thread where it is.
    setpriority(PRIO_PROCESS, 0, kWriterNice);
    IMemAllocator* allocator = nullptr;
    long kind = 0;
    if (m_pInputPin->GetAllocator(&allocator) != S_OK || allocator == nullptr ||
        static_cast<CMemListAllocator*>(allocator)->GetAllocatorKind(&kind) != S_OK ||
        kind != kListAllocatorKind) {
        VR_FAILED("ThreadWriteFile");
        return;
    }
    long wait = kFirstSampleWaitMs;
    while (!m_pWriteThread->IsStopRequested()) {
        IMediaSample* taken = nullptr;
        if (!m_oSampleQueue.DeQueue(taken, wait)) {
            // The read lock is held across a burst and given up after a
            // whole idle wait, so that readers of the movie file get a turn.
            // The pause ends early when the writer's stop is asked.
            if (wait == kIdleWaitMs && m_bWriterHoldsReadLock && m_pRtrVmgi != nullptr) {
                osal_MutexUnlock(&m_pRtrVmgi->m_oReadLock);
                m_bWriterHoldsReadLock = false;
                osal_SemTake(&m_oWriterWake, kIdleWaitMs);
            }
            wait = kIdleWaitMs;
            continue;
        }
        wait = kBurstWaitMs;
        if (taken == nullptr)
            continue;
        // The queue's reference, given back once the sample is written or dropped.
        CMediaSampleRef sample = CMediaSampleRef::Adopt(taken);
        if (!m_bWriterHoldsReadLock && m_pRtrVmgi != nullptr) {
            osal_MutexLock(&m_pRtrVmgi->m_oReadLock);
            m_bWriterHoldsReadLock = true;
        }
        BYTE* data = nullptr;
        ULONG size = 0;
        sample->GetAcutaulPointer(&data);
        sample->GetActualSize(&size);
        if (m_state <= FILTER_RUNNING && data != nullptr && size > 0 && !m_bDropAllData && m_pRtrVmgi != nullptr)
            xWriteSample(data, uint32_t(size) / kSectorBytes);
        sample.reset();
        --m_nQueuedSamples;
        osal_EventSet(&m_oWriterEvent);
    }
    if (m_bWriterHoldsReadLock && m_pRtrVmgi != nullptr)
        osal_MutexUnlock(&m_pRtrVmgi->m_oReadLock);
    m_bWriterHoldsReadLock = false;
    osal_EventSet(&m_oWriterEvent);
}

void CVRAuthoring::xPadMovieTo(uint64_t sector)
{
    static const uint8_t kZeros[kBufferSize] = {};
    constexpr uint32_t kZeroSectors = kBufferSize / kSectorBytes;
    VLDVD_FILE* movie = m_pRtrVmgi->m_pMovieVro;
    if (movie == nullptr)
        return;
    for (uint64_t at = VLDVDFileSize(movie); at < sector;) {
        const uint32_t n = uint32_t(sector - at < kZeroSectors ? sector - at : kZeroSectors);
        if (m_pRtrVmgi->WriteVroFile(0, kZeros, n, at) != int(n))
            return;
        at += n;
    }
}

uint32_t CVRAuthoring::xWriteAt(const BYTE* data, uint32_t sectors, uint64_t first)
{
    const int written = m_pRtrVmgi->WriteVroFile(0, data, sectors, first);
    const uint32_t got = written > 0 ? uint32_t(written) : 0;
    xCountWrite(sectors, got);
    return got;
}

void CVRAuthoring::xCountWrite(uint32_t asked, uint32_t written)
{
    if (written == asked) {
        m_nWriteFailCount = 0;
        return;
    }
    ++m_nWriteFailCount;
    m_bWriteFailureUnreported = true;
    printf("[%s:%d]:%s()- m_nWriteFailCount = %d\n", kSource, __LINE__, "ThreadWriteFile", int(m_nWriteFailCount));
    if (m_nWriteFailCount < kShortWritesPerError)
        return;
    printf("[%s:%d]:%s()- m_nWriteFailCount = %d, Notify FE_RECORD_DISC_ERROR event\n", kSource, __LINE__,
           "ThreadWriteFile", int(m_nWriteFailCount));
    m_nWriteFailCount = 0;
    m_bWriteFailureUnreported = false;
    m_bDropAllData = true;
    xNotify(FE_RECORD_DISC_ERROR);
}

void CVRAuthoring::xWriteSample(const BYTE* data, uint32_t n)
{
    if (n == 0)
        return;
    if (!m_bLivePause) {
        // At the recording's first sector plus what was handed before, so
        // that a short write leaves no later VOBU away from its entry; the
        // sectors a short write left out are zeros.
        const uint64_t first = uint64_t(m_nRecStartSector) + m_nWrittenSectors;
        xPadMovieTo(first);
        xWriteAt(data, n, first);
        const uint32_t freeNow = m_nFreeSectors;
        m_nFreeSectors = freeNow > n ? freeNow - n : 0;
        m_nWrittenSectors += n;
        return;
    }
    uint32_t limit = m_nRingLimit;
    uint32_t& p = m_nRingWritePtr;
    if (p > limit) {
        printf("[%s:%d]:VRO_file_prt = %d > Last_MVOB_sz = %d\n", kSource, __LINE__, int(p), int(limit));
        VR_FAILED("ThreadWriteFile");
        fprintf(stderr, "[%s:%d]:%s()- Error: <<LivePause>> - VRO file ptr > IFO addr\n", kSource, __LINE__,
                "ThreadWriteFile");
        // The data goes to the ring cell it is in, from its start.
        limit = p;
    }
    if (p + n < limit) {
        xWriteAt(data, n, p);
        p += n;
        return;
    }
    const uint32_t head = limit - p;
    if (head > 0)
        xWriteAt(data, head, p);
    const uint32_t ring = m_nCellSectors * m_nRingCells;
    const uint32_t cell = m_nCellSectors;
    p = CellBoundary(p + head, cell);
    if (ring == 0 || p >= ring) {
        p = 0;
        ++m_nWriterWraps;
    }
    m_nRingLimit = p + cell;
    const uint32_t rest = n - head;
    if (rest > 0) {
        xWriteAt(data + size_t(head) * kSectorBytes, rest, p);
        p += rest;
    }
}

// ---- records ----------------------------------------------------------------------------------

void CVRAuthoring::xProcessPrivateInfo(const BYTE* record)
{
    const uint32_t type = Word(record, 0);
    switch (type) {
    case kRecStart: xStartRecord(record); break;
    case kRecVobu: xVobuRecord(record); break;
    case kRecEnd: xEndRecord(record); break;
    case kRecAspect: xAspectRecord(record); break;
    default:
        if (type > kRecLastIgnored)
            VR_FAILED("xProcessPrivateInfo");
        break;
    }
}

HRESULT CVRAuthoring::StartRecording(uint32_t extraFlags)
{
    IMemAllocator* allocator = nullptr;
    const HRESULT hr = m_pInputPin->GetAllocator(&allocator);
    if (hr != S_OK)
        return hr;
    if (allocator == nullptr) {
        VR_FAILED("StartRecording");
        return E_FAIL;
    }
    allocator->Commit();
    m_bNewVOB = 1;
    m_uRecFlags |= extraFlags | VR_REC_REP_PICT_PENDING | VR_REC_EP_PENDING;
    return S_OK;
}

void CVRAuthoring::xStartRecord(const BYTE* record)
{
    StartRecording(0);
    m_bRecordFull = false;
    if (AddStreamInfo(Word(record, kStartVideoCoding), Word(record, kStartTvSystem), Word(record, kStartResolution),
                      Word(record, kStartVideoBitRate), Word(record, kStartAudioCoding),
                      Word(record, kStartAudioBitRate)) != S_OK)
        VR_FAILED("xProcessPrivateInfo");
    if (m_pRtrVmgi == nullptr) {
        VR_FAILED("xProcessPrivateInfo");
        m_bRecordFull = true;
        return;
    }
    COsalMutexGuard guard(&m_pRtrVmgi->m_oLock);
    m_nVROAddr = m_bLivePause ? 0 : uint32_t(m_nRecStartSector);
    // The free space of a recording that no CanRecord measured.
    if (!m_bLivePause && !m_bFreeMeasured)
        xMeasureFreeSpace();
    m_nVOBNo = uint32_t(m_pRtrVmgi->Add_M_VOB(uint8_t(m_nSTIN), m_nVROAddr));
    if (m_nVOBNo == 0) {
        VR_FAILED("xProcessPrivateInfo");
        xRecordFull();
        return;
    }
    m_nTmUnit = uint32_t(m_pRtrVmgi->xGetTmUnit(int(m_nSTIN)));
    m_nTmCountdown = int32_t(m_nTmUnit);
    m_nDescribedSectors = 0;
    m_nAddrInVOB = 0;
    m_nLastVOBUPTM = 0;
    m_nPGNo = uint32_t(m_pRtrVmgi->AddOrgPG(m_uRecFlags));
    if (m_nPGNo == 0) {
        VR_FAILED("xProcessPrivateInfo");
        xRecordFull();
        return;
    }
    if (m_uRecFlags & VR_REC_REP_PICT_PENDING)
        m_bRepPictDone = 0;
    m_pRtrVmgi->Add_ORG_PG_M_Cell(int(m_nPGNo), int(m_nVOBNo));
    m_pRtrVmgi->SetIsNewRecPG(int(m_nPGNo), 1);
    m_nUsageKind = VR_USAGE_RECORDING;
    UsageCounterAdd(VR_USAGE_RECORDING);
}

void CVRAuthoring::xRecordFull()
{
    if (m_bRecordFull)
        return;
    m_bRecordFull = true;
    xNotify(FE_RECORD_FULL);
}

HRESULT CVRAuthoring::AddStreamInfo(uint32_t videoCoding, uint32_t tvSystem, uint32_t resolution,
                                    uint32_t videoBitRate, uint32_t audioCoding, uint32_t audioBitRate)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    if (m_pRtrVmgi->GetDiscType() == DVR_DISC_OPTICAL) {
        VR_FAILED("AddStreamInfo");
        return E_FAIL;
    }
    const AudioCodingRow* audio = nullptr;
    for (const AudioCodingRow& row : kAudioCodings) {
        if (row.coding == audioCoding)
            audio = &row;
    }
    int rateCode = 0;
    for (size_t i = 0; i < sizeof kAudioBitRates / sizeof kAudioBitRates[0]; ++i) {
        if (kAudioBitRates[i] == audioBitRate)
            rateCode = int(i) + 1;
    }
    if ((videoCoding != kVideoMpeg2 && videoCoding != kVideoMpeg1) || (tvSystem != kTv525 && tvSystem != kTv625) ||
        resolution >= sizeof kResolutionBits / sizeof kResolutionBits[0] || audio == nullptr || rateCode == 0) {
        VR_FAILED("AddStreamInfo");
        return E_FAIL;
    }
    M_VOB_STI sti{};
    sti.i16V_ATR = uint16_t((videoCoding == kVideoMpeg2 ? 1u : 0u) << kVideoCodingShift |
                            (tvSystem == kTv625 ? 1u : 0u) << kTvSystemShift |
                            kResolutionBits[resolution] << kResolutionShift);
    sti.byAST_Ns = 1;
    const uint16_t audioAttr = uint16_t(audio->high << kAudioHighShift | audio->mid << kAudioMidShift | kAudioLowBits);
    memcpy(sti.A_ATR0, &audioAttr, sizeof audioAttr);
    reinterpret_cast<uint8_t*>(&sti)[kStiBitRateByte] = uint8_t(rateCode);
    // 4:3 until the muxer announces the stream's aspect.
    m_oStreamInfo = sti;
    m_nVOBAspect = vmgi::kAspect4x3;
    m_nPendingAspect = -1;
    m_nSTIN = uint32_t(m_pRtrVmgi->Add_M_VOB_STI(sti));
    if (m_nSTIN == 0) {
        VR_FAILED("AddStreamInfo");
        return E_FAIL;
    }
    if (videoBitRate > kHighBitRate) {
        if (m_pRtrVmgi->SetVOBUEntAllocNs(m_chapterPeriod) != 0)
            m_nCurVobuAlloc = m_chapterPeriod;
        m_pRtrVmgi->m_nTimeshiftGuard = m_bLivePause ? kGuardLivePauseHigh : kGuardNormal;
    } else {
        const uint32_t step = tvSystem == kTv525 ? m_nCurVobuAlloc * 30 / 48 : m_nCurVobuAlloc * 24 / 48;
        if (m_pRtrVmgi->SetVOBUEntAllocNs(step) != 0)
            m_nCurVobuAlloc = step;
        m_pRtrVmgi->m_nTimeshiftGuard = m_bLivePause ? kGuardLivePauseLow : kGuardNormal;
    }
    return S_OK;
}

M_VOB_STI CVRAuthoring::xStreamInfo(uint8_t aspect) const
{
    M_VOB_STI sti = m_oStreamInfo;
    sti.i16V_ATR = vmgi::WithAspect(sti.i16V_ATR, aspect);
    return sti;
}

void CVRAuthoring::xAspectRecord(const BYTE* record)
{
    // Without stream information of its own the recording has nothing to label.
    if (m_nSTIN == 0)
        return;
    const bool mpeg2 = (m_oStreamInfo.i16V_ATR >> kVideoCodingShift) != 0;
    int aspect = vmgi::kAspect4x3;
    if (!CRTR_VMGI::xMapVideoAspect(int(Word(record, kAspectCode)), mpeg2, &aspect))
        VR_FAILED("xProcessPrivateInfo");
    m_nPendingAspect = aspect == m_nVOBAspect ? -1 : aspect;
}

void CVRAuthoring::xTookStreamInfo(int stin, uint8_t aspect)
{
    m_nPendingAspect = -1;
    if (stin == 0) {
        VR_FAILED("xProcessPrivateInfo");
        return;
    }
    m_nSTIN = uint32_t(stin);
    m_nVOBAspect = aspect;
}

void CVRAuthoring::xLabelNewestVOB()
{
    const uint8_t aspect = uint8_t(m_nPendingAspect);
    xTookStreamInfo(m_pRtrVmgi->xSetLastMVOBSTI(xStreamInfo(aspect)), aspect);
}

void CVRAuthoring::xStreamInfoOfNewVOB()
{
    if (m_nSTIN == 0)
        return;
    const uint8_t aspect = m_nPendingAspect >= 0 ? uint8_t(m_nPendingAspect) : m_nVOBAspect;
    xTookStreamInfo(m_pRtrVmgi->Add_M_VOB_STI(xStreamInfo(aspect)), aspect);
}

bool CVRAuthoring::xNewVOB()
{
    const int room = m_pRtrVmgi->GetOrgCellRoom();
    if (!m_bLivePause && room == kRoomFull) {
        xRecordFull();
        return false;
    }
    if (!m_bLivePause && room == kRoomLastCell && m_nCurVobuAlloc != VR_MAX_VOBU_ALLOC) {
        if (m_pRtrVmgi->SetVOBUEntAllocNs(VR_MAX_VOBU_ALLOC) == 0) {
            VR_FAILED("xProcessPrivateInfo");
            xRecordFull();
            return false;
        }
        m_chapterPeriod = VR_MAX_VOBU_ALLOC;
        m_nCurVobuAlloc = VR_MAX_VOBU_ALLOC;
    }
    if (m_bLivePause) {
        if (m_pRtrVmgi->GetMVOBINs() >= m_nRingCells && m_pRtrVmgi->LivePause() == 1)
            xNotify(FE_VR_LIVEPAUSE_CELL_DROPPED);
        m_nRingLimit = m_nVROAddr;
        const uint32_t cell = m_nCellSectors;
        m_nVROAddr = CellBoundary(m_nVROAddr, cell);
        if (m_nVROAddr >= cell * m_nRingCells) {
            m_nVROAddr = 0;
            if (m_nVOBWraps++ == 0)
                xNotify(FE_VR_LIVEPAUSE_WRAPPED);
        }
    }
    xStreamInfoOfNewVOB();
    m_nVOBNo = uint32_t(m_pRtrVmgi->Add_M_VOB(uint8_t(m_nSTIN), m_nVROAddr));
    if (m_nVOBNo == 0) {
        VR_FAILED("xProcessPrivateInfo");
        xRecordFull();
        return false;
    }
    m_pRtrVmgi->Add_ORG_PG_M_Cell(int(m_nPGNo), int(m_nVOBNo));
    m_nVOBUsInVOB = 0;
    m_nAddrInVOB = 0;
    m_nTmCountdown = int32_t(m_nTmUnit);
    m_bNewVOB = 1;
    return true;
}

bool CVRAuthoring::xVobTakes(int fields)
{
    // The VOB's lists are full before its step ends (a live-pause VOB's
    // room is small): the VOBU goes into the next VOB instead.
    int vobus = 0, tmEnts = 0;
    m_pRtrVmgi->xGetLastMVOBRoom(&vobus, &tmEnts);
    return vobus >= 1 && (m_nTmCountdown >= fields || tmEnts >= 1);
}

void CVRAuthoring::xVobuRecord(const BYTE* record)
{
    if (m_pRtrVmgi == nullptr || m_bRecordFull)
        return;
    COsalMutexGuard guard(&m_pRtrVmgi->m_oLock);
    int firstRef = int(Word(record, kVobuFirstRef)) + 1;
    int fields = int(Word(record, kVobuFields));
    int sectors = int(Word(record, kVobuSectors));
    const uint32_t startPtm = Word(record, kVobuStartPtm);
    const uint32_t endPtm = Word(record, kVobuEndPtm);

    // A VOB holds one aspect: a VOB without VOBUs takes the one announced,
    // a VOB with VOBUs gives way to the next.
    if (m_nPendingAspect >= 0 && m_bNewVOB)
        xLabelNewestVOB();
    const bool newVob = startPtm <= m_nLastVOBUPTM || (!m_bLivePause && m_nVOBUsInVOB == m_nCurVobuAlloc) ||
                        (m_bLivePause && m_nAddrInVOB + uint32_t(sectors) > m_nCellSectors) ||
                        (m_nVOBNo != 0 && !xVobTakes(fields)) || m_nPendingAspect >= 0;
    if (newVob && !xNewVOB())
        return;
    if (m_bNewVOB)
        m_nVOBStartPTM = startPtm;
    m_nLastVOBUPTM = startPtm;
    ++m_nVOBUsInVOB;
    m_nVROAddr += uint32_t(sectors);
    if (m_pRtrVmgi->Add_VOBU_ENT(&firstRef, &fields, &sectors) == 0) {
        VR_FAILED("xProcessPrivateInfo");
        xRecordFull();
        return;
    }
    m_nDescribedSectors += uint32_t(sectors);
    uint32_t vobStart = m_nVOBStartPTM, vobuEnd = endPtm;
    m_pRtrVmgi->xSetLastMVOBIPTM(&vobStart, &vobuEnd);
    if (m_nTmCountdown < fields) {
        if (m_pRtrVmgi->Add_TM_ENT(int(m_nVOBUsInVOB), uint8_t(m_nTmCountdown), m_nAddrInVOB, true) == 0)
            VR_FAILED("xProcessPrivateInfo");
        m_nTmCountdown += int32_t(m_nTmUnit);
        if (!m_bLivePause) {
            m_pRtrVmgi->Dofsync_MMAP();
            if (m_nFreeSectors < VR_MIN_FREE_SECTORS)
                xNotify(FE_RECORD_FULL);
        }
    }
    m_nTmCountdown -= fields;
    m_nAddrInVOB += uint32_t(sectors);
    m_pRtrVmgi->xSetLastOrgCellPTM(&vobStart, &vobuEnd);
    if (m_uRecFlags & VR_REC_EP_PENDING) {
        m_pRtrVmgi->AddOrgPGEP(m_pRtrVmgi->GetPGCCellNs(0), 1);
        if (!m_bLivePause && m_nCurVobuAlloc >= VR_MAX_VOBU_ALLOC)
            m_uRecFlags = 0;
    }
    m_bNewVOB = 0;
    if (!m_bRepPictDone) {
        const int pg = m_pRtrVmgi->GetOrgPGNs();
        m_pRtrVmgi->SetOrgPGRepPict(pg, m_pRtrVmgi->GetOrgPGFirstCellNo(pg), kRepPictFrame);
        m_bRepPictDone = 1;
    }
}

void CVRAuthoring::xEndRecord(const BYTE* record)
{
    const uint32_t endPtm = Word(record, kEndPtm);
    if (m_pRtrVmgi != nullptr && m_nVOBNo != 0) {
        COsalMutexGuard guard(&m_pRtrVmgi->m_oLock);
        uint32_t start = m_nVOBStartPTM, end = endPtm;
        m_pRtrVmgi->xSetLastMVOBIPTM(&start, &end);
        m_pRtrVmgi->xSetLastOrgCellPTM(&start, &end);
    }
    xWaitQueueEmpty();
    xWaitDescribedWritten();
    // The writer is done with the movie file before it is repaired.
    if (m_pWriteThread != nullptr) {
        xStopWriter();
        delete m_pWriteThread;
        m_pWriteThread = nullptr;
    }
    // A failed write the writer did not report, a repair, a sync or a store
    // that failed: the recording is not whole on the disk as reported.
    bool failed = m_bWriteFailureUnreported.exchange(false);
    if (m_pRtrVmgi != nullptr && !m_bLivePause && m_nVOBNo != 0) {
        const uint32_t described = m_nDescribedSectors;
        // The sectors the movie file holds of the recording: last writes that
        // failed left it shorter than the sectors handed to it, and the
        // tables keep only VOBUs it holds.
        const int32_t size = VLDVDFileSize(m_pRtrVmgi->m_pMovieVro);
        const uint32_t held = size > int32_t(m_nRecStartSector) ? uint32_t(size) - m_nRecStartSector : 0;
        const uint32_t written = held < m_nWrittenSectors ? held : uint32_t(m_nWrittenSectors);
        int fixed = 1;
        if (written < described)
            fixed = m_pRtrVmgi->FixFailRecord(1, int(described), int(written));
        else if (written > described)
            fixed = m_pRtrVmgi->FixFailRecord(0, int(described), int(written));
        if (fixed == 0) {
            VR_FAILED("xProcessPrivateInfo");
            failed = true;
        }
    }
    if (m_uRecFlags & VR_REC_EP_PENDING)
        m_uRecFlags = 0;
    m_bDropAllData = false;
    StopRecording();
    // The recording reaches the disk before it is reported: its data first,
    // then the tables that describe it (off the hard disk stored as
    // VR_MANGR.IFO, on it the working file synced), also when the data's
    // sync failed, which may have kept it all the same. A failure is
    // reported as a disc error before the stop.
    if (m_pRtrVmgi != nullptr) {
        const bool synced = m_pRtrVmgi->SyncVroFile(0) == 1;
        failed = Realize() != S_OK || !synced || failed;
    }
    if (failed) {
        VR_FAILED("xProcessPrivateInfo");
        xNotify(FE_RECORD_DISC_ERROR);
    }
    m_bFreeMeasured = false;
    if (m_nUsageKind != VR_USAGE_NONE) {
        UsageCounterRemove(m_nUsageKind);
        m_nUsageKind = VR_USAGE_NONE;
    }
    xNotify(FE_RECORD_STOP);
}

HRESULT CVRAuthoring::StopRecording()
{
    IMemAllocator* allocator = nullptr;
    const HRESULT hr = m_pInputPin->GetAllocator(&allocator);
    if (hr != S_OK)
        return hr;
    if (allocator != nullptr)
        allocator->Decommit(false);
    if (m_pRtrVmgi != nullptr) {
        if (m_nPGNo != 0)
            m_pRtrVmgi->SetIsNewRecPG(int(m_nPGNo), 1);
        m_pRtrVmgi->m_nRecordingPG = 0;
        m_pRtrVmgi->SetLivePauseState(false, 0);
    }
    m_nPGNo = 0;
    m_nSTIN = 0;
    m_nVOBNo = 0;
    m_uRecFlags = 0;
    m_nVOBUsInVOB = 0;
    m_nVOBStartPTM = 0;
    m_bLivePause = 0;
    return S_OK;
}

// ---- live pause -------------------------------------------------------------------------------

HRESULT CVRAuthoring::SetLivePause(bool on, uint32_t cells, int vobus, uint32_t sectors)
{
    printf("[%s:%d]:%s()- bIsLP:%d, cell:%d, vobu:%d, nCellBlocks:%d\n", kSource, __LINE__, "SetLivePause", int(on),
           int(cells), vobus, int(sectors));
    const int maxCells = m_pRtrVmgi != nullptr ? m_pRtrVmgi->GetVmgiMaxNs(kMaxRingCells) : GetVmgiMaxNs(kMaxRingCells);
    if (on && (cells < 1 || int(cells) > maxCells || sectors < kMinCellSectors)) {
        fprintf(stderr, "[%s:%d]:%s()- Error: <<SetLivePause>> - check error\n", kSource, __LINE__, "SetLivePause");
        return E_FAIL;
    }
    m_bLivePause = on ? 1 : 0;
    m_nRingCells = on ? cells : 0;
    m_nCellSectors = sectors;
    m_nRingLimit = sectors;
    m_nRingWritePtr = 0;
    m_nWriterWraps = 0;
    m_nVOBWraps = 0;
    if (m_pRtrVmgi == nullptr) {
        VR_FAILED("SetLivePause");
        return E_FAIL;
    }
    m_pRtrVmgi->SetLivePauseState(on, int(cells));
    if (on) {
        uint32_t step = uint32_t(m_pRtrVmgi->GetVmgiMaxNs(kMaxVobusLivePause));
        if (step == 0)
            step = kLivePauseDefaultAlloc;
        if (step > VR_MAX_VOBU_ALLOC)
            step = VR_MAX_VOBU_ALLOC;
        if (m_pRtrVmgi->SetVOBUEntAllocNs(step) != 0) {
            m_chapterPeriod = step;
            m_nCurVobuAlloc = step;
        }
    }
    const bool hasMovie = m_pRtrVmgi->HasMVOBSTI();
    printf("//////////////////////////////// SetLivepause OK & create VRO file, include:%d\n", int(hasMovie));
    if (hasMovie || !on)
        return S_OK;
    // A ring file that exists is opened, else made; a new one, or one
    // shorter than the ring (2), is sized to it.
    const int exists = m_pRtrVmgi->CheckLPVROExist(int(cells), int(sectors));
    if (exists != 0) {
        printf("1.open VRO file\n");
        if (m_pRtrVmgi->OpenMVROFile() == 0) {
            VR_FAILED("SetLivePause");
            fprintf(stderr, "[%s:%d]:%s()- Error: <<OpenMVROFile>> - fail\n", kSource, __LINE__, "SetLivePause");
            return E_FAIL;
        }
    } else {
        printf("1.new VRO file\n");
        if (m_pRtrVmgi->NewVroFile(0) == 0) {
            VR_FAILED("SetLivePause");
            fprintf(stderr, "[%s:%d]:%s()- Error: <<NewVroFile>> - fail\n", kSource, __LINE__, "SetLivePause");
            return E_FAIL;
        }
    }
    if (exists == 0 || exists == 2) {
        printf("2.VRO file size\n");
        if (m_pRtrVmgi->InitLivePauseVroFile(int(sectors)) != 1) {
            VR_FAILED("SetLivePause");
            fprintf(stderr, "[%s:%d]:%s()- Error: <<LPInitVroFile>> - fail\n", kSource, __LINE__, "SetLivePause");
            return E_FAIL;
        }
    }
    printf("3.%s VRO file OK\n", exists != 0 ? "open" : "create");
    return S_OK;
}

// ---- the directory ----------------------------------------------------------------------------

HRESULT CVRAuthoring::xDetachModel(bool strict)
{
    if (m_pRtrVmgi == nullptr)
        return S_OK;
    if (m_pRtrVmgi->GetRefCount() < 2) {
        if (ForgetModel(m_pRtrVmgi, strict) != 0)
            return E_FAIL;
        delete m_pRtrVmgi;
    } else if (m_pRtrVmgi->Release() == 0) {
        VR_FAILED("Close");
        return E_FAIL;
    }
    m_pRtrVmgi = nullptr;
    return S_OK;
}

HRESULT CVRAuthoring::Open(const char* path, int* result)
{
    char dir[VR_PATH_SIZE];
    uint8_t discType = 0, livePause = 0;
    if (!DirectoryOf(path, dir, &discType, &livePause)) {
        VR_FAILED("Open");
        return E_FAIL;
    }
    if (m_pRtrVmgi != nullptr && xDetachModel(false) != S_OK) {
        VR_FAILED("Open");
        return E_FAIL;
    }
    if (discType == DVR_DISC_HDD && !livePause)
        RepairInterruptedChange("Open");
    EbDatabase db;
    bool existed = false;
    if (OpenDatabase(db, &existed) != 0) {
        VR_FAILED("Open");
        return E_FAIL;
    }
    const DbKey key{kKeyBytes, discType == DVR_DISC_HDD ? 1u : 0u};
    CRTR_VMGI* shared = nullptr;
    bool stale = false;
    if (existed && LookUp(db, key, &shared)) {
        stale = true;
        if (shared != nullptr) {
            char* sharedDir = shared->xDupDiscPath();
            const bool same = sharedDir != nullptr && strcmp(sharedDir, dir) == 0;
            free(sharedDir);
            if (same) {
                if (shared->AddRef(nullptr) == 0) {
                    db.Close();
                    VR_FAILED("Open");
                    return E_FAIL;
                }
                db.Close();
                m_pRtrVmgi = shared;
                return S_OK;
            }
        }
    }
    CRTR_VMGI* model = new CRTR_VMGI;
    if (result != nullptr)
        *result = 0;
    const int opened = model->Open(dir, discType, nullptr, livePause);
    if (result != nullptr)
        *result = opened;
    auto fail = [&] {
        if (model->GetRefCount() < 1) {
            UnregisterModel(model);
            delete model;
        }
        db.Close();
        VR_FAILED("Open");
        return E_FAIL;
    };
    if (opened == CRTR_VMGI::kOpenCheckFailed)
        VrAuthoringCheckFailed(__LINE__, "Open", dir);
    if (opened != 1)
        return fail();
    const uint32_t id = RegisterModel(model);
    const DbValue value{kValueBytes, uint32_t(getpid()), id};
    int error = 0;
    if (id == 0 || (stale && db.DeleteKey(&key, &error) != EB_OK) || db.AddKey(&key, &error) != EB_OK ||
        db.SetValue(&key, &value, &error) != EB_OK || model->AddRef(nullptr) == 0)
        return fail();
    db.Close();
    m_pRtrVmgi = model;
    return S_OK;
}

HRESULT CVRAuthoring::Close()
{
    if (xDetachModel(true) != S_OK)
        return E_FAIL;
    m_nVROAddr = 0;
    return S_OK;
}

HRESULT CVRAuthoring::Initialize(const char* path, int* result)
{
    char dir[VR_PATH_SIZE];
    uint8_t discType = 0, livePause = 0;
    if (!DirectoryOf(path, dir, &discType, &livePause) || discType == DVR_DISC_OPTICAL)
        return E_FAIL;
    if (m_pRtrVmgi == nullptr) {
        m_pRtrVmgi = new CRTR_VMGI;
        RegisterModel(m_pRtrVmgi);
    }
    // Only a set-up of the hard-disk area makes the working file anew: it
    // runs inside the UDF bracket, and a bracket refused fails the set-up
    // before anything changes. A folder's set-up leaves the working file,
    // which another filter may be using, alone.
    const bool hdd = discType == DVR_DISC_HDD && !livePause;
    bool bracket = false;
    if (hdd) {
        RepairInterruptedChange("Initialize");
        const DVR_IFO_HANDLE* handle = m_pRtrVmgi->m_pIfoHandle;
        int fd = -1;
        void* mapped = nullptr;
        if (handle != nullptr && handle->byDiscType == DVR_DISC_HDD && !handle->byIsLivePause) {
            printf("[%s:%d]:%s()- m_pRtrVmgi->m_pIfoHandle exist --> delete all titles\n", kSource, __LINE__,
                   "Initialize");
            fd = handle->fhMap;
            mapped = addr32_to_ptr(handle->pMapData);
        } else if (g_dvrIfoMmapState.fhIfoMap > 0) {
            printf("[%s:%d]:%s()- mmap file has been opened --> IFO & VRO not match\n", kSource, __LINE__,
                   "Initialize");
            fd = g_dvrIfoMmapState.fhIfoMap;
            mapped = addr32_to_ptr(g_dvrIfoMmapState.i32IfoMapData);
        } else {
            printf("[%s:%d]:%s()- mmap file not exist or has not been opened --> no IFO\n", kSource, __LINE__,
                   "Initialize");
        }
        // No working file mapped: the partition's change still runs in a
        // bracket (of the partition alone), which starts before the
        // working file is made anew.
        if (start_record_udf(fd > 0 ? fd : -1, fd > 0 ? mapped : nullptr) != 0) {
            VR_FAILED("Initialize");
            return E_FAIL;
        }
        bracket = true;
        if (fd <= 0 && CreateMmapFile(kMmapDirectory) != S_OK) {
            end_record_udf(true);
            VR_FAILED("Initialize");
            return E_FAIL;
        }
    }
    // Deleting every title makes the working file anew: the bracket's end
    // copies it whole into the backup.
    if (m_pRtrVmgi->DeleteAllTitles(dir, discType == DVR_DISC_HDD ? 1 : 0, livePause) == 0 || Realize() != S_OK) {
        if (bracket)
            end_record_udf(true);
        return E_FAIL;
    }
    if (hdd && m_pRtrVmgi->GetRefCount() < 2 && dvrIfoClose_MMAP_File() == 0)
        printf("[%s:%d]:dvrIfoClose_MMAP_File()---------> fail :(\n", kSource, __LINE__);
    const HRESULT r = Open(path, result);
    // A set-up whose change the partition and the backup do not hold fails.
    if (bracket && end_record_udf(true) != 0)
        return E_FAIL;
    return r;
}

HRESULT CVRAuthoring::CreateMmapFile(const char* directory)
{
    if (dvrMmapCreate(directory, 0, DVR_DISC_HDD) == 0 || dvrMmapCreate(directory, 1, DVR_DISC_HDD) == 0) {
        VR_FAILED("CreateMmapFile");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CVRAuthoring::CanRecord(char* canRecord)
{
    char can = 0;
    if (m_pRtrVmgi != nullptr) {
        can = char(m_pRtrVmgi->CanRecord());
        if (!m_bLivePause && can != 0)
            can = char(CheckFreeSpace(nullptr));
    }
    if (canRecord != nullptr)
        *canRecord = can;
    return S_OK;
}

bool CVRAuthoring::xStatFree(uint32_t* sectors)
{
    if (m_pRtrVmgi == nullptr)
        return false;
    char* dir = m_pRtrVmgi->xDupDiscPath();
    if (dir == nullptr)
        return false;
    struct statfs st{};
    const int r = board_statfs(dir, &st);
    free(dir);
    if (r != 0)
        return false;
    const uint64_t n = uint64_t(st.f_bavail) * uint64_t(st.f_bsize) / kSectorBytes;
    *sectors = n > UINT32_MAX ? UINT32_MAX : uint32_t(n);
    return true;
}

void CVRAuthoring::xMeasureFreeSpace()
{
    uint32_t sectors = 0;
    if (xStatFree(&sectors))
        m_nFreeSectors = sectors;
    m_bFreeMeasured = true;
}

int CVRAuthoring::CheckFreeSpace(uint32_t* freeSectors)
{
    uint32_t sectors = 0;
    if (!xStatFree(&sectors) || sectors < VR_MIN_FREE_SECTORS)
        return 0;
    m_nFreeSectors = sectors;
    m_bFreeMeasured = true;
    if (freeSectors != nullptr)
        *freeSectors = sectors;
    return 1;
}

// ---- small operations ---------------------------------------------------------------------

int CVRAuthoring::DropAllData()
{
    printf("//////////////////////////////DropAllData////////--- %d\n", int(m_bDropAllData.load()));
    m_bDropAllData = true;
    return 1;
}

HRESULT CVRAuthoring::AddRecordFlags(uint32_t flags)
{
    m_uRecFlags |= flags;
    return S_OK;
}

HRESULT CVRAuthoring::SetRtrVmgi(CRTR_VMGI* model)
{
    if (model == nullptr)
        return E_FAIL;
    if (model != m_pRtrVmgi)
        xDetachModel(false);
    m_pRtrVmgi = model;
    return S_OK;
}

HRESULT CVRAuthoring::GetIfoHandle(DVR_IFO_HANDLE** handle)
{
    if (handle != nullptr)
        *handle = m_pRtrVmgi != nullptr ? m_pRtrVmgi->m_pIfoHandle : nullptr;
    return S_OK;
}

HRESULT CVRAuthoring::SetChapterPeriod(unsigned int vobus)
{
    if (vobus > VR_MAX_VOBU_ALLOC)
        vobus = VR_MAX_VOBU_ALLOC;
    // Without a model nothing refuses it: the next recording's stream
    // information gives it to the model.
    if (m_pRtrVmgi != nullptr && m_pRtrVmgi->SetVOBUEntAllocNs(vobus) == 0)
        return S_FALSE;
    m_chapterPeriod = vobus;
    return S_OK;
}

HRESULT CVRAuthoring::Realize()
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    if (m_pRtrVmgi->Write() == 0) {
        VR_FAILED("Realize");
        return E_FAIL;
    }
    return S_OK;
}
