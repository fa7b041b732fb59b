// The CRTR_VMGI object: construction, the format limits, Open, Create,
// DeleteAllTitles, Write, Close and destruction, the raw block read of the
// VRO files, the working-file flush, the reference count and the queued
// recording text requests.
#include "dvdvr/vmgi/rtr_vmgi.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "dvdfile/dvr_ifo_open.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/board.h"
#include "platform/file_replace.h"

namespace {

constexpr const char* kSource = "rtr_vmgi";

// The two limit sets, indexes 0 to 18.
constexpr uint32_t kDefaultLimits[VMGI_MAX_NS_COUNT] = {
    255, 2000, 2000, 2000, 2000, 2000, 2000, 999, 999, 999,
    4000, 200, 64, 100, 12000, 1400, 320, 576, 1100};
constexpr uint32_t kLivePauseLimits[VMGI_MAX_NS_COUNT] = {
    30, 30, 30, 30, 1, 30, 1, 1, 1, 1,
    900, 45, 1, 1, 2700, 315, 5, 9, 11};

// The process-wide set: the file layer lays out the handle it opens or
// creates next with it.
const uint32_t* g_processLimits = kDefaultLimits;

const uint32_t* limit_set(bool livePause)
{
    return livePause ? kLivePauseLimits : kDefaultLimits;
}

// ReadBlocks waits this long for the read lock (nanoseconds: just under a second).
constexpr uint32_t kReadLockWait = 999999999;

constexpr uint32_t kDefaultVobuEntAllocNs = 4000;
constexpr int32_t kDefaultTimeshiftGuard = 12;

// The VRO files an area may hold, by file type of the reader.
constexpr int kMovieVro = VLDVD_VR_MOVIE;
constexpr int kStillVro = VLDVD_VR_STILL;
constexpr int kAudioVro = VLDVD_VR_AUDIO;
// The repairs an open makes at most.
constexpr int kMaxRepairPasses = 5;

// The heap copy of a recording source held by a source request.
VR_REC_SOURCE* source_of(const CRecFlag& flag)
{
    VR_REC_SOURCE* copy = nullptr;
    memcpy(&copy, flag.m_abPayload + sizeof(int32_t), sizeof copy);
    return copy;
}

}  // namespace

void VmgiReportFailure(int line, const char* name)
{
    printf("[%s:%d]%s() failed -------------------------------------> :(\n", kSource, line, name);
}

// ---- format limits ---------------------------------------------------------------------------

int GetVmgiMaxNs(uint8_t index)
{
    return index < VMGI_MAX_NS_COUNT ? static_cast<int>(g_processLimits[index]) : 0;
}

void SetVmgiMaxNs(CRTR_VMGI* model, bool livePause)
{
    if (model != nullptr)
        model->SetVmgiMaxNs(livePause);
    else
        g_processLimits = limit_set(livePause);
}

int CRTR_VMGI::GetVmgiMaxNs(uint8_t index)
{
    return index < VMGI_MAX_NS_COUNT ? static_cast<int>(m_pVmgiMaxNs[index]) : 0;
}

void CRTR_VMGI::SetVmgiMaxNs(bool livePause)
{
    m_pVmgiMaxNs = limit_set(livePause);
    g_processLimits = m_pVmgiMaxNs;
}

// ---- recording text requests -------------------------------------------------------------------

bool CRecFlag::Append(const void* value, uint32_t size)
{
    if (size > sizeof m_abPayload - m_uUsed)
        return false;
    memcpy(m_abPayload + m_uUsed, value, size);
    m_uUsed += size;
    return true;
}

CRecFlag::~CRecFlag()
{
    if (m_uKind != VR_REC_FLAG_SOURCE || m_uUsed < sizeof(int32_t) + sizeof(VR_REC_SOURCE*))
        return;
    if (VR_REC_SOURCE* copy = source_of(*this)) {
        free(copy->name);
        free(copy);
    }
}

void CRTR_VMGI::xAddRecModeFlag(int32_t mode)
{
    if (GetDiscType() == DVR_DISC_HDD)
        return;
    auto* flag = new CRecFlag(VR_REC_FLAG_MODE);
    flag->Append(&mode, sizeof mode);
    m_aRecFlags.Add(flag);
}

void CRTR_VMGI::xAddRecSourceFlag(int32_t kind, const VR_REC_SOURCE* source)
{
    if (GetDiscType() == DVR_DISC_HDD)
        return;
    auto* copy = static_cast<VR_REC_SOURCE*>(malloc(sizeof(VR_REC_SOURCE)));
    if (copy == nullptr)
        return;
    *copy = *source;
    copy->name = source->name != nullptr ? strdup(source->name) : nullptr;
    auto* flag = new CRecFlag(VR_REC_FLAG_SOURCE);
    flag->Append(&kind, sizeof kind);
    flag->Append(&copy, sizeof copy);
    m_aRecFlags.Add(flag);
}

// ---- construction and reset ---------------------------------------------------------------------

CRTR_VMGI::CRTR_VMGI() : m_pVmgiMaxNs(kDefaultLimits)
{
    osal_MutexCreate(&m_oReadLock);
    xInitMembers();
    const uintptr_t at = reinterpret_cast<uintptr_t>(m_abReadBuf);
    m_pReadBuf = m_abReadBuf + (VLDVD_BLOCK_SIZE - at % VLDVD_BLOCK_SIZE) % VLDVD_BLOCK_SIZE;
}

CRTR_VMGI::~CRTR_VMGI()
{
    printf("######### start delete CRTR_VMGI################ \n");
    Close();
    printf("[%s:%d]:%s()- ######## start Destroy mutex###########################\n", kSource, __LINE__,
           "~CRTR_VMGI");
    osal_MutexDestroy(&m_oReadLock);
    printf("[%s:%d]:%s()- ########### end Destroy mutex##########################\n", kSource, __LINE__,
           "~CRTR_VMGI");
    // Requests nobody took go with the model.
    for (int i = 0; i < m_aRecFlags.GetSize(); ++i)
        delete m_aRecFlags[i];
    m_aRecFlags.RemoveAll();
    m_aTimePosQueue.RemoveAll();
    free(m_pRepPicts);
}

void CRTR_VMGI::xInitMembers()
{
    m_pReader = nullptr;
    m_pIfoHandle = nullptr;
    xVobuEntriesChanged();
    m_pMovieVro = nullptr;
    m_pStillVro = nullptr;
    m_pAudioVro = nullptr;
    m_nAllocTmEntNs = 0;
    m_nAllocVobuEntNs = 0;
    m_nRecordingPG = 0;
    m_nOpenCount = 0;
    m_nVobuEntAllocNs = kDefaultVobuEntAllocNs;
    m_bNewRecMarkEnable = 1;
    xResetPlaybackState();
    m_bLivePause = 0;
    m_nLivePauseOffset = 0;
    m_nTimeshiftGuard = kDefaultTimeshiftGuard;
    ResetReadBuffer();
    m_nTimePosCount = 0;
    m_byShortWait = 0;
    m_byIdlePayload = 0;
}

void CRTR_VMGI::xResetPlaybackState()
{
    xEndRepPicts();
    m_bySegment = 0;
    memset(&m_oSegment, 0, sizeof m_oSegment);
    m_nSegEndEP = 0;
    m_byNavToggle = 0;
    memset(m_abTmInfoCopy, 0, sizeof m_abTmInfoCopy);
    m_byTmInfoCopyValid = 0;
    memset(&m_oStatus, 0, sizeof m_oStatus);
    m_uPendingCmds = 0;
    m_byDomain = 0;
    m_i64ElapsedAcc = 0;
    memset(&m_oSegmentHeader, 0, sizeof m_oSegmentHeader);
}

// ---- open, create, delete ---------------------------------------------------------------------

int CRTR_VMGI::Open(const char* path, uint8_t discType, osal_mutex_t* callerMutex, uint8_t livePause)
{
    if (m_pReader != nullptr || m_pIfoHandle != nullptr)
        return 0;
    xInitMembers();
    VLDVD_READER* reader = VLDVDOpen(path);
    if (reader == nullptr) {
        VMGI_FAILED();
        return 4;
    }
    struct stat st;
    if (board_stat(path, &st) != 0 && errno == ENOENT) {
        VLDVDClose(reader);
        return 4;
    }
    SetVmgiMaxNs(livePause == 1);
    m_pIfoHandle = dvrIfoOpen(reader, discType, 0, livePause);
    xVobuEntriesChanged();
    if (m_pIfoHandle == nullptr) {
        VLDVDClose(reader);
        VMGI_FAILED();
        return 3;
    }
    // Every VRO file the tables announce must open; an empty one is kept.
    struct Announced {
        bool announced;
        int type;
        VLDVD_FILE** file;
    };
    const Announced files[] = {
        {HasMVOBSTI(), kMovieVro, &m_pMovieVro},
        {HasSVOBSTI(), kStillVro, &m_pStillVro},
        {HasSAASTI(), kAudioVro, &m_pAudioVro},
    };
    for (const Announced& f : files) {
        if (!f.announced)
            continue;
        *f.file = VLDVDFileOpen(reader, 0, f.type);
        if (*f.file != nullptr)
            continue;
        // The files go before their reader: closing a file reaches it.
        for (const Announced& g : files) {
            VLDVDFileClose(*g.file);
            *g.file = nullptr;
        }
        VLDVDClose(reader);
        VMGI_FAILED();
        return 2;
    }
    xResetNavState();
    m_oVrNav.byPlayMode = VR_NAV_PLAY_MODE_STOP;
    m_pReader = reader;
    m_pIfoHandle->byDiscType = discType;

    // Cuts the stored tables show made and the files not yet are made
    // first; files that match none of them refuse the open unchanged.
    if (!xFinishPendingCut()) {
        printf("[%s:%d]:Open()- the VRO files do not match the cuts the tables show made\n", kSource, __LINE__);
        xCloseAfterFailedCheck();
        return kOpenCheckFailed;
    }
    const bool hdd = discType == DVR_DISC_HDD;
    // A working file whose load-check byte is still set was not closed
    // cleanly: it is checked and repaired before it is used.
    const uint8_t* loadCheckByte = dvrIfoPtr<uint8_t>(m_pIfoHandle->pbyLoadCheck);
    if (hdd && m_pIfoHandle->byIsLivePause != 1 && g_nIsIFOOpenChecked == 0 && loadCheckByte != nullptr &&
        *loadCheckByte != 0 && !xCheckAndRepair(path, discType, livePause))
        return kOpenCheckFailed;
    // Tables whose data lies outside the files describe none of it: every
    // edit would move addresses that mean nothing (and could wrap).
    if (!xAddressesInsideFiles()) {
        xCloseAfterFailedCheck();
        return kOpenCheckFailed;
    }
    if (m_pIfoHandle->byIsLivePause != 1 && g_nIsIFOOpenChecked != 0 && hdd) {
        printf("[%s:%d]:Not to do check !!! (g_nIsIFOOpenChecked = %d)\n", kSource, __LINE__, g_nIsIFOOpenChecked);
    } else {
        printf("[%s:%d] Check OK!!!\n", kSource, __LINE__);
        if (m_pIfoHandle->byIsLivePause == 0 && hdd)
            g_nIsIFOOpenChecked = 1;
    }
    m_pCallerMutex = callerMutex;
    if (hdd && m_pIfoHandle->byIsLivePause == 0) {
        if (uint8_t* loadCheck = dvrIfoPtr<uint8_t>(m_pIfoHandle->pbyLoadCheck))
            *loadCheck = 1;
    }
    return 1;
}

// The check-and-repair cycle of an open: at most five repairs, each
// followed by a fresh open of the management information and another load
// check. On failure the reader is closed and false returned.
bool CRTR_VMGI::xCheckAndRepair(const char* path, uint8_t discType, uint8_t livePause)
{
    int truncateTo = 0, fileSectors = 0;
    uint16_t cell = 0;
    int verdict = xCheckVerdict(&truncateTo, path, &fileSectors, &cell);
    for (int pass = 0; pass < kMaxRepairPasses && verdict >= 2 && verdict <= 5; ++pass) {
        bool repaired = true;
        switch (verdict) {
        case 2:
            repaired = Write() && TruncateVroFile(vmgi::kVroMovie, uint32_t(truncateTo));
            break;
        case 3:
            repaired = xCellErrorRecovery(cell, false);
            break;
        case 4:
            repaired = xCellErrorRecovery(cell, true);
            break;
        default:
            repaired = Write();
            break;
        }
        dvrIfoClose(m_pIfoHandle);
        m_pIfoHandle = repaired ? dvrIfoOpen(m_pReader, discType, 0, livePause) : nullptr;
        xVobuEntriesChanged();
        if (m_pIfoHandle == nullptr) {
            xCloseAfterFailedCheck();
            return false;
        }
        m_pIfoHandle->byDiscType = discType;
        truncateTo = fileSectors = 0;
        cell = 0;
        verdict = xCheckVerdict(&truncateTo, path, &fileSectors, &cell);
    }
    if (verdict == kUnreadVerdict) {
        printf("[%s:%d] Check stopped: the movie file did not read, nothing repaired\n", kSource, __LINE__);
        xCloseAfterFailedCheck();
        return false;
    }
    if (verdict != 1) {
        printf("[%s:%d] Check False!!!\n", kSource, __LINE__);
        xCloseAfterFailedCheck();
        return false;
    }
    return true;
}

// The load check's verdict, or kUnreadVerdict when a read of the movie file
// failed on the way: what the check found is then not known to be damage,
// and nothing is repaired.
int CRTR_VMGI::xCheckVerdict(int* truncateTo, const char* path, int* fileSectors, uint16_t* cell)
{
    m_bReadError = false;
    const int verdict = xLoadingCheck(truncateTo, path, fileSectors, cell);
    return m_bReadError ? kUnreadVerdict : verdict;
}

// The management information, the VRO files, the reader and the working
// file of an open whose check failed: the working file stays unclean for the
// next open's check.
void CRTR_VMGI::xCloseAfterFailedCheck()
{
    // Only a hard-disk area's open mapped the working file.
    const bool hdd = m_pIfoHandle != nullptr && m_pIfoHandle->byDiscType == DVR_DISC_HDD;
    dvrIfoClose(m_pIfoHandle);
    m_pIfoHandle = nullptr;
    xVobuEntriesChanged();
    m_aVobuSums.clear();
    m_aVobuSums.shrink_to_fit();
    for (VLDVD_FILE** f : {&m_pMovieVro, &m_pStillVro, &m_pAudioVro}) {
        VLDVDFileClose(*f);
        *f = nullptr;
    }
    VLDVDClose(m_pReader);
    m_pReader = nullptr;
    if (hdd)
        dvrIfoRelease_MMAP_File();
}

bool CRTR_VMGI::xMakeAreaDir(const char* path)
{
    struct stat st;
    if (board_stat(path, &st) == 0 || errno != ENOENT)
        return true;
    // A folder made here lasts once the folder that holds it is synced.
    if (board_mkdir(path, 0777) != 0 || !file_sync_folder(path)) {
        VMGI_FAILED();
        return false;
    }
    return true;
}

int CRTR_VMGI::Create(const char* path, uint8_t discType, uint8_t livePause)
{
    if (m_pReader != nullptr || m_pIfoHandle != nullptr)
        return 0;
    if (!xMakeAreaDir(path))
        return 0;
    VLDVD_READER* reader = VLDVDCreate(path);
    if (reader == nullptr) {
        VMGI_FAILED();
        fprintf(stderr, "Error: [%s:%d]:%s()- VLDVDCreate(%s) fail\n", kSource, __LINE__, "Create", path);
        return 0;
    }
    SetVmgiMaxNs(livePause == 1);
    DVR_IFO_HANDLE* handle = dvrIfoCreate(reader, discType, livePause);
    if (handle == nullptr) {
        VLDVDClose(reader);
        VMGI_FAILED();
        return 0;
    }
    m_pReader = reader;
    m_pIfoHandle = handle;
    xVobuEntriesChanged();
    xResetNavState();
    m_oVrNav.byPlayMode = VR_NAV_PLAY_MODE_STOP;
    return 1;
}

bool CRTR_VMGI::xUnlinkAreaFile(const char* path, const char* name)
{
    return board_unlink((std::string(path) + "/" + name).c_str()) == 0 || errno == ENOENT;
}

int CRTR_VMGI::DeleteAllTitles(const char* path, uint8_t discType, uint8_t livePause)
{
    VobuTablesChange vobuChange(this);
    Close();
    // The empty tables reach storage before the files they no longer show
    // go: a folder's are stored, the hard disk's new working file synced.
    // A folder whose store failed keeps its files, and the model the tables
    // the folder holds, which still describe them: empty tables left in
    // memory would have a recording make the movie file anew under them.
    // The working file has replaced the old one already, so its files go
    // anyway.
    if (Create(path, discType, livePause) != 1)
        return 0;
    const int stored = Write();
    if (stored != 1 && discType == DVR_DISC_OTHER_TREE) {
        if (xReopen(path, discType, livePause) != 1)
            Close();
        return 0;
    }
    // In live pause the movie file's sectors are used again. A file that
    // did not go is reported: the empty tables do not show it, but its
    // space is not given back.
    bool removed = livePause == 1 || xUnlinkAreaFile(path, "VR_MOVIE.VRO");
    removed = xUnlinkAreaFile(path, "VR_STILL.VRO") && removed;
    removed = xUnlinkAreaFile(path, "VR_AUDIO.VRO") && removed;
    if (!removed)
        VMGI_FAILED();
    return removed ? stored : 0;
}

int CRTR_VMGI::xReopen(const char* path, uint8_t discType, uint8_t livePause)
{
    // What the model's users set on it stays.
    const int32_t users = m_nOpenCount;
    osal_mutex_t* callerMutex = m_pCallerMutex;
    const uint32_t allocStep = m_nVobuEntAllocNs;
    const uint8_t newRecMark = m_bNewRecMarkEnable;
    const int32_t guard = m_nTimeshiftGuard;
    Close();
    const int opened = Open(path, discType, callerMutex, livePause);
    m_nOpenCount = users;
    m_pCallerMutex = callerMutex;
    m_nVobuEntAllocNs = allocStep;
    m_bNewRecMarkEnable = newRecMark;
    m_nTimeshiftGuard = guard;
    return opened;
}

// ---- write, close -------------------------------------------------------------------------------

int CRTR_VMGI::Write()
{
    bool stored = false;
    return xWriteTables(&stored);
}

int CRTR_VMGI::xWriteTables(bool* stored)
{
    *stored = false;
    if (m_pIfoHandle == nullptr)
        return 0;
    printf("[%s:%d]:Write()+\n", kSource, __LINE__);
    COsalMutexGuard guard(&m_oLock);
    // A folder's tables are heap records: they reach storage only as
    // VR_MANGR.IFO and its backup. The working file's are the stored ones
    // already: they are synced, so that what was reported done is on the disk.
    int written = 0;
    switch (m_pIfoHandle->byDiscType) {
    case DVR_DISC_OTHER_TREE:
        written = xStoreIfo(stored);
        break;
    case DVR_DISC_HDD:
        *stored = true;
        written = dvrIfoWrite(m_pReader, m_pIfoHandle) == 1 && dvrIfoSync(m_pIfoHandle) == 1 ? 1 : 0;
        break;
    default:
        written = dvrIfoWrite(m_pReader, m_pIfoHandle);
        break;
    }
    if (written == 0) {
        VmgiReportFailure(__LINE__, "Write");
        return 0;
    }
    printf("[%s:%d]:Write()-\n", kSource, __LINE__);
    return 1;
}

void CRTR_VMGI::Close()
{
    printf("[%s:%d]:%s()+\n", kSource, __LINE__, "Close");
    xClearTimePosQueue();
    for (VLDVD_FILE** file : {&m_pMovieVro, &m_pStillVro, &m_pAudioVro}) {
        VLDVDFileClose(*file);
        *file = nullptr;
    }
    if (m_pIfoHandle != nullptr) {
        dvrIfoClose(m_pIfoHandle);
        m_pIfoHandle = nullptr;
        xVobuEntriesChanged();
    }
    if (m_pReader != nullptr) {
        VLDVDClose(m_pReader);
        m_pReader = nullptr;
    }
    printf("[%s:%d]:%s()-\n", kSource, __LINE__, "Close");
}

// ---- VRO reads, the working file, references -------------------------------------------------------

int CRTR_VMGI::OpenMVROFile()
{
    m_pMovieVro = VLDVDFileOpen(m_pReader, 0, kMovieVro);
    if (m_pMovieVro == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::ReadBlocks(VLDVD_FILE* file, int32_t firstBlock, int32_t count, void* buffer, uint8_t retry)
{
    if (osal_MutexTimedLock(&m_oReadLock, kReadLockWait) != S_OK)
        return 0;
    int read = VLDVDReadBlocks(file, int64_t{firstBlock}, count, buffer);
    if (read < count && retry != 0) {
        VMGI_FAILED();
        read = VLDVDReadBlocks(file, int64_t{firstBlock}, count, buffer);
    }
    if (read < 0 && file != nullptr && buffer != nullptr && firstBlock >= 0)
        m_bReadError = true;
    osal_MutexUnlock(&m_oReadLock);
    return read;
}

void CRTR_VMGI::Dofsync_MMAP()
{
    // Only a hard-disk area has a working file; elsewhere there is nothing to sync.
    if (m_pIfoHandle == nullptr || m_pIfoHandle->byDiscType != DVR_DISC_HDD)
        return;
    if (dvrIfoSync(m_pIfoHandle) != 1)
        VMGI_FAILED();
}

int CRTR_VMGI::AddRef(osal_mutex_t* callerMutex)
{
    if (callerMutex != nullptr)
        m_pCallerMutex = callerMutex;
    ++m_nOpenCount;
    return 1;
}

int CRTR_VMGI::Release()
{
    if (m_nOpenCount == 0)
        return 0;
    --m_nOpenCount;
    return 1;
}

int CRTR_VMGI::GetRefCount()
{
    return m_nOpenCount;
}
