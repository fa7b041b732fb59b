// DVD-VR areas for the model's tests, described by a short table: stream
// records, movie VOBs with their VOBUs and time maps, still groups with their
// entries, additional audio, programs, original cells with their entry
// points, playlists and item texts. An area is made as the VR_MANGR.IFO image
// of a folder or optical disc (through the tests' big-endian encoder), or as
// the hard-disk working file (the records in their in-memory form at the
// working file's fixed address, one slot per VOB, still group and cell).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "dvdfile/dvr_ifo.h"
#include "dvdfile/dvr_ifo_access.h"
#include "tests/common/dvr_ifo_image.h"

namespace dvr_area {

// A VOBU: its size in sectors (10 bits), playback time in fields (6 bits)
// and the size of its first reference picture.
struct Vobu {
    uint16_t sectors = 0;
    uint8_t fields = 0;
    uint8_t first_ref = 0;
};

// VOBU_ENT on disc: the first reference size, then one big-endian 16-bit
// word of the fields (bits 15-10) and the size (bits 9-0).
inline std::vector<uint8_t> vobu_bytes(const Vobu& v)
{
    const uint16_t word = static_cast<uint16_t>((v.fields & 0x3F) << 10 | (v.sectors & 0x3FF));
    return {v.first_ref, static_cast<uint8_t>(word >> 8), static_cast<uint8_t>(word)};
}

struct Vob {
    uint32_t start_ptm = 0;
    uint32_t end_ptm = 0;
    uint32_t first_sector = 0;
    std::vector<Vobu> vobus;
    std::vector<dvr_image::TmEnt> tmap;
    uint8_t sti = 1;
};

// A still entry of type 0 (picture), 1 and 3 (picture and audio part: the
// audio sectors and the duration in fields) or 2 (picture and the entry
// `aa_entry` of additional-audio group `audio`). `picture` is the stored
// picture byte.
struct StillEntry {
    uint8_t type = 0;
    uint8_t picture = 0;
    uint16_t audio = 0;
    uint16_t fields = 0;
    uint8_t aa_entry = 0;
    bool subpicture = false;
};

struct StillGroup {
    uint32_t first_sector = 0;
    std::vector<StillEntry> entries;
    uint8_t sti = 1;
};

struct AudioEntry {
    uint16_t sectors = 0;
    uint16_t fields = 0;
};

struct AudioGroup {
    uint32_t first_sector = 0;
    std::vector<AudioEntry> entries;
};

// A movie cell (its VOB, PTM bases and entry-point PTM bases) or a still
// cell (its group, first and last entry and the entries its entry points
// stand on).
struct Cell {
    uint8_t type = DVR_CELL_MOVIE;
    uint16_t vob = 1;
    uint32_t start_ptm = 0;
    uint32_t end_ptm = 0;
    uint8_t first = 0;
    uint8_t last = 0;
    std::vector<uint32_t> eps;
    // The primary texts of the entry points (folder images only): an entry
    // point with a non-empty text has type bits 01.
    std::vector<std::string> ep_texts = {};
};

inline Cell movie_cell(uint16_t vob, uint32_t start_ptm, uint32_t end_ptm, std::vector<uint32_t> eps = {})
{
    return {DVR_CELL_MOVIE, vob, start_ptm, end_ptm, 0, 0, std::move(eps)};
}

inline Cell still_cell(uint16_t group, uint8_t first, uint8_t last, std::vector<uint32_t> eps = {})
{
    return {DVR_CELL_STILL, group, 0, 0, first, last, std::move(eps)};
}

struct Program {
    uint16_t cells = 1;
    std::string text = {};
    uint16_t text_item = 0;
};

struct Playlist {
    std::vector<Cell> cells;
    std::string text = {};
    uint16_t text_item = 0;
};

// A stream record: TV system (0 525/60, 1 625/50), sub-picture streams and
// the first palette byte.
struct Stream {
    uint8_t tv = 0;
    uint8_t subpictures = 0;
    uint8_t palette_first = 0;
};

// The area. The tables announce VR_MOVIE.VRO, VR_STILL.VRO and VR_AUDIO.VRO
// when there are VOBs, still groups and additional audio.
struct Area {
    uint8_t still_time = 0;
    uint8_t text_chrs = 0;
    std::vector<Stream> movie_streams = {Stream{}};
    std::vector<Stream> still_streams = {Stream{}};
    std::vector<Vob> vobs;
    std::vector<StillGroup> groups;
    std::vector<AudioGroup> audio;
    std::vector<Program> programs;
    std::vector<Cell> cells;
    std::vector<Playlist> playlists;
    std::vector<std::string> texts;
};

// The sectors of VR_MOVIE.VRO (VR_STILL.VRO) up to the first sector of the
// area's last-starting VOB (still group): a file that short still holds
// every start address the tables give, as the model's open requires.
inline uint32_t movie_starts_end(const Area& a)
{
    uint32_t end = 0;
    for (const Vob& v : a.vobs)
        end = v.first_sector > end ? v.first_sector : end;
    return end;
}

inline uint32_t still_starts_end(const Area& a)
{
    uint32_t end = 0;
    for (const StillGroup& g : a.groups)
        end = g.first_sector > end ? g.first_sector : end;
    return end;
}

// The host file at `host_path` made at least `sectors` sectors long with
// zeros (sparse); a missing file stays missing. True when done.
inline bool cover_sectors(const std::string& host_path, uint32_t sectors)
{
    FILE* f = fopen(host_path.c_str(), "r+b");
    if (f == nullptr)
        return true;
    fseek(f, 0, SEEK_END);
    const long size = ftell(f);
    const long want = long(sectors) * 2048;
    const bool ok = size >= want || ftruncate(fileno(f), want) == 0;
    fclose(f);
    return ok;
}

// ---- the VR_MANGR.IFO image -----------------------------------------------------------------

inline uint16_t video_attributes(const Stream& s)
{
    return static_cast<uint16_t>(s.tv << 12);
}

inline std::vector<uint8_t> still_entry_bytes(const StillEntry& e)
{
    std::vector<uint8_t> b = {static_cast<uint8_t>(e.type << 6 | (e.subpicture ? 1 : 0)), e.picture};
    auto put16 = [&b](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v >> 8));
        b.push_back(static_cast<uint8_t>(v));
    };
    switch (e.type) {
    case 1:
        put16(e.audio);
        put16(e.fields);
        break;
    case 2:
        put16(e.audio);
        b.push_back(e.aa_entry);
        break;
    case 3:
        put16(e.audio);
        put16(e.fields);
        put16(0);
        b.push_back(0);
        break;
    default:
        break;
    }
    return b;
}

inline dvr_image::Cell disc_cell(const Cell& c)
{
    dvr_image::Cell d;
    d.c_ty[1] = static_cast<uint8_t>(c.type << 5);
    d.vob = c.vob;
    d.s_ptm.base = c.start_ptm;
    d.e_ptm.base = c.end_ptm;
    d.s_s_vob_entn = c.first;
    d.s_e_vob_entn = c.last;
    for (size_t k = 0; k < c.eps.size(); ++k) {
        dvr_image::EntryPoint e;
        e.ptm.base = c.eps[k];
        e.s_vob_entn = static_cast<uint8_t>(c.eps[k]);
        if (k < c.ep_texts.size() && !c.ep_texts[k].empty()) {
            e.ep_ty = 0x40;
            e.text = c.ep_texts[k];
        }
        d.eps.push_back(e);
    }
    return d;
}

inline std::vector<dvr_image::Cell> disc_cells(const std::vector<Cell>& cells)
{
    std::vector<dvr_image::Cell> out;
    for (const Cell& c : cells)
        out.push_back(disc_cell(c));
    return out;
}

// VR_MANGR.IFO of the area: VMGI_MAT, PL_SRPT, M_AVFIT, S_AVFIT, ORG_PGCI,
// then UD_PGCIT and TXTDT_MG when the area has playlists and texts.
inline dvr_image::Image ifo_image(const Area& a)
{
    using namespace dvr_image;
    Image img;
    VmgiMat mat;
    mat.still_tm = a.still_time;
    mat.prm_txt_chrs = a.text_chrs;
    mat.rsm_mrki.pgcn = 0xFF;
    mat.disc_rep_pici.pgcn = 0xFF;

    std::vector<PlSrp> playlists;
    for (size_t i = 0; i < a.playlists.size(); ++i) {
        PlSrp s;
        s.pgcn = static_cast<uint8_t>(i + 1);
        s.prm_txt = a.playlists[i].text;
        s.it_txt_srpn = a.playlists[i].text_item;
        playlists.push_back(s);
    }
    size_t at = put_pl_srpt(img, playlists);

    std::vector<MovieSti> movie_sti;
    for (const Stream& s : a.movie_streams) {
        MovieSti m;
        m.v_atr = video_attributes(s);
        m.spst_ns = s.subpictures;
        m.palette_first = s.palette_first;
        movie_sti.push_back(m);
    }
    std::vector<MovieVob> vobs;
    for (const Vob& v : a.vobs) {
        MovieVob m;
        m.stin = v.sti;
        m.v_s_ptm.base = v.start_ptm;
        m.v_e_ptm.base = v.end_ptm;
        m.adr_ofs = v.first_sector;
        m.tm = v.tmap;
        for (const Vobu& u : v.vobus)
            m.vobu.push_back(vobu_bytes(u));
        vobs.push_back(m);
    }
    mat.m_avfit_sa = static_cast<uint32_t>(at);
    at = put_m_avfit(img, at, movie_sti, a.vobs.empty() ? 0 : 1, vobs);

    StillTable still;
    still.avfi_ns = a.groups.empty() ? 0 : 1;
    still.aafi_ns = a.audio.empty() ? 0 : 1;
    for (const Stream& s : a.still_streams)
        still.vob_sti.push_back(video_attributes(s));
    for (const StillGroup& g : a.groups) {
        dvr_image::StillGroup d;
        d.stin = g.sti;
        d.vog_sa = g.first_sector;
        for (const StillEntry& e : g.entries)
            d.entries.push_back(still_entry_bytes(e));
        still.groups.push_back(d);
    }
    if (!a.audio.empty())
        still.aa_sti = {0};
    for (const AudioGroup& g : a.audio) {
        dvr_image::AudioGroup d;
        d.value_2 = g.first_sector;
        for (const AudioEntry& e : g.entries)
            d.entries.push_back({0, {e.sectors, e.fields}});
        still.audio.push_back(d);
    }
    mat.s_avfit_sa = static_cast<uint32_t>(at);
    at = put_s_avfit(img, at, still);

    std::vector<Program> programs = a.programs;
    std::vector<dvr_image::Program> disc_programs;
    for (const Program& p : programs) {
        dvr_image::Program d;
        d.c_ns = p.cells;
        d.prm_txt = p.text;
        d.it_txt_srpn = p.text_item;
        disc_programs.push_back(d);
    }
    mat.org_pgci_sa = static_cast<uint32_t>(at);
    at = put_pgci(img, at, disc_programs, disc_cells(a.cells));
    if (!a.playlists.empty()) {
        std::vector<std::vector<dvr_image::Cell>> pgcs;
        for (const Playlist& p : a.playlists)
            pgcs.push_back(disc_cells(p.cells));
        mat.ud_pgcit_sa = static_cast<uint32_t>(at);
        at = put_ud_pgcit(img, at, pgcs);
    }
    if (!a.texts.empty()) {
        mat.txtdt_mg_sa = static_cast<uint32_t>(at);
        at = put_txtdt_mg(img, at, a.text_chrs, a.texts);
    }
    mat.rtr_vmg_ea = static_cast<uint32_t>(at - 1);
    mat.vmgi_ea = static_cast<uint32_t>(mat.m_avfit_sa - 1);
    put_vmgi_mat(img, mat);
    return img;
}

// ---- the hard-disk working file ----------------------------------------------------------------

// Strides of the slots of the default layout: time map, VOBU entries, still
// entries (and additional-audio entries), still entry bodies, entry points.
constexpr uint32_t kTmEntStride = 1400;
constexpr uint32_t kVobuEntStride = 12000;
constexpr uint32_t kStillEntStride = 320;
constexpr uint32_t kStillBodyStride = 576;
constexpr uint32_t kStillBodySize = 9;
constexpr uint32_t kEpStride = 1100;
constexpr uint32_t kCellBodySize = 22;
constexpr int kProgramRoom = 999;

// Records placed at offsets of the working file, written over a sparse file
// of the working file's size.
class WorkingFile {
public:
    WorkingFile() { dvrSetMmapTableOfsDefault(&layout_); }

    // The 32-bit address of `offset` bytes into area `area`.
    uint32_t addr(int area, uint32_t offset = 0) const
    {
        return DVR_MMAP_BASE + uint32_t(layout_.i32MapTableOfs[area]) + offset;
    }
    template <typename T>
    void put(int area, uint32_t offset, const T& record)
    {
        put_bytes(uint32_t(layout_.i32MapTableOfs[area]) + offset, &record, sizeof record);
    }
    void put_bytes(uint32_t at, const void* data, size_t n)
    {
        const auto* p = static_cast<const uint8_t*>(data);
        writes_.push_back({at, std::vector<uint8_t>(p, p + n)});
    }
    void mark_slot(int table, uint32_t slot)
    {
        const uint16_t used = 1;
        put(table, 2 * slot, used);
    }
    bool write(const std::string& host_path, uint8_t load_check) const
    {
        FILE* f = fopen(host_path.c_str(), "wb");
        if (f == nullptr)
            return false;
        bool ok = ftruncate(fileno(f), layout_.i32MapSize) == 0;
        for (const auto& w : writes_)
            ok = ok && fseek(f, long(w.first), SEEK_SET) == 0 && fwrite(w.second.data(), 1, w.second.size(), f) == w.second.size();
        ok = ok && fseek(f, layout_.i32MapSize - 1, SEEK_SET) == 0 && fputc(load_check, f) != EOF;
        return fclose(f) == 0 && ok;
    }

private:
    DVR_IFO_HANDLE layout_{};
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> writes_;
};

// The body of a still entry in host order: the disc bytes with their 16-bit
// values converted.
inline std::vector<uint8_t> still_entry_body(const StillEntry& e)
{
    std::vector<uint8_t> b = still_entry_bytes(e);
    for (size_t k = 2; k + 2 <= b.size(); k += 2)
        std::swap(b[k], b[k + 1]);
    return b;
}

// The area as the hard-disk working file "vr_ifo_mmap.dat" at `host_path`,
// laid out for the default limits: VOB n, still group n and cell n in slot
// n - 1. A working file holds no playlists and no item texts: its layout has
// no room for the playlist search pointers, the user-defined PGCs or the text
// manager, and the model refuses every playlist edit there. An area with
// playlists or texts is refused (false); playlist tests on the hard disk load
// the area without them and see the refusals.
inline bool put_working_file(const Area& a, const std::string& host_path, uint8_t load_check = 0)
{
    WorkingFile w;
    VMGI_MAT mat{};
    memcpy(mat.VMG_ID, "DVD_RTR_VMG0", 12);
    mat.byVERN = 0x11;
    mat.bySTILL_TM = a.still_time;
    mat.byPRM_TXT_CHRS = a.text_chrs;
    mat.RSM_MRKI.byPGCN = 0xFF;
    mat.DISC_REP_PICI.byPGCN = 0xFF;
    w.put(TY_MAP_VMGI_MAT, 0, mat);
    w.put(TY_MAP_PL_SRPT, 0, PL_SRPT{});

    M_AVFIT movie{};
    movie.M_AVFITI.byM_AVFI_Ns = a.vobs.empty() ? 0 : 1;
    movie.M_AVFITI.byM_VOB_STI_Ns = static_cast<uint8_t>(a.movie_streams.size());
    movie.pM_VOB_STI = w.addr(TY_MAP_M_VOB_STI);
    movie.i16M_VOBI_SRP_Ns = static_cast<uint16_t>(a.vobs.size());
    movie.pM_VOBI = w.addr(TY_MAP_M_VOBI);
    w.put(TY_MAP_M_AVFIT, 0, movie);
    for (uint32_t i = 0; i < a.movie_streams.size(); ++i) {
        M_VOB_STI sti{};
        sti.i16V_ATR = video_attributes(a.movie_streams[i]);
        sti.bySPST_Ns = a.movie_streams[i].subpictures;
        sti.SP_PLT[0] = a.movie_streams[i].palette_first;
        w.put(TY_MAP_M_VOB_STI, i * sizeof sti, sti);
    }
    for (uint32_t i = 0; i < a.vobs.size(); ++i) {
        const Vob& v = a.vobs[i];
        M_VOBI r{};
        r.byM_VOB_STIN = v.sti;
        r.VOB_V_S_PTM.base = v.start_ptm;
        r.VOB_V_E_PTM.base = v.end_ptm;
        r.i16TM_ENT_Ns = static_cast<uint16_t>(v.tmap.size());
        r.i16VOBU_ENT_Ns = static_cast<uint16_t>(v.vobus.size());
        r.i32ADR_OFS = static_cast<int32_t>(v.first_sector);
        r.pTM_ENT = w.addr(TY_MAP_TM_ENT, kTmEntStride * i);
        r.pVOBU_ENT = w.addr(TY_MAP_VOBU_ENT, kVobuEntStride * i);
        w.put(TY_MAP_M_VOBI, i * sizeof r, r);
        for (uint32_t k = 0; k < v.tmap.size(); ++k) {
            const TM_ENT e{v.tmap[k].vobu_entn, v.tmap[k].tm_diff, static_cast<int32_t>(v.tmap[k].vobu_adr)};
            w.put(TY_MAP_TM_ENT, kTmEntStride * i + k * sizeof e, e);
        }
        for (uint32_t k = 0; k < v.vobus.size(); ++k) {
            const VOBU_ENT e{v.vobus[k].first_ref,
                             static_cast<uint16_t>((v.vobus[k].fields & 0x3F) << 10 | (v.vobus[k].sectors & 0x3FF))};
            w.put(TY_MAP_VOBU_ENT, kVobuEntStride * i + k * sizeof e, e);
        }
        w.mark_slot(TY_MAP_M_INDEX, i);
    }

    S_AVFIT still{};
    still.S_AVFITI.byS_AVFI_Ns = a.groups.empty() ? 0 : 1;
    still.S_AVFITI.byS_AAFI_Ns = a.audio.empty() ? 0 : 1;
    still.S_AVFITI.byS_VOB_STI_Ns = static_cast<uint8_t>(a.still_streams.size());
    still.S_AVFITI.byS_AA_STI_Ns = a.audio.empty() ? 0 : 1;
    still.pS_VOB_STI = w.addr(TY_MAP_S_VOB_STI);
    still.i16S_VOGI_SRP_Ns = static_cast<uint16_t>(a.groups.size());
    still.pS_VOGI = w.addr(TY_MAP_S_VOGI);
    still.pS_AA_STI = w.addr(TY_MAP_S_AA_STI);
    still.i16S_AAGI_SRP_Ns = static_cast<uint16_t>(a.audio.size());
    still.pS_AAGI = w.addr(TY_MAP_S_AAGI);
    w.put(TY_MAP_S_AVFIT, 0, still);
    for (uint32_t i = 0; i < a.still_streams.size(); ++i) {
        S_VOB_STI sti{};
        sti.i16V_ATR = video_attributes(a.still_streams[i]);
        w.put(TY_MAP_S_VOB_STI, i * sizeof sti, sti);
    }
    for (uint32_t g = 0; g < a.groups.size(); ++g) {
        const StillGroup& group = a.groups[g];
        S_VOGI r{};
        r.byS_VOB_ENT_Ns = static_cast<uint8_t>(group.entries.size());
        r.byS_VOB_STIN = group.sti;
        r.i32S_VOG_SA = static_cast<int32_t>(group.first_sector);
        r.pS_VOB_ENT = w.addr(TY_MAP_S_VOB_ENT, kStillEntStride * g);
        w.put(TY_MAP_S_VOGI, g * sizeof r, r);
        for (uint32_t k = 0; k < group.entries.size(); ++k) {
            const uint32_t body_at = kStillBodyStride * g + kStillBodySize * k;
            const S_VOB_ENT e{group.entries[k].type, w.addr(TY_MAP_S_VOB_ENT_DATA, body_at)};
            w.put(TY_MAP_S_VOB_ENT, kStillEntStride * g + k * sizeof e, e);
            const std::vector<uint8_t> body = still_entry_body(group.entries[k]);
            w.put_bytes(uint32_t(w.addr(TY_MAP_S_VOB_ENT_DATA, body_at) - DVR_MMAP_BASE), body.data(), body.size());
        }
        w.mark_slot(TY_MAP_S_INDEX, g);
    }
    for (uint32_t g = 0; g < a.audio.size(); ++g) {
        S_AAGI r{};
        r.byS_AA_ENT_Ns = static_cast<uint8_t>(a.audio[g].entries.size());
        r.value_2 = a.audio[g].first_sector;
        r.pS_AA_ENT = w.addr(TY_MAP_S_AA_ENT, kStillEntStride * g);
        w.put(TY_MAP_S_AAGI, g * sizeof r, r);
        for (uint32_t k = 0; k < a.audio[g].entries.size(); ++k) {
            const S_AA_ENT e{0, {a.audio[g].entries[k].sectors, a.audio[g].entries[k].fields}};
            w.put(TY_MAP_S_AA_ENT, kStillEntStride * g + k * sizeof e, e);
        }
    }

    PGCI org{};
    org.i16PG_Ns = static_cast<uint16_t>(a.programs.size());
    org.i16CI_SRP_Ns = static_cast<uint16_t>(a.cells.size());
    org.pPGI = w.addr(TY_MAP_PGI);
    org.pCI_SRP = w.addr(TY_MAP_CI_SRP);
    w.put(TY_MAP_ORG_PGCI, 0, org);
    for (uint32_t p = 0; p < uint32_t(kProgramRoom); ++p) {
        PGI r{};
        memset(&r.i16REP_CN, 0xFF, sizeof r - offsetof(PGI, i16REP_CN));
        if (p < a.programs.size()) {
            r.i16C_Ns = a.programs[p].cells;
            memcpy(r.PRM_TXT, a.programs[p].text.data(), std::min(a.programs[p].text.size(), sizeof r.PRM_TXT));
            r.i16IT_TXT_SRPN = a.programs[p].text_item;
        }
        w.put(TY_MAP_PGI, p * sizeof r, r);
    }
    for (uint32_t c = 0; c < a.cells.size(); ++c) {
        const Cell& cell = a.cells[c];
        CI_SRP srp{};
        srp.C_TY[1] = static_cast<uint8_t>(cell.type << 5);
        srp.pCI = w.addr(TY_MAP_CI, kCellBodySize * c);
        w.put(TY_MAP_CI_SRP, c * sizeof srp, srp);
        const uint32_t eps = w.addr(TY_MAP_C_EPI, kEpStride * c);
        if (cell.type == DVR_CELL_MOVIE) {
            M_CI body{};
            memcpy(body.C_TY, srp.C_TY, 2);
            body.i16M_VOBI_SRPN = cell.vob;
            body.i16C_EPI_Ns = static_cast<uint16_t>(cell.eps.size());
            body.C_V_S_PTM.base = cell.start_ptm;
            body.C_V_E_PTM.base = cell.end_ptm;
            body.pM_C_EPI = eps;
            w.put(TY_MAP_CI, kCellBodySize * c, body);
            for (uint32_t k = 0; k < cell.eps.size(); ++k) {
                M_C_EPI e{};
                e.EP_PTM.base = cell.eps[k];
                w.put(TY_MAP_C_EPI, kEpStride * c + k * sizeof e, e);
            }
        } else {
            S_CI body{};
            memcpy(body.C_TY, srp.C_TY, 2);
            body.i16S_VOGI_SRPN = cell.vob;
            body.i16C_EPI_Ns = static_cast<uint16_t>(cell.eps.size());
            body.byS_S_VOB_ENTN = cell.first;
            body.byS_E_VOB_ENTN = cell.last;
            body.pS_C_EPI = eps;
            w.put(TY_MAP_CI, kCellBodySize * c, body);
            for (uint32_t k = 0; k < cell.eps.size(); ++k) {
                S_C_EPI e{};
                e.byS_VOB_ENTN = static_cast<uint8_t>(cell.eps[k]);
                w.put(TY_MAP_C_EPI, kEpStride * c + k * sizeof e, e);
            }
        }
        w.mark_slot(TY_MAP_C_INDEX, c);
    }
    return a.playlists.empty() && a.texts.empty() && w.write(host_path, load_check);
}

}  // namespace dvr_area
