// A big-endian encoder of VR_MANGR.IFO tables for the readers' fixtures,
// written from the disc layout of each table (disc offsets, disc widths),
// independent of the readers' in-memory records.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace dvr_image {

// A growing image written at absolute offsets.
class Image {
public:
    explicit Image(size_t size = 0) : bytes_(size, 0) {}

    void put8(size_t at, uint8_t v) { room(at, 1)[0] = v; }
    void put16(size_t at, uint16_t v) { putn(at, v, 2); }
    void put32(size_t at, uint32_t v) { putn(at, v, 4); }
    void put64(size_t at, uint64_t v) { putn(at, v, 8); }
    void put(size_t at, const void* data, size_t n) { memcpy(room(at, n), data, n); }
    void text(size_t at, const std::string& s) { put(at, s.data(), s.size()); }
    void fill(size_t at, uint8_t v, size_t n) { memset(room(at, n), v, n); }

    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }
    void resize(size_t n) { bytes_.resize(n, 0); }
    std::vector<uint8_t>& bytes() { return bytes_; }

private:
    uint8_t* room(size_t at, size_t n)
    {
        if (bytes_.size() < at + n)
            bytes_.resize(at + n, 0);
        return bytes_.data() + at;
    }
    void putn(size_t at, uint64_t v, int n)
    {
        uint8_t* p = room(at, n);
        for (int i = 0; i < n; ++i)
            p[i] = static_cast<uint8_t>(v >> (8 * (n - 1 - i)));
    }

    std::vector<uint8_t> bytes_;
};

// A marker on disc: 15 bytes, program number in one byte.
struct Marker {
    uint8_t pgcn = 0;
    uint8_t pgn = 0;
    uint16_t cn = 0;
    uint32_t ptm_base = 0;
    uint16_t ptm_ext = 0;
    uint8_t mrk_tm[5] = {};
};

inline void put_marker(Image& img, size_t at, const Marker& m)
{
    img.put8(at + 0, m.pgcn);
    img.put8(at + 1, m.pgn);
    img.put16(at + 2, m.cn);
    img.put32(at + 4, m.ptm_base);
    img.put16(at + 8, m.ptm_ext);
    img.put(at + 10, m.mrk_tm, 5);
}

// VMGI_MAT at file offset 0 (512 bytes).
struct VmgiMat {
    std::string id = "DVD_RTR_VMG0";
    uint32_t rtr_vmg_ea = 0;
    uint32_t vmgi_ea = 0;
    uint8_t vern = 0x11;
    uint8_t still_tm = 0;
    uint8_t prm_txt_chrs = 0;
    Marker rsm_mrki;
    Marker disc_rep_pici;
    std::string disc_rep_nm;
    uint32_t m_avfit_sa = 0;
    uint32_t s_avfit_sa = 0;
    uint64_t number_10c = 0;
    uint32_t org_pgci_sa = 0;
    uint32_t ud_pgcit_sa = 0;
    uint32_t txtdt_mg_sa = 0;
    uint32_t mnfit_sa = 0;
};

inline void put_vmgi_mat(Image& img, const VmgiMat& v)
{
    img.fill(0, 0, 512);
    img.text(0x000, v.id.substr(0, 12));
    img.put32(0x00C, v.rtr_vmg_ea);
    img.put32(0x01C, v.vmgi_ea);
    img.put8(0x021, v.vern);
    img.put8(0x042, v.still_tm);
    img.put8(0x043, v.prm_txt_chrs);
    put_marker(img, 0x044, v.rsm_mrki);
    put_marker(img, 0x053, v.disc_rep_pici);
    img.text(0x062, v.disc_rep_nm.substr(0, 128));
    img.put32(0x100, v.m_avfit_sa);
    img.put32(0x104, v.s_avfit_sa);
    img.put64(0x10C, v.number_10c);
    img.put32(0x130, v.org_pgci_sa);
    img.put32(0x134, v.ud_pgcit_sa);
    img.put32(0x160, v.txtdt_mg_sa);
    img.put32(0x164, v.mnfit_sa);
}

// One playlist search pointer (146 bytes).
struct PlSrp {
    uint8_t pgcn = 1;
    uint8_t create_tm[5] = {};
    std::string prm_txt;
    uint16_t it_txt_srpn = 0;
    uint16_t rep_cn = 0xFFFF;
    uint8_t rep_ptm[6] = {};
};

// PL_SRPT at file offset 0x200; returns the offset after it.
inline size_t put_pl_srpt(Image& img, const std::vector<PlSrp>& playlists, size_t at = 0x200)
{
    const size_t n = playlists.size();
    img.put8(at + 3, static_cast<uint8_t>(n));
    img.put32(at + 4, static_cast<uint32_t>(8 + 146 * n - 1));
    size_t p = at + 8;
    for (const PlSrp& s : playlists) {
        img.fill(p, 0, 146);
        img.put8(p + 2, s.pgcn);
        img.put(p + 3, s.create_tm, 5);
        img.text(p + 8, s.prm_txt.substr(0, 128));
        img.put16(p + 136, s.it_txt_srpn);
        img.put16(p + 138, s.rep_cn);
        img.put(p + 140, s.rep_ptm, 6);
        p += 146;
    }
    return p;
}

// Presentation time on disc: 32-bit base, 16-bit extension.
struct Ptm {
    uint32_t base = 0;
    uint16_t ext = 0;
};

inline void put_ptm(Image& img, size_t at, const Ptm& p)
{
    img.put32(at, p.base);
    img.put16(at + 4, p.ext);
}

// One M_VOB_STI (60 bytes).
struct MovieSti {
    uint16_t v_atr = 0;
    uint8_t ast_ns = 1;
    uint8_t spst_ns = 0;
    uint16_t a_atr0 = 0;
    uint8_t a_atr0_kept = 0;
    uint16_t a_atr1 = 0;
    uint8_t a_atr1_kept = 0;
    uint8_t palette_first = 0;
};

struct TmEnt {
    uint16_t vobu_entn = 0;
    uint8_t tm_diff = 0;
    uint32_t vobu_adr = 0;
};

// A movie VOB's M_VOBI on disc: general part, optional SMLI and AGAPI,
// TMAPI, time-map entries, VOBU entries (3 bytes each, given raw).
struct MovieVob {
    uint8_t vob_ty[2] = {0, 0};
    uint8_t rec_tm[5] = {};
    uint8_t stin = 1;
    Ptm v_s_ptm, v_e_ptm;
    Ptm smli[2];
    Ptm agapi_ptm[2];
    uint16_t agapi_value[2] = {0, 0};
    uint16_t tm_osf = 0;
    uint32_t adr_ofs = 0;
    std::vector<TmEnt> tm;
    std::vector<std::vector<uint8_t>> vobu;
};

// Disc size of a VOB's M_VOBI.
inline size_t movie_vob_size(const MovieVob& v)
{
    return 23 + ((v.vob_ty[1] & 0x80) ? 12 : 0) + ((v.vob_ty[1] & 0x78) ? 16 : 0) + 10 + 7 * v.tm.size() +
           3 * v.vobu.size();
}

inline void put_movie_vob(Image& img, size_t at, const MovieVob& v)
{
    img.put(at, v.vob_ty, 2);
    img.put(at + 2, v.rec_tm, 5);
    img.put8(at + 8, v.stin);
    put_ptm(img, at + 9, v.v_s_ptm);
    put_ptm(img, at + 15, v.v_e_ptm);
    size_t p = at + 23;
    if (v.vob_ty[1] & 0x80) {
        put_ptm(img, p, v.smli[0]);
        put_ptm(img, p + 6, v.smli[1]);
        p += 12;
    }
    if (v.vob_ty[1] & 0x78) {
        put_ptm(img, p, v.agapi_ptm[0]);
        put_ptm(img, p + 6, v.agapi_ptm[1]);
        img.put16(p + 12, v.agapi_value[0]);
        img.put16(p + 14, v.agapi_value[1]);
        p += 16;
    }
    img.put16(p, static_cast<uint16_t>(v.tm.size()));
    img.put16(p + 2, static_cast<uint16_t>(v.vobu.size()));
    img.put16(p + 4, v.tm_osf);
    img.put32(p + 6, v.adr_ofs);
    p += 10;
    for (const TmEnt& e : v.tm) {
        img.put16(p, e.vobu_entn);
        img.put8(p + 2, e.tm_diff);
        img.put32(p + 3, e.vobu_adr);
        p += 7;
    }
    for (const auto& e : v.vobu) {
        img.put(p, e.data(), 3);
        p += 3;
    }
}

// M_AVFIT at `at`: M_AVFITI, the stream records, then (when `avfi_ns` is
// not 0) the VOB count, the search pointers and the VOBs back to back.
// Returns the offset after the table.
inline size_t put_m_avfit(Image& img, size_t at, const std::vector<MovieSti>& stis, uint8_t avfi_ns,
                          const std::vector<MovieVob>& vobs)
{
    img.put8(at + 2, avfi_ns);
    img.put8(at + 3, static_cast<uint8_t>(stis.size()));
    size_t p = at + 8;
    for (const MovieSti& s : stis) {
        img.fill(p, 0, 60);
        img.put16(p, s.v_atr);
        img.put8(p + 2, s.ast_ns);
        img.put8(p + 3, s.spst_ns);
        img.put16(p + 4, s.a_atr0);
        img.put8(p + 6, s.a_atr0_kept);
        img.put16(p + 7, s.a_atr1);
        img.put8(p + 9, s.a_atr1_kept);
        img.put8(p + 12, s.palette_first);
        p += 60;
    }
    if (avfi_ns != 0) {
        img.put16(p, static_cast<uint16_t>(vobs.size()));
        size_t vob_at = p + 2 + 4 * vobs.size();
        for (size_t i = 0; i < vobs.size(); ++i) {
            img.put32(p + 2 + 4 * i, static_cast<uint32_t>(vob_at - at));
            put_movie_vob(img, vob_at, vobs[i]);
            vob_at += movie_vob_size(vobs[i]);
        }
        p = vob_at;
    }
    img.put32(at + 4, static_cast<uint32_t>(p - at - 1));
    return p;
}

// A still VOB group on disc: 18 bytes, then its entries (raw, 2/6/5/9 bytes
// by the type in the top bits of their first byte).
struct StillGroup {
    uint8_t stin = 1;
    uint8_t kept[10] = {};
    uint32_t vog_sa = 0;
    uint16_t value_16 = 0;
    std::vector<std::vector<uint8_t>> entries;
};

// An additional-audio group on disc: 6 bytes, then 5-byte entries.
struct AudioEntry {
    uint8_t kept = 0;
    uint16_t value[2] = {0, 0};
};
struct AudioGroup {
    uint8_t kept = 0;
    uint32_t value_2 = 0;
    std::vector<AudioEntry> entries;
};

// S_AVFIT at `at`, parts in disc order; the flags are stored as given.
struct StillTable {
    uint8_t avfi_ns = 0;
    uint8_t aafi_ns = 0;
    std::vector<uint16_t> vob_sti;  // first 16-bit value of each 54-byte record
    std::vector<StillGroup> groups;
    std::vector<uint16_t> aa_sti;
    std::vector<AudioGroup> audio;
};

inline size_t put_s_avfit(Image& img, size_t at, const StillTable& t)
{
    img.put8(at, t.avfi_ns);
    img.put8(at + 1, t.aafi_ns);
    img.put8(at + 2, static_cast<uint8_t>(t.vob_sti.size()));
    img.put8(at + 3, static_cast<uint8_t>(t.aa_sti.size()));
    size_t p = at + 8;
    for (uint16_t v : t.vob_sti) {
        img.fill(p, 0, 54);
        img.put16(p, v);
        p += 54;
    }
    if (t.avfi_ns != 0) {
        img.put16(p, static_cast<uint16_t>(t.groups.size()));
        size_t g_at = p + 2 + 4 * t.groups.size();
        for (size_t i = 0; i < t.groups.size(); ++i) {
            const StillGroup& g = t.groups[i];
            img.put32(p + 2 + 4 * i, static_cast<uint32_t>(g_at - at));
            img.put8(g_at, static_cast<uint8_t>(g.entries.size()));
            img.put8(g_at + 1, g.stin);
            img.put(g_at + 2, g.kept, 10);
            img.put32(g_at + 12, g.vog_sa);
            img.put16(g_at + 16, g.value_16);
            g_at += 18;
            for (const auto& e : g.entries) {
                img.put(g_at, e.data(), e.size());
                g_at += e.size();
            }
        }
        p = g_at;
    }
    if (t.aafi_ns != 0) {
        for (uint16_t v : t.aa_sti) {
            img.put16(p, v);
            p += 2;
        }
        img.put16(p, static_cast<uint16_t>(t.audio.size()));
        size_t g_at = p + 2 + 4 * t.audio.size();
        for (size_t i = 0; i < t.audio.size(); ++i) {
            const AudioGroup& g = t.audio[i];
            img.put32(p + 2 + 4 * i, static_cast<uint32_t>(g_at - at));
            img.put8(g_at, static_cast<uint8_t>(g.entries.size()));
            img.put8(g_at + 1, g.kept);
            img.put32(g_at + 2, g.value_2);
            g_at += 6;
            for (const AudioEntry& e : g.entries) {
                img.put8(g_at, e.kept);
                img.put16(g_at + 1, e.value[0]);
                img.put16(g_at + 3, e.value[1]);
                g_at += 5;
            }
        }
        p = g_at;
    }
    img.put32(at + 4, static_cast<uint32_t>(p - at - 1));
    return p;
}

// A program of the original PGC (142 bytes on disc).
struct Program {
    uint8_t pg_ty = 0;
    uint16_t c_ns = 1;
    std::string prm_txt;
    uint16_t it_txt_srpn = 0;
    uint16_t rep_cn = 0xFFFF;
    uint8_t rep_ptm[6] = {};
};

// An entry point: movie (7 bytes) or still (2 bytes) fixed part, plus the
// 128-byte text when its type bits are 01.
struct EntryPoint {
    uint8_t ep_ty = 0;
    Ptm ptm;                 // movie
    uint8_t s_vob_entn = 0;  // still
    std::string text;
};

// A cell: movie (18 bytes) or still (8 bytes), then its entry points.
struct Cell {
    uint8_t c_ty[2] = {0, 0};  // bits 7-5 of the second byte: the type
    uint16_t vob = 1;          // M_VOBI or S_VOGI number
    Ptm s_ptm, e_ptm;          // movie
    uint8_t s_s_vob_entn = 0;  // still
    uint8_t s_e_vob_entn = 0;
    std::vector<EntryPoint> eps;
    bool still() const { return (c_ty[1] >> 5) == 1; }
};

inline size_t cell_size(const Cell& c)
{
    size_t n = c.still() ? 8 : 18;
    for (const EntryPoint& e : c.eps)
        n += (c.still() ? 2 : 7) + ((e.ep_ty & 0xC0) == 0x40 ? 128 : 0);
    return n;
}

inline void put_cell(Image& img, size_t at, const Cell& c)
{
    img.put(at, c.c_ty, 2);
    img.put16(at + 2, c.vob);
    img.put16(at + 4, static_cast<uint16_t>(c.eps.size()));
    size_t p;
    if (c.still()) {
        img.put8(at + 6, c.s_s_vob_entn);
        img.put8(at + 7, c.s_e_vob_entn);
        p = at + 8;
    } else {
        put_ptm(img, at + 6, c.s_ptm);
        put_ptm(img, at + 12, c.e_ptm);
        p = at + 18;
    }
    for (const EntryPoint& e : c.eps) {
        img.put8(p, e.ep_ty);
        if (c.still()) {
            img.put8(p + 1, e.s_vob_entn);
            p += 2;
        } else {
            put_ptm(img, p + 1, e.ptm);
            p += 7;
        }
        if ((e.ep_ty & 0xC0) == 0x40) {
            img.fill(p, 0, 128);
            img.text(p, e.text.substr(0, 128));
            p += 128;
        }
    }
}

// A PGCI at `at`: counts, programs, cell search pointers, cells back to back.
// Returns the offset after it.
inline size_t put_pgci(Image& img, size_t at, const std::vector<Program>& programs, const std::vector<Cell>& cells)
{
    img.put16(at, static_cast<uint16_t>(programs.size()));
    img.put16(at + 2, static_cast<uint16_t>(cells.size()));
    size_t p = at + 4;
    for (const Program& g : programs) {
        img.fill(p, 0, 142);
        img.put8(p + 1, g.pg_ty);
        img.put16(p + 2, g.c_ns);
        img.text(p + 4, g.prm_txt.substr(0, 128));
        img.put16(p + 132, g.it_txt_srpn);
        img.put16(p + 134, g.rep_cn);
        img.put(p + 136, g.rep_ptm, 6);
        p += 142;
    }
    size_t cell_at = p + 4 * cells.size();
    for (size_t j = 0; j < cells.size(); ++j) {
        img.put32(p + 4 * j, static_cast<uint32_t>(cell_at - at));
        put_cell(img, cell_at, cells[j]);
        cell_at += cell_size(cells[j]);
    }
    return cell_at;
}

// UD_PGCIT at `at`: UD_PGCITI, search pointers, the PGCIs (no programs).
inline size_t put_ud_pgcit(Image& img, size_t at, const std::vector<std::vector<Cell>>& pgcs)
{
    img.put8(at + 1, static_cast<uint8_t>(pgcs.size()));
    size_t p = at + 6 + 4 * pgcs.size();
    for (size_t i = 0; i < pgcs.size(); ++i) {
        img.put32(at + 6 + 4 * i, static_cast<uint32_t>(p - at));
        p = put_pgci(img, p, {}, pgcs[i]);
    }
    img.put32(at + 2, static_cast<uint32_t>(p - at - 1));
    return p;
}

// TXTDT_MG at `at`: the head, the search pointers, the item texts back to
// back behind them.
inline size_t put_txtdt_mg(Image& img, size_t at, uint8_t chrs, const std::vector<std::string>& texts)
{
    img.put8(at, chrs);
    img.put16(at + 2, static_cast<uint16_t>(texts.size()));
    size_t p = at + 8 + 4 * texts.size();
    for (size_t i = 0; i < texts.size(); ++i) {
        img.put16(at + 8 + 4 * i, static_cast<uint16_t>(p - at));
        img.put16(at + 8 + 4 * i + 2, static_cast<uint16_t>(texts[i].size()));
        img.text(p, texts[i]);
        p += texts[i].size();
    }
    img.put32(at + 4, static_cast<uint32_t>(p - at - 1));
    return p;
}

// MNFIT at `at`: the head, one offset per item, the items (37-byte header
// then body) back to back.
struct MnfItem {
    uint8_t header_first = 0;
    std::string body;
};

inline size_t put_mnfit(Image& img, size_t at, const std::vector<MnfItem>& items)
{
    img.fill(at, 0, 38);
    img.put16(at, static_cast<uint16_t>(items.size()));
    img.put8(at + 6, 0x5A);
    size_t p = at + 38 + 2 * items.size();
    for (size_t i = 0; i < items.size(); ++i) {
        img.put16(at + 38 + 2 * i, static_cast<uint16_t>(p - at));
        img.fill(p, 0, 37);
        img.put8(p, items[i].header_first);
        img.text(p + 37, items[i].body);
        p += 37 + items[i].body.size();
    }
    img.put32(at + 2, static_cast<uint32_t>(p - at - 1));
    return p;
}

}  // namespace dvr_image
