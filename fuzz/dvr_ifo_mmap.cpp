// Live-pause working files (laid out by the live-pause limits and filled as
// recordings fill them) with any bytes written over them, opened at their
// fixed address. The input is a run of records: a first byte below 0xC0
// writes its low six bits + 1 bytes at the 24-bit offset that follows
// (modulo the file's size) before the open; one of 0xC0 or more is a call of
// a slot function after the open, its area and 32-bit value behind it. An
// accepted file has every block its records point at inside the mapping,
// hands out room only there, holds no heap address (the open clears the
// entry-point texts and the playlist table), and writes a management file;
// every handle is closed again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_write.h"
#include "dvdfile/dvr_ifo_open.h"
#include "dvdfile/dvr_ifo_slots.h"
#include "dvdvr/crtr_vmgi.h"
#include "fuzz/fuzz_support.h"
#include "tests/common/dvr_ifo_mmap_tables.h"

namespace {

const std::string& working_path()
{
    static const std::string path = fuzz::scratch() + DVR_MMAP_LIVE_PAUSE_DIR "/" DVR_MMAP_FILE_NAME;
    return path;
}

// The filled working file's bytes, made once.
const std::vector<uint8_t>& filled()
{
    static std::vector<uint8_t> bytes;
    if (bytes.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(fuzz::scratch(true) + DVR_MMAP_LIVE_PAUSE_DIR, ec);
        SetVmgiMaxNs(nullptr, true);
        DVR_IFO_HANDLE* h = dvrIfoCreate(nullptr, DVR_DISC_HDD, 1);
        if (h == nullptr)
            abort();
        dvr_mmap::fill(h);
        const auto* map = dvrIfoPtr<uint8_t>(h->pMapData);
        bytes.assign(map, map + h->i32MapSize);
        dvrIfoClose(h);
    }
    return bytes;
}

struct Call {
    uint8_t op;
    uint8_t type;
    uint32_t value;
};

// Applies the input's writes to `file` and collects its calls.
std::vector<Call> apply(const uint8_t* data, size_t size, std::vector<uint8_t>& file)
{
    std::vector<Call> calls;
    size_t i = 0;
    while (i < size) {
        const uint8_t tag = data[i++];
        if (tag >= 0xC0) {
            Call c{uint8_t(tag & 7), 0, 0};
            if (i < size)
                c.type = data[i++];
            for (int k = 0; k < 4 && i < size; ++k)
                c.value = c.value << 8 | data[i++];
            calls.push_back(c);
            continue;
        }
        size_t offset = 0;
        for (int k = 0; k < 3 && i < size; ++k)
            offset = offset << 8 | data[i++];
        offset %= file.size();
        for (size_t n = (tag & 0x3F) + 1u; n > 0 && i < size && offset < file.size(); --n)
            file[offset++] = data[i++];
    }
    return calls;
}

// Every block the records of an accepted file point at, each checked to lie
// in the mapping and read whole.
class Walk {
public:
    explicit Walk(const DVR_IFO_HANDLE* h) : lo_(h->pMapData), hi_(uint64_t(h->pMapData) + uint32_t(h->i32MapSize)) {}

    void block(uint32_t addr, uint64_t bytes)
    {
        if (bytes == 0)
            return;
        if (addr < lo_ || addr + bytes > hi_)
            abort();
        const volatile uint8_t* p = dvrIfoPtr<uint8_t>(addr);
        for (uint64_t k = 0; k < bytes; ++k)
            sum_ += p[k];
    }

    // The tables, leaving out the playlist array and the entry-point texts:
    // their addresses are the heap's and have no area to be checked against.
    void tables(const DVR_IFO_HANDLE* h)
    {
        block(h->pVMGI_MAT, sizeof(VMGI_MAT));
        block(h->pPL_SRPT, sizeof(PL_SRPT));
        movie(h);
        still(h);
        program_chain(h);
    }

private:
    template <typename T>
    const T* array(uint32_t addr, int count)
    {
        block(addr, uint64_t(count) * sizeof(T));
        return count > 0 ? dvrIfoPtr<T>(addr) : nullptr;
    }

    void movie(const DVR_IFO_HANDLE* h)
    {
        block(h->pM_AVFIT, sizeof(M_AVFIT));
        const auto* t = dvrIfoPtr<M_AVFIT>(h->pM_AVFIT);
        array<M_VOB_STI>(t->pM_VOB_STI, t->M_AVFITI.byM_VOB_STI_Ns);
        const auto* v = array<M_VOBI>(t->pM_VOBI, t->i16M_VOBI_SRP_Ns);
        for (int i = 0; i < t->i16M_VOBI_SRP_Ns; ++i) {
            if (v[i].pSMLI != 0)
                block(v[i].pSMLI, sizeof(SMLI));
            if (v[i].pAGAPI != 0)
                block(v[i].pAGAPI, sizeof(AGAPI));
            array<TM_ENT>(v[i].pTM_ENT, v[i].i16TM_ENT_Ns);
            array<VOBU_ENT>(v[i].pVOBU_ENT, v[i].i16VOBU_ENT_Ns);
        }
    }

    void still(const DVR_IFO_HANDLE* h)
    {
        block(h->pS_AVFIT, sizeof(S_AVFIT));
        const auto* t = dvrIfoPtr<S_AVFIT>(h->pS_AVFIT);
        array<S_VOB_STI>(t->pS_VOB_STI, t->S_AVFITI.byS_VOB_STI_Ns);
        array<S_AA_STI>(t->pS_AA_STI, t->S_AVFITI.byS_AA_STI_Ns);
        const auto* g = array<S_VOGI>(t->pS_VOGI, t->i16S_VOGI_SRP_Ns);
        for (int i = 0; i < t->i16S_VOGI_SRP_Ns; ++i) {
            const auto* e = array<S_VOB_ENT>(g[i].pS_VOB_ENT, g[i].byS_VOB_ENT_Ns);
            for (int k = 0; k < g[i].byS_VOB_ENT_Ns; ++k)
                if (e[k].pS_VOB_ENT_DATA != 0)
                    block(e[k].pS_VOB_ENT_DATA, DVR_S_VOB_ENT_LENGTH[e[k].byS_VOB_ENT_TY & 3]);
        }
        const auto* a = array<S_AAGI>(t->pS_AAGI, t->i16S_AAGI_SRP_Ns);
        for (int i = 0; i < t->i16S_AAGI_SRP_Ns; ++i)
            array<S_AA_ENT>(a[i].pS_AA_ENT, a[i].byS_AA_ENT_Ns);
    }

    void program_chain(const DVR_IFO_HANDLE* h)
    {
        block(h->pORG_PGCI, sizeof(PGCI));
        const auto* r = dvrIfoPtr<PGCI>(h->pORG_PGCI);
        array<PGI>(r->pPGI, r->i16PG_Ns);
        const auto* srp = array<CI_SRP>(r->pCI_SRP, r->i16CI_SRP_Ns);
        for (int j = 0; j < r->i16CI_SRP_Ns; ++j) {
            if (srp[j].pCI == 0)
                continue;
            if ((srp[j].C_TY[1] >> 5) == DVR_CELL_STILL) {
                block(srp[j].pCI, sizeof(S_CI));
                const auto* ci = dvrIfoPtr<S_CI>(srp[j].pCI);
                array<S_C_EPI>(ci->pS_C_EPI, ci->i16C_EPI_Ns);
            } else {
                block(srp[j].pCI, sizeof(M_CI));
                const auto* ci = dvrIfoPtr<M_CI>(srp[j].pCI);
                array<M_C_EPI>(ci->pM_C_EPI, ci->i16C_EPI_Ns);
            }
        }
    }

    uint32_t lo_;
    uint64_t hi_;
    uint32_t sum_ = 0;
};

// Whether an accepted file still holds a heap address the writers would
// follow: a playlist array or an entry-point text (the open clears them).
bool heap_addresses_left(const DVR_IFO_HANDLE* h)
{
    const auto* playlists = dvrIfoPtr<PL_SRPT>(h->pPL_SRPT);
    if (playlists->pPL_SRP != 0 || playlists->PL_SRPTI.byPL_SRP_Ns != 0)
        return true;
    const auto* r = dvrIfoPtr<PGCI>(h->pORG_PGCI);
    const auto* srp = dvrIfoPtr<CI_SRP>(r->pCI_SRP);
    for (int j = 0; srp != nullptr && j < r->i16CI_SRP_Ns; ++j) {
        if (srp[j].pCI == 0)
            continue;
        if ((srp[j].C_TY[1] >> 5) == DVR_CELL_STILL) {
            const auto* ci = dvrIfoPtr<S_CI>(srp[j].pCI);
            const auto* ep = dvrIfoPtr<S_C_EPI>(ci->pS_C_EPI);
            for (int k = 0; ep != nullptr && k < ci->i16C_EPI_Ns; ++k)
                if (ep[k].pPRM_TXT != 0)
                    return true;
        } else {
            const auto* ci = dvrIfoPtr<M_CI>(srp[j].pCI);
            const auto* ep = dvrIfoPtr<M_C_EPI>(ci->pM_C_EPI);
            for (int k = 0; ep != nullptr && k < ci->i16C_EPI_Ns; ++k)
                if (ep[k].pPRM_TXT != 0)
                    return true;
        }
    }
    return false;
}

void call(DVR_IFO_HANDLE* h, const Call& c)
{
    const uint32_t size = uint32_t(h->i32MapSize);
    const uint32_t addr = h->pMapData + c.value % size;
    const auto n = uint16_t(c.value);
    switch (c.op) {
    case 0:
    case 1: {
        const uint32_t room = dvrIfoGetMMapTableSA(h, c.type, n);
        if (room != 0 && (room < h->pMapData || room - h->pMapData >= size))
            abort();
        break;
    }
    case 2:
        dvrSetMmapLookupTable(h, c.type, n);
        break;
    case 3:
        dvrResetMmapLookupTable(h, c.type, addr);
        break;
    case 4:
        TransferIndex(h, c.type, n);
        break;
    case 5:
        dvrGetMmapSlotIndex(h, c.type, addr);
        break;
    case 6:
        dvrResetMmapLookupTable(h, c.type, c.value);
        break;
    default:
        dvrClearMmapLookupTable(h, uint8_t(c.type & 1));
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::board_once();
    std::vector<uint8_t> file = filled();
    const std::vector<Call> calls = apply(data, size, file);
    if (!fuzz::write_file(working_path(), file.data(), file.size()))
        abort();
    SetVmgiMaxNs(nullptr, true);
    DVR_IFO_HANDLE* h = dvrIfoOpen(nullptr, DVR_DISC_HDD, 0, 1);
    if (h == nullptr)
        return 0;
    if (heap_addresses_left(h))
        abort();
    Walk(h).tables(h);
    for (const Call& c : calls)
        call(h, c);
    std::vector<uint8_t> image;
    dvrIfoBuildImage(h, image);
    dvrIfoClose(h);
    return 0;
}
