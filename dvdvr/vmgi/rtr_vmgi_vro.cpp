// The area's VRO files: creation, the retried sector writes of a recording,
// truncation and removal, appended copies of a sector range, A-B cuts; the
// repair of the tables after a recording whose written and described data
// disagree; and the live-pause ring, whose oldest cell is dropped while the
// recording goes on.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "dvdfile/dvr_ifo_open.h"
#include "dvdfile/dvr_ifo_util.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/board.h"
#include "platform/file_replace.h"
#include "platform/pli.h"

using namespace vmgi;

namespace {

constexpr const char* kSource = "rtr_vmgi";
// The operation whose steps the removal and the cut are.
constexpr const char* kTruncate = "TruncateVroFile";

// The model's VRO file types and the DVD file layer's.
constexpr uint8_t kVroTypes = 3;
constexpr int kVroFileTypes[kVroTypes] = {VLDVD_VR_MOVIE, VLDVD_VR_STILL, VLDVD_VR_AUDIO};
constexpr const char* kVroNames[kVroTypes] = {"VR_MOVIE.VRO", "VR_STILL.VRO", "VR_AUDIO.VRO"};

// Sector to byte offset.
constexpr int kSectorShift = 11;
constexpr uint64_t kBadPosition = ~uint64_t(0);

// A short write is tried again at most this often; a movie write only while
// less than 10.24 s of the 90 kHz counter have passed since its first try.
constexpr int kWriteRetries = 3;
constexpr uint64_t kMovieRetryTicks = 921600;

// Sectors moved per read and write of a copy: the read buffer's size.
constexpr int32_t kCopyChunk = 16;

constexpr int64_t kSecondsPerHour = 3600;
constexpr int64_t kSecondsPerMinute = 60;

// Playback modes of the navigation record.
constexpr uint8_t kPlayModePaused = 1;

// `end` lowered by `ticks`, no lower than `start`.
uint32_t lowered(uint32_t end, uint32_t ticks, uint32_t start)
{
    return end - start > ticks ? end - ticks : start;
}

uint64_t byte_offset(uint64_t sector)
{
    return sector << kSectorShift;
}

}  // namespace

// ---- the files ------------------------------------------------------------------------------------

VLDVD_FILE** CRTR_VMGI::xGetVroSlot(uint8_t type)
{
    switch (type) {
    case 0: return &m_pMovieVro;
    case 1: return &m_pStillVro;
    case 2: return &m_pAudioVro;
    default: return nullptr;
    }
}

char* CRTR_VMGI::xDupDiscPath()
{
    if (m_pIfoHandle == nullptr || m_pReader == nullptr || m_pReader->root == nullptr)
        return nullptr;
    return strdup(m_pReader->root);
}

int CRTR_VMGI::NewVroFile(uint8_t type)
{
    VLDVD_FILE** slot = xGetVroSlot(type);
    if (slot == nullptr || m_pReader == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (!xMakeAreaDir(m_pReader->root))
        return 0;
    VLDVDFileClose(*slot);
    *slot = VLDVDFileCreate(m_pReader, 0, kVroFileTypes[type]);
    // The new file's name lasts before any table describes its data.
    if (*slot == nullptr || !file_sync_folder((std::string(m_pReader->root) + "/" + kVroNames[type]).c_str())) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xWriteVroAt(VLDVD_FILE* file, const void* buffer, uint32_t sectors, uint64_t first)
{
    if (VLDVDFileSeek(file, byte_offset(first)) == kBadPosition)
        return 0;
    const int written = VLDVDFileWriteBlocksNoAdvance(file, buffer, int32_t(sectors));
    return written > 0 ? written : 0;
}

int CRTR_VMGI::WriteVroFile(uint8_t type, const void* buffer, uint32_t sectors, uint64_t first)
{
    VLDVD_FILE** slot = xGetVroSlot(type);
    if (slot == nullptr)
        return 0;
    if (*slot == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const bool movie = type == kVroMovie;
    const uint64_t start = movie ? pli_getSTC() : 0;
    int written = xWriteVroAt(*slot, buffer, sectors, first);
    for (int retry = 0; written < int64_t(sectors); ++retry) {
        if (retry == kWriteRetries) {
            VMGI_FAILED();
            fprintf(stderr, "[%s:%d]:%s()- write fail: nCnt = %d\n", kSource, __LINE__, __func__, retry);
            fprintf(stderr, "[%s:%d]:%s()- Error: <<WriteFile>> - fail\n", kSource, __LINE__, __func__);
            break;
        }
        if (movie) {
            // A device that took this long gets no further try: the
            // recording goes on and counts the failure.
            const uint64_t now = pli_getSTC();
            const uint64_t elapsed = now - start;
            if (elapsed >= kMovieRetryTicks)
                break;
            printf("[%s:%d]:%s()-i64WriteTime-pli_getPTS()=%lld-%lld=%lld,%d\n", kSource, __LINE__, __func__,
                   static_cast<long long>(start), static_cast<long long>(now), static_cast<long long>(elapsed),
                   int(kMovieRetryTicks));
        }
        written = xWriteVroAt(*slot, buffer, sectors, first);
    }
    return written;
}

uint64_t CRTR_VMGI::SeekVroFile(uint8_t type, uint64_t offset)
{
    COsalMutexGuard guard(&m_oLock);
    VLDVD_FILE** slot = xGetVroSlot(type);
    if (slot == nullptr || *slot == nullptr)
        return kBadPosition;
    return VLDVDFileSeek(*slot, offset);
}

int CRTR_VMGI::xRemoveVroFile(uint8_t type)
{
    char* dir = xDupDiscPath();
    if (dir == nullptr || type >= kVroTypes) {
        free(dir);
        VmgiReportFailure(__LINE__, kTruncate);
        return 0;
    }
    const std::string path = std::string(dir) + "/" + kVroNames[type];
    free(dir);
    // The open handle stays open: its sectors go with its last close.
    if (board_unlink(path.c_str()) != 0 && errno != ENOENT) {
        VmgiReportFailure(__LINE__, kTruncate);
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xCutVroFile(uint8_t type, uint32_t sectors)
{
    VLDVD_FILE** slot = xGetVroSlot(type);
    if (slot == nullptr) {
        VmgiReportFailure(__LINE__, kTruncate);
        return 0;
    }
    VLDVD_FILE* file = *slot;
    if (file == nullptr)
        return 1;
    VLDVD_HANDLE* part = file->part[0];
    if (part == nullptr) {
        VmgiReportFailure(__LINE__, kTruncate);
        return 0;
    }
    int result = 1;
    if (board_ftruncate(part->fd, off_t(byte_offset(sectors))) != 0) {
        VmgiReportFailure(__LINE__, kTruncate);
        result = 0;
    } else {
        file->size = sectors;
        file->part_size[0] = sectors;
        part->size = sectors;
    }
    if (board_fsync(part->fd) != 0) {
        VmgiReportFailure(__LINE__, kTruncate);
        result = 0;
    }
    return result;
}

int CRTR_VMGI::TruncateVroFile(uint8_t type, uint32_t sectors)
{
    COsalMutexGuard guard(&m_oLock);
    return sectors == 0 ? xRemoveVroFile(type) : xCutVroFile(type, sectors);
}

int CRTR_VMGI::SyncVroFile(uint8_t type)
{
    VLDVD_FILE** slot = xGetVroSlot(type);
    if (slot == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    int result = 1;
    for (int k = 0; *slot != nullptr && k < VLDVD_MAX_PARTS && (*slot)->part[k] != nullptr; ++k) {
        if (board_fsync((*slot)->part[k]->fd) != 0) {
            VMGI_FAILED();
            result = 0;
        }
    }
    return result;
}

int CRTR_VMGI::PGCopyVROFile(uint8_t type, VLDVD_FILE* source, int32_t first, int32_t end, int32_t at)
{
    VLDVD_FILE** slot = xGetVroSlot(type);
    if (slot == nullptr || at < 0 || (*slot == nullptr && NewVroFile(type) == 0)) {
        VMGI_FAILED();
        return 0;
    }
    VLDVD_FILE* destination = *slot;
    for (int32_t from = first; from < end; from += kCopyChunk) {
        const int32_t count = end - from < kCopyChunk ? end - from : kCopyChunk;
        if (ReadBlocks(source, from, count, m_pReadBuf, 0) < count) {
            VMGI_FAILED();
            return 0;
        }
        if (xWriteVroAt(destination, m_pReadBuf, uint32_t(count), uint64_t(at) + uint64_t(from - first)) != count) {
            VMGI_FAILED();
            return 0;
        }
    }
    return 1;
}

int CRTR_VMGI::ABDelVROFile(uint8_t type, int32_t first, int32_t last)
{
    VLDVD_FILE** slot = xGetVroSlot(type);
    if (GetDiscType() == DVR_DISC_OPTICAL || slot == nullptr || *slot == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (dvrVroABDel(*slot, first, last) == 0) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- cuts the stored tables already show -------------------------------------------------------

int CRTR_VMGI::xStoreCutRecord(bool* stored)
{
    if (GetDiscType() == DVR_DISC_OTHER_TREE)
        return xStoreIfo(stored);
    // The working file's tables and its record are the stored ones; they
    // last once the mapping is synced.
    *stored = true;
    if (dvrIfoSync(m_pIfoHandle) != 1) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xCommitCuts(const DVR_VRO_CUT* cuts, int count, bool* stored)
{
    *stored = false;
    if (count == 0)
        return 1;
    DVR_PENDING_CUT* record = dvrIfoPendingCut(m_pIfoHandle);
    if (record == nullptr || count > DVR_PENDING_CUT_RANGES) {
        VMGI_FAILED();
        return 0;
    }
    DVR_PENDING_CUT pending{};
    memcpy(pending.magic, DVR_PENDING_CUT_MAGIC, sizeof pending.magic);
    pending.count = uint32_t(count);
    for (uint8_t type = 0; type < kVroTypes; ++type)
        pending.sizes[type] = uint32_t(xVroSize(type));
    for (int i = 0; i < count; ++i)
        pending.ranges[i] = cuts[i];
    *record = pending;
    const int recorded = xStoreCutRecord(stored);
    if (!*stored) {
        // Nothing stored: the stored tables are still the ones before the edit.
        memset(record, 0, sizeof *record);
        VMGI_FAILED();
        return 0;
    }
    // The stored tables show the cuts: they are made once every copy of
    // them holds the record and lasts, now or by the next open or edit. A
    // backup that was not stored is an edit older and still describes the
    // data: read when the image is missing, it must find that data there.
    if (!recorded) {
        VMGI_FAILED();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        if (ABDelVROFile(uint8_t(cuts[i].type), cuts[i].first, cuts[i].first + cuts[i].count - 1) != 1) {
            VMGI_FAILED();
            return 0;
        }
    }
    memset(record, 0, sizeof *record);
    bool cleared = false;
    if (!xStoreCutRecord(&cleared)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xFinishPendingCut()
{
    DVR_PENDING_CUT* record = m_pIfoHandle != nullptr ? dvrIfoPendingCut(m_pIfoHandle) : nullptr;
    if (!dvrIfoCutPending(record))
        return 1;
    if (!dvrIfoPendingCutValid(*record) || m_pReader == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    // How many ranges of each file its size shows made: they are made in
    // their order, each lowering the size by its count.
    uint32_t done[kVroTypes] = {};
    for (uint8_t type = 0; type < kVroTypes; ++type) {
        uint64_t expected = record->sizes[type];
        int ranges = 0;
        bool found = false;
        VLDVD_FILE** slot = xGetVroSlot(type);
        for (uint32_t i = 0; i < record->count; ++i) {
            if (record->ranges[i].type != type)
                continue;
            if (*slot == nullptr)
                *slot = VLDVDFileOpen(m_pReader, 0, kVroFileTypes[type]);
            if (*slot == nullptr) {
                VMGI_FAILED();
                return 0;
            }
            if (!found && (*slot)->size == expected) {
                found = true;
                done[type] = uint32_t(ranges);
            }
            expected -= uint64_t(record->ranges[i].count);
            ++ranges;
        }
        if (ranges > 0 && !found && (*slot)->size == expected) {
            found = true;
            done[type] = uint32_t(ranges);
        }
        if (ranges > 0 && !found) {
            printf("[%s:%d]:%s()- %s matches none of the cuts the tables show made\n", kSource, __LINE__, __func__,
                   kVroNames[type]);
            VMGI_FAILED();
            return 0;
        }
    }
    printf("[%s:%d]:%s()- %u cuts of the VRO files pending\n", kSource, __LINE__, __func__, record->count);
    // Cuts are made only under tables that every copy holds with the
    // record and that last: the copy read may be the only one stored (the
    // backup, the image missing), or the image may be stored over a backup
    // an edit older, which describes the data still to cut.
    bool cutsLeft = false;
    for (uint8_t type = 0; type < kVroTypes; ++type) {
        uint32_t ranges = 0;
        for (uint32_t i = 0; i < record->count; ++i)
            ranges += record->ranges[i].type == type ? 1 : 0;
        cutsLeft = cutsLeft || done[type] < ranges;
    }
    bool recorded = false;
    if (cutsLeft && !xStoreCutRecord(&recorded)) {
        VMGI_FAILED();
        return 0;
    }
    uint32_t seen[kVroTypes] = {};
    for (uint32_t i = 0; i < record->count; ++i) {
        const DVR_VRO_CUT& r = record->ranges[i];
        if (seen[r.type]++ < done[r.type])
            continue;
        if (ABDelVROFile(uint8_t(r.type), r.first, r.first + r.count - 1) != 1) {
            VMGI_FAILED();
            return 0;
        }
    }
    // The files show the cuts now: a record still stored is dropped by the
    // next look at it.
    memset(record, 0, sizeof *record);
    bool stored = false;
    if (!xStoreCutRecord(&stored))
        VMGI_FAILED();
    return 1;
}

int CRTR_VMGI::xReloadTables()
{
    VobuTablesChange vobuChange(this);
    const uint8_t disc = GetDiscType();
    DVR_IFO_HANDLE* fresh = dvrIfoOpen(m_pReader, disc, 0, m_pIfoHandle->byIsLivePause);
    if (fresh == nullptr) {
        // Neither the old nor the new tables: the model closes rather than
        // answer from tables that are not stored.
        Close();
        VMGI_FAILED();
        return 0;
    }
    fresh->byDiscType = disc;
    dvrIfoClose(m_pIfoHandle);
    m_pIfoHandle = fresh;
    xVobuEntriesChanged();
    if (!xFinishPendingCut()) {
        Close();
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- repair after a recording -------------------------------------------------------------------

int CRTR_VMGI::FixFailRecord(int mode, int described, int written)
{
    VobuTablesChange vobuChange(this);
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    int64_t keep = described;
    if (mode == 1) {
        const int last = org->i16CI_SRP_Ns;
        M_CI* cell = xGetMCellInfo(0, last);
        M_VOBI* vob = xGetMVOBI(GetMVOBINs());
        uint8_t tv = 0;
        if (cell == nullptr || vob == nullptr || cell->i16M_VOBI_SRPN != GetMVOBINs() ||
            GetCellTVSystem(0, last, &tv) == 0) {
            VMGI_FAILED();
            return 0;
        }
        const auto* vobus = dvrIfoPtr<VOBU_ENT>(vob->pVOBU_ENT);
        int fields = 0;
        while (vobus != nullptr && written < keep && vob->i16VOBU_ENT_Ns > 0) {
            const VOBU_ENT& dropped = vobus[--vob->i16VOBU_ENT_Ns];
            keep -= VobuSectors(dropped);
            fields += VobuFields(dropped);
        }
        xVobuEntriesChanged();
        // Frames dropped from the end; an end never falls before its start,
        // or the frame counts taken from the PTMs would wrap.
        const uint32_t ticks = uint32_t(fields / 2) * uint32_t(tv == kTv625 ? kTicks625 : kTicks525);
        vob->VOB_V_E_PTM.base = lowered(vob->VOB_V_E_PTM.base, ticks, vob->VOB_V_S_PTM.base);
        cell->C_V_E_PTM.base = lowered(cell->C_V_E_PTM.base, ticks, cell->C_V_S_PTM.base);
        const auto* tmap = dvrIfoPtr<TM_ENT>(vob->pTM_ENT);
        if (tmap != nullptr && vob->i16TM_ENT_Ns > 0 && vob->i16VOBU_ENT_Ns < tmap[vob->i16TM_ENT_Ns - 1].i16VOBU_ENTN)
            --vob->i16TM_ENT_Ns;
    }
    // The recording is the last program: its data starts where the first
    // VOB of that program does.
    int64_t base = 0;
    if (org->i16PG_Ns >= 2) {
        const M_VOBI* first = xGetCellMVOBI(0, GetOrgPGFirstCellNo(org->i16PG_Ns));
        if (first == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        base = first->i32ADR_OFS;
    }
    const int64_t end = base + keep > 0 ? base + keep : 0;
    // Nothing of the only recording written: the file is emptied, not
    // removed, for the tables still announce it.
    COsalMutexGuard guard(&m_oLock);
    return xCutVroFile(kVroMovie, uint32_t(end));
}

// ---- the live-pause ring -------------------------------------------------------------------------

int CRTR_VMGI::CheckLPVROExist(int cells, int sectors)
{
    char* dir = xDupDiscPath();
    struct stat st;
    if (dir == nullptr || board_stat(dir, &st) != 0) {
        free(dir);
        return 0;
    }
    const std::string path = std::string(dir) + "/" + kVroNames[kVroMovie];
    free(dir);
    if (board_stat(path.c_str(), &st) != 0 || st.st_size == 0)
        return 0;
    const int64_t ring = int64_t(cells) * sectors * VLDVD_BLOCK_SIZE;
    printf("[%s:%d]:%s()- st_size = %lld, VRO:%lld\n", kSource, __LINE__, __func__, static_cast<long long>(st.st_size),
           static_cast<long long>(ring));
    return st.st_size < ring ? 2 : 1;
}

int CRTR_VMGI::InitLivePauseVroFile(int sectors)
{
    char* dir = xDupDiscPath();
    const int result = dvrLPInitVroFile(m_pMovieVro, m_nLivePauseCell, sectors, dir);
    free(dir);
    return result;
}

void CRTR_VMGI::xRaiseFlush()
{
    xRaise(VR_PRIVATEINFO_FLUSH);
    m_byFlushPending = 1;
}

int CRTR_VMGI::LivePause()
{
    VobuTablesChange vobuChange(this);
    COsalMutexGuard guard(&m_oLock);
    int frames = 0;
    if (GetCellFrameNs(0, 1, 0, &frames, nullptr) == 0 || ABDelPG(1, 1, 1, 1, frames, 1) != 1) {
        VMGI_FAILED();
        return 0;
    }
    m_nLivePauseOffset += frames - 1;

    // The read position follows the cell that went away.
    VR_NAV_POS& at = m_oVrNav.oRead;
    if (at.nVOBI >= 3) {
        if (at.nCell >= 2) {
            --at.nCell;
            --at.nEP;
            --at.nVOBI;
        }
        if (at.nCell <= 0 || at.nVOBI <= 0)
            VMGI_FAILED();
        return 1;
    }
    if (m_oVrNav.byPlayMode == VR_NAV_PLAY_MODE_STOP)
        return 1;
    if (m_aTimePosQueue.GetSize() > 0) {
        if (at.nVOBI == 2) {
            --at.nCell;
            --at.nEP;
            --at.nVOBI;
        } else {
            // Playback was inside the dropped cell: it starts over.
            xRaiseFlush();
            PlayAtPGEP(at.nPG, 1);
        }
    } else {
        xRaiseFlush();
        printf("[%s:%d]:%s()-VR_PRIVATEINFO_FLUSH\n", kSource, __LINE__, __func__);
        PlayAtPGEP(at.nPG, 2);
    }
    if (m_oVrNav.byPlayMode == kPlayModePaused) {
        int64_t sum = 0;
        const int first = at.nPGC == 0 ? GetOrgPGFirstCellNo(at.nPG) : 1;
        for (int c = first; c >= 1 && c < at.nCell; ++c) {
            int n = 0;
            if (GetCellFrameNs(at.nPGC, c, 0, &n, nullptr) != 0)
                sum += n;
        }
        at.i64PGFrame = sum + m_nLivePauseOffset;
    }
    return 1;
}

int CRTR_VMGI::GetLivePauseTotalLength(uint32_t* seconds, uint32_t* frames)
{
    *seconds = 0;
    *frames = 0;
    if (!m_bLivePause) {
        VMGI_FAILED();
        return 0;
    }
    int hours = 0;
    int minutes = 0;
    int secs = 0;
    int left = 0;
    GetOrgPGLength(1, &hours, &minutes, &secs, &left);
    // The frames already dropped from the ring's front count too.
    int64_t whole = 0;
    int64_t rest = 0;
    xGetSecFromFrame(int64_t(left) + m_nLivePauseOffset, &whole, &rest);
    *seconds = uint32_t(hours * kSecondsPerHour + minutes * kSecondsPerMinute + secs + whole);
    *frames = uint32_t(rest);
    return 1;
}
