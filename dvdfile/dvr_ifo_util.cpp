// Cell types, the in-place block cut of VRO files and the live-pause movie
// file's size.
#include "dvdfile/dvr_ifo_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/statfs.h>

#include "dvdfile/dvr_ifo_internal.h"
#include "platform/board.h"
#include "platform/board_fs.h"

using namespace dvr_ifo;

// Answers what type a cell has, changes the size of VRO files in place, and finds and checks the
// record of cuts still to be made. The two file functions work on the first part of a file: they
// ask the file system for the change and keep the three block counts (file, first part, part
// handle) equal. A pending cut is used in steps: dvrIfoPendingCut locates the record,
// dvrIfoCutPending tells whether it is filled, and dvrIfoPendingCutValid tests its ranges.
int dvrGetCellType(DVR_IFO_HANDLE* handle, uint8_t pgcn, uint16_t cn)
{
    const PGCI* r = handle != nullptr ? PgcRecord(handle, pgcn) : nullptr;
    const auto* srp = r != nullptr ? dvrIfoPtr<CI_SRP>(r->pCI_SRP) : nullptr;
    if (srp == nullptr || cn == 0 || cn > r->i16CI_SRP_Ns)
        return -1;
    return srp[cn - 1].C_TY[1] >> 5;
}

int dvrVroABDel(VLDVD_FILE* file, int32_t first, int32_t last)
{
    VLDVD_HANDLE* part = file != nullptr ? file->part[0] : nullptr;
    // Sizes count blocks, so the highest valid `last` is size - 1. The first tests have ruled out
    // negative numbers before the cast to unsigned.
    if (part == nullptr || last < first || first < 0 || uint64_t(last) >= file->size) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // Both ends are included: blocks 10 to 19 are 10 blocks.
    const uint32_t count = uint32_t(last - first) + 1;
    udf_cut_blocks cut = {uint32_t(first), count};
    if (board_ioctl(part->fd, UDF_IOC_CUT_BLOCKS, reinterpret_cast<unsigned long>(&cut)) != 0) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    printf("[%s:%d]:VRO file size before(%lld), ", kSource, __LINE__, static_cast<long long>(file->size));
    // The blocks have left the file once the ioctl succeeds, so the three sizes drop now, whether
    // or not the sync below succeeds.
    file->size -= count;
    file->part_size[0] -= count;
    part->size -= count;
    printf("after(%lld)\n", static_cast<long long>(file->size));
    // The cut is done when it lasts: until the file is synced a power cut
    // may bring the sectors back.
    if (board_fsync(part->fd) != 0) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    return 1;
}

int dvrLPInitVroFile(VLDVD_FILE* file, int nMVOB, int nBlocksPerMVOB, const char* path)
{
    VLDVD_HANDLE* part = file != nullptr ? file->part[0] : nullptr;
    // Multiplied in 64 bits so that the limit test sees the true product: 70000 x 40000 is
    // 2800000000, above INT32_MAX, and is refused.
    const int64_t blocks = int64_t(nMVOB) * nBlocksPerMVOB;
    // The last block is reached by a 32-bit block number.
    if (part == nullptr || path == nullptr || nMVOB <= 0 || nBlocksPerMVOB <= 0 || blocks > INT32_MAX) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    printf("[%s:%d]%s:MVOB = %d, filesize=%lld (%lld)blocks\n", kSource, __LINE__, __func__, nMVOB,
           static_cast<long long>(blocks), static_cast<long long>(blocks * VLDVD_BLOCK_SIZE));
    struct statfs fs;
    if (board_statfs(path, &fs) != 0) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    // On UDF no block is written now; elsewhere the last one is, so that
    // the file has its size.
    if (fs.f_type != BOARD_FS_TYPE_UDF) {
        const int32_t last = int32_t(blocks - 1);
        if (dvdinfo_seek(part, last) != last) {
            ReportFailure(__LINE__, __func__);
            fprintf(stderr, "[%s:%d]:%s()- Error: <<dvdinfo_seek>> - fail\n", kSource, __LINE__, __func__);
            return 0;
        }
        void* zero = nullptr;
        // posix_memalign need not leave a usable pointer on failure; null makes both the test and
        // the free() below correct.
        if (posix_memalign(&zero, VLDVD_BLOCK_SIZE, VLDVD_BLOCK_SIZE) != 0)
            zero = nullptr;
        // Without a buffer the count is 0, so a failed allocation and a failed write share one
        // error path.
        const int written = zero != nullptr ? (memset(zero, 0, VLDVD_BLOCK_SIZE), dvdinfo_write(part, zero, 1)) : 0;
        free(zero);
        if (written != 1) {
            ReportFailure(__LINE__, __func__);
            fprintf(stderr, "[%s:%d]:%s()- Error: <<dvdinfo_write>> - fail\n", kSource, __LINE__, __func__);
            return 0;
        }
    }
    // The size is booked only once the file has it on the disk.
    if (board_fsync(part->fd) != 0) {
        ReportFailure(__LINE__, __func__);
        return 0;
    }
    file->size = uint64_t(blocks);
    file->part_size[0] = uint64_t(blocks);
    part->size = uint64_t(blocks);
    VLDVDFileSeek(file, 0);
    return 1;
}

DVR_PENDING_CUT* dvrIfoPendingCut(DVR_IFO_HANDLE* handle)
{
    if (handle == nullptr || handle->byDiscType == DVR_DISC_OPTICAL)
        return nullptr;
    if (handle->byDiscType != DVR_DISC_HDD)
        return &handle->oPendingCut;
    if (handle->pMapData == 0)
        return nullptr;
    // The spare bytes behind the last area, before the load-check byte.
    const uint32_t areasEnd = AreaBase(handle, TY_MAP_C_INDEX) + uint32_t(AreaBytes(handle, TY_MAP_C_INDEX));
    constexpr uint32_t kAlign = 8;
    // Steps back over the load-check byte and the record, then rounds down to a multiple of 8, for
    // example 1005 to 1000. Rounding up could run into the load-check byte.
    const uint32_t at =
        (handle->pMapData + uint32_t(handle->i32MapSize) - 1 - uint32_t(sizeof(DVR_PENDING_CUT))) & ~(kAlign - 1);
    return at >= areasEnd ? dvrIfoPtr<DVR_PENDING_CUT>(at) : nullptr;
}

bool dvrIfoCutPending(const DVR_PENDING_CUT* cut)
{
    return cut != nullptr && memcmp(cut->magic, DVR_PENDING_CUT_MAGIC, sizeof cut->magic) == 0;
}

bool dvrIfoPendingCutValid(const DVR_PENDING_CUT& cut)
{
    // Checked first because the count bounds the index into `ranges`.
    if (cut.count < 1 || cut.count > uint32_t(DVR_PENDING_CUT_RANGES))
        return false;
    int64_t left[3] = {cut.sizes[0], cut.sizes[1], cut.sizes[2]};
    for (uint32_t i = 0; i < cut.count; ++i) {
        const DVR_VRO_CUT& r = cut.ranges[i];
        if (r.type > 2 || r.first < 0 || r.count < 1 || int64_t(r.first) + r.count > left[r.type])
            return false;
        // Ranges are judged in order, each against the file as the earlier cuts leave it. From 100
        // blocks, cutting 10 at 90 leaves 90, so a following cut of 10 at 85 ends at 95 and is
        // refused.
        left[r.type] -= r.count;
    }
    return true;
}
