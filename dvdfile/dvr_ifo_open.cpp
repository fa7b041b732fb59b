// Handles of the management information: VR_MANGR.IFO read into heap
// records, the working file mapped at its fixed address, the process-wide
// record of the normal working file, and the file helpers.
#include "dvdfile/dvr_ifo_open.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dvdfile/dvr_ifo_internal.h"
#include "dvdfile/dvr_ifo_slots.h"
#include "dvdfile/dvr_ifo_tables.h"
#include "dvdfile/dvr_ifo_util.h"
#include "platform/board.h"
#include "platform/direct_io.h"

#ifndef O_LARGEFILE
#define O_LARGEFILE 0
#endif

DVR_IFO_MMAP_STATE g_dvrIfoMmapState = {};
int32_t& g_nIsIFOOpenChecked = g_dvrIfoMmapState.nIsIFOOpenChecked;

using namespace dvr_ifo;

namespace {

constexpr const char* kBanner = "==========Open Ifo by Memory Mapping=========";

// "%s//%s" of a directory and a name in `out`; false (logged under `fn`)
// when it does not fit.
bool make_path(char (&out)[DVR_IFO_PATH_SIZE], const char* dir, const char* name, const char* fn)
{
    const int n = snprintf(out, sizeof out, DVR_MMAP_PATH_FORMAT, dir, name);
    if (n < 0 || size_t(n) >= sizeof out) {
        ReportFailure(__LINE__, fn);
        return false;
    }
    return true;
}

DVR_IFO_HANDLE* new_handle(uint8_t disc_type, uint8_t live_pause)
{
    auto* h = static_cast<DVR_IFO_HANDLE*>(calloc(1, sizeof(DVR_IFO_HANDLE)));
    if (h != nullptr) {
        h->byDiscType = disc_type;
        h->byIsLivePause = live_pause;
    }
    return h;
}

uint32_t map_base(bool live_pause)
{
    return live_pause ? DVR_MMAP_LIVE_PAUSE_BASE : DVR_MMAP_BASE;
}

// Maps `size` bytes of the file read-write and shared at exactly `base`; 0
// when the range is taken or the mapping fails.
uint32_t map_fixed(uint32_t base, int32_t size, int fd)
{
    void* want = dvrIfoPtr<void>(base);
    void* p = board_mmap(want, size_t(size), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED_NOREPLACE, fd, 0);
    if (p == MAP_FAILED)
        return 0;
    if (p != want) {  // a kernel that took the address as a hint
        board_munmap(p, size_t(size));
        return 0;
    }
    return base;
}

// Syncs and unmaps a working file; a failed sync is only logged.
bool sync_and_unmap(uint32_t addr, int32_t size, const char* fn)
{
    void* p = dvrIfoPtr<void>(addr);
    const bool synced = board_msync(p, size_t(size), MS_SYNC) == 0;
    if (!synced)
        ReportFailure(__LINE__, fn);
    printf("[%s:%d]:msync mmap file\n", kSource, __LINE__);
    board_munmap(p, size_t(size));
    printf("[%s:%d]:unmap mmap file\n", kSource, __LINE__);
    return synced;
}

// Gives a new working file its size: seek to the last byte and write a 0.
bool size_file(int fd, int32_t size)
{
    const uint8_t zero = 0;
    return board_lseek(fd, off_t(size) - 1, SEEK_SET) == off_t(size) - 1 && board_write(fd, &zero, 1) == 1;
}

// Points the five tables of a mapped handle at their areas.
void point_tables(DVR_IFO_HANDLE* h)
{
    h->pVMGI_MAT = AreaBase(h, TY_MAP_VMGI_MAT);
    h->pPL_SRPT = AreaBase(h, TY_MAP_PL_SRPT);
    h->pM_AVFIT = AreaBase(h, TY_MAP_M_AVFIT);
    h->pS_AVFIT = AreaBase(h, TY_MAP_S_AVFIT);
    h->pORG_PGCI = AreaBase(h, TY_MAP_ORG_PGCI);
}

uint8_t* load_check(uint32_t map_data, int32_t map_size)
{
    return dvrIfoPtr<uint8_t>(map_data + uint32_t(map_size) - 1);
}

// Unmaps and closes whatever the normal working file's record holds and
// clears it there, the load-check byte cleared first unless `keep_check`;
// the flags are the caller's.
void release_recorded_file(bool keep_check = false)
{
    DVR_IFO_MMAP_STATE& s = g_dvrIfoMmapState;
    if (s.i32IfoMapData != 0) {
        uint8_t* check = load_check(s.i32IfoMapData, s.i32IfoMapSize);
        printf("[%s:%d]:dvrIfoClose_MMAP_File() nIsIFOOpenChecked = %d, byIsMMAPFileOpened = %d, byIsLoadCheck = "
               "%d\n",
               kSource, __LINE__, s.nIsIFOOpenChecked, s.byIsMMAPFileOpened, *check);
        void* p = dvrIfoPtr<void>(s.i32IfoMapData);
        if (board_msync(p, size_t(s.i32IfoMapSize), MS_SYNC) != 0)
            ReportFailure(__LINE__, "dvrIfoClose_MMAP_File");
        printf("[%s:%d]:msync mmap file\n", kSource, __LINE__);
        // Reaches the file through the shared mapping.
        if (!keep_check)
            *check = 0;
        board_munmap(p, size_t(s.i32IfoMapSize));
        printf("[%s:%d]:unmap mmap file\n", kSource, __LINE__);
        s.i32IfoMapData = 0;
    }
    if (s.fhIfoMap != 0) {
        dvrCloseFile(s.fhIfoMap);
        printf("[%s:%d]:close mmap file\n", kSource, __LINE__);
        s.fhIfoMap = 0;
    }
}

// ---- disc types 0 and 2: VR_MANGR.IFO ------------------------------------------------

using TableReader = int (*)(DVR_IFO_HANDLE*, const uint8_t*, size_t);

// Runs the table readers on the image in their order; a table from M_AVFIT
// on must start inside the image, an optional one (start 0) is skipped.
bool read_tables(DVR_IFO_HANDLE* h, const uint8_t* image, size_t size)
{
    if (!dvrIfoRead_VMGI_MAT(h, image, size) || !dvrIfoRead_PL_SRPT(h, image, size))
        return false;
    const auto* mat = dvrIfoPtr<VMGI_MAT>(h->pVMGI_MAT);
    const struct {
        int32_t start;
        TableReader read;
        bool optional;
    } tables[] = {
        {mat->i32M_AVFIT_SA, dvrIfoRead_M_AVFIT, false},  {mat->i32S_AVFIT_SA, dvrIfoRead_S_AVFIT, false},
        {mat->i32ORG_PGCI_SA, dvrIfoRead_ORG_PGCI, false}, {mat->i32UD_PGCIT_SA, dvrIfoRead_UD_PGCIT, true},
        {mat->i32TXTDT_MG_SA, dvrIfoRead_TXTDT_MG, true},  {mat->i32MNFIT_SA, dvrIfoRead_MNFIT, true},
    };
    for (const auto& t : tables) {
        if (t.optional && t.start == 0)
            continue;
        if (t.start < 0 || size_t(t.start) >= size) {
            ReportFailure(__LINE__, "dvrIfoOpen");
            return false;
        }
        if (!t.read(h, image + t.start, size - size_t(t.start)))
            return false;
    }
    return true;
}

// A marker's or representative picture's position in a movie cell becomes
// a host-order PTM; still positions stay as stored.
void fix_position(DVR_IFO_HANDLE* h, uint8_t pgcn, uint16_t cn, uint8_t ptm[6])
{
    if (dvrGetCellType(h, pgcn, cn) == DVR_CELL_MOVIE)
        dvrIfoConvertPTM(ptm);
}

void fix_positions(DVR_IFO_HANDLE* h)
{
    auto* mat = dvrIfoPtr<VMGI_MAT>(h->pVMGI_MAT);
    for (DVR_MRKI* m : {&mat->RSM_MRKI, &mat->DISC_REP_PICI})
        if (m->byPGCN != 0xFF)
            fix_position(h, m->byPGCN, m->i16CN, m->PTM);
    const auto* srpt = dvrIfoPtr<PL_SRPT>(h->pPL_SRPT);
    auto* srp = dvrIfoPtr<PL_SRP>(srpt->pPL_SRP);
    for (int i = 0; srp != nullptr && i < srpt->PL_SRPTI.byPL_SRP_Ns; ++i)
        if (srp[i].i16REP_CN != 0xFFFF)
            fix_position(h, srp[i].byPGCN, srp[i].i16REP_CN, srp[i].REP_PTM);
}

// The pending-cut record behind the tables' end: exactly one record with
// its magic, or nothing; one that does not hold together refuses the file.
bool read_pending_cut(DVR_IFO_HANDLE* h, const uint8_t* image, size_t size)
{
    const auto* mat = dvrIfoPtr<VMGI_MAT>(h->pVMGI_MAT);
    const size_t end = size_t(uint32_t(mat->i32RTR_VMG_EA)) + 1;
    if (end >= size || size - end != sizeof(DVR_PENDING_CUT) ||
        memcmp(image + end, DVR_PENDING_CUT_MAGIC, sizeof DVR_PENDING_CUT_MAGIC) != 0)
        return true;
    memcpy(&h->oPendingCut, image + end, sizeof h->oPendingCut);
    if (!dvrIfoPendingCutValid(h->oPendingCut)) {
        ReportFailure(__LINE__, "dvrIfoOpen");
        return false;
    }
    printf("[%s:%d]:dvrIfoOpen()- %u cuts of the VRO files pending\n", kSource, __LINE__, h->oPendingCut.count);
    return true;
}

bool open_management_file(VLDVD_READER* reader, DVR_IFO_HANDLE* h)
{
    char path[DVR_IFO_PATH_SIZE];
    if (reader == nullptr || reader->root == nullptr || !make_path(path, reader->root, "VR_MANGR.IFO", "dvrIfoOpen"))
        return false;
    // The backup stands in only for a management file that is not there: one
    // that did not open for another reason may be newer than the backup.
    int fd = dvrOpenIfoFile(path);
    if (fd < 0 && errno == ENOENT && make_path(path, reader->root, "VR_MANGR.BUP", "dvrIfoOpen"))
        fd = dvrOpenIfoFile(path);
    // A failed open of a folder's tables leaves the hard disk's working
    // file alone: another model may be using its mapping.
    if (fd < 0)
        return false;
    h->file = fd;
    printf("[%s:%d]:pIfoHandle->file  = %d\n", kSource, __LINE__, h->file);
    struct stat st;
    if (board_fstat(fd, &st) != 0 || st.st_size < 0) {
        ReportFailure(__LINE__, "dvrIfoOpen");
        return false;
    }
    const size_t size = size_t(st.st_size);
    auto* image = static_cast<uint8_t*>(malloc(size == 0 ? 1 : size));
    if (image == nullptr || dvrReadFile(fd, image, 0, size) != long(size)) {
        ReportFailure(__LINE__, "dvrIfoOpen");
        free(image);
        return false;
    }
    const bool ok = read_tables(h, image, size) && read_pending_cut(h, image, size);
    if (ok)
        fix_positions(h);
    dvrIfoFreeImage(image, size, h->byDiscType);
    return ok;
}

// ---- disc type 1: the working file ---------------------------------------------------

const char* working_dir(bool live_pause)
{
    return live_pause ? DVR_MMAP_LIVE_PAUSE_DIR : DVR_MMAP_DIR;
}

// Stats, opens, size-checks and maps the working file (the normal one may
// already be mapped by an unchecked open: that mapping is taken again).
// `owned` tells whether the mapping and descriptor are the handle's own
// until the file is accepted.
bool map_working_file(DVR_IFO_HANDLE* h, const char* path, bool* owned)
{
    const bool live = h->byIsLivePause != 0;
    struct stat st;
    if (board_stat(path, &st) != 0) {
        if (errno == ENOENT)
            printf("[%s:%d]:MMAP not exist \n", kSource, __LINE__);
        else
            printf("[%s:%d]:stat MMAP error \n", kSource, __LINE__);
        return false;
    }
    const int fd = dvrOpenMapFile(path);
    if (fd < 0)
        return false;
    printf("[%s:%d]:open mmap %d\n", kSource, __LINE__, fd);
    printf("[%s:%d]:mmap \n", kSource, __LINE__);
    // A file of another size was laid out with other limits, or is damaged;
    // mapping it would reach past its end.
    if (board_fstat(fd, &st) != 0 || st.st_size != h->i32MapSize) {
        printf("[%s:%d]: IfoMMAPfile st_size = %lld / totalsz = %d\n", kSource, __LINE__,
               static_cast<long long>(st.st_size), h->i32MapSize);
        if (!live)
            printf("[%s:%d]: XXXXXXXXXXXXXXXXX- Sorry, please format your HDD!!!\n", kSource, __LINE__);
        dvrCloseFile(fd);
        return false;
    }
    const DVR_IFO_MMAP_STATE& s = g_dvrIfoMmapState;
    if (!live && s.i32IfoMapData == DVR_MMAP_BASE && s.i32IfoMapSize == h->i32MapSize) {
        dvrCloseFile(fd);
        h->fhMap = s.fhIfoMap;
        h->pMapData = s.i32IfoMapData;
        *owned = false;
    } else {
        h->pMapData = map_fixed(map_base(live), h->i32MapSize, fd);
        if (h->pMapData == 0) {
            dvrCloseFile(fd);
            return false;
        }
        h->fhMap = fd;
        *owned = true;
    }
    printf("[%s:%d]:mmap addr = 0x%x\n", kSource, __LINE__, h->pMapData);
    return true;
}

bool open_working_file(DVR_IFO_HANDLE* h)
{
    const bool live = h->byIsLivePause != 0;
    DVR_IFO_MMAP_STATE& s = g_dvrIfoMmapState;
    dvrSetMmapTableOfs(h);
    char path[DVR_IFO_PATH_SIZE];
    if (!make_path(path, working_dir(live), DVR_MMAP_FILE_NAME, "dvrIfoOpen"))
        return false;
    const bool checked = !live && s.nIsIFOOpenChecked != 0;
    bool owned = false;
    if (checked) {
        // The mapping is of the current layout, or it is not this file.
        if (s.i32IfoMapData == 0 || s.i32IfoMapSize != h->i32MapSize)
            return false;
        h->fhMap = s.fhIfoMap;
        h->pMapData = s.i32IfoMapData;
        printf("[%s:%d]:fhIfoMap  = %d\n", kSource, __LINE__, s.fhIfoMap);
        printf("[%s:%d]:mmap addr = 0x%x\n", kSource, __LINE__, s.i32IfoMapData);
    } else if (!map_working_file(h, path, &owned)) {
        return false;
    }
    printf("[%s:%d]:%s\n", kSource, __LINE__, kBanner);
    point_tables(h);
    if (!checked && !CheckMappedTables(h)) {
        if (owned) {
            board_munmap(dvrIfoPtr<void>(h->pMapData), size_t(h->i32MapSize));
            dvrCloseFile(h->fhMap);
        }
        return false;
    }
    // Heap addresses belong to the process that made them: none read from
    // the file is followed.
    if (!checked)
        DropForeignAddresses(h);
    if (!live) {
        s.i32IfoMapData = h->pMapData;
        s.fhIfoMap = h->fhMap;
        s.i32IfoMapSize = h->i32MapSize;
        printf("[%s:%d]:i32IfoMapData = %d, nfhIfoMap = %d, i32IfoMapSize = %d\n", kSource, __LINE__,
               int(s.i32IfoMapData), s.fhIfoMap, s.i32IfoMapSize);
        h->pbyLoadCheck = h->pMapData + uint32_t(h->i32MapSize) - 1;
        printf("[%s:%d]:byIsLoadCheck = %d, addr = 0x%x\n", kSource, __LINE__, *dvrIfoPtr<uint8_t>(h->pbyLoadCheck),
               h->pbyLoadCheck);
    }
    printf("[%s:%d]:%s\n", kSource, __LINE__, kBanner);
    printf("[%s:%d]:map mmap file directly!!!!! \n", kSource, __LINE__);
    printf("[%s:%d]:addr = 0x%x\n", kSource, __LINE__, h->pMapData);
    return true;
}

// The five empty tables, in their order.
bool create_tables(DVR_IFO_HANDLE* h)
{
    return dvrIfoCreate_VMGI_MAT(h) && dvrIfoCreate_PL_SRPT(h) && dvrIfoCreate_M_AVFIT(h) &&
           dvrIfoCreate_S_AVFIT(h) && dvrIfoCreate_ORG_PGCI(h);
}

// A new working file of the handle's layout, mapped at the fixed address.
bool create_working_file(DVR_IFO_HANDLE* h)
{
    const bool live = h->byIsLivePause != 0;
    char path[DVR_IFO_PATH_SIZE];
    if (!make_path(path, working_dir(live), DVR_MMAP_FILE_NAME, "dvrIfoCreate"))
        return false;
    const int fd = dvrCreateMapFile(path);
    if (fd < 0)
        return false;
    printf("[%s:%d]:Create MMAP %d\n", kSource, __LINE__, fd);
    const uint32_t addr = size_file(fd, h->i32MapSize) ? map_fixed(map_base(live), h->i32MapSize, fd) : 0;
    if (addr == 0) {
        dvrCloseFile(fd);
        return false;
    }
    h->pMapData = addr;
    h->fhMap = fd;
    if (!live) {
        g_dvrIfoMmapState = {0, fd, addr, h->i32MapSize, 1};
        h->pbyLoadCheck = addr + uint32_t(h->i32MapSize) - 1;
        uint8_t* check = dvrIfoPtr<uint8_t>(h->pbyLoadCheck);
        printf("[%s:%d]:byIsLoadCheck = %d, addr = 0x%x\n", kSource, __LINE__, *check, h->pbyLoadCheck);
        *check = 0;
    }
    dvrClearMmapLookupTable(h, 0);
    return true;
}

}  // namespace

DVR_IFO_HANDLE* dvrIfoOpen(VLDVD_READER* reader, uint8_t byDiscType, uint8_t type, uint8_t byIsLivePause)
{
    printf("[%s:%d]:dvrIfoOpen ( type = %d , byIsLivePause = %d)\n", kSource, __LINE__, type, byIsLivePause);
    DVR_IFO_HANDLE* h = new_handle(byDiscType, byIsLivePause);
    if (h == nullptr) {
        ReportFailure(__LINE__, __func__);
        return nullptr;
    }
    bool ok = false;
    switch (byDiscType) {
    case DVR_DISC_OTHER_TREE:
    case DVR_DISC_OPTICAL:
        ok = open_management_file(reader, h);
        if (!ok) {
            dvrIfoClose(h);
            h = nullptr;
        }
        break;
    case DVR_DISC_HDD:
        ok = open_working_file(h);
        if (!ok) {
            free(h);
            h = nullptr;
        }
        break;
    default:
        free(h);
        h = nullptr;
        break;
    }
    if (h == nullptr)
        ReportFailure(__LINE__, __func__);
    return h;
}

DVR_IFO_HANDLE* dvrIfoCreate(VLDVD_READER* /*reader*/, uint8_t byDiscType, uint8_t byIsLivePause)
{
    printf("[%s:%d]:dvrIfoCreate (byIsLivePause = %d)\n", kSource, __LINE__, byIsLivePause);
    if (byDiscType == DVR_DISC_OPTICAL) {
        printf("[%s:%d]:This disc is read only!!!!!!!!!!!!!!\n", kSource, __LINE__);
        return nullptr;
    }
    DVR_IFO_HANDLE* h = byDiscType == DVR_DISC_OTHER_TREE || byDiscType == DVR_DISC_HDD
                            ? new_handle(byDiscType, byIsLivePause)
                            : nullptr;
    if (h == nullptr) {
        ReportFailure(__LINE__, __func__);
        return nullptr;
    }
    if (byDiscType == DVR_DISC_HDD) {
        dvrSetMmapTableOfs(h);
        if (!byIsLivePause) {
            // The previous normal working file is synced and closed before
            // it is replaced, also when only an unchecked open mapped it.
            dvrIfoClose_MMAP_File();
            release_recorded_file();
        }
        if (!create_working_file(h)) {
            free(h);
            ReportFailure(__LINE__, __func__);
            return nullptr;
        }
    }
    if (!create_tables(h)) {
        // Only the normal working file made above is let go with the
        // handle; another area's working file stays in use.
        if (byDiscType == DVR_DISC_HDD && !byIsLivePause)
            dvrIfoClose_MMAP_File();
        dvrIfoClose(h);
        ReportFailure(__LINE__, __func__);
        return nullptr;
    }
    return h;
}

int dvrMmapCreate(const char* directory, uint8_t backup, uint8_t byDiscType)
{
    if (byDiscType == DVR_DISC_OPTICAL) {
        printf("[%s:%d]:This disc is read only!!!!!!!!!!!!!!\n", kSource, __LINE__);
        return 0;
    }
    // Only a working file gets its tables into the file; and the file in
    // use must not be truncated under its mapping.
    char path[DVR_IFO_PATH_SIZE];
    if (byDiscType != DVR_DISC_HDD || directory == nullptr || g_dvrIfoMmapState.i32IfoMapData != 0 ||
        !make_path(path, directory, backup != 0 ? DVR_MMAP_BAK_NAME : DVR_MMAP_FILE_NAME, __func__)) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    DVR_IFO_HANDLE h{};
    h.byDiscType = byDiscType;
    dvrSetMmapTableOfsDefault(&h);
    bool ok = false;
    const int fd = dvrCreateMapFile(path);
    if (fd >= 0) {
        printf("[%s:%d]:Create MMAP %d\n", kSource, __LINE__, fd);
        h.fhMap = fd;
        h.pMapData = size_file(fd, h.i32MapSize) ? map_fixed(DVR_MMAP_BASE, h.i32MapSize, fd) : 0;
    }
    if (h.pMapData != 0) {
        h.pbyLoadCheck = h.pMapData + uint32_t(h.i32MapSize) - 1;
        uint8_t* check = dvrIfoPtr<uint8_t>(h.pbyLoadCheck);
        printf("[%s:%d]:byIsLoadCheck = %d, addr = 0x%x\n", kSource, __LINE__, *check, h.pbyLoadCheck);
        *check = 0;
        ok = create_tables(&h);
        if (ok)
            dvrClearMmapLookupTable(&h, 1);
        ok = sync_and_unmap(h.pMapData, h.i32MapSize, __func__) && ok;
    }
    if (fd >= 0) {
        dvrCloseFile(fd);
        printf("[%s:%d]:close mmap file\n", kSource, __LINE__);
    }
    if (!ok)
        ReportFailure(__LINE__, __func__);
    return ok ? 1 : 0;
}

void dvrIfoClose(DVR_IFO_HANDLE* handle)
{
    if (handle == nullptr)
        return;
    if (handle->byDiscType != DVR_DISC_HDD) {
        if (handle->file > 0)
            dvrCloseFile(handle->file);
        dvrIfoFreeTables(handle);
    } else if (handle->byIsLivePause) {
        if (handle->pMapData != 0)
            sync_and_unmap(handle->pMapData, handle->i32MapSize, __func__);
        if (handle->fhMap > 0) {
            dvrCloseFile(handle->fhMap);
            printf("[%s:%d]:close mmap file\n", kSource, __LINE__);
        }
    }
    // A normal working file stays mapped for the process.
    free(handle);
}

int dvrIfoClose_MMAP_File()
{
    DVR_IFO_MMAP_STATE& s = g_dvrIfoMmapState;
    if (s.nIsIFOOpenChecked != 1 && s.byIsMMAPFileOpened != 1)
        return 1;
    release_recorded_file();
    s.nIsIFOOpenChecked = 0;
    s.byIsMMAPFileOpened = 0;
    return 1;
}

int dvrIfoRelease_MMAP_File()
{
    DVR_IFO_MMAP_STATE& s = g_dvrIfoMmapState;
    if (s.nIsIFOOpenChecked == 1 || s.byIsMMAPFileOpened == 1)
        return 1;
    release_recorded_file(true);
    return 1;
}

int dvrIfoSync(DVR_IFO_HANDLE* handle)
{
    if (handle == nullptr || handle->byDiscType != DVR_DISC_HDD || handle->pMapData == 0)
        return 0;
    // The tables change through the shared mapping: only its sync makes
    // them durable.
    if (board_msync(dvrIfoPtr<void>(handle->pMapData), size_t(handle->i32MapSize), MS_SYNC) != 0) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    return 1;
}

int dvrIfoWrite(VLDVD_READER* /*reader*/, DVR_IFO_HANDLE* handle)
{
    printf("[%s:%d]:dvrIfoWrite() No IFO file, do NOT write.\n", kSource, __LINE__);
    // Only the working file's tables are already on disk.
    return handle != nullptr && handle->byDiscType == DVR_DISC_HDD ? 1 : 0;
}

// ---- file helpers ------------------------------------------------------------------------

namespace {

// errno stays that of the last open.
int open_with(const char* path, int extra)
{
    int fd = board_open(path, O_RDWR | O_LARGEFILE | extra);
    if (fd < 0)
        fd = board_open(path, O_RDONLY | O_LARGEFILE | extra);
    const int error = errno;
    printf("[%s:%d]:-------------------------------> open file %s =%d\n", kSource, __LINE__, path, fd);
    errno = error;
    return fd;
}

int create_with(const char* path, int extra)
{
    printf("[%s:%d]:-------------------------------> create file %s\n", kSource, __LINE__, path);
    return board_open(path, O_RDWR | O_CREAT | O_TRUNC | O_LARGEFILE | extra, 0600);
}

}  // namespace

int dvrOpenMapFile(const char* path) { return open_with(path, DVR_OPEN_MAP_FLAGS); }
int dvrCreateMapFile(const char* path) { return create_with(path, DVR_OPEN_MAP_FLAGS); }
int dvrOpenIfoFile(const char* path) { return open_with(path, DVR_OPEN_IFO_FLAGS); }
int dvrCreateIfoFile(const char* path) { return create_with(path, DVR_OPEN_IFO_FLAGS); }

int dvrCloseFile(int fd)
{
    printf("[%s:%d]:-------------------------------> close file =%d\n", kSource, __LINE__, fd);
    return board_close(fd);
}

long dvrReadFile(int fd, void* buffer, int64_t offset, size_t length)
{
    if (board_lseek(fd, off_t(offset), SEEK_SET) < 0)
        return -1;
    // A short transfer is read again to its end.
    return long(direct_io_read_full(fd, buffer, length));
}

long dvrWriteFile(int fd, const void* buffer, int64_t offset, size_t length)
{
    if (board_lseek(fd, off_t(offset), SEEK_SET) < 0)
        return -1;
    return long(board_write(fd, buffer, length));
}

void dvrIfoFreeImage(uint8_t* image, size_t /*size*/, uint8_t /*byDiscType*/)
{
    free(image);
}
