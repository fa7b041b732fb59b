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

}  // namespace dvr_image
