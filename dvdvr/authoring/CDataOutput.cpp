// The data output writer: the queue between the muxer's delivery thread and
// the writer thread, and the writer's loop over files, sockets and dropped
// data.
#include "dvdvr/authoring/CDataOutput.h"

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "dvdvr/authoring/CFileAuthoring.h"
#include "filestore/gfile.h"
#include "filters/CFlowManager.h"
#include "platform/osal.h"
#include "platform/pli.h"

#define DASSERT_SOURCE "CDataOutput"

namespace {

// Queue waits of the writer: at once while samples come, then this long
// before the file's write lock is given up, then the idle wait.
constexpr long kBurstWaitMs = 0;
constexpr long kFirstWaitMs = 10;
constexpr long kIdleWaitMs = 500;
constexpr long kForever = -1;

constexpr uint32_t kFailuresPerReport = 10;
constexpr int kStopTries = 5;
constexpr uint32_t kStopRetryMs = 100;

// One step above the normal priority; refused without privilege, which
// leaves the thread where it is.
constexpr int kWriterNice = -1;

constexpr int kNoSocket = -1;

}  // namespace

// ---- CDataOutput ------------------------------------------------------------------------------

CDataOutput::CDataOutput(unsigned queueCapacity)
    : m_hOutput(nullptr),
      m_hSocket(kNoSocket),
      m_pThread(nullptr),
      m_pAllocator(nullptr),
      m_oQueue(queueCapacity),
      m_nWrittenBlocks(0),
      m_nExpectedBlocks(0),
      m_pOwner(nullptr)
{
}

// The derived writer has ended the thread; samples still queued go back to
// their allocator unwritten.
CDataOutput::~CDataOutput()
{
    if (m_pThread != nullptr) {
        m_pThread->Terminate(true);
        delete m_pThread;
        m_pThread = nullptr;
    }
    IMediaSample* sample = nullptr;
    while (m_oQueue.DeQueue(sample, 0))
        CMediaSampleRef::Adopt(sample).reset();  // the queue's reference
}

HRESULT CDataOutput::Start(CBaseFilter* owner)
{
    if (m_pThread == nullptr)
        m_pThread = new CThread(&CDataOutput::ThreadDataOutput, this);
    m_nWrittenBlocks = 0;
    m_nExpectedBlocks = 0;
    m_pOwner = owner;
    if (!m_pThread->IsRunning())
        m_pThread->Run();
    return S_OK;
}

HRESULT CDataOutput::Deliver(IMediaSample* sample)
{
    CMediaSampleRef queued = CMediaSampleRef::Share(sample);
    if (m_oQueue.EnQueue(queued.get(), kForever))
        queued.release();  // the queue holds it now
    return S_OK;
}

HRESULT CDataOutput::SetOutput(GFile* file)
{
    SwitchOutput(file, kNoSocket);
    return S_OK;
}

HRESULT CDataOutput::SetOutput(int socket)
{
    SwitchOutput(nullptr, socket);
    return S_OK;
}

HRESULT CDataOutput::ClearOutput()
{
    SwitchOutput(nullptr, kNoSocket);
    return S_OK;
}

void CDataOutput::SwitchOutput(GFile* file, int socket)
{
    if (m_hOutput.load() == file && m_hSocket.load() == socket)
        return;
    m_hOutput = file;
    m_hSocket = socket;
    // A running writer may still hold the old file's write lock: the switch
    // marker behind the queued samples makes it let go, and once it answers
    // it never touches the old output again, so the caller may close it.
    if (m_pThread != nullptr && m_pThread->IsRunning()) {
        m_oQueue.EnQueue(nullptr, kForever);
        m_oSwitched.TakeForever();
    }
}

HRESULT CDataOutput::SetAllocator(IMemAllocator* allocator)
{
    m_pAllocator = allocator;
    return S_OK;
}

HRESULT CDataOutput::ClearAllocator()
{
    m_pAllocator = nullptr;
    return S_OK;
}

HRESULT CDataOutput::SetExpectedBlocks(uint32_t count)
{
    m_nExpectedBlocks = count;
    return S_OK;
}

void CDataOutput::ThreadDataOutput(void* writer)
{
    const int result = static_cast<CDataOutput*>(writer)->RunOutput();
    DASSERT_AT(result == 1, "CDataOutput", __LINE__);
}

HRESULT CDataOutput::NotifyOwner(long code)
{
    CFileAuthoring* owner = dynamic_cast<CFileAuthoring*>(m_pOwner.load());
    CFlowManager* flow = owner != nullptr ? dynamic_cast<CFlowManager*>(owner->m_pFlowManager) : nullptr;
    if (flow == nullptr)
        return E_FAIL;
    return flow->Notify(code, 0, nullptr);
}

// ---- CFileDataOutput ------------------------------------------------------------------------

CFileDataOutput::CFileDataOutput(unsigned queueCapacity)
    : CDataOutput(queueCapacity), m_ullPosition(0), m_failCount(0), m_bSocket(0), m_bDropData(0)
{
}

CFileDataOutput::~CFileDataOutput()
{
    if (CThread* thread = Thread())
        thread->Terminate(true);
}

int CFileDataOutput::SetPosition(uint64_t offset)
{
    m_ullPosition = offset;
    return 0;
}

void CFileDataOutput::SetSocket(uint8_t on) { m_bSocket = on; }

void CFileDataOutput::SetDropData(uint8_t on) { m_bDropData = on; }

long CFileDataOutput::WriteSample(GFile* file, const BYTE* data, uint32_t size, bool toSocket, bool dropping)
{
    if (toSocket) {
        // A peer that went away fails the send instead of ending the process.
        return long(send(m_hSocket.load(), data, size, MSG_NOSIGNAL));
    }
    if (dropping) {
        printf("drop data\n");
        return long(size);
    }
    GFileSeek(file, int64_t(m_ullPosition.load()), SEEK_SET);
    return GFileWrite(file, data, size);
}

void CFileDataOutput::CountFailure(uint32_t size, long result)
{
    const uint32_t count = m_failCount.fetch_add(1) + 1;
    printf("Write file error!!!! m_failCount: %d datad size %d  ret %d\n", int(count), int(size), int(result));
    if (count != kFailuresPerReport)
        return;
    if (NotifyOwner(FE_RECORD_DISC_ERROR) == S_OK) {
        printf("notify FE_RECORD_DISC_ERROR Successfully!!!!!!! \n");
        m_failCount = 0;
    } else {
        // The count stays past ten: no further report until the recording ends.
        printf("notify FE_RECORD_DISC_ERROR Fail!!!!!!! \n");
    }
}

void CFileDataOutput::EndRecording(GFile* file)
{
    // What the recording wrote is on the disk before its end is reported.
    if (file != nullptr && gfile_sync(file) != 1) {
        const uint32_t count = m_failCount.fetch_add(1) + 1;
        printf("Sync file error!!!! m_failCount: %d\n", int(count));
    }
    // Failures no report covered yet (fewer than ten, or a refused report).
    const bool unreported = m_failCount.load() != 0;
    // The counters are clear before anyone learns of the end, so that what
    // the application sets for the next recording is not lost.
    m_failCount = 0;
    m_nExpectedBlocks = 0;
    m_bDropData = 0;
    m_nWrittenBlocks = 0;
    if (unreported) {
        if (NotifyOwner(FE_RECORD_DISC_ERROR) == S_OK)
            printf("notify FE_RECORD_DISC_ERROR Successfully!!!!!!! \n");
        else
            printf("notify FE_RECORD_DISC_ERROR Fail!!!!!!! \n");
    }
    for (int attempt = 0; attempt < kStopTries; ++attempt) {
        if (NotifyOwner(FE_RECORD_STOP) == S_OK)
            break;
        printf("Send FE_RECORD_STOP Fail!!!!\n");
        osal_Sleep(kStopRetryMs);
    }
}

bool CFileDataOutput::TailQueued()
{
    IMediaSample* next = nullptr;
    ULONG size = 0;
    if (!m_oQueue.Head(next, 0) || next == nullptr)
        return false;
    next->GetActualSize(&size);
    return size > 0 && size < DATA_OUTPUT_BLOCK_SIZE;
}

int CFileDataOutput::RunOutput()
{
    pli_setThreadName("FILE_Author_Write");
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kWriterNice);

    long wait = kFirstWaitMs;
    // The file whose write lock the writer holds across a burst of samples.
    GFile* locked = nullptr;
    while (!Thread()->IsStopRequested()) {
        IMediaSample* taken = nullptr;
        if (!m_oQueue.DeQueue(taken, wait)) {
            if (locked != nullptr) {
                GFileUnlock(locked);
                locked = nullptr;
            }
            wait = kIdleWaitMs;
            continue;
        }
        // The queue's reference, given back once the bytes are out.
        CMediaSampleRef sample = CMediaSampleRef::Adopt(taken);
        if (!sample) {
            // The output was switched: let go of the old one and answer.
            if (locked != nullptr) {
                GFileUnlock(locked);
                locked = nullptr;
            }
            m_oSwitched.Give();
            continue;
        }
        const bool toSocket = m_bSocket.load() != 0;
        const bool dropping = m_bDropData.load() != 0;
        // The write lock belongs to file outputs; it follows a changed output.
        GFile* file = toSocket ? nullptr : m_hOutput.load();
        if (locked != file) {
            if (locked != nullptr)
                GFileUnlock(locked);
            locked = file != nullptr && GFileLock(file, kForever) == 1 ? file : nullptr;
        }
        wait = kBurstWaitMs;

        BYTE* data = nullptr;
        ULONG actual = 0;
        sample->GetNonCachedBeginPointer(&data);
        sample->GetActualSize(&actual);
        const uint32_t size = uint32_t(actual);
        long result = 0;
        if (size > 0)
            result = WriteSample(file, data, size, toSocket, dropping);
        m_ullPosition += size;
        sample.reset();
        m_nWrittenBlocks += size / DATA_OUTPUT_BLOCK_SIZE;

        if (size > 0 && result != long(size) && !dropping)
            CountFailure(size, result);

        const uint32_t expected = m_nExpectedBlocks.load();
        if (expected != 0 && m_nWrittenBlocks.load() == expected) {
            // A tail shorter than a block adds nothing to the count: it is
            // written before the end is reported.
            if (!TailQueued())
                EndRecording(file);
        } else if (expected != 0 && size == 0) {
            printf("Something wrong between VOBU size and data size...\n");
            printf("Force Record stop!!!!!\n");
            printf("Desired size is %d and received size is %d\n", int(expected), int(m_nWrittenBlocks.load()));
            EndRecording(file);
        }
    }
    if (locked != nullptr)
        GFileUnlock(locked);
    return 1;
}
