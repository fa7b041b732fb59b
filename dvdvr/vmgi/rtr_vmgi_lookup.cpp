// VOBU, still-entry and cell lookups: sizes, addresses and durations of
// VOBUs and still entries, a cell's VOB information number and frame count.
// Each takes the model's lock; a number outside its table fails with the
// model's failure line.
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

using namespace vmgi;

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
    if (v == nullptr || xGetVOBUEnt(vobi, vobu) == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    int count = 0;
    const VOBU_ENT* e = xGetVOBUEnts(vobi, &count);
    int at = v->i32ADR_OFS;
    for (int i = 0; i < vobu - 1; ++i)
        at += VobuSectors(e[i]);
    *sector = at;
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
        int count = 0;
        const VOBU_ENT* e = xGetVOBUEnts(ci->i16M_VOBI_SRPN, &count);
        int sum = 0;
        for (int i = 0; i < count && d >= sum + VobuFrames(e[i]); ++i)
            sum += VobuFrames(e[i]);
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
    int count = 0;
    const VOBU_ENT* e = xGetVOBUEnts(vobi, &count);
    int before = 0;
    for (int i = 0; i < count; ++i) {
        if (frame <= before + VobuFrames(e[i])) {
            *offset = frame - before;
            return 1;
        }
        before += VobuFrames(e[i]);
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
