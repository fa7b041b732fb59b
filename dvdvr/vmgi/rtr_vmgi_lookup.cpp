// VOBU, still-entry and cell lookups: sizes, addresses and durations of
// VOBUs and still entries, a cell's VOB information number and frame count.
// Each takes the model's lock; a number outside its table fails with the
// model's failure line.
//
// The VOBU index: the running sums of a movie VOB's VOBU sizes and playback
// times, kept beside the tables so that an address or a frame position is
// found by one read or a binary search instead of a walk from VOBU 1. The
// sums are taken from the VOB's list at the first lookup after a change of
// the tables and extended when a recording appends to the list.
#include <algorithm>

#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

// ---- the VOBU index -----------------------------------------------------------------------------

const CRTR_VMGI::VobuSums* CRTR_VMGI::xTakeVobuSums(int vobi, const VOBU_ENT* list, int count, uint32_t generation)
{
    // After a change of the tables every VOB's sums are taken again.
    if (m_uVobuSumsGeneration != generation) {
        m_aVobuSums.clear();
        m_uVobuSumsGeneration = generation;
    }
    if (m_aVobuSums.size() < size_t(vobi))
        m_aVobuSums.resize(size_t(vobi));
    VobuSums& sums = m_aVobuSums[size_t(vobi) - 1];
    if (sums.list != list || sums.Count() > count) {
        sums.list = list;
        sums.sectors.assign(1, 0);
        sums.frames.assign(1, 0);
        sums.fields.assign(1, 0);
    }
    // Entries appended since the sums were taken are added to them.
    sums.sectors.reserve(size_t(count) + 1);
    sums.frames.reserve(size_t(count) + 1);
    sums.fields.reserve(size_t(count) + 1);
    for (int k = sums.Count(); k < count; ++k) {
        sums.sectors.push_back(sums.sectors.back() + VobuSectors(list[k]));
        sums.frames.push_back(sums.frames.back() + VobuFrames(list[k]));
        sums.fields.push_back(sums.fields.back() + VobuFields(list[k]));
    }
    return &sums;
}

int CRTR_VMGI::VobuSums::Find(int frame, bool beyond, int* before) const
{
    // frames[k] holds the frames of VOBUs 1..k; the answer is the first k
    // from 1 whose sum is above `key` (`beyond` asks for the first sum past
    // `frame`, else the first that reaches it).
    const int32_t* sums = frames.data();
    const ptrdiff_t count = ptrdiff_t(frames.size()) - 1;
    const int64_t total = sums[count];
    const int64_t key = beyond ? int64_t(frame) : int64_t(frame) - 1;
    ptrdiff_t at;
    if (key < 0) {
        at = 1;
    } else if (key >= total) {
        at = count + 1;
    } else {
        // The VOBUs of a VOB hold nearly the same number of frames (one GOP
        // each): the search starts where the frame lies at the VOB's mean
        // VOBU length and widens its steps away from there, so that it
        // takes a few reads near the guess and a binary search's at worst.
        const ptrdiff_t guess = 1 + ptrdiff_t(key * count / total);
        ptrdiff_t lo, hi;  // the answer lies in [lo, hi], sums[hi] > key
        if (sums[guess] <= key) {
            lo = guess + 1;
            hi = count;
            for (ptrdiff_t step = 1; guess + step < count; step *= 2) {
                if (sums[guess + step] > key) {
                    hi = guess + step;
                    break;
                }
                lo = guess + step + 1;
            }
        } else {
            lo = 1;
            hi = guess;
            for (ptrdiff_t step = 1; guess - step >= 1; step *= 2) {
                if (sums[guess - step] <= key) {
                    lo = guess - step + 1;
                    break;
                }
                hi = guess - step;
            }
        }
        at = std::upper_bound(sums + lo, sums + hi, key) - sums;
    }
    if (at > count) {
        *before = int(total);
        return 0;
    }
    *before = sums[at - 1];
    return int(at);
}

namespace {

// Of running sums, those of entries first..last cut to the sums' entries.
int range_of(const std::vector<int32_t>& sums, int first, int last)
{
    const int count = int(sums.size()) - 1;
    first = first < 1 ? 1 : first;
    last = last > count ? count : last;
    return first <= last ? sums[size_t(last)] - sums[size_t(first) - 1] : 0;
}

}  // namespace

int CRTR_VMGI::xSumVobuSectors(int vobi, int first, int last)
{
    COsalMutexGuard guard(&m_oLock);
    const VobuSums* sums = xVobuSums(vobi, xGetMVOBI(vobi));
    return sums != nullptr ? range_of(sums->sectors, first, last) : 0;
}

int CRTR_VMGI::xSumVobuFrames(int vobi, int first, int last)
{
    COsalMutexGuard guard(&m_oLock);
    const VobuSums* sums = xVobuSums(vobi, xGetMVOBI(vobi));
    return sums != nullptr ? range_of(sums->frames, first, last) : 0;
}

int CRTR_VMGI::xSumVobuFields(int vobi, int first, int last)
{
    COsalMutexGuard guard(&m_oLock);
    const VobuSums* sums = xVobuSums(vobi, xGetMVOBI(vobi));
    return sums != nullptr ? range_of(sums->fields, first, last) : 0;
}

int CRTR_VMGI::xFindVobuByFrame(int vobi, int frame, bool beyond, int* before)
{
    COsalMutexGuard guard(&m_oLock);
    const VobuSums* sums = xVobuSums(vobi, xGetMVOBI(vobi));
    if (sums == nullptr) {
        *before = 0;
        return 0;
    }
    return sums->Find(frame, beyond, before);
}

// ---- lookups ------------------------------------------------------------------------------------

int CRTR_VMGI::xGetVOBUField(int vobi, int vobu, int (*field)(const VOBU_ENT&), int* value, int line,
                             const char* name)
{
    const VOBU_ENT* e = xGetVOBUEnt(vobi, vobu);
    if (e == nullptr) {
        VmgiReportFailure(line, name);
        return 0;
    }
    *value = field(*e);
    return 1;
}

int CRTR_VMGI::GetMVOBU_SZ(int vobi, int vobu, int* sectors)
{
    COsalMutexGuard guard(&m_oLock);
    return xGetVOBUField(vobi, vobu, VobuSectors, sectors, __LINE__, __func__);
}

int CRTR_VMGI::GetMVOBU_PB_TM(int vobi, int vobu, int* frames)
{
    COsalMutexGuard guard(&m_oLock);
    return xGetVOBUField(vobi, vobu, VobuFrames, frames, __LINE__, __func__);
}

int CRTR_VMGI::GetMVOBU_1STREF_SZ(int vobi, int vobu, int* sectors)
{
    COsalMutexGuard guard(&m_oLock);
    return xGetVOBUField(vobi, vobu, [](const VOBU_ENT& e) { return int(e.by1STREF_SZ); }, sectors, __LINE__,
                         __func__);
}

int CRTR_VMGI::GetMVOBUAddr(int vobi, int vobu, int* sector)
{
    COsalMutexGuard guard(&m_oLock);
    const M_VOBI* v = xGetMVOBI(vobi);
    const VobuSums* sums = xVobuSums(vobi, v);
    if (sums == nullptr || vobu < 1 || vobu > sums->Count()) {
        VMGI_FAILED();
        return 0;
    }
    *sector = v->i32ADR_OFS + sums->sectors[size_t(vobu) - 1];
    return 1;
}

int CRTR_VMGI::GetSVOBEntSZ(int vogi, int entry, int* size, int* audioSize)
{
    COsalMutexGuard guard(&m_oLock);
    const S_VOB_ENT* e = xGetSVOBEnt(vogi, entry);
    if (e == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    int audio = 0;
    if (e->byS_VOB_ENT_TY == kStillAudioRef) {
        const S_AA_ENT* aa = xGetSAAEntOf(e);
        if (aa == nullptr || audioSize == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        audio = aa->value[0];
    }
    *size = StoredSectors(*e);
    if (audioSize != nullptr)
        *audioSize = audio;
    return 1;
}

int CRTR_VMGI::GetSVOBEntAddr(int vogi, int entry, int* address, int* audioAddress)
{
    COsalMutexGuard guard(&m_oLock);
    const S_VOGI* g = xGetSVOGI(vogi);
    const S_VOB_ENT* e = xGetSVOBEnt(vogi, entry);
    if (e == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    int at = g->i32S_VOG_SA;
    for (int i = 1; i < entry; ++i) {
        const S_VOB_ENT* before = xGetSVOBEnt(vogi, i);
        if (before == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        at += StoredSectors(*before);
    }
    int audio = 0;
    if (e->byS_VOB_ENT_TY == kStillAudioRef) {
        // The group's start in the audio file, then its entries before this one.
        const S_AA_ENT* aa = xGetSAAEntOf(e);
        if (aa == nullptr || audioAddress == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        const S_AAGI* group = xGetSAAGI(Get16(Body(*e) + kBodyAudio));
        audio = static_cast<int>(group->value_2);
        for (const S_AA_ENT* before = dvrIfoPtr<S_AA_ENT>(group->pS_AA_ENT); before < aa; ++before)
            audio += before->value[0];
    }
    *address = at;
    if (audioAddress != nullptr)
        *audioAddress = audio;
    return 1;
}

int CRTR_VMGI::GetSVOBEntFrameNs(int vogi, int entry, int* frames)
{
    COsalMutexGuard guard(&m_oLock);
    const S_VOB_ENT* e = xGetSVOBEnt(vogi, entry);
    if (e == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    switch (e->byS_VOB_ENT_TY) {
    case kStillVideo:
        *frames = static_cast<int>(xGetFrameFromSec(GetDiscStillTime()));
        return 1;
    case kStillAudioRef: {
        // The duration is that of the referenced additional-audio entry.
        const S_AA_ENT* aa = xGetSAAEntOf(e);
        if (aa == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        *frames = aa->value[1] / 2;
        return 1;
    }
    default:
        *frames = Get16(Body(*e) + kBodyFields) / 2;
        return 1;
    }
}

int CRTR_VMGI::GetCurSCellEPEnt(int /*vogi*/, int ep, int* entry)
{
    COsalMutexGuard guard(&m_oLock);
    const S_C_EPI* e = xGetSCellEP(0, m_oVrNav.oRead.nCell, ep);
    if (e == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    *entry = e->byS_VOB_ENTN;
    return 1;
}

int CRTR_VMGI::GetCellVOBINo(int pgc, uint8_t cellType, int cell, int* vobi)
{
    COsalMutexGuard guard(&m_oLock);
    if (cellType == DVR_CELL_MOVIE) {
        if (const M_CI* ci = xGetMCellInfo(pgc, cell)) {
            *vobi = ci->i16M_VOBI_SRPN;
            return 1;
        }
    } else if (const S_CI* ci = xGetSCellInfo(pgc, cell)) {
        *vobi = ci->i16S_VOGI_SRPN;
        return 1;
    }
    VMGI_FAILED();
    return 0;
}

int CRTR_VMGI::GetCellFrameNs(int pgc, int cell, int mode, int* frames, int* firstInVobu)
{
    COsalMutexGuard guard(&m_oLock);
    const CI_SRP* entry = xGetPGCCellEntry(pgc, cell);
    if (entry == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (dvrIfoPtr<void>(entry->pCI) == nullptr)
        return 0;
    if (const M_CI* ci = xGetMCellInfo(pgc, cell)) {
        const int duration = xGetCellFrameDuration(pgc, cell);
        *frames = static_cast<int>((ci->C_V_E_PTM.base - ci->C_V_S_PTM.base) / uint32_t(duration)) + 1;
        if (firstInVobu == nullptr)
            return 1;
        const M_VOBI* v = xGetMVOBI(ci->i16M_VOBI_SRPN);
        if (v == nullptr) {
            VMGI_FAILED();
            return 0;
        }
        const int d = static_cast<int>((ci->C_V_S_PTM.base - v->VOB_V_S_PTM.base) / uint32_t(duration));
        // The frames of the VOBUs before the first one that reaches past d.
        int sum = 0;
        xFindVobuByFrame(ci->i16M_VOBI_SRPN, d, true, &sum);
        *firstInVobu = d - sum + 1;
        return 1;
    }
    const S_CI* ci = xGetSCellInfo(pgc, cell);
    if (ci == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    if (mode == 0) {
        *frames = ci->byS_E_VOB_ENTN - ci->byS_S_VOB_ENTN + 1;
        return 1;
    }
    int total = 0;
    for (int e = ci->byS_S_VOB_ENTN; e <= ci->byS_E_VOB_ENTN; ++e) {
        int f = 0;
        if (!GetSVOBEntFrameNs(ci->i16S_VOGI_SRPN, e, &f)) {
            VMGI_FAILED();
            return 0;
        }
        total += f;
    }
    *frames = total;
    if (firstInVobu != nullptr)
        *firstInVobu = 1;
    return 1;
}

int CRTR_VMGI::GetMVOBUFrameOffset(int vobi, int frame, int* offset)
{
    COsalMutexGuard guard(&m_oLock);
    int before = 0;
    if (xFindVobuByFrame(vobi, frame, false, &before) != 0) {
        *offset = frame - before;
        return 1;
    }
    VMGI_FAILED();
    return 0;
}

int CRTR_VMGI::GetOrgPGEPNs(int pg, int* eps)
{
    COsalMutexGuard guard(&m_oLock);
    *eps = 0;
    const PGI* p = xGetPGI(pg);
    if (p == nullptr)
        return 0;
    int first = 1;
    for (int i = 1; i < pg; ++i)
        first += xGetPGI(i)->i16C_Ns;
    int total = 0;
    for (int cell = first; cell < first + p->i16C_Ns; ++cell) {
        if (const M_CI* m = xGetMCellInfo(0, cell)) {
            total += m->i16C_EPI_Ns;
        } else if (const S_CI* s = xGetSCellInfo(0, cell)) {
            total += s->i16C_EPI_Ns;
        } else {
            VMGI_FAILED();
            return 0;
        }
    }
    *eps = total;
    return 1;
}
