// The VR authoring filter's editing and query operations: each checks that a
// model is attached, refuses edits of an optical disc, calls one model
// operation and turns its answer into a status word. The program deletions
// run inside the UDF change bracket; names are read and written as the two
// 64-byte halves of a primary text; a program copy opens a second model on
// the destination directory.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo.h"
#include "dvdfile/udf_recovery.h"
#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/authoring/vr_authoring_log.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/board.h"

namespace {

// CanPlayAtPGTime prints this text ahead of its own line number. It is a fixed string and does not
// follow the path of the source it is compiled from.
constexpr const char* kEditSource = "VRAuthoring.cpp";
// CopyPG compares this prefix with the finished directory, after a slash and the area folder were
// added, so a bare "/dev/dvd" matches as well.
constexpr const char* kOpticalPrefix = "/dev/dvd/";
constexpr const char* kAreaFolder = "DVD_RTAV";
// Byte offset of the second half inside a primary text, and the most bytes one half can hold. A
// half that is full has no terminating zero, so lengths are taken with strnlen and this bound.
constexpr size_t kHalf = DVR_PRM_TXT_SIZE / 2;


// 0 failure, 1 done, 2 or more done with a note.
HRESULT MapNote(int result, const char* name)
{
    if (result == 1)
        return S_OK;
    if (result >= 2)
        return S_FALSE;
    VR_FAILED(name);
    return E_FAIL;
}

// -1 refused, 1 done, anything else a failure.
HRESULT MapRefusal(int result, const char* name)
{
    if (result == 1)
        return S_OK;
    if (result == -1)
        return S_FALSE;
    VR_FAILED(name);
    return E_FAIL;
}

// Whether `dir` may hold a DVD-VR area: its management file, that file's
// backup or its movie file is there, or (on the hard disk) the working file
// is, or one of them cannot be looked for.
bool HoldsArea(const char* dir, uint8_t type)
{
    char path[VR_PATH_SIZE];
    for (const char* name : {"VR_MANGR.IFO", "VR_MANGR.BUP", "VR_MOVIE.VRO"}) {
        // Cleared for each name because the test below reads errno. An ENOENT left over from the
        // previous name would otherwise make a lookup that failed for another reason look like an
        // absent file.
        errno = 0;
        const int found = VLDVDFindDirFile(dir, name, path, sizeof path);
        // 0 means found and -1 counts as absent whatever errno says. Any other answer counts as
        // absent only with ENOENT, so an answer of -2 with errno still 0 reports an area.
        if (found == 0 || (found != -1 && errno != ENOENT))
            return true;
    }
    struct stat st;
    // The working file has a fixed path that does not depend on `dir`, so it is consulted for the
    // hard disk type alone. A stat that fails for a reason other than ENOENT also counts as
    // present.
    return type == DVR_DISC_HDD &&
           (board_stat(DVR_MMAP_DIR "/" DVR_MMAP_FILE_NAME, &st) == 0 || errno != ENOENT);
}

// Replaces a half of `text` when `value` is given: zero-filled, then at
// most its 64 bytes.
void PutHalf(uint8_t* half, const char* value)
{
    if (value == nullptr)
        return;
    // Clearing first removes the tail of a longer former name, which would otherwise show behind a
    // shorter new one.
    memset(half, 0, kHalf);
    memcpy(half, value, strnlen(value, kHalf));
}

// Ends the UDF bracket of an edit: on the hard disk an end that did not
// commit the change (the partition or the backup) fails the edit; the
// change is repaired from its locks by the next check.
bool EndUdf(CRTR_VMGI* model, const char* name)
{
    if (end_record_udf() == 0 || model->GetDiscType() != DVR_DISC_HDD)
        return true;
    VR_FAILED(name);
    return false;
}

}  // namespace

// Gate for the editing calls. A missing model is refused silently, an optical disc with a log line
// under the caller's name. After a true result the caller may use m_pRtrVmgi without testing it
// again.
bool CVRAuthoring::xCanEdit(const char* name)
{
    if (m_pRtrVmgi == nullptr)
        return false;
    if (m_pRtrVmgi->GetDiscType() == DVR_DISC_OPTICAL) {
        VR_FAILED(name);
        return false;
    }
    return true;
}

// Opens the UDF bracket around a program edit. It uses the model without a null test, so xCanEdit
// has to come first; callers ensure this by the order of their || condition. When it returns false
// the caller leaves without calling EndUdf.
bool CVRAuthoring::xStartUdf(const char* name)
{
    DVR_IFO_HANDLE* h = m_pRtrVmgi->m_pIfoHandle;
    // Without an open IFO handle the bracket is still started, with -1 as the descriptor and a
    // null mapping.
    const int fd = h != nullptr ? h->fhMap : -1;
    void* mapped = h != nullptr ? dvrIfoPtr<void>(h->pMapData) : nullptr;
    // A failed start stops the edit on the hard disk only. For other disc types the edit goes on,
    // matching EndUdf, which ignores a failed end there.
    if (start_record_udf(fd, mapped) != 0 && m_pRtrVmgi->GetDiscType() == DVR_DISC_HDD) {
        VR_FAILED(name);
        return false;
    }
    return true;
}

// ---- program edits inside the UDF bracket --------------------------------------------------------

HRESULT CVRAuthoring::DividePG(int pg, int cell, int frame)
{
    if (!xCanEdit("DividePG") || !xStartUdf("DividePG"))
        return E_FAIL;
    // The answer is kept rather than returned at once, so that the bracket is closed on failure
    // too. A failed close then overrides it: a result of 2 would be S_FALSE, but with `ended`
    // false the caller gets E_FAIL.
    const int result = m_pRtrVmgi->DividePG(pg, cell, frame);
    const bool ended = EndUdf(m_pRtrVmgi, "DividePG");
    const HRESULT hr = MapNote(result, "DividePG");
    return ended ? hr : E_FAIL;
}

// The bracket closes after a failed join as well, in live pause too.
HRESULT CVRAuthoring::CombinePG(int pg, int count)
{
    if (!xCanEdit("CombinePG") || !xStartUdf("CombinePG"))
        return E_FAIL;
    const int result = m_pRtrVmgi->CombinePG(pg, count);
    if (result == 0)
        VR_FAILED("CombinePG");
    const bool ended = EndUdf(m_pRtrVmgi, "CombinePG");
    // Any non-zero answer counts as done here, so unlike DividePG a result of 2 gives S_OK and not
    // S_FALSE. A bracket that did not close still makes it E_FAIL.
    return result != 0 && ended ? S_OK : E_FAIL;
}

// Playlist edits call the model without the UDF bracket that the program edits above need.
HRESULT CVRAuthoring::DividePL(int pl, int cell, int frame)
{
    return xCanEdit("DividePL") ? MapNote(m_pRtrVmgi->DividePL(pl, cell, frame), "DividePL") : E_FAIL;
}

HRESULT CVRAuthoring::DelPG(int pg, uint8_t value)
{
    if (!xCanEdit("DelPG") || !xStartUdf("DelPG"))
        return E_FAIL;
    const int result = m_pRtrVmgi->DelPG(pg, value);
    const bool ended = EndUdf(m_pRtrVmgi, "DelPG");
    const HRESULT hr = MapNote(result, "DelPG");
    return ended ? hr : E_FAIL;
}

// Deletes the span between two cell and frame positions of one program. `raw` is optional and
// receives the model's unmapped number, which tells apart the notes that S_FALSE merges.
HRESULT CVRAuthoring::ABDelPG(int pg, int cellA, int frameA, int cellB, int frameB, int* raw)
{
    if (!xCanEdit("ABDelPG") || !xStartUdf("ABDelPG"))
        return E_FAIL;
    const int result = m_pRtrVmgi->ABDelPG(pg, cellA, frameA, cellB, frameB, 1);
    const bool ended = EndUdf(m_pRtrVmgi, "ABDelPG");
    // Stored even when the bracket failed to close, so `raw` can hold 1 while the call returns
    // E_FAIL. If the edit was refused before the model was called, `raw` is left untouched.
    if (raw != nullptr)
        *raw = result;
    const HRESULT hr = MapNote(result, "ABDelPG");
    return ended ? hr : E_FAIL;
}

// ---- entry points ------------------------------------------------------------------------------

HRESULT CVRAuthoring::DelPLEP(int pl, int ep)
{
    if (!xCanEdit("DelPLEP"))
        return E_FAIL;
    return MapNote(m_pRtrVmgi->DelPLEP(pl, ep), "DelPLEP");
}

HRESULT CVRAuthoring::AddPLEP(int pl, int cell, int frame)
{
    if (!xCanEdit("AddPLEP"))
        return E_FAIL;
    // A refused entry point comes back as S_FALSE with no log line, so the caller has to tell
    // S_FALSE from S_OK to know whether the point was added.
    return MapRefusal(m_pRtrVmgi->AddPLEP(pl, cell, frame), "AddPLEP");
}

HRESULT CVRAuthoring::DelOrgPGEP(int pg, int ep)
{
    if (!xCanEdit("DelOrgPGEP"))
        return E_FAIL;
    return MapNote(m_pRtrVmgi->DelOrgPGEP(pg, ep), "DelOrgPGEP");
}

HRESULT CVRAuthoring::AddOrgPGEP(int cell, int frame)
{
    if (!xCanEdit("AddOrgPGEP"))
        return E_FAIL;
    return MapRefusal(m_pRtrVmgi->AddOrgPGEP(cell, frame), "AddOrgPGEP");
}

// ---- names -------------------------------------------------------------------------------------

HRESULT CVRAuthoring::SetPLName(int pl, const char* first, const char* second)
{
    if (!xCanEdit("SetPLName"))
        return E_FAIL;
    VR_PRM_TEXT text{};
    // A playlist whose text cannot be read ends the call here; going on would write zeros over the
    // half the caller wanted to keep.
    if (!m_pRtrVmgi->GetPLPrimaryText(pl, reinterpret_cast<char*>(text.bytes)))
        return E_FAIL;
    PutHalf(text.bytes, first);
    PutHalf(text.bytes + kHalf, second);
    return m_pRtrVmgi->SetPLPrimaryText(pl, text) ? S_OK : E_FAIL;
}

HRESULT CVRAuthoring::SetOrgPGName(int pg, const char* first, const char* second)
{
    if (!xCanEdit("SetOrgPGName"))
        return E_FAIL;
    VR_PRM_TEXT text{};
    if (!m_pRtrVmgi->GetOrgPGPrimaryText(pg, reinterpret_cast<char*>(text.bytes)))
        return E_FAIL;
    PutHalf(text.bytes, first);
    PutHalf(text.bytes + kHalf, second);
    return m_pRtrVmgi->SetOrgPGPrimaryText(pg, text) ? S_OK : E_FAIL;
}

HRESULT CVRAuthoring::SetDiscRepName(const char* first, const char* second)
{
    if (!xCanEdit("SetDiscRepName"))
        return E_FAIL;
    VR_PRM_TEXT text{};
    // Neither the read nor the write of the disc name is tested, so S_OK tells only that the edit
    // was allowed and both calls were made.
    m_pRtrVmgi->GetDiscRepName(reinterpret_cast<char*>(text.bytes));
    PutHalf(text.bytes, first);
    PutHalf(text.bytes + kHalf, second);
    m_pRtrVmgi->SetDiscRepName(text);
    return S_OK;
}

// Splits a primary text into two caller buffers, each with its own size and optional length.
// S_FALSE reports that at least one half was cut; the other may be complete. A null buffer or a
// size of zero or less serves to ask for the length alone.
HRESULT CVRAuthoring::xSplitPrimaryText(const uint8_t* text, char* first, int firstSize, int* firstLength,
                                        char* second, int secondSize, int* secondLength)
{
    HRESULT hr = S_OK;
    const struct {
        const uint8_t* half;
        char* out;
        int size;
        int* length;
    } halves[] = {{text, first, firstSize, firstLength}, {text + kHalf, second, secondSize, secondLength}};
    for (const auto& h : halves) {
        const int size = h.out != nullptr && h.size > 0 ? h.size : 0;
        if (size > 0)
            memset(h.out, 0, size_t(size));
        const int length = int(strnlen(reinterpret_cast<const char*>(h.half), kHalf));
        // This is the full stored length, not the number of bytes copied, so a caller that got
        // S_FALSE can see how large a buffer it needs.
        if (h.length != nullptr)
            *h.length = length;
        // No room is set aside for a terminator. A 40-byte name in a 32-byte buffer copies 32
        // bytes and gives S_FALSE; a 32-byte name in the same buffer gives S_OK but also ends
        // without a zero. One byte more than the length leaves the zero from the memset in place.
        const int copied = length <= size ? length : size;
        if (copied < length)
            hr = S_FALSE;
        if (copied > 0)
            memcpy(h.out, h.half, size_t(copied));
    }
    return hr;
}

// Reading needs a model but not xCanEdit, so names can be fetched from an optical disc too. The
// halves and the S_FALSE for a cut name come from xSplitPrimaryText.
HRESULT CVRAuthoring::GetPLName(int pl, char* first, int firstSize, int* firstLength, char* second,
                                int secondSize, int* secondLength)
{
    VR_PRM_TEXT text{};
    if (m_pRtrVmgi == nullptr || !m_pRtrVmgi->GetPLPrimaryText(pl, reinterpret_cast<char*>(text.bytes)))
        return E_FAIL;
    return xSplitPrimaryText(text.bytes, first, firstSize, firstLength, second, secondSize, secondLength);
}

HRESULT CVRAuthoring::GetOrgPGName(int pg, char* first, int firstSize, int* firstLength, char* second,
                                   int secondSize, int* secondLength)
{
    VR_PRM_TEXT text{};
    if (m_pRtrVmgi == nullptr || !m_pRtrVmgi->GetOrgPGPrimaryText(pg, reinterpret_cast<char*>(text.bytes)))
        return E_FAIL;
    return xSplitPrimaryText(text.bytes, first, firstSize, firstLength, second, secondSize, secondLength);
}

HRESULT CVRAuthoring::GetDiscRepName(char* first, int firstSize, int* firstLength, char* second, int secondSize,
                                     int* secondLength)
{
    VR_PRM_TEXT text{};
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    m_pRtrVmgi->GetDiscRepName(reinterpret_cast<char*>(text.bytes));
    return xSplitPrimaryText(text.bytes, first, firstSize, firstLength, second, secondSize, secondLength);
}

// ---- program copy --------------------------------------------------------------------------------

HRESULT CVRAuthoring::CopyPG(int pg, const char* path)
{
    if (m_pRtrVmgi == nullptr || path == nullptr)
        return E_FAIL;
    auto copy = std::make_unique<CRTR_VMGI>();
    std::string directory = path;
    // The slash is added only when missing, so "/mnt/a" and "/mnt/a/" both become
    // "/mnt/a/DVD_RTAV".
    if (directory.empty() || directory.back() != '/')
        directory += '/';
    directory += kAreaFolder;
    uint8_t type = DVR_DISC_OTHER_TREE;
    // The hard disk test comes first and wins over the optical prefix. The type found here also
    // decides whether HoldsArea looks for the working file.
    if (CheckIsHddPath(directory.c_str()))
        type = DVR_DISC_HDD;
    else if (directory.compare(0, strlen(kOpticalPrefix), kOpticalPrefix) == 0)
        type = DVR_DISC_OPTICAL;
    // Only a directory that holds no area is made an empty one for the copy:
    // an area that failed its check, or whose files did not open or read,
    // keeps its recordings.
    const int opened = copy->Open(directory.c_str(), type, nullptr, 0);
    if (opened == CRTR_VMGI::kOpenCheckFailed)
        VrAuthoringCheckFailed(__LINE__, "CopyPG", directory.c_str());
    // The order of these tests protects the destination. An open result of 1 skips the rest;
    // otherwise HoldsArea must say no before DeleteAllTitles may run, and Write stores the empty
    // area only after the deletion answered 1.
    if (opened == CRTR_VMGI::kOpenCheckFailed ||
        (opened != 1 && (HoldsArea(directory.c_str(), type) ||
                         copy->DeleteAllTitles(directory.c_str(), type, 0) != 1 || !copy->Write()))) {
        VR_FAILED("CopyPG");
        return E_FAIL;
    }
    // The copy stores its tables itself: a store that failed takes the
    // copied sectors back.
    const bool done = copy->CanRecord() == 1 && copy->CopyPG(m_pRtrVmgi, pg, true) == 1;
    // Closed before the result is looked at, so that a failed copy releases the destination in the
    // same way as a good one.
    copy->Close();
    if (!done) {
        VR_FAILED("CopyPG");
        return E_FAIL;
    }
    return S_OK;
}

// ---- further edits -------------------------------------------------------------------------------

namespace {

// Non-zero done; 0 a failure, with its line when `name` is given.
HRESULT MapDone(int result, const char* name = nullptr)
{
    if (result != 0)
        return S_OK;
    if (name != nullptr)
        VR_FAILED(name);
    return E_FAIL;
}

}  // namespace

HRESULT CVRAuthoring::SetTitleEditStatus(int title, int value)
{
    if (!xCanEdit("SetTitleEditStatus"))
        return E_FAIL;
    // Only exactly 1 is success, which is stricter than MapDone, and this function adds no log
    // line of its own.
    return m_pRtrVmgi->SetTitleEditStatus(title, value) == 1 ? S_OK : E_FAIL;
}

HRESULT CVRAuthoring::SetTitleChildLock(int title, int value)
{
    if (!xCanEdit("SetTitleChildLock"))
        return E_FAIL;
    return m_pRtrVmgi->SetTitleChildLock(title, value) == 1 ? S_OK : E_FAIL;
}

HRESULT CVRAuthoring::MovePLScene(int pl, int scene, int to)
{
    return xCanEdit("MovePLScene") ? MapDone(m_pRtrVmgi->MovePLScene(pl, scene, to), "MovePLScene") : E_FAIL;
}

HRESULT CVRAuthoring::MovePL(int pl, int to)
{
    return xCanEdit("MovePL") ? MapDone(m_pRtrVmgi->MovePL(pl, to), "MovePL") : E_FAIL;
}

HRESULT CVRAuthoring::CopyPL(int pl, int to)
{
    return xCanEdit("CopyPL") ? MapDone(m_pRtrVmgi->CopyPL(pl, to), "CopyPL") : E_FAIL;
}

HRESULT CVRAuthoring::Set_RSM_MRKI(int pgc, int pg, int cell, int frame)
{
    return xCanEdit("Set_RSM_MRKI") ? MapDone(m_pRtrVmgi->Set_RSM_MRKI(pgc, pg, cell, frame), "Set_RSM_MRKI")
                                    : E_FAIL;
}

// The model joins two playlists; the third value has no use there.
HRESULT CVRAuthoring::CombinePL(int first, int second, int /*value*/)
{
    return xCanEdit("CombinePL") ? MapDone(m_pRtrVmgi->CombinePL(first, second), "CombinePL") : E_FAIL;
}

HRESULT CVRAuthoring::DelPL(int pl)
{
    return xCanEdit("DelPL") ? MapDone(m_pRtrVmgi->DelPL(pl), "DelPL") : E_FAIL;
}

HRESULT CVRAuthoring::DelPLScene(int pl, int scene)
{
    // DelPLScene and ABDelPL go through MapNote and can return S_FALSE, whereas deleting a whole
    // playlist with DelPL ends in S_OK or E_FAIL only.
    return xCanEdit("DelPLScene") ? MapNote(m_pRtrVmgi->DelPLScene(pl, scene), "DelPLScene") : E_FAIL;
}

HRESULT CVRAuthoring::ABDelPL(int pl, int cellA, int frameA, int cellB, int frameB)
{
    return xCanEdit("ABDelPL") ? MapNote(m_pRtrVmgi->ABDelPL(pl, cellA, frameA, cellB, frameB), "ABDelPL") : E_FAIL;
}

HRESULT CVRAuthoring::ABDelVROFile(uint8_t type, int32_t first, int32_t last)
{
    if (!xCanEdit("ABDelVROFile"))
        return E_FAIL;
    if (m_pRtrVmgi->ABDelVROFile(type, first, last) != 1) {
        VR_FAILED("ABDelVROFile");
        return E_FAIL;
    }
    return S_OK;
}

HRESULT CVRAuthoring::SetPLRepPict(int pl, int cell, int frame)
{
    // This setter and those after it up to SetDiscStillTime give MapDone no name, so a failure
    // shows in the status alone. A refusal by xCanEdit on an optical disc is still logged.
    return xCanEdit("SetPLRepPict") ? MapDone(m_pRtrVmgi->SetPLRepPict(pl, cell, frame)) : E_FAIL;
}

HRESULT CVRAuthoring::SetOrgPGRepPict(int pg, int cell, int frame)
{
    return xCanEdit("SetOrgPGRepPict") ? MapDone(m_pRtrVmgi->SetOrgPGRepPict(pg, cell, frame)) : E_FAIL;
}

HRESULT CVRAuthoring::SetDiscRepPict(int pg, int cell, int frame)
{
    return xCanEdit("SetDiscRepPict") ? MapDone(m_pRtrVmgi->SetDiscRepPict(pg, cell, frame)) : E_FAIL;
}

HRESULT CVRAuthoring::SetOrgPGProtectState(int pg, int state)
{
    return xCanEdit("SetOrgPGProtectState") ? MapDone(m_pRtrVmgi->SetOrgPGProtectState(pg, state)) : E_FAIL;
}

HRESULT CVRAuthoring::SetPrimaryTextCHRS(uint8_t code)
{
    return xCanEdit("SetPrimaryTextCHRS") ? MapDone(m_pRtrVmgi->SetPrimaryTextCHRS(code)) : E_FAIL;
}

HRESULT CVRAuthoring::SetDiscStillTime(int seconds)
{
    return xCanEdit("SetDiscStillTime") ? MapDone(m_pRtrVmgi->SetDiscStillTime(seconds)) : E_FAIL;
}

// ---- queries ----------------------------------------------------------------------------------------

HRESULT CVRAuthoring::GetTitleEditStatus(int title, char* out)
{
    // Queries ask only for a model, so they work on optical discs as well. Without one `out` is
    // not written; with one it becomes 0 or 1, whatever non-zero value the model uses.
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *out = m_pRtrVmgi->GetTitleEditStatus(title) != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CVRAuthoring::GetTitleChildLock(int title, char* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *out = m_pRtrVmgi->GetTitleChildLock(title) != 0 ? 1 : 0;
    return S_OK;
}

HRESULT CVRAuthoring::GetOrgPGStartEndCellNo(int pg, int* first, int* last)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetOrgPGStartEndCellNo(pg, first, last)) : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGAddr(int pg, int* address, int* size)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetOrgPGAddr(pg, address, size)) : E_FAIL;
}

// Goes through MapNote like DividePG, so a split point accepted with a note gives S_FALSE. It
// opens no UDF bracket and does not exclude optical discs.
HRESULT CVRAuthoring::Check_PG_Split_Point(int pg, int cell, int frame)
{
    return m_pRtrVmgi != nullptr ? MapNote(m_pRtrVmgi->Check_PG_Split_Point(pg, cell, frame), "Check_PG_Split_Point")
                                 : E_FAIL;
}

HRESULT CVRAuthoring::Check_PG_AB_Point(int pg, int cellA, int frameA, int cellB, int frameB)
{
    return m_pRtrVmgi != nullptr
               ? MapNote(m_pRtrVmgi->Check_PG_AB_Point(pg, cellA, frameA, cellB, frameB), "Check_PG_AB_Point")
               : E_FAIL;
}

HRESULT CVRAuthoring::GetIsNewRecPG(int pg, char* out)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetIsNewRecPG(pg, out)) : E_FAIL;
}

HRESULT CVRAuthoring::GetCellType(int pgc, int cell, char* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    // The model fills a uint8_t while the caller holds a char, hence the local. It is copied out
    // before the result is mapped, so a failed call that wrote nothing leaves 0 in `out`.
    uint8_t type = 0;
    const int done = m_pRtrVmgi->GetCellType(pgc, cell, &type);
    *out = static_cast<char>(type);
    return MapDone(done);
}

HRESULT CVRAuthoring::GetOrgPGStartSector(int pg, uint32_t* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    // Bridges the model's signed sector to the caller's unsigned one. `out` is written on failure
    // too, so the status has to be checked before a start of 0 is believed.
    int start = 0;
    const int done = m_pRtrVmgi->GetOrgPGStartSector(pg, &start);
    *out = static_cast<uint32_t>(start);
    return MapDone(done);
}

HRESULT CVRAuthoring::GetPLEPNs(int pl, int* out)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetPLEPNs(pl, out)) : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGNs(int* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *out = m_pRtrVmgi->GetOrgPGNs();
    return S_OK;
}

HRESULT CVRAuthoring::GetPLLength(int pl, int* hours, int* minutes, int* seconds, int* frames)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetPLLength(pl, hours, minutes, seconds, frames)) : E_FAIL;
}

HRESULT CVRAuthoring::GetPLNs(int* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *out = m_pRtrVmgi->GetPLNs();
    return S_OK;
}

HRESULT CVRAuthoring::GetOrgPGLength(int pg, int* hours, int* minutes, int* seconds, int* frames)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetOrgPGLength(pg, hours, minutes, seconds, frames))
                                 : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGEPNs(int pg, int* out)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetOrgPGEPNs(pg, out)) : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGCellNs(int pg, int* out)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetOrgPGCellNs(pg, out)) : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGProtectState(int pg, char* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    // Starts as false, so a failed query that sets nothing reports 0 together with E_FAIL.
    bool on = false;
    const int done = m_pRtrVmgi->GetOrgPGProtectState(pg, &on);
    *out = on ? 1 : 0;
    return MapDone(done);
}

HRESULT CVRAuthoring::GetPrimaryTextCHRS(char* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *out = static_cast<char>(m_pRtrVmgi->GetPrimaryTextCHRS());
    return S_OK;
}

HRESULT CVRAuthoring::GetDiscStillTime(int* out)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *out = m_pRtrVmgi->GetDiscStillTime();
    return S_OK;
}

namespace {

constexpr int kMaxPlaylists = 99;
constexpr int kMaxPlaylistEPs = 999;
// Selector handed to GetVmgiMaxNs, not a limit itself; the number that comes back is the upper
// bound for `ep` in GetOrgPGEP.
constexpr uint8_t kLimitChainEPs = 1;
constexpr int kFrameRate625 = 25;
// Nominal whole frame count; the real rate of 525-line video is 30000/1001, about 29.97 frames a
// second.
constexpr int kFrameRate525 = 30;

}  // namespace

HRESULT CVRAuthoring::GetPLEP(int pl, int ep, int* cell, char* type, int* frameInCell, int* frameInPL)
{
    // Both numbers count from 1, so playlist 99 with entry point 999 is the last pair let through,
    // and 0 is refused before the model is asked.
    if (m_pRtrVmgi == nullptr || pl < 1 || pl > kMaxPlaylists || ep < 1 || ep > kMaxPlaylistEPs) {
        VR_FAILED("GetPLEP");
        return E_FAIL;
    }
    return MapDone(m_pRtrVmgi->GetPLEP(pl, ep, cell, type, frameInCell, frameInPL), "GetPLEP");
}

HRESULT CVRAuthoring::GetOrgPGEP(int pg, int ep, int* cell, char* type, int* frameInCell, int* frameInPG)
{
    // The null test has to stay first because the limit is read from the model. Only the lower
    // bound of `pg` is tested here; a number that is too high is left to the model.
    if (m_pRtrVmgi == nullptr || pg < 1 || ep < 1 || ep > m_pRtrVmgi->GetVmgiMaxNs(kLimitChainEPs)) {
        VR_FAILED("GetOrgPGEP");
        return E_FAIL;
    }
    return MapDone(m_pRtrVmgi->GetOrgPGEP(pg, ep, cell, type, frameInCell, frameInPG), "GetOrgPGEP");
}

HRESULT CVRAuthoring::GetPLRepPict(int pl, int* cell, uint8_t* cellType, int* frame)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetPLRepPict(pl, cell, cellType, frame)) : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGRepPict(int pg, int* cell, uint8_t* cellType, int* frame)
{
    // With a model, the cell number is zeroed before the call, so a failure that writes nothing
    // leaves 0 and not the caller's old value.
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *cell = 0;
    return MapDone(m_pRtrVmgi->GetOrgPGRepPict(pg, cell, cellType, frame));
}

HRESULT CVRAuthoring::GetDiscRepPict(int* pg, int* cell, uint8_t* cellType, int* frame, DVR_DATE_TIME* dt)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *pg = 0;
    *cell = 0;
    return MapDone(m_pRtrVmgi->GetDiscRepPict(pg, cell, cellType, frame, dt));
}

HRESULT CVRAuthoring::GetPLCreatingDateTime(int pl, DVR_DATE_TIME* out)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetPLCreatingDateTime(pl, out)) : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGRecDateTime(int pg, DVR_DATE_TIME* out)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetOrgPGRecDateTime(pg, out)) : E_FAIL;
}

// The rate comes from the TV system of a single cell, not from each recording: the 625-line value
// gives 25 and any other value gives 30. If that cell cannot be read the call fails and `out`
// stays as it was.
HRESULT CVRAuthoring::GetFrameRate(int* out)
{
    uint8_t tv = 0;
    if (m_pRtrVmgi == nullptr || !m_pRtrVmgi->GetCellTVSystem(0, 1, &tv))
        return E_FAIL;
    *out = tv == vmgi::kTv625 ? kFrameRate625 : kFrameRate525;
    return S_OK;
}

HRESULT CVRAuthoring::GetDiscTVSystem(char* out)
{
    uint8_t tv = 0;
    // The program count is tested before the cell is read, so a disc without original programs
    // fails here rather than reporting a TV system.
    if (m_pRtrVmgi == nullptr || m_pRtrVmgi->GetOrgPGNs() < 1 || !m_pRtrVmgi->GetCellTVSystem(0, 1, &tv))
        return E_FAIL;
    *out = static_cast<char>(tv);
    return S_OK;
}

HRESULT CVRAuthoring::GetPGFrameNo(int pg, int cell, int frameInCell, int* out)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetPGFrameNo(pg, cell, frameInCell, out)) : E_FAIL;
}

HRESULT CVRAuthoring::GetOrgPGDiscontinuousAddr(int pg, int* runs, int* starts, int* sizes)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetOrgPGDiscontinuousAddr(pg, runs, starts, sizes))
                                 : E_FAIL;
}

HRESULT CVRAuthoring::GetLivePauseTotalLength(uint32_t* seconds, uint32_t* frames)
{
    return m_pRtrVmgi != nullptr ? MapDone(m_pRtrVmgi->GetLivePauseTotalLength(seconds, frames)) : E_FAIL;
}

uint32_t CVRAuthoring::GetVOBUStartSector(uint32_t sector)
{
    // The model takes a signed sector, so a value above INT32_MAX would turn negative in the cast.
    // Such values return 0, the same as a missing model.
    if (m_pRtrVmgi == nullptr || sector > static_cast<uint32_t>(INT32_MAX))
        return 0;
    // The lock is taken here around the call and held until the result has been computed.
    COsalMutexGuard guard(&m_pRtrVmgi->m_oLock);
    return static_cast<uint32_t>(m_pRtrVmgi->xGetVOBUStartAddr(static_cast<int>(sector)));
}

HRESULT CVRAuthoring::CanPlayAtPGTime(int pg, uint64_t seconds, uint64_t frames, int* reason)
{
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    // Every wrap of the ring drops one whole ring of cells: from the
    // management information when a VOB start wraps, from the movie file
    // when the writer does.
    const uint32_t ringSectors = m_nCellSectors * m_nRingCells;
    // The wrap counts are turned into sectors dropped so far. With 100 sectors a cell and 8 cells
    // the ring is 800 sectors, so 3 VOB wraps and 2 writer wraps pass 2400 and 1600. The two
    // differ while the writer has wrapped and the VOB start has not, or the reverse.
    const int result = m_pRtrVmgi->CanPlayAtPGTime(pg, static_cast<int64_t>(seconds), static_cast<int64_t>(frames),
                                                   m_nRingWritePtr, m_nVOBWraps * ringSectors,
                                                   m_nWriterWraps * ringSectors, reason);
    // Printed on success as well as failure. A null `reason` shows as 0; otherwise the line shows
    // whatever the caller's variable holds after the model call.
    printf("[%s:%d]:%s()- pErrno:%d \n", kEditSource, __LINE__, "CanPlayAtPGTime", reason != nullptr ? *reason : 0);
    return MapDone(result);
}

HRESULT CVRAuthoring::CreatePLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell,
                                    int32_t* startFrame, int32_t* endPG, int32_t* endCell, int32_t* endFrame)
{
    if (!xCanEdit("CreatePLScene"))
        return E_FAIL;
    // The count and the parallel arrays go to the model as they came; this layer adds only the
    // edit gate and the status mapping.
    return MapDone(
        m_pRtrVmgi->CreatePLScene(pl, n, kinds, startPG, startCell, startFrame, endPG, endCell, endFrame),
        "CreatePLScene");
}

HRESULT CVRAuthoring::AddPLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell,
                                 int32_t* startFrame, int32_t* endPG, int32_t* endCell, int32_t* endFrame)
{
    if (!xCanEdit("AddPLScene"))
        return E_FAIL;
    return MapDone(m_pRtrVmgi->AddPLScene(pl, n, kinds, startPG, startCell, startFrame, endPG, endCell, endFrame),
                   "AddPLScene");
}

HRESULT CVRAuthoring::GetFrameFromSec(int /*unused*/, uint32_t secondsLow, uint32_t secondsHigh, uint64_t* frames)
{
    *frames = 0;
    if (m_pRtrVmgi == nullptr)
        return E_FAIL;
    *frames = m_pRtrVmgi->xGetFrameFromSec(uint64_t{secondsHigh} << 32 | secondsLow);
    return S_OK;
}

HRESULT CVRAuthoring::GetPbInfoFromPGLPbTime(uint8_t isPL, int title, int frame, uint8_t* cellType, int* cell,
                                             int* frameInCell)
{
    if (m_pRtrVmgi == nullptr) {
        VR_FAILED("GetPbInfoFromPGLPbTime");
        return E_FAIL;
    }
    // Any non-zero `isPL` selects the playlist reading of `title`; zero selects the program.
    return MapDone(m_pRtrVmgi->GetPbInfoFromPGLPbTime(isPL != 0, title, frame, cellType, cell, frameInCell),
                   "GetPbInfoFromPGLPbTime");
}
