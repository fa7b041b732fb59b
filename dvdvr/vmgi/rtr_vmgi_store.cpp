// A folder's management information reaches storage only as its
// VR_MANGR.IFO image (and the backup VR_MANGR.BUP): the addresses the
// records imply are computed again, every table is written at its start
// address, and each file is replaced through a synced temporary file, so
// that a failed store leaves the previous image whole.
#include <fcntl.h>

#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_util.h"
#include "dvdfile/dvr_ifo_write.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/board.h"
#include "platform/board_handle.h"

namespace {

constexpr mode_t kIfoMode = 0644;

// `image` as the file at `path`: written to "<path>.tmp", synced, renamed
// over `path`. The temporary file is removed when a step fails.
bool replace_file(const std::string& path, const std::vector<uint8_t>& image)
{
    const std::string tmp = path + ".tmp";
    BoardFd fd(board_open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, kIfoMode));
    if (!fd.is_open())
        return false;
    bool ok = true;
    for (size_t done = 0; ok && done < image.size();) {
        const ssize_t n = board_write(fd.get(), image.data() + done, image.size() - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    ok = ok && board_fsync(fd.get()) == 0;
    ok = fd.close() == 0 && ok;
    if (ok && board_rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    board_unlink(tmp.c_str());
    return false;
}

}  // namespace

int CRTR_VMGI::xStoreIfo(bool* replaced)
{
    *replaced = false;
    std::vector<uint8_t> image;
    if (m_pReader == nullptr || dvrIfoBuildImage(m_pIfoHandle, image) != 1) {
        VMGI_FAILED();
        return 0;
    }

    // Cuts of the VRO files still to make follow the tables' end.
    if (const DVR_PENDING_CUT* cut = dvrIfoPendingCut(m_pIfoHandle); dvrIfoCutPending(cut)) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(cut);
        image.insert(image.end(), bytes, bytes + sizeof *cut);
    }
    // The image, then its backup: a reader falls back to the backup only
    // when the image is missing.
    const std::string root = m_pReader->root;
    if (!replace_file(root + "/VR_MANGR.IFO", image)) {
        VMGI_FAILED();
        return 0;
    }
    *replaced = true;
    if (!replace_file(root + "/VR_MANGR.BUP", image)) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}
