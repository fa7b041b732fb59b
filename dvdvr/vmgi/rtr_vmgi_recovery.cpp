// Load check and recovery of a hard-disk area: the check of the tables
// against each other and against the VRO files, the cut of the original
// chain at a broken cell, the rebuild of a recording from its movie data,
// and the check of the VOBUs' first-reference sizes against that data.
#include <sys/stat.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"
#include "platform/board.h"

using namespace vmgi;

namespace {

constexpr int kMovieVro = 0;
constexpr int kStillVro = 1;
constexpr int kMovieVroOpenType = 10;

// Packs: the navigation pack's private stream 2 behind the pack and system
// headers, with its length and first data byte by disc type.
constexpr int kNavPacketAt = 38;
constexpr uint8_t kPrivateStream2 = 0xBF;
constexpr uint8_t kNavHddLength[2] = {0x03, 0xD4};
constexpr uint8_t kNavHddFirst = 0x00;
constexpr uint8_t kNavDiscLength[2] = {0x07, 0xD4};
constexpr uint8_t kNavDiscFirst = 0x50;
enum PackType { kPackNav = 1, kPackVideo = 2, kPackOther = 3 };

// PES header: 9 bytes, then its header-data length's bytes.
constexpr int kPesLengthAt = 4;
constexpr int kPesHeaderDataLengthAt = 8;
constexpr int kPesFixedBytes = 9;
constexpr int kPesLengthEnd = 6;

// Start codes behind 00 00 01.
constexpr uint8_t kPictureCode = 0x00;
constexpr uint8_t kSequenceHeaderCode = 0xB3;
constexpr uint8_t kSequenceEndCode = 0xB7;
constexpr uint8_t kGopCode = 0xB8;
constexpr int kGopTimeCodeBytes = 4;
constexpr int kPictureHeaderBytes = 2;
constexpr int kSequenceExtensionBytes = 10;
// A sequence end this close to the end marks the data complete.
constexpr int kCompleteTailSectors = 3;

// Picture coding types.
constexpr int kPictureI = 1;
constexpr int kPictureP = 2;
constexpr int kPictureB = 3;
constexpr int kPictureConsumed = 7;

// VOBU entry fields.
constexpr int kMaxVobuSectors = 0x3FF;
constexpr int kMaxVobuFields = 0x3F;
constexpr int kMaxFirstRef = 0xFF;

// Stream information of a rebuilt recording.
constexpr int kVAtrExtensionShift = 14;
constexpr int kVAtrResolutionShift = 3;
constexpr uint8_t kRebuiltAudio[3] = {0xC1, 0x00, 9};

// Frame rates and durations by TV system.
constexpr int kRate525 = 30;
constexpr int kRate625 = 25;

constexpr uint8_t kVobuEntsLimit = 10;
constexpr int kRepPictFrame = 3;
constexpr int kPackBytes = int(VLDVD_BLOCK_SIZE);

bool IsPrefix(const uint8_t* p)
{
    return p[0] == 0 && p[1] == 0 && p[2] == 1;
}

}  // namespace

// The start-code walk over the video packets of one VOBU after another:
// what it carries across packets and what it found.
struct VR_VIDEO_WALK {
    int prefix = 0;        // bytes of 00 00 01 matched at a packet's end
    bool sequenceSeen = false;
    int pictures = 0;      // pictures of the current VOBU
    int firstRef = 0;      // sector (1-based in the VOBU) of its first P or B picture
    int firstITempRef = -1;
    int gops = 0;
    int gopFrames = -1;    // frames the latest GOP header closed, -1 none
    bool sequenceEnd = false;
    uint16_t width = 0, height = 0;
    uint8_t tv = 0, extension = 0;
    uint8_t aspect = 0;    // aspect code of the latest sequence header
    bool tvKnown = false;
    VR_GOP_TC previous{}, current{};

    void StartVobu()
    {
        sequenceSeen = false;
        pictures = 0;
        firstRef = 0;
        firstITempRef = -1;
    }
};

// ---- packs and pictures --------------------------------------------------------------------------

int CRTR_VMGI::xIsNavPack(const uint8_t* pack)
{
    const uint8_t* p = pack + kNavPacketAt;
    if (!IsPrefix(p) || p[3] != kPrivateStream2)
        return -1;
    const bool hdd = xInWorkingFile();
    const uint8_t* length = hdd ? kNavHddLength : kNavDiscLength;
    const uint8_t first = hdd ? kNavHddFirst : kNavDiscFirst;
    return p[4] == length[0] && p[5] == length[1] && p[6] == first ? 1 : -1;
}

int CRTR_VMGI::xGetPackType(const uint8_t* pack, int* offset)
{
    *offset = 0;
    if (xIsNavPack(pack) == 1)
        return kPackNav;
    return xCheck_Video_PKT(pack, offset) == 1 ? kPackVideo : kPackOther;
}

int CRTR_VMGI::xParsePictureHeader(int* counter, const uint8_t* p, int* consumed, int* temporalRef)
{
    ++*counter;
    const int type = p[1] >> 3 & 0x7;
    if (type == kPictureI) {
        *temporalRef = p[0] * 4 + (p[1] >> 6);
        *consumed = kPictureConsumed;
        return kPictureI;
    }
    if (type == kPictureP || type == kPictureB) {
        *consumed = kPictureConsumed;
        return type;
    }
    *consumed = 1;
    return 0;
}

int CRTR_VMGI::xGetVideoResolutionCode(uint16_t width, uint16_t height)
{
    switch (width) {
    case 720:
        return 0;
    case 704:
        return 1;
    case 544:
        return 4;
    case 480:
        return 5;
    case 352:
        if (height == 480 || height == 576)
            return 2;
        if (height == 240 || height == 288)
            return 3;
        return -1;
    default:
        return -1;
    }
}

// The video packet at `offset` of a pack: its start codes walked with what
// the packets before carried, `sector` the pack's 1-based sector in its
// VOBU. 0 on a broken packet or sequence header.
int CRTR_VMGI::xWalkVideoPacket(const uint8_t* pack, int offset, int sector, VR_VIDEO_WALK* walk)
{
    VR_VIDEO_WALK& w = *walk;
    const uint8_t* pes = pack + offset;
    if (offset + kPesFixedBytes > kPackBytes) {
        VMGI_FAILED();
        return 0;
    }
    const int length = pes[kPesLengthAt] << 8 | pes[kPesLengthAt + 1];
    const int end = offset + kPesLengthEnd + length;
    int at = offset + kPesFixedBytes + pes[kPesHeaderDataLengthAt];
    if (end > kPackBytes || at > end) {
        VMGI_FAILED();
        return 0;
    }
    // A VOBU's video begins with a sequence header.
    if (!w.sequenceSeen && w.pictures == 0) {
        int seqLength = 0;
        if (end - at < 4 || !IsPrefix(pack + at) || pack[at + 3] != kSequenceHeaderCode ||
            !xGetVSeqInfo(pack + at, end - at, &seqLength, &w.width, &w.height, &w.tv, &w.extension)) {
            VMGI_FAILED();
            return 0;
        }
        w.tvKnown = true;
        w.aspect = uint8_t(pack[at + kSeqAspectAt] >> kSeqAspectShift);
        w.prefix = 0;
        at += seqLength + (w.extension ? kSequenceExtensionBytes : 0);
    }
    w.sequenceSeen = true;
    while (at < end) {
        const uint8_t byte = pack[at++];
        if (w.prefix < 2) {
            w.prefix = byte == 0 ? w.prefix + 1 : 0;
            continue;
        }
        if (w.prefix == 2) {
            w.prefix = byte == 1 ? 3 : byte == 0 ? 2 : 0;
            continue;
        }
        // 00 00 01 seen: `byte` is the start code.
        w.prefix = 0;
        const int left = end - at;
        if (byte == kGopCode && left >= kGopTimeCodeBytes) {
            int difference = 0;
            ++w.gops;
            if (!xGetGOPTable(&w.previous, &w.current, pack + at, w.gops, w.tv == kTv625 ? kRate625 : kRate525,
                              &difference)) {
                VMGI_FAILED();
                return 0;
            }
            w.gopFrames = w.gops > 1 ? difference : -1;
            at += kGopTimeCodeBytes;
        } else if (byte == kPictureCode && left >= kPictureHeaderBytes) {
            int consumed = 1, temporalRef = 0;
            const int type = xParsePictureHeader(&w.pictures, pack + at, &consumed, &temporalRef);
            if (type == kPictureI && w.firstITempRef < 0)
                w.firstITempRef = temporalRef;
            if ((type == kPictureP || type == kPictureB) && w.firstRef == 0)
                w.firstRef = sector;
        } else if (byte == kSequenceEndCode) {
            w.sequenceEnd = true;
        } else if (byte == 0) {
            w.prefix = 1;
        }
    }
    return 1;
}

// ---- the load check ----------------------------------------------------------------------------

int CRTR_VMGI::xLoadingCheck(int* truncateTo, const char* path, int* fileSectors, uint16_t* cell)
{
    const bool playlists = GetPLNs() > 0;
    std::vector<int> vobCells, vogCells;
    if (playlists) {
        vobCells.assign(size_t(GetMVOBINs()) + 1, 0);
        vogCells.assign(size_t(xGetSVOGINs()) + 1, 0);
    }
    bool repaired = false;
    const PGCI* org = xGetPGCI(0);
    if (org == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (org->i16PG_Ns > 0) {
        if (org->i16CI_SRP_Ns == 0) {
            VMGI_FAILED();
            return 0;
        }
        const int pg = xCheckPG();
        if (pg == 0)
            return 0;
        repaired = pg == 2;
        int total = 0;
        *cell = 0;
        const int cells = xCheckCells(&total, fileSectors, playlists ? vobCells.data() : nullptr,
                                      playlists ? vogCells.data() : nullptr, cell);
        if (cells == 0) {
            VMGI_FAILED();
            return *cell != 0 ? 3 : 0;
        }
        if (cells != 1) {
            *truncateTo = total;
            return cells;
        }
    } else {
        const auto* m = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
        const auto* s = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
        if (org->i16CI_SRP_Ns != 0 ||
            (m != nullptr && (m->M_AVFITI.byM_AVFI_Ns != 0 || m->M_AVFITI.byM_VOB_STI_Ns != 0)) ||
            (s != nullptr && (s->S_AVFITI.byS_AVFI_Ns != 0 || s->S_AVFITI.byS_AAFI_Ns != 0 ||
                              s->S_AVFITI.byS_VOB_STI_Ns != 0 || s->S_AVFITI.byS_AA_STI_Ns != 0))) {
            VMGI_FAILED();
            return 0;
        }
        // The area's path as long as it comes, never cut.
        const std::string file = std::string(path) + "/VR_MOVIE.VRO";
        struct stat st;
        if (board_stat(file.c_str(), &st) == 0 && st.st_size > 0) {
            *fileSectors = int(st.st_size / VLDVD_BLOCK_SIZE);
            *truncateTo = 0;
            return 2;
        }
    }
    if (playlists && !xCheckPL(vobCells.data(), vogCells.data())) {
        VMGI_FAILED();
        return 0;
    }
    const int disc = xCheckDiscKeyFrame();
    if (disc == 0) {
        VMGI_FAILED();
        return 0;
    }
    return repaired || disc == 2 ? 5 : 1;
}

int CRTR_VMGI::xCheckCells(int* movieTotal, int* fileSectors, int* vobCells, int* vogCells, uint16_t* cell)
{
    const int movieFile = m_pMovieVro != nullptr ? VLDVDFileSize(m_pMovieVro) : 0;
    const int stillFile = m_pStillVro != nullptr ? VLDVDFileSize(m_pStillVro) : 0;
    const auto* mav = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    const auto* sav = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    const int stis = mav != nullptr ? mav->M_AVFITI.byM_VOB_STI_Ns : 0;
    const int stillStis = sav != nullptr ? sav->S_AVFITI.byS_VOB_STI_Ns : 0;
    int stillTotal = 0;
    *movieTotal = 0;
    // Where the data the tables describe ends: a VOB may start behind the
    // one before it (a recording begun behind sectors no table showed), so
    // the file is held against each VOB's own end, not the sum of the sizes.
    int64_t described = 0;
    const int cells = GetOrgPGTotalCellNs();
    for (int c = 1; c <= cells; ++c) {
        *cell = uint16_t(c);
        if (const M_CI* ci = xGetMCellInfo(0, c)) {
            const int vob = ci->i16M_VOBI_SRPN;
            const M_VOBI* v = vob <= GetMVOBINs() ? xGetMVOBI(vob) : nullptr;
            if (v == nullptr || v->byM_VOB_STIN > stis || ci->C_V_S_PTM.base < v->VOB_V_S_PTM.base ||
                ci->C_V_E_PTM.base > v->VOB_V_E_PTM.base || ci->C_V_E_PTM.base < ci->C_V_S_PTM.base ||
                v->VOB_V_E_PTM.base < v->VOB_V_S_PTM.base || xGetMVOBPlayFrames(vob) == 0) {
                VMGI_FAILED();
                return 0;
            }
            uint32_t start = 0;
            const int before = *movieTotal;
            if (!xGet_MVOB_Start_PTM(uint16_t(vob), xGetCellFrameDuration(0, c), 0, 0, &start) ||
                !xCheck_MVOB_TM_ENT(uint16_t(vob), c, movieTotal)) {
                VMGI_FAILED();
                return 0;
            }
            const int64_t end = int64_t(v->i32ADR_OFS) + (*movieTotal - before);
            if (end > described)
                described = end;
            if (movieFile < *movieTotal || movieFile < end) {
                VMGI_FAILED();
                return 4;
            }
            if (!xCheck_MCell_EP(c)) {
                *cell = 0;
                VMGI_FAILED();
                return 0;
            }
            if (vobCells != nullptr)
                vobCells[vob - 1] = c;
            continue;
        }
        const S_CI* ci = xGetSCellInfo(0, c);
        const int vog = ci != nullptr ? ci->i16S_VOGI_SRPN : 0;
        const S_VOGI* g = ci != nullptr && vog <= xGetSVOGINs() ? xGetSVOGI(vog) : nullptr;
        if (g == nullptr || g->byS_VOB_STIN > stillStis || ci->byS_S_VOB_ENTN == 0 ||
            ci->byS_E_VOB_ENTN > g->byS_VOB_ENT_Ns || ci->byS_E_VOB_ENTN < ci->byS_S_VOB_ENTN) {
            VMGI_FAILED();
            return 0;
        }
        int sectors = 0;
        if (!xSumSVOGEntSectors(vog, &sectors)) {
            VMGI_FAILED();
            return 0;
        }
        stillTotal += sectors;
        if (stillFile < stillTotal) {
            VMGI_FAILED();
            return 4;
        }
        if (vogCells != nullptr)
            vogCells[vog - 1] = c;
    }
    *cell = 0;
    if (described > *movieTotal)
        *movieTotal = int(described);
    if (movieFile < *movieTotal) {
        VMGI_FAILED();
        return 0;
    }
    if (movieFile > *movieTotal) {
        *fileSectors = movieFile;
        return 2;
    }
    if (stillTotal != stillFile) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// ---- repairs -------------------------------------------------------------------------------------------

// What the repair of a broken cell cuts: the movie VOBs and still groups
// that stay, where the VRO files are cut, and the readable part of the cell
// that stays with its VOB or group. Found first and written only once the
// files are cut, so that a cut that fails leaves the tables whole for the
// next open's check.
struct CRTR_VMGI::CellCut {
    bool keep = false;  // the readable part of the cell stays
    int keepVobs = 0, keepGroups = 0;
    int movieCut = 0, stillCut = 0;
    // The movie cell's VOB and cell cut to the VOBUs inside the file (null: no change).
    M_VOBI* keptVob = nullptr;
    M_CI* keptMovieCell = nullptr;
    uint16_t keptVobus = 0, keptTms = 0;
    uint32_t keptEnd = 0;
    // The still cell's group and cell cut to the entries inside the file (null: no change).
    S_VOGI* keptGroup = nullptr;
    S_CI* keptStillCell = nullptr;
    uint8_t keptEntries = 0;
};

int CRTR_VMGI::xCellErrorRecovery(uint16_t cell, bool keep)
{
    VobuTablesChange vobuChange(this);
    const int movieFile = m_pMovieVro != nullptr ? VLDVDFileSize(m_pMovieVro) : 0;
    const int stillFile = m_pStillVro != nullptr ? VLDVDFileSize(m_pStillVro) : 0;
    CellCut cut;
    cut.keep = keep;
    int planned = 0;
    if (M_CI* ci = xGetMCellInfo(0, cell))
        planned = xPlanMovieCellCut(cell, ci, movieFile, &cut);
    else if (S_CI* ci = xGetSCellInfo(0, cell))
        planned = xPlanStillCellCut(cell, ci, stillFile, &cut);
    if (!planned) {
        VMGI_FAILED();
        return 0;
    }
    const int pg = xGetOrgPGNoOfCell(cell);
    if (pg == 0) {
        VMGI_FAILED();
        return 0;
    }
    if (!xCutVroFilesAt(cut)) {
        VMGI_FAILED();
        return 0;
    }
    xWriteKeptCellPart(cut);
    xCutOrgChainAt(cell, pg, cut.keep);
    xCutVobAndGroupTables(cut);
    if (!Write()) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// The cut at broken movie cell `cell`: its VOB and those behind go, and so
// do the still groups behind the last still cell before it; with cut->keep
// the VOBUs of the cell's VOB inside the movie file stay. 0 for a cell
// without its VOB or TV system.
int CRTR_VMGI::xPlanMovieCellCut(uint16_t cell, M_CI* ci, int movieFile, CellCut* cut)
{
    const int vob = ci->i16M_VOBI_SRPN;
    M_VOBI* v = xGetMVOBI(vob);
    if (v == nullptr)
        return 0;
    cut->keepVobs = vob - 1;
    cut->movieCut = v->i32ADR_OFS;
    xKeepStillGroupsBefore(cell, cut);
    return !cut->keep || xKeepMovieVobus(cell, ci, vob, movieFile, cut);
}

// The cut at broken still cell `cell`, the still counterpart of
// xPlanMovieCellCut: its group and those behind go, and so do the movie
// VOBs behind the last movie cell before it; with cut->keep the entries of
// the cell's group inside the still file stay. 0 for a cell without its group.
int CRTR_VMGI::xPlanStillCellCut(uint16_t cell, S_CI* ci, int stillFile, CellCut* cut)
{
    const int vog = ci->i16S_VOGI_SRPN;
    S_VOGI* g = xGetSVOGI(vog);
    if (g == nullptr)
        return 0;
    cut->keepGroups = vog - 1;
    cut->stillCut = g->i32S_VOG_SA;
    xKeepMovieVobsBefore(cell, cut);
    if (cut->keep)
        xKeepStillEntries(ci, vog, stillFile, cut);
    return 1;
}

// The still groups up to that of the last still cell before `cell` stay,
// and the still file up to that group's end.
void CRTR_VMGI::xKeepStillGroupsBefore(uint16_t cell, CellCut* cut)
{
    for (int c = cell - 1; c >= 1; --c) {
        if (const S_CI* s = xGetSCellInfo(0, c)) {
            const S_VOGI* g = xGetSVOGI(s->i16S_VOGI_SRPN);
            int size = 0;
            xGetSVOGSize(s->i16S_VOGI_SRPN, &size);
            cut->keepGroups = s->i16S_VOGI_SRPN;
            cut->stillCut = g != nullptr ? g->i32S_VOG_SA + size : 0;
            return;
        }
    }
}

// The movie VOBs up to that of the last movie cell before `cell` stay, and
// the movie file up to that VOB's end.
void CRTR_VMGI::xKeepMovieVobsBefore(uint16_t cell, CellCut* cut)
{
    for (int c = cell - 1; c >= 1; --c) {
        if (const M_CI* m = xGetMCellInfo(0, c)) {
            int size = 0;
            xGetMVOBSize(m->i16M_VOBI_SRPN, &size);
            cut->keepVobs = m->i16M_VOBI_SRPN;
            cut->movieCut = xGetMVOBI(cut->keepVobs)->i32ADR_OFS + size;
            return;
        }
    }
}

// The VOBUs of VOB `vob` (of movie cell `cell`) that lie whole inside the
// movie file stay, with the time-map entries up to them and the end time
// they reach; the file is cut behind them. A VOB without one whole VOBU
// inside the file goes with its cell, like an inconsistent one. 0 when the
// cell's TV system is unknown.
int CRTR_VMGI::xKeepMovieVobus(uint16_t cell, M_CI* ci, int vob, int movieFile, CellCut* cut)
{
    M_VOBI* v = xGetMVOBI(vob);
    cut->keepVobs = vob;
    uint8_t tv = 0;
    if (!GetCellTVSystem(0, cell, &tv))
        return 0;
    int count = 0;
    const VOBU_ENT* list = xGetVOBUEnts(vob, &count);
    int fields = 0, end = v->i32ADR_OFS;
    cut->keptVobus = v->i16VOBU_ENT_Ns;
    cut->keptEnd = v->VOB_V_E_PTM.base;
    for (int i = 0; i < count; ++i) {
        if (end + VobuSectors(list[i]) > movieFile) {
            cut->keptVob = v;
            cut->keptMovieCell = ci;
            cut->keptVobus = uint16_t(i);
            const uint32_t ticks = tv == kTv625 ? kTicks625 : kTicks525;
            cut->keptEnd = v->VOB_V_S_PTM.base + uint32_t(fields / 2) * ticks;
            break;
        }
        fields += VobuFields(list[i]);
        end += VobuSectors(list[i]);
    }
    cut->movieCut = end;
    cut->keptTms = v->i16TM_ENT_Ns;
    const auto* tm = dvrIfoPtr<TM_ENT>(v->pTM_ENT);
    for (int t = 0; tm != nullptr && t < v->i16TM_ENT_Ns; ++t) {
        if (tm[t].i16VOBU_ENTN > cut->keptVobus) {
            cut->keptTms = uint16_t(t);
            break;
        }
    }
    if (cut->keptVobus == 0) {
        cut->keep = false;
        cut->keepVobs = vob - 1;
        cut->keptVob = nullptr;
    }
    return 1;
}

// The entries of still group `vog` (of still cell `ci`) that lie whole
// inside the still file stay; the file is cut behind them. A group without
// one whole entry inside the file goes with its cell.
void CRTR_VMGI::xKeepStillEntries(S_CI* ci, int vog, int stillFile, CellCut* cut)
{
    S_VOGI* g = xGetSVOGI(vog);
    cut->keepGroups = vog;
    int end = g->i32S_VOG_SA;
    cut->keptEntries = g->byS_VOB_ENT_Ns;
    for (int e = 1; e <= g->byS_VOB_ENT_Ns; ++e) {
        int sectors = 0;
        xGetSVOBEntSectors(vog, uint8_t(e), &sectors);
        if (end + sectors > stillFile) {
            cut->keptGroup = g;
            cut->keptStillCell = ci;
            cut->keptEntries = uint8_t(e - 1);
            break;
        }
        end += sectors;
    }
    cut->stillCut = end;
    if (cut->keptEntries == 0) {
        cut->keep = false;
        cut->keepGroups = vog - 1;
        cut->keptGroup = nullptr;
    }
}

// The VRO files cut behind the data that stays, each only when its table
// holds VOBs or groups.
int CRTR_VMGI::xCutVroFilesAt(const CellCut& cut)
{
    const auto* mav = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT);
    const auto* sav = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT);
    return !((mav != nullptr && mav->i16M_VOBI_SRP_Ns > 0 && !TruncateVroFile(kMovieVro, uint32_t(cut.movieCut))) ||
             (sav != nullptr && sav->i16S_VOGI_SRP_Ns > 0 && !TruncateVroFile(kStillVro, uint32_t(cut.stillCut))));
}

// The kept part of the cell into its VOB or group and its cell: the VOBUs,
// end time and time-map entries, or the still entries that stayed.
void CRTR_VMGI::xWriteKeptCellPart(const CellCut& cut)
{
    if (cut.keptVob != nullptr) {
        cut.keptVob->i16VOBU_ENT_Ns = cut.keptVobus;
        cut.keptVob->VOB_V_E_PTM.base = cut.keptEnd;
        cut.keptMovieCell->C_V_E_PTM.base = cut.keptEnd;
        cut.keptVob->i16TM_ENT_Ns = cut.keptTms;
    }
    if (cut.keptGroup != nullptr) {
        cut.keptGroup->byS_VOB_ENT_Ns = cut.keptEntries;
        cut.keptStillCell->byS_E_VOB_ENTN = cut.keptEntries;
    }
}

// The original chain ends at cell `cell` of program pg (keep: the cell
// stays as the program's last) or just before it, where a program that
// began with the cell goes too.
void CRTR_VMGI::xCutOrgChainAt(uint16_t cell, int pg, bool keep)
{
    const int k = cell - GetOrgPGFirstCellNo(pg);
    auto* org = xGetPGCI(0);
    if (keep) {
        org->i16PG_Ns = uint16_t(pg);
        xGetPGI(pg)->i16C_Ns = uint16_t(k + 1);
        org->i16CI_SRP_Ns = cell;
        return;
    }
    if (k == 0) {
        org->i16PG_Ns = uint16_t(pg - 1);
    } else {
        org->i16PG_Ns = uint16_t(pg);
        xGetPGI(pg)->i16C_Ns = uint16_t(k);
    }
    org->i16CI_SRP_Ns = uint16_t(cell - 1);
}

// The movie VOB and still group tables keep the VOBs and groups that stay;
// a table left empty loses its file and stream information too.
void CRTR_VMGI::xCutVobAndGroupTables(const CellCut& cut)
{
    if (auto* mav = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT)) {
        mav->i16M_VOBI_SRP_Ns = uint16_t(cut.keepVobs);
        if (cut.keepVobs == 0) {
            mav->M_AVFITI.byM_AVFI_Ns = 0;
            mav->M_AVFITI.byM_VOB_STI_Ns = 0;
        }
    }
    if (auto* sav = dvrIfoPtr<S_AVFIT>(m_pIfoHandle->pS_AVFIT)) {
        sav->i16S_VOGI_SRP_Ns = uint16_t(cut.keepGroups);
        if (cut.keepGroups == 0)
            sav->S_AVFITI = DVR_S_AVFITI{0, 0, 0, 0, sav->S_AVFITI.i32S_AVFIT_EA};
    }
}

// The VOBUs of movie sectors first..end - 1: one entry per navigation pack
// with its size, time, first-reference size and first I picture. 0 when
// the data is not a recording of this recorder; *complete when it ends with
// a sequence end.
int CRTR_VMGI::xScanRecoveryVobus(uint32_t first, uint32_t end, std::vector<VR_RECOVERED_VOBU>* out, bool* complete,
                                  uint16_t* width, uint16_t* height, uint8_t* tv, uint8_t* extension)
{
    alignas(VLDVD_BLOCK_SIZE) uint8_t pack[VLDVD_BLOCK_SIZE];
    VR_VIDEO_WALK w;
    // The latest VOBU ends before sector `next` with what the walk found.
    const auto closeVobu = [&](uint32_t next) {
        VR_RECOVERED_VOBU& v = out->back();
        v.sectors = int(next) - v.nav;
        v.firstRef = w.firstRef;
        v.iTempRef = w.firstITempRef < 0 ? 0 : w.firstITempRef;
        v.pictures = w.pictures;
        v.aspect = w.aspect;
    };
    *complete = false;
    for (uint32_t s = first; s < end; ++s) {
        if (ReadBlocks(m_pMovieVro, int32_t(s), 1, pack, 1) != 1 || !xCheckPKTHeader(pack)) {
            VMGI_FAILED();
            return 0;
        }
        int offset = 0;
        const int type = xGetPackType(pack, &offset);
        if (s == first && type != kPackNav) {
            VMGI_FAILED();
            return 0;
        }
        if (type == kPackNav && s + 1 < end) {
            if (!out->empty())
                closeVobu(s);
            out->push_back(VR_RECOVERED_VOBU{int(s), 0, 0, 0, 0, 0, 0});
            w.StartVobu();
            w.gopFrames = -1;
            continue;
        }
        if (type != kPackVideo)
            continue;
        const int sector = int(s) - out->back().nav + 1;
        if (!xWalkVideoPacket(pack, offset, sector, &w))
            return 0;
        // A GOP header closes the VOBU before it.
        if (w.gopFrames >= 0 && out->size() >= 2) {
            (*out)[out->size() - 2].fields = 2 * w.gopFrames;
            w.gopFrames = -1;
        }
        if (w.sequenceEnd && s + kCompleteTailSectors >= end)
            *complete = true;
        w.sequenceEnd = false;
    }
    // A navigation pack in the last sector opens no VOBU.
    if (out->empty()) {
        VMGI_FAILED();
        return 0;
    }
    closeVobu(end);
    if (!w.tvKnown) {
        VMGI_FAILED();
        return 0;
    }
    *width = w.width;
    *height = w.height;
    *tv = w.tv;
    *extension = w.extension;
    return 1;
}

int CRTR_VMGI::xRecovery(uint32_t first, const char* path, uint32_t end)
{
    VobuTablesChange vobuChange(this);
    bool openedReader = false;
    if (m_pReader == nullptr) {
        m_pReader = VLDVDOpen(path);
        if (m_pReader == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        openedReader = true;
    }
    if (m_pMovieVro == nullptr)
        m_pMovieVro = VLDVDFileOpen(m_pReader, 0, kMovieVroOpenType);
    if (m_pMovieVro == nullptr || end <= first) {
        if (openedReader) {
            VLDVDClose(m_pReader);
            m_pReader = nullptr;
        }
        VMGI_FAILED();
        return 0;
    }
    std::vector<VR_RECOVERED_VOBU> vobus;
    bool complete = false;
    uint16_t width = 0, height = 0;
    uint8_t tv = 0, extension = 0;
    if (!xScanRecoveryVobus(first, end, &vobus, &complete, &width, &height, &tv, &extension))
        return 0;
    if (!complete) {
        // The last VOBU is unfinished: its navigation pack joins the one before.
        if (vobus.size() < 2 || !TruncateVroFile(kMovieVro, uint32_t(vobus.back().nav) + 1)) {
            VMGI_FAILED();
            return 0;
        }
        vobus.pop_back();
        vobus.back().sectors += 1;
    } else {
        vobus.back().fields = 2 * vobus.back().pictures;
    }
    for (const VR_RECOVERED_VOBU& v : vobus) {
        if (v.sectors > kMaxVobuSectors || v.fields > kMaxVobuFields || v.firstRef > kMaxFirstRef) {
            VMGI_FAILED();
            return 0;
        }
    }
    const int resolution = xGetVideoResolutionCode(width, height);
    if (resolution < 0) {
        VMGI_FAILED();
        return 0;
    }
    M_VOB_STI sti{};
    sti.i16V_ATR = uint16_t((extension ? 1 : 0) << kVAtrExtensionShift | (tv & kTvSystemMask) << kTvSystemShift |
                            resolution << kVAtrResolutionShift);
    sti.byAST_Ns = 1;
    memcpy(sti.A_ATR0, kRebuiltAudio, sizeof kRebuiltAudio);
    // Each VOBU's label from its sequence header; a forbidden or reserved
    // code keeps the 4:3 label, so that the data is not lost over it.
    std::vector<uint8_t> aspects(vobus.size(), kAspect4x3);
    for (size_t i = 0; i < vobus.size(); ++i) {
        int aspect = kAspect4x3;
        if (xMapVideoAspect(vobus[i].aspect, extension != 0, &aspect))
            aspects[i] = uint8_t(aspect);
    }
    const int duration = tv == kTv625 ? kTicks625 : kTicks525;
    // On the hard disk a VOB holds what its slot holds: longer data goes on
    // in further VOBs and cells of the same program. A VOB holds one aspect:
    // a change starts the next.
    const size_t perVob = xInWorkingFile() ? size_t(GetVmgiMaxNs(kVobuEntsLimit)) : vobus.size();
    if (perVob == 0) {
        VMGI_FAILED();
        return 0;
    }
    int pg = 0;
    for (size_t from = 0, to = 0; from < vobus.size(); from = to) {
        to = from + 1;
        while (to < vobus.size() && to - from < perVob && aspects[to] == aspects[from])
            ++to;
        sti.i16V_ATR = WithAspect(sti.i16V_ATR, aspects[from]);
        const int stin = Add_M_VOB_STI(sti);
        if (stin == 0) {
            VMGI_FAILED();
            return 0;
        }
        if (!xRecoverVob(vobus.data() + from, int(to - from), uint8_t(stin), tv, duration, &pg))
            return 0;
    }
    if (auto* mav = dvrIfoPtr<M_AVFIT>(m_pIfoHandle->pM_AVFIT))
        mav->M_AVFITI.byM_AVFI_Ns = 1;
    if (!SetOrgPGRepPict(pg, GetOrgPGFirstCellNo(pg), kRepPictFrame) || !SetIsNewRecPG(pg, 1) || !Write()) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

// One VOB of a recovered recording from `count` scanned VOBUs, with its
// cell; the first makes the program *pg.
int CRTR_VMGI::xRecoverVob(const VR_RECOVERED_VOBU* vobus, int count, uint8_t sti, uint8_t tv, int duration, int* pg)
{
    VobuTablesChange vobuChange(this);
    const int vobi = Add_M_VOB(sti, uint32_t(vobus[0].nav));
    if (vobi == 0) {
        VMGI_FAILED();
        return 0;
    }
    for (int i = 0; i < count; ++i) {
        int firstRef = vobus[i].firstRef, fields = vobus[i].fields, sectors = vobus[i].sectors;
        if (Add_VOBU_ENT(&firstRef, &fields, &sectors) == 0) {
            VMGI_FAILED();
            return 0;
        }
    }
    M_VOBI* v = xGetMVOBI(vobi);
    TM_ENT* tm = nullptr;
    int tmCount = 0;
    if (!xMakeTM_ENT(count, &tmCount, dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT), &tm, tv == kTv625)) {
        VMGI_FAILED();
        return 0;
    }
    if (!xInWorkingFile() && dvrIfoAddr(tm) != v->pTM_ENT)
        dvrIfoFree(dvrIfoPtr<void>(v->pTM_ENT));
    v->pTM_ENT = dvrIfoAddr(tm);
    v->i16TM_ENT_Ns = uint16_t(tmCount);
    v->i16TM_OSF = 0;
    const VR_RECOVERED_VOBU& last = vobus[count - 1];
    uint32_t start = 0, lastStart = 0;
    if (!xGet_MVOB_Start_PTM(0, duration, vobus[0].iTempRef, vobus[0].nav, &start) ||
        !xGet_MVOB_Start_PTM(0, duration, last.iTempRef, last.nav, &lastStart)) {
        VMGI_FAILED();
        return 0;
    }
    const uint32_t stop = lastStart + uint32_t(last.fields) * uint32_t(duration) / 2;
    xSetLastMVOBIPTM(&start, &stop);
    if (*pg == 0)
        *pg = AddOrgPG(0);
    Add_ORG_PG_M_Cell(*pg, vobi);
    xSetLastOrgCellPTM(&start, &stop);
    return 1;
}

int CRTR_VMGI::xCheck_MVOBU_1STREF_SZ(int vobi)
{
    int count = 0;
    const M_VOBI* v = vobi != 0 ? xGetMVOBI(vobi) : nullptr;
    const VOBU_ENT* list = v != nullptr ? xGetVOBUEnts(vobi, &count) : nullptr;
    if (list == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    alignas(VLDVD_BLOCK_SIZE) uint8_t pack[VLDVD_BLOCK_SIZE];
    int start = v->i32ADR_OFS;
    VR_VIDEO_WALK w;
    for (int i = 0; i < count; ++i) {
        w.StartVobu();
        w.prefix = 0;
        const int sectors = VobuSectors(list[i]);
        for (int k = 0; k < sectors && w.firstRef == 0; ++k) {
            if (ReadBlocks(m_pMovieVro, start + k, 1, pack, 1) != 1 || !xCheckPKTHeader(pack)) {
                VMGI_FAILED();
                return 0;
            }
            int offset = 0;
            if (xGetPackType(pack, &offset) == kPackVideo && !xWalkVideoPacket(pack, offset, k + 1, &w))
                return 0;
        }
        if (w.firstRef != list[i].by1STREF_SZ) {
            VMGI_FAILED();
            return 0;
        }
        start += sectors;
    }
    return 1;
}
