// A folder's management information reaches storage only as its
// VR_MANGR.IFO image (and the backup VR_MANGR.BUP): the addresses the
// records imply are computed again, every table is written at its start
// address, and each file is replaced through a synced temporary file, so
// that a failed store leaves the previous image whole.
#include <fcntl.h>

#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_write.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/board.h"

namespace {

constexpr mode_t kIfoMode = 0644;

// `image` as the file at `path`: written to "<path>.tmp", synced, renamed
// over `path`. The temporary file is removed when a step fails.
bool replace_file(const std::string& path, const std::vector<uint8_t>& image)
{
    const std::string tmp = path + ".tmp";
    const int fd = board_open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kIfoMode);
    if (fd < 0)
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < image.size();) {
        const ssize_t n = board_write(fd, image.data() + done, image.size() - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    ok = ok && board_fsync(fd) == 0;
    ok = board_close(fd) == 0 && ok;
    if (ok && board_rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    board_unlink(tmp.c_str());
    return false;
}

// Where a table starts in an image of `size` bytes: its start address, or
// null when it does not lie inside.
uint8_t* table_at(std::vector<uint8_t>& image, int32_t start)
{
    return start > 0 && size_t(start) < image.size() ? image.data() + start : nullptr;
}

}  // namespace

int CRTR_VMGI::xStoreIfo()
{
    DVR_IFO_HANDLE* h = m_pIfoHandle;
    auto* mat = dvrIfoPtr<VMGI_MAT>(h->pVMGI_MAT);
    auto* movie = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT);
    auto* still = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT);
    auto* org = dvrIfoPtr<PGCI>(h->pORG_PGCI);
    if (m_pReader == nullptr || mat == nullptr || h->pPL_SRPT == 0 || movie == nullptr || still == nullptr ||
        org == nullptr) {
        VMGI_FAILED();
        return 0;
    }

    // Addresses first: each table's end, then the start addresses of all.
    // One offset per VOB, still group and additional-audio group (never an
    // empty array, so that the writers get an address).
    std::vector<uint32_t> vobs(size_t(movie->i16M_VOBI_SRP_Ns) + 1);
    std::vector<uint32_t> vogs(size_t(still->i16S_VOGI_SRP_Ns) + 1);
    std::vector<uint32_t> aags(size_t(still->i16S_AAGI_SRP_Ns) + 1);
    dvrUpdate_PL_SRPT_ADR(h);
    dvrUpdate_M_AVFIT_ADR(h, vobs.data());
    dvrUpdate_S_AVFIT_ADR(h, vogs.data(), aags.data());
    uint32_t* pgcs = nullptr;
    if (h->pUD_PGCIT != 0 && (pgcs = dvrUpdate_UD_PGCIT_ADR(h)) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    dvrUpdate_TXTDT_MG_ADR(h);
    dvrUpdate_MNFIT_ADR(h);
    dvrUpdate_VMGI_MAT_ADR(h, dvrIfoSize_PGCI(h, 0));

    std::vector<uint8_t> image(size_t(mat->i32RTR_VMG_EA) + 1);
    uint8_t* at = nullptr;
    bool ok = image.size() > DVR_PL_SRPT_SA && dvrIfoWrite_VMGI_MAT(h, image.data()) == 1 &&
              dvrIfoWrite_PL_SRPT(h, image.data() + DVR_PL_SRPT_SA) == 1 &&
              (at = table_at(image, mat->i32M_AVFIT_SA)) != nullptr && dvrIfoWrite_M_AVFIT(h, at, vobs.data()) == 1 &&
              (at = table_at(image, mat->i32S_AVFIT_SA)) != nullptr &&
              dvrIfoWrite_S_AVFIT(h, at, vogs.data(), aags.data()) == 1 &&
              (at = table_at(image, mat->i32ORG_PGCI_SA)) != nullptr && dvrIfoWrite_PGCI(h, at, 0) == 1;
    if (ok && pgcs != nullptr)
        ok = (at = table_at(image, mat->i32UD_PGCIT_SA)) != nullptr && dvrIfoWrite_UD_PGCIT(h, at, pgcs) == 1;
    if (ok && h->pTXTDT_MG != 0)
        ok = (at = table_at(image, mat->i32TXTDT_MG_SA)) != nullptr && dvrIfoWrite_TXTDT_MG(h, at) == 1;
    if (ok && h->pMNFIT != 0)
        ok = (at = table_at(image, mat->i32MNFIT_SA)) != nullptr && dvrIfoWrite_MNFIT(h, at) == 1;
    dvrIfoFree(pgcs);
    if (!ok) {
        VMGI_FAILED();
        return 0;
    }

    // The image, then its backup: a reader falls back to the backup only
    // when the image is missing.
    const std::string root = m_pReader->root;
    if (!replace_file(root + "/VR_MANGR.IFO", image) || !replace_file(root + "/VR_MANGR.BUP", image)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}
