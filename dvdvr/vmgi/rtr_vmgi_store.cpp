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
#include "platform/file_replace.h"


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
    // when the image is missing. Each is replaced through a synced
    // temporary file and its folder synced; only an image that lasts counts
    // as stored, so that nothing it no longer describes is cut before then.
    const std::string root = m_pReader->root;
    const int stored = file_replace((root + "/VR_MANGR.IFO").c_str(), image.data(), image.size());
    // Renamed but not lasting yet: the image at the name is the new one.
    *replaced = stored != FILE_REPLACE_FAILED;
    if (stored != FILE_REPLACE_DONE) {
        VMGI_FAILED();
        return 0;
    }
    if (file_replace((root + "/VR_MANGR.BUP").c_str(), image.data(), image.size()) != FILE_REPLACE_DONE) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}
