// The file authoring filter and its two input pins: targets by path, handle
// or socket, the free-space check, the muxer's records and the ring's time
// map, and the completion of WAV and MP3 files.
#include "dvdvr/authoring/CFileAuthoring.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "filestore/gfile.h"
#include "filters/CFlowManager.h"
#include "platform/board.h"
#include "recording/CDVDProgMux.h"

#define DASSERT_SOURCE "CFileAuthoring"

namespace {

// Open flags of a target file: read and write, created when missing,
// direct I/O, and the board kernel's recording flag.
constexpr int kBoardRecordingFlag = 0x20000000;
// O_DIRECT makes the kernel expect aligned buffers, which is why the edit buffer below is
// allocated with an alignment of its own.
constexpr int kTargetOpenFlags = kBoardRecordingFlag | O_DIRECT | O_CREAT | O_RDWR;

constexpr uint32_t kBlockSize = DATA_OUTPUT_BLOCK_SIZE;
// Room a recording keeps free on its disk: 10 MiB in blocks.
constexpr uint64_t kReserveBlocks = 5120;

// The data pin's samples: 80 buffers of 64 KiB.
constexpr int32_t kBufferCount = 80;
// The pool comes to 80 * 65536 = 5,242,880 bytes, and each full buffer holds 32 recording blocks.
constexpr int32_t kBufferSize = 65536;
constexpr int32_t kBufferAlignment = 4;
// Far above the 80 buffers of the pin's pool, so a slow output normally runs the pool dry before
// Deliver has to wait for room in the queue.
constexpr unsigned kQueueSamples = 1024;

constexpr int kMajorTypeStream = 9;
// One accepted stream subtype, the record type it selects and the name printed for it.
struct SubtypeRow {
    int subtype;
    uint32_t recordType;
    const char* name;
};
// Searched from the front by the data pin's ReceiveConnection; the last two subtypes lead to the
// same record type. A subtype without a row is refused.
constexpr SubtypeRow kSubtypes[] = {
    {0x24, FILE_RECORD_MP3, "mp3"},
    {0x27, FILE_RECORD_WAV, "wav"},
    {0x58, FILE_RECORD_PROGRAM_STREAM, "mpg"},
    {0x17, FILE_RECORD_PROGRAM_STREAM, "mpg"},
};

// The one tvSystem value taken as 525/60; the start record's handling treats any other value as
// 625/50.
constexpr uint32_t kTvSystem525 = 128;
// Fields of one second of video, 625/50 and 525/60: a time-map entry
// follows every half second plus ten fields of recorded VOBU time.
constexpr uint32_t kFieldsPerSecond625 = 50;
constexpr uint32_t kFieldsPerSecond525 = 60;
constexpr uint32_t kTmapExtraFields = 10;
// The state entry a start record leaves in a ring's state map.
constexpr STATE_TYPE kStateRecordStart = 1;

// Units of the ring's time map are recording blocks, as the VOBU sizes
// that advance it.
constexpr uint64_t kTimeMapUnit = kBlockSize;

// The WAV header's RIFF and data sizes, and the ID3v1 tag.
constexpr size_t kEditBufferSize = 4096;
constexpr size_t kEditBufferAlignment = 512;
constexpr size_t kRiffSizeOffset = 4;
// A RIFF size leaves out the first 8 bytes of the file: the "RIFF" mark and the size field itself.
constexpr uint32_t kRiffSizeBias = 8;
constexpr size_t kWavDataSizeOffset = 40;
// Holds for a header of exactly 44 bytes, whose data size field at offset 40 is directly followed
// by the samples.
constexpr uint32_t kWavDataSizeBias = 44;
constexpr size_t kId3TagSize = 128;
// 4096 - 128 = 3968. An ID3v1 tag is the last 128 bytes of its file, so this offset fits only a
// buffer holding the file's last 4096 bytes.
constexpr size_t kId3TagOffset = kEditBufferSize - kId3TagSize;
constexpr size_t kId3TextSize = 30;
// The fields lie end to end: title 3 to 32, artist 33 to 62, album 63 to 92, year 93 to 96,
// comment 97 to 126 and the genre byte at 127. Changing one size moves each offset after it.
constexpr size_t kId3TitleOffset = 3;
constexpr size_t kId3ArtistOffset = 33;
constexpr size_t kId3AlbumOffset = 63;
constexpr size_t kId3YearOffset = 93;
constexpr size_t kId3YearSize = 4;
constexpr int kId3YearMax = 9999;
constexpr size_t kId3CommentOffset = 97;
constexpr size_t kId3GenreOffset = 127;

constexpr int kNoSocket = -1;

// A muxer record long enough for the fields the filter reads of its type.
bool RecordFits(const BYTE* data, int length)
{
    // The sizes are cast to int so that a negative length compares as negative and is refused
    // instead of turning into a huge unsigned value.
    if (data == nullptr || length < int(sizeof(uint32_t)))
        return false;
    uint32_t type;
    memcpy(&type, data, sizeof type);
    if (type == MUX_INFO_START)
        return length >= int(offsetof(MUX_PRIVATEINFO_START, tvSystem) + sizeof(uint32_t));
    if (type == MUX_INFO_VOBU)
        return length >= int(offsetof(MUX_PRIVATEINFO_VOBU, vobuPacks) + sizeof(uint32_t));
    // Of other types ProcessPrivateInfo reads only the leading type word, which the test above has
    // already covered.
    return true;
}

// Copies the word out in the host's byte order, since a record need not be aligned for a direct
// read. There is no bounds check: the pins call RecordFits before the record gets this far.
uint32_t Word(const BYTE* record, size_t offset)
{
    uint32_t v;
    memcpy(&v, record + offset, sizeof v);
    return v;
}

// Writes the lowest byte first whatever the host's byte order, as RIFF fields require: 0x01020304
// is stored as 04 03 02 01.
void PutLE32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

bool EndsWith(const char* text, const char* tail)
{
    const size_t n = strlen(text), m = strlen(tail);
    // The length test comes first, so that text + n - m cannot point before the text. The
    // comparison is case sensitive, hence the two spellings tried by Finalize.
    return n >= m && strcmp(text + n - m, tail) == 0;
}

// A 4096-byte edit buffer aligned for direct I/O, cleared; null on failure.
uint8_t* EditBuffer()
{
    // The memory belongs to the caller, who gives it back with free().
    void* p = nullptr;
    if (posix_memalign(&p, kEditBufferAlignment, kEditBufferSize) != 0)
        return nullptr;
    memset(p, 0, kEditBufferSize);
    return static_cast<uint8_t*>(p);
}

// One ID3v1 text field: false (with the field's message) for a text that
// does not fit its 30 bytes; a fitting one is written without terminator.
bool PutId3Text(uint8_t* tag, size_t offset, const char* text, const char* field)
{
    // A null text means "leave this field as it is" and counts as success, so a caller can change
    // single fields.
    if (text == nullptr)
        return true;
    const size_t n = strlen(text);
    // A text of exactly 30 characters is accepted and fills the field to its last byte.
    if (n > kId3TextSize) {
        printf("%s length too long\n", field);
        return false;
    }
    // Clearing first removes the rest of a longer old text: writing "New" leaves 3 characters and
    // 27 zero bytes.
    memset(tag + offset, 0, kId3TextSize);
    memcpy(tag + offset, text, n);
    return true;
}

// The store's result of a name-based call as the filter answers it.
HRESULT NameCallResult(int result, int* error)
{
    // The error pointer is optional. Zero from the store becomes S_OK with *error 0; any other
    // result becomes S_FALSE, with the store's own code in *error.
    if (error != nullptr)
        *error = 0;
    if (result == 0)
        return S_OK;
    if (error != nullptr)
        *error = result;
    return S_FALSE;
}

}  // namespace

// ---- the pins -------------------------------------------------------------------------------

CFileAuthoringDataInputPin::CFileAuthoringDataInputPin() = default;
CFileAuthoringDataInputPin::~CFileAuthoringDataInputPin() = default;

// The pin's methods use the result without a test of their own, so this pin can only work inside a
// CFileAuthoring.
CFileAuthoring* CFileAuthoringDataInputPin::Filter()
{
    CFileAuthoring* filter = dynamic_cast<CFileAuthoring*>(m_pFilter);
    DASSERT(filter != nullptr);
    return filter;
}

HRESULT CFileAuthoringDataInputPin::ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt)
{
    // The base class takes the connection before the media type is looked at here, so a refusal
    // further down has to undo the link itself.
    if (CBaseInputPin::ReceiveConnection(connector, mt) != S_OK)
        return S_FALSE;
    // The filter's record type changes only when a row matches; a refused connection leaves the
    // earlier value.
    if (mt->majortype == kMajorTypeStream) {
        for (const SubtypeRow& row : kSubtypes) {
            if (row.subtype == mt->subtype) {
                Filter()->m_nRecordType = row.recordType;
                printf("FileAuthoring set record type to %s file\n", row.name);
                return S_OK;
            }
        }
        printf("CFileAuthoringDataInputPin connect subtype error\n");
    } else {
        printf("CFileAuthoringDataInputPin connect majortype error\n");
    }
    // The output pin keeps no link to a refused pin: neither does the pin
    // keep its peer, which may go away.
    m_pConnected = nullptr;
    return S_FALSE;
}

HRESULT CFileAuthoringDataInputPin::EndOfStream(unsigned int)
{
    // The pin passes itself along because the end marker is taken from its allocator.
    Filter()->xEndOfStream(this);
    return S_OK;
}

// Accepts every type at this stage; the real choice is made in ReceiveConnection.
HRESULT CFileAuthoringDataInputPin::CheckMediaType(const MEDIA_TYPE*) { return S_OK; }

HRESULT CFileAuthoringDataInputPin::Receive(IMediaSample* sample)
{
    // Nothing here releases the sample: the writer's queue takes a reference of its own. The call
    // can block the delivering thread, as the queue waits without limit for room.
    Filter()->xReceive(sample);
    return S_OK;
}

HRESULT CFileAuthoringDataInputPin::PrivateInfo(BYTE* data, int length)
{
    // A record that is null or too short is dropped, and the sender still gets S_OK.
    if (RecordFits(data, length))
        Filter()->ProcessPrivateInfo(data);
    return S_OK;
}

CFileAuthoringInfoInputPin::CFileAuthoringInfoInputPin() = default;
CFileAuthoringInfoInputPin::~CFileAuthoringInfoInputPin() = default;

HRESULT CFileAuthoringInfoInputPin::CheckMediaType(const MEDIA_TYPE*) { return S_OK; }

// Records from both pins feed the same counters of the filter. A VOBU record sent through both
// would add its fields twice, so each record should arrive on one pin only.
HRESULT CFileAuthoringInfoInputPin::PrivateInfo(BYTE* data, int length)
{
    CFileAuthoring* filter = dynamic_cast<CFileAuthoring*>(m_pFilter);
    DASSERT(filter != nullptr);
    if (RecordFits(data, length))
        filter->ProcessPrivateInfo(data);
    return S_OK;
}

// ---- construction and graph states ----------------------------------------------------------

CFileAuthoring::CFileAuthoring()
    : m_pDataInputPin(nullptr),
      m_pInfoInputPin(nullptr),
      m_pDataOutput(nullptr),
      m_pAllocator(nullptr),
      m_dwOpenFlags(0),
      m_ullRingSize(0),
      m_totalDiscSpace(0),
      m_ullWrittenBlocks(0),
      m_nFields(0),
      m_bPAL(0),
      m_nTmapFields(0),
      m_szTarget{},
      m_hOutput(nullptr),
      m_hSocket(kNoSocket),
      m_ullStartOffset(0),
      m_nRecordType(FILE_RECORD_NONE)
{
    // Each pin's own name is that of the DVD authoring filter's pins.
    m_pDataInputPin = new CFileAuthoringDataInputPin;  // "DVDAuthoring Data Input"
    DASSERT(m_pDataInputPin != nullptr);
    AddNamedPin(this, m_pDataInputPin, "FileAuthoring Data Input");
    m_pInfoInputPin = new CFileAuthoringInfoInputPin;  // "DVDAuthoring Info Input"
    DASSERT(m_pInfoInputPin != nullptr);
    AddNamedPin(this, m_pInfoInputPin, "FileAuthoring Info Input");

    m_pAllocator = new CMemListAllocator(true);
    DASSERT(m_pAllocator != nullptr);
    // The request asks for the count, size and alignment above and no prefix bytes. The properties
    // are set before Commit, which makes the pool available.
    ALLOCATOR_PROPERTIES request = {kBufferCount, kBufferSize, kBufferAlignment, 0};
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT set = m_pAllocator->SetProperties(&request, &actual);
    DASSERT(set == S_OK && m_pAllocator != nullptr);
    // xEndOfStream asks the pin for its allocator again and needs it to be a list allocator, as
    // this one is.
    m_pDataInputPin->SetAllocator(m_pAllocator);
    m_pAllocator->Commit();
}

CFileAuthoring::~CFileAuthoring()
{
    // The writer goes first: its destructor ends the thread and returns the samples still queued,
    // which needs the allocator alive. It is null when the filter never paused for a run.
    delete m_pDataOutput;
    for (CBaseInputPin* pin : {static_cast<CBaseInputPin*>(m_pDataInputPin),
                               static_cast<CBaseInputPin*>(m_pInfoInputPin)}) {
        if (pin->IsConnected())
            pin->Disconnect();
        delete pin;
    }
    // Comes last, after the writer and the pins that used the allocator are gone.
    m_pAllocator->Decommit(true);
    delete m_pAllocator;
}

HRESULT CFileAuthoring::Stop()
{
    // Only the states change. The writer's thread goes on emptying its queue and the target stays
    // open until Close.
    m_state = FILTER_STOPPED;
    m_targetState = FILTER_STOPPED;
    return S_OK;
}

HRESULT CFileAuthoring::Pause(FILTER_STATE requester)
{
    // Only a pause on the way to running prepares the writer; other pauses just set the states.
    if (requester == FILTER_FLOW_RUN) {
        // A graph run again reuses the writer and its thread.
        if (m_pDataOutput == nullptr)
            m_pDataOutput = new CFileDataOutput(kQueueSamples);
        // Start clears the block counters and makes this filter the receiver of the writer's
        // notifications, so it comes before the target is handed over.
        m_pDataOutput->Start(this);
        m_pDataOutput->SetAllocator(m_pAllocator);
        xHandOverTarget();
    }
    m_state = FILTER_PAUSED;
    m_targetState = FILTER_PAUSED;
    return S_OK;
}

HRESULT CFileAuthoring::Run()
{
    // The writer is already at work since Pause, so nothing has to be started here.
    m_state = FILTER_RUNNING;
    m_targetState = FILTER_RUNNING;
    return S_OK;
}

void CFileAuthoring::xHandOverTarget()
{
    // Called from Pause and from each Open, so the order of the two does not matter: an Open
    // before the first run finds no writer and returns, and Pause hands the target over later.
    if (m_pDataOutput == nullptr)
        return;
    // Each successful Open clears the other kind of target, so at most one of the two is set. With
    // neither, the writer's output is left alone.
    if (m_hSocket != kNoSocket) {
        m_pDataOutput->SetOutput(m_hSocket);
        m_pDataOutput->SetPosition(0);
        m_pDataOutput->SetSocket(1);
    } else if (m_hOutput != nullptr) {
        m_pDataOutput->SetOutput(m_hOutput);
        // Set after SetOutput returns: while a change of output is pending, the writer still takes
        // the samples queued ahead of the switch marker and adds their sizes to the position,
        // which would shift a value set earlier.
        m_pDataOutput->SetPosition(m_ullStartOffset);
        m_pDataOutput->SetSocket(0);
    }
}

// ---- targets --------------------------------------------------------------------------------

bool CFileAuthoring::xAttachTimeMap(GFile* file, uint64_t ringSize)
{
    void* context = nullptr;
    osal_mutex_t* mutex = nullptr;
    int size = 0;
    bool bound = false;
    // A ring that already carries a context, for example from another user of the same file, is
    // joined; only a ring without one gets a new, initialised context.
    if (GFileGetContext(file, &context, &mutex, &size) > 0) {
        bound = m_oGeneralIFO.Attach(context, size, mutex);
    } else {
        // A ring of 1 GiB gives 1,073,741,824 / 2048 = 524,288 units. The upper limit keeps the
        // count within the 32 bits it is cast to below.
        const uint64_t units = ringSize / kTimeMapUnit;
        // A ring the time map refuses gets no context, so that nobody
        // attaches to an uninitialised one.
        if (units < CIRCULAR_MIN_UNITS || units > UINT32_MAX) {
            printf("[CFileAuthoring::Open] ring of %llu bytes is too small for its time map\n",
                   static_cast<unsigned long long>(ringSize));
            return false;
        }
        // The destructor is handed over with the context so that the store can end it together
        // with the file. The result is not looked at; the second GFileGetContext tells whether it
        // worked and supplies the pointer, size and mutex for Init.
        GFileCreateContext(file, GetIFOContextSize(), 1, &CGeneralIFO::context_destructor);
        if (GFileGetContext(file, &context, &mutex, &size) <= 0) {
            printf("[CFileAuthoring::Open] no time-map context for the ring\n");
            return false;
        }
        bound = m_oGeneralIFO.Init(context, size, mutex, true, unsigned(units));
    }
    if (bound)
        m_oGeneralIFO.CreateFutureTMAP();
    // On false the caller gives up the target: the path Open closes the file it opened, while the
    // handle Open leaves the file to its owner.
    return bound;
}

HRESULT CFileAuthoring::Open(const char* path, bool listType, bool ring, uint64_t ringSize)
{
    // Replaces the kind of the earlier target, by which Close decides what to close. An open
    // target is not closed here, so Close has to come first.
    m_dwOpenFlags = FILE_AUTHORING_BY_PATH;
    // A path as long as the array is refused too, because the terminator needs the last byte.
    if (path == nullptr || strlen(path) >= sizeof m_szTarget) {
        printf("[CFileAuthoring::Open] target path too long\n");
        printf("Open the target file FAIL!!!!!!!\n");
        m_hOutput = nullptr;
        return E_FAIL;
    }
    const GFILE_TYPE type = listType ? GFILE_TYPE_LIST : GFILE_TYPE_ARRAY;
    GFile* file = nullptr;
    if (!ring) {
        file = GFileOpen(path, kTargetOpenFlags, type);
    } else {
        file = GFileOpenRING(path, kTargetOpenFlags, int64_t(ringSize), type);
        // Kept for CanRecord, which compares it with the free space of the disk.
        m_ullRingSize = ringSize;
        m_dwOpenFlags |= FILE_AUTHORING_RING;
        if (file != nullptr && !xAttachTimeMap(file, ringSize)) {
            GFileClose(file);
            file = nullptr;
        }
    }
    if (file == nullptr) {
        printf("Open the target file FAIL!!!!!!!\n");
        m_hOutput = nullptr;
        return E_FAIL;
    }
    // Kept only once the open has succeeded. CanRecord takes the directory from it and Finalize
    // the file's ending.
    snprintf(m_szTarget, sizeof m_szTarget, "%s", path);
    m_hOutput = file;
    m_hSocket = kNoSocket;
    // Recording goes on behind what the file already holds: with 6144 bytes in it the first sample
    // is written at offset 6144. An empty file or a failed seek starts at 0.
    const int64_t end = GFileSeek(file, 0, SEEK_END);
    m_ullStartOffset = end > 0 ? uint64_t(end) : 0;
    GFilePutLengthTime(file, 0);
    xHandOverTarget();
    m_nFields = 0;
    return S_OK;
}

HRESULT CFileAuthoring::Open(GFile* handle, bool ring, uint64_t ringSize)
{
    if (handle == nullptr) {
        printf("[CFileAuthoring::Open] input file handle error!\n");
        return E_FAIL;
    }
    m_dwOpenFlags = FILE_AUTHORING_BY_HANDLE;
    if (ring) {
        m_dwOpenFlags |= FILE_AUTHORING_RING;
        if (!xAttachTimeMap(handle, ringSize))
            return E_FAIL;
    }
    m_hOutput = handle;
    m_hSocket = kNoSocket;
    // Unlike a file opened by path, a handle is written from its first byte, whatever it already
    // holds.
    m_ullStartOffset = 0;
    xHandOverTarget();
    m_nFields = 0;
    return S_OK;
}

HRESULT CFileAuthoring::Open(int handle, bool socket, bool, uint64_t)
{
    // A descriptor names a socket here; store files come by their GFile handle.
    if (handle == -1 || !socket) {
        // Reached for descriptor -1 and for any descriptor not announced as a socket; the current
        // target stays as it was.
        printf("[CFileAuthoring::Open] input file handle error!\n");
        return E_FAIL;
    }
    m_dwOpenFlags = FILE_AUTHORING_SOCKET;
    m_hSocket = handle;
    m_hOutput = nullptr;
    m_ullStartOffset = 0;
    xHandOverTarget();
    m_nFields = 0;
    return S_OK;
}

HRESULT CFileAuthoring::Close()
{
    // The writer lets go of the target before it is closed.
    if (m_pDataOutput != nullptr)
        m_pDataOutput->ClearOutput();
    const bool ring = (m_dwOpenFlags & FILE_AUTHORING_RING) != 0 && xHasTimeMap();
    HRESULT hr = S_OK;
    if ((m_dwOpenFlags & FILE_AUTHORING_BY_PATH) != 0 && m_hOutput != nullptr) {
        // The record is closed while its context still exists, since closing the file may take the
        // context along.
        if (ring)
            m_oGeneralIFO.CloseRecord();
        if (GFileClose(m_hOutput) != 1) {
            printf("Close the target file FAIL!!!!!!!\n");
            // The failure is only reported: the target is forgotten below all the same, so a
            // second Close does not try the file again.
            hr = E_FAIL;
        }
    }
    // A handle stays its owner's: nothing of its time map ends here. The
    // context may go with the file: the time map lets go of it.
    m_oGeneralIFO.m_pIFOContext = nullptr;
    m_oGeneralIFO.m_pMutex = nullptr;
    m_hOutput = nullptr;
    m_hSocket = kNoSocket;
    return hr;
}

HRESULT CFileAuthoring::CanRecord(bool* canRecord)
{
    // Sets *canRecord and the block budget that xReceive checks. The budget starts at 0, so a
    // recording begun without this call raises FE_RECORD_FULL at its first sample.
    if ((m_dwOpenFlags & FILE_AUTHORING_SOCKET) != 0) {
        *canRecord = m_hSocket != kNoSocket;
        // No limit: xReceive compares the budget as unsigned, where -1 is the largest value and is
        // not reached by the written count.
        m_totalDiscSpace = -1;
        return S_OK;
    }
    if ((m_dwOpenFlags & FILE_AUTHORING_BY_PATH) != 0) {
        char dir[FILE_AUTHORING_PATH_SIZE];
        // The path is cut behind its last slash: "/mnt/rec/a.mpg" gives "/mnt/rec/". A bare name
        // gives the current directory.
        const char* slash = strrchr(m_szTarget, '/');
        if (slash == nullptr)
            snprintf(dir, sizeof dir, "./");
        else
            snprintf(dir, sizeof dir, "%.*s", int(slash - m_szTarget + 1), m_szTarget);
        struct statfs st;
        if (board_statfs(dir, &st) != 0) {
            *canRecord = false;
            // A failed query answers S_FALSE, while a disk that is merely too full answers S_OK
            // with *canRecord false.
            return S_FALSE;
        }
        // f_bfree counts the blocks kept for the superuser too.
        const uint64_t freeBlocks = uint64_t(st.f_bfree) * uint64_t(st.f_bsize) / kBlockSize;
        // The free space is counted in 2048-byte blocks, not those of the file system: 10,000 free
        // blocks of 4096 bytes make 20,000. Exactly 5120, the reserve itself, is still too little.
        if (freeBlocks <= kReserveBlocks) {
            *canRecord = false;
            return S_OK;
        }
        if ((m_dwOpenFlags & FILE_AUTHORING_RING) != 0) {
            // The whole ring has to fit: one of 4 GiB needs 2,097,152 free blocks.
            if (freeBlocks < m_ullRingSize / kBlockSize) {
                *canRecord = false;
                return S_OK;
            }
            *canRecord = true;
            // A ring is bounded by its own size, which was checked just above, so no budget runs
            // down while it records.
            m_totalDiscSpace = -1;
        } else {
            *canRecord = true;
            m_totalDiscSpace = int64_t(freeBlocks);
            // The budget is the smaller of the free space and the store's limit. A 4 GiB limit
            // caps it at 2,097,152 blocks; a negative answer sets no cap.
            const int64_t maxSize = GgetMaxWritableTotalFileSize(m_hOutput);
            if (maxSize >= 0 && maxSize / int64_t(kBlockSize) < m_totalDiscSpace)
                m_totalDiscSpace = maxSize / int64_t(kBlockSize);
            printf("[CFileAuthoring::CanRecord] m_totalDiscSpace: %lld blks\n",
                   static_cast<long long>(m_totalDiscSpace));
        }
    } else if ((m_dwOpenFlags & FILE_AUTHORING_BY_HANDLE) != 0) {
        *canRecord = true;
        // The disk behind a handle is not examined, so no limit applies.
        m_totalDiscSpace = -1;
    }
    // Before any Open no flag is set and *canRecord is left untouched, so the caller should give
    // it a value first.
    printf("Can record return S_OK with m_totalDiscSpace %lld\n", static_cast<long long>(m_totalDiscSpace));
    return S_OK;
}

// ---- the recorded stream --------------------------------------------------------------------

void CFileAuthoring::xReceive(IMediaSample* sample)
{
    // Until the first pause for a run there is no writer, and samples are ignored without being
    // counted.
    if (m_pDataOutput == nullptr)
        return;
    m_pDataOutput->Deliver(sample);
    ULONG size = 0;
    // The writer may have finished with the sample by now; the caller's reference keeps it alive
    // for this read.
    sample->GetActualSize(&size);
    // Rounded down per sample, just as the writer counts: 65536 bytes add 32 and 3000 bytes add 1.
    // Both sides must keep the same rounding, or the announced count would not be met.
    m_ullWrittenBlocks += size / kBlockSize;
    // With a budget of 20,000 blocks the report starts at 14,881 written, since 14,881 + 5120
    // exceeds it. The sample is already queued, and the report repeats with each further sample
    // until the recording stops.
    if (uint64_t(m_totalDiscSpace) < m_ullWrittenBlocks + kReserveBlocks) {
        printf("notify FE_RECORD_FULL !!!!!!!!!!! \n");
        if (m_pFlowManager != nullptr)
            m_pFlowManager->Notify(FE_RECORD_FULL, 0, nullptr);
    }
}

void CFileAuthoring::xEndOfStream(CBaseInputPin* pin)
{
    if (m_pDataOutput == nullptr)
        return;
    // Announced before the marker is queued, because the writer compares its own count with this
    // one when it takes a sample.
    m_pDataOutput->SetExpectedBlocks(uint32_t(m_ullWrittenBlocks));
    printf("Receive EOS and set total %lld\n", static_cast<long long>(m_ullWrittenBlocks));
    // What is left serves the next recording: 20,000 less 12,000 leaves 8000. An unlimited -1 only
    // moves a little below the largest unsigned value and stays out of reach.
    m_totalDiscSpace -= int64_t(m_ullWrittenBlocks);

    IMemAllocator* allocator = nullptr;
    pin->GetAllocator(&allocator);
    IMemListAllocator* list = dynamic_cast<IMemListAllocator*>(allocator);
    DASSERT(list != nullptr);
    CMediaSampleRef marker;
    // Without a buffer no marker goes out, and the end then depends on the writer reaching the
    // announced count with a sample still queued.
    if (list->GetBuffer(marker.put(), 1) != S_OK || !marker)
        return;
    BYTE* begin = nullptr;
    marker->GetBeginPointer(&begin);
    // Size zero is what makes the sample an end marker for the writer.
    marker->SetActualPointer(begin, 0);
    // The marker covers the case where all blocks were written before the count was announced: the
    // writer then finds the counts equal when it takes the marker. If it reached the count
    // earlier, it has cleared it and passes over the marker. The queue holds its own reference, so
    // the local one may go.
    m_pDataOutput->Deliver(marker.get());
}

HRESULT CFileAuthoring::ProcessPrivateInfo(BYTE* record)
{
    // Ring bookkeeping needs both the ring flag and an attached time map; otherwise the records
    // only feed the counters and the file's own attributes.
    const bool ring = (m_dwOpenFlags & FILE_AUTHORING_RING) != 0 && xHasTimeMap();
    switch (Word(record, 0)) {
    case MUX_INFO_START:
        // A start record begins a new count. xEndOfStream leaves the written blocks standing, so
        // this is where they return to zero.
        m_ullWrittenBlocks = 0;
        m_nFields = 0;
        m_nTmapFields = 0;
        m_bPAL = Word(record, offsetof(MUX_PRIVATEINFO_START, tvSystem)) != kTvSystem525 ? 1 : 0;
        if (m_hOutput != nullptr)
            GFilePutTvFormat(m_hOutput, int(m_bPAL));
        if (ring)
            m_oGeneralIFO.InsertState(kStateRecordStart, nullptr, 0);
        break;
    case MUX_INFO_VOBU: {
        m_nFields += Word(record, offsetof(MUX_PRIVATEINFO_VOBU, vobuFields));
        if (ring) {
            // The head moves past this VOBU before an entry may be added, so the entry is made
            // with the VOBU already counted.
            m_oGeneralIFO.AdvanceHead(Word(record, offsetof(MUX_PRIVATEINFO_VOBU, vobuPacks)));
            const uint32_t perSecond = m_bPAL != 0 ? kFieldsPerSecond625 : kFieldsPerSecond525;
            // The threshold is 50 / 2 + 10 = 35 fields or 60 / 2 + 10 = 40. With VOBUs of 25
            // fields at 625/50 the first falls short, the second reaches 50 and adds an entry, and
            // counting resumes from there.
            if (m_nFields - m_nTmapFields >= perSecond / 2 + kTmapExtraFields) {
                m_nTmapFields = m_nFields;
                m_oGeneralIFO.AddNewEntryToTMAP(true);
            }
        }
        // The length is the total of fields since the start record, not a time in seconds, and is
        // refreshed with each VOBU.
        if (m_hOutput != nullptr)
            GFilePutLengthTime(m_hOutput, int32_t(m_nFields));
        break;
    }
    default:
        break;
    }
    return S_OK;
}

// ---- completing the file --------------------------------------------------------------------

int64_t CFileAuthoring::xFileLength() const
{
    // The -1 for a missing target lies below the smallest length either completing method accepts.
    return m_hOutput != nullptr ? GFileGetSize(m_hOutput) : -1;
}

// Writes the full 4096 bytes back, so the buffer must hold the block read from the same offset
// with only the wanted fields changed.
bool CFileAuthoring::xWriteBack(int64_t at, const uint8_t* buffer, const char* message)
{
    // Reported done only once the completed bytes are on the disk.
    if (GFileSeek(m_hOutput, at, SEEK_SET) != at || GFileWrite(m_hOutput, buffer, kEditBufferSize) != int(kEditBufferSize) ||
        gfile_sync(m_hOutput) != 1) {
        printf("%s\n", message);
        return false;
    }
    return true;
}

HRESULT CFileAuthoring::Finalize()
{
    // Has to run before Close, which forgets the target. Only names ending in wav or WAV are
    // changed; any other open target is left as it is and answers S_OK.
    uint8_t* buffer = EditBuffer();
    if (buffer == nullptr) {
        printf("FileAuthoring Finalize alloc memory fail\n");
        return S_FALSE;
    }
    HRESULT hr = S_OK;
    if (m_hOutput == nullptr) {
        printf("FileAuthoring Finalize no target file\n");
        hr = S_FALSE;
    } else if (EndsWith(m_szTarget, "wav") || EndsWith(m_szTarget, "WAV")) {
        printf("[CFileAuthoring::Finalize] update wav file header..\n");
        const int64_t length = xFileLength();
        // The length must cover the 44-byte header, and the read must deliver the whole 4096
        // bytes, because as many are written back.
        if (length < int64_t(kWavDataSizeBias) || GFileSeek(m_hOutput, 0, SEEK_SET) != 0 ||
            GFileRead(m_hOutput, buffer, kEditBufferSize) != int(kEditBufferSize)) {
            printf("FileAuthoring Finalize read error\n");
            hr = S_FALSE;
        } else {
            // A file of 1,000,044 bytes gets a RIFF size of 1,000,036 and a data size of
            // 1,000,000.
            PutLE32(buffer + kRiffSizeOffset, uint32_t(length) - kRiffSizeBias);
            PutLE32(buffer + kWavDataSizeOffset, uint32_t(length) - kWavDataSizeBias);
            if (!xWriteBack(0, buffer, "FileAuthoring Finalize write error"))
                hr = S_FALSE;
        }
    }
    free(buffer);
    return hr;
}

HRESULT CFileAuthoring::EditMP3ID3Tag(char* title, char* artist, char* album, int* year, char* comment,
                                      char* genre)
{
    uint8_t* buffer = EditBuffer();
    if (buffer == nullptr) {
        printf("FileAuthoring Finalize alloc memory fail\n");
        return S_FALSE;
    }
    // Stays S_FALSE on every path except a completed write back.
    HRESULT hr = S_FALSE;
    const int64_t length = xFileLength();
    uint8_t* tag = buffer + kId3TagOffset;
    if (m_hOutput == nullptr) {
        printf("FileAuthoring EditMP3ID3Tag no target file\n");
    } else if (length < int64_t(kEditBufferSize)) {
        // The tag's block lies before the file's start.
        printf("read 4096 bytes error\n");
    } else {
        // A file of 10,000 bytes is read from 5904; the tag then sits at 5904 + 3968 = 9872, the
        // last 128 bytes.
        const int64_t at = length - int64_t(kEditBufferSize);
        if (GFileSeek(m_hOutput, at, SEEK_SET) != at ||
            GFileRead(m_hOutput, buffer, kEditBufferSize) != int(kEditBufferSize)) {
            // An existing tag is edited, none is added: without the "TAG" mark these bytes are
            // audio data and must not be overwritten.
            printf("read 4096 bytes error\n");
        } else if (memcmp(tag, "TAG", 3) != 0) {
            printf("not mp3 ID3v1 tag\n");
        } else if (PutId3Text(tag, kId3TitleOffset, title, "title") &&
                   PutId3Text(tag, kId3ArtistOffset, artist, "artist") &&
                   PutId3Text(tag, kId3AlbumOffset, album, "album") &&
                   PutId3Text(tag, kId3CommentOffset, comment, "comment")) {
            // The texts and the year are all checked before anything is written, so one unfit
            // value leaves the file unchanged even though the buffer may already hold other new
            // fields.
            if (year != nullptr && (*year < 0 || *year > kId3YearMax)) {
                printf("year out of range\n");
            } else {
                if (year != nullptr) {
                    char digits[kId3YearSize + 1];
                    // Zero padding fills the four bytes, so 987 becomes "0987". The range check
                    // keeps the number to four digits, and the terminator is not copied.
                    snprintf(digits, sizeof digits, "%04d", *year);
                    memcpy(tag + kId3YearOffset, digits, kId3YearSize);
                }
                // The first character is stored as the raw genre byte and not parsed as a number:
                // the text "7" stores 55.
                if (genre != nullptr)
                    tag[kId3GenreOffset] = uint8_t(genre[0]);
                if (xWriteBack(at, buffer, "FileAuthoring CreateMP3ID3Tag write error"))
                    hr = S_OK;
            }
        }
    }
    free(buffer);
    return hr;
}

// ---- queries and the store's name-based calls ----------------------------------------------

HRESULT CFileAuthoring::GetRecordTime(int* hours, int* minutes, int* seconds, int* frames)
{
    // Two fields make a frame. With 188,015 fields at 25 frames per second the count is 94,007,
    // which gives 1 hour, 2 minutes, 40 seconds and 7 frames.
    const int rate = m_bPAL != 0 ? 25 : 30;
    const int count = int(m_nFields / 2);
    *hours = count / (3600 * rate);
    *minutes = count % (3600 * rate) / (60 * rate);
    *seconds = count % (60 * rate) / rate;
    *frames = count % rate;
    return S_OK;
}

HRESULT CFileAuthoring::GetTimeInfo(FILE_AUTHORING_TIME_INFO* info)
{
    *info = FILE_AUTHORING_TIME_INFO{};
    // Without a time map, as for targets that are not rings, the caller gets a zeroed structure
    // and S_FALSE.
    if (!xHasTimeMap())
        return S_FALSE;
    int a = 0, b = 0, c = 0, d = 0;
    m_oGeneralIFO.GetBufferStatus(&a, &b, &c, &d);
    *info = FILE_AUTHORING_TIME_INFO{a, b, c, d};
    return S_OK;
}

void CFileAuthoring::DropAllData()
{
    // The flag holds until the writer ends the recording and clears it. Dropped samples still
    // count as written blocks, so the announced end is reached as usual. A socket output goes on
    // sending, as the writer tests for it first.
    if (m_pDataOutput != nullptr)
        m_pDataOutput->SetDropData(1);
}

HRESULT CFileAuthoring::FileSetReadOnly(const char* path, bool readOnly, int* error)
{
    // This call and the two below work on the path alone and do not touch the filter's current
    // target.
    return NameCallResult(GFileSetReadOnly(path, readOnly ? 1 : 0), error);
}

HRESULT CFileAuthoring::FileRename(const char* oldName, const char* newName, int* error)
{
    return NameCallResult(GFileRename(oldName, newName), error);
}

HRESULT CFileAuthoring::FileDelete(const char* path, int* error)
{
    return NameCallResult(GFileDelete(path), error);
}

// The size with which a new ring context is created.
int CFileAuthoring::GetIFOContextSize() { return int(sizeof(IFO_CONTEXT)); }
