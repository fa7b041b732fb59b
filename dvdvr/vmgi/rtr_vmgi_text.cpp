// Text information of the model: the primary texts of playlists and
// programs, the disc's representative name, the item texts of TXTDT_MG,
// the private item that describes a recording's source, and the new
// original program a recording starts.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dvdfile/dvr_ifo_tables.h"
#include "dvdvr/vmgi/rtr_vmgi.h"
#include "dvdvr/vmgi/rtr_vmgi_fields.h"

namespace {

// Entries of a private item: {code, length, data}.
constexpr uint8_t kItemSourceCode = 0x60;
constexpr uint8_t kItemTextCode = 0x90;
constexpr size_t kItemEntryMax = 255;
constexpr const char* kItemLine = "VLL";
constexpr const char* kItemDv = "VLDV";
constexpr const char* kItemChannel = "VL%dCh";
constexpr const char* kItemName = "VLNM";
constexpr const char* kItemMode = "VLRM%d";
constexpr const char* kItemLast = "VLM168";

constexpr int32_t kNoMode = -1;

// Appends one {code, length, data} entry; data longer than an entry holds
// is cut to fit its length byte.
void PutEntry(std::vector<uint8_t>* item, uint8_t code, const std::string& data)
{
    const size_t n = std::min(data.size(), kItemEntryMax);
    item->push_back(code);
    item->push_back(uint8_t(n));
    item->insert(item->end(), data.begin(), data.begin() + long(n));
}

// Appends a heap copy of the `size` bytes at `data` as the last item of the
// handle's manager, creating the manager with character set `chrs` when
// there is none: 1, or 0 with the items as they were. Both arrays are
// replaced by ones of one entry more.
int AppendItem(DVR_IFO_HANDLE* handle, const uint8_t* data, uint16_t size, uint8_t chrs)
{
    auto* item = static_cast<uint8_t*>(handle != nullptr ? dvrIfoAlloc(size) : nullptr);
    if (item == nullptr)
        return 0;
    memcpy(item, data, size);
    auto* mg = dvrIfoPtr<TXTDT_MG>(handle->pTXTDT_MG);
    if (mg == nullptr) {
        mg = static_cast<TXTDT_MG*>(dvrIfoAlloc(sizeof(TXTDT_MG)));
        if (mg == nullptr) {
            dvrIfoFree(item);
            return 0;
        }
        mg->byCHRS = chrs;
        handle->pTXTDT_MG = dvrIfoAddr(mg);
    }
    const int count = mg->i16IT_TXT_SRP_Ns;
    auto* srp = static_cast<IT_TXT_SRP*>(dvrIfoAlloc(size_t(count + 1) * sizeof(IT_TXT_SRP)));
    auto* texts = static_cast<uint32_t*>(dvrIfoAlloc(size_t(count + 1) * sizeof(uint32_t)));
    if (srp == nullptr || texts == nullptr) {
        dvrIfoFree(srp);
        dvrIfoFree(texts);
        dvrIfoFree(item);
        return 0;
    }
    if (count > 0) {
        memcpy(srp, dvrIfoPtr<IT_TXT_SRP>(mg->pIT_TXT_SRP), size_t(count) * sizeof(IT_TXT_SRP));
        memcpy(texts, dvrIfoPtr<uint32_t>(mg->pIT_TXT), size_t(count) * sizeof(uint32_t));
    }
    srp[count].i16IT_TXT_SZ = size;
    texts[count] = dvrIfoAddr(item);
    dvrIfoFree(dvrIfoPtr<void>(mg->pIT_TXT_SRP));
    dvrIfoFree(dvrIfoPtr<void>(mg->pIT_TXT));
    mg->pIT_TXT_SRP = dvrIfoAddr(srp);
    mg->pIT_TXT = dvrIfoAddr(texts);
    mg->i16IT_TXT_SRP_Ns = static_cast<uint16_t>(count + 1);
    return 1;
}

// What a queued recording request held, read before the request is freed.
struct SourceRequest {
    int32_t kind = 0;
    uint16_t channel = 0;
    bool hasName = false;
    std::string name;
};

}  // namespace

// ---- primary texts and the disc name -------------------------------------------------------------

int CRTR_VMGI::SetPLPrimaryText(int pl, VR_PRM_TEXT text)
{
    if (xRefusesPlaylistEdit(__LINE__, __func__))
        return 0;
    PL_SRP* s = xGetPLSRP(pl);
    if (s == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(s->PRM_TXT, text.bytes, DVR_PRM_TXT_SIZE);
    return 1;
}

int CRTR_VMGI::GetPLPrimaryText(int pl, char out[DVR_PRM_TXT_SIZE])
{
    const PL_SRP* s = xGetPLSRP(pl);
    if (s == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(out, s->PRM_TXT, DVR_PRM_TXT_SIZE);
    return 1;
}

int CRTR_VMGI::SetOrgPGPrimaryText(int pg, VR_PRM_TEXT text)
{
    PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(p->PRM_TXT, text.bytes, DVR_PRM_TXT_SIZE);
    return 1;
}

int CRTR_VMGI::GetOrgPGPrimaryText(int pg, char out[DVR_PRM_TXT_SIZE])
{
    const PGI* p = xGetPGI(pg);
    if (p == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    memcpy(out, p->PRM_TXT, DVR_PRM_TXT_SIZE);
    return 1;
}

int CRTR_VMGI::SetDiscRepName(VR_PRM_TEXT name)
{
    if (auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr)
        memcpy(mat->DISC_REP_NM, name.bytes, DVR_PRM_TXT_SIZE);
    return 1;
}

int CRTR_VMGI::GetDiscRepName(char out[DVR_PRM_TXT_SIZE])
{
    if (auto* mat = m_pIfoHandle != nullptr ? dvrIfoPtr<VMGI_MAT>(m_pIfoHandle->pVMGI_MAT) : nullptr)
        memcpy(out, mat->DISC_REP_NM, DVR_PRM_TXT_SIZE);
    return 1;
}

// ---- item texts ---------------------------------------------------------------------------------

int CRTR_VMGI::xInsertIT_TXT(uint16_t size, const uint8_t* data)
{
    if (AppendItem(m_pIfoHandle, data, size, GetPrimaryTextCHRS()) == 0) {
        VMGI_FAILED();
        return 0;
    }
    return 1;
}

int CRTR_VMGI::xDelIT_TXT(uint16_t item)
{
    auto* mg = m_pIfoHandle != nullptr ? dvrIfoPtr<TXTDT_MG>(m_pIfoHandle->pTXTDT_MG) : nullptr;
    const int count = mg != nullptr ? mg->i16IT_TXT_SRP_Ns : 0;
    if (item < 1 || item > count) {
        VMGI_FAILED();
        return 0;
    }
    auto* oldSrp = dvrIfoPtr<IT_TXT_SRP>(mg->pIT_TXT_SRP);
    auto* oldTexts = dvrIfoPtr<uint32_t>(mg->pIT_TXT);
    if (count == 1) {
        dvrFree_TXTDT_MG(mg);
        m_pIfoHandle->pTXTDT_MG = 0;
        return 1;
    }
    auto* srp = static_cast<IT_TXT_SRP*>(dvrIfoAlloc(size_t(count - 1) * sizeof(IT_TXT_SRP)));
    auto* texts = static_cast<uint32_t*>(dvrIfoAlloc(size_t(count - 1) * sizeof(uint32_t)));
    if (srp == nullptr || texts == nullptr) {
        dvrIfoFree(srp);
        dvrIfoFree(texts);
        VMGI_FAILED();
        return 0;
    }
    const int at = item - 1;
    memcpy(srp, oldSrp, size_t(at) * sizeof(IT_TXT_SRP));
    memcpy(srp + at, oldSrp + at + 1, size_t(count - item) * sizeof(IT_TXT_SRP));
    memcpy(texts, oldTexts, size_t(at) * sizeof(uint32_t));
    memcpy(texts + at, oldTexts + at + 1, size_t(count - item) * sizeof(uint32_t));
    dvrIfoFree(dvrIfoPtr<void>(oldTexts[at]));
    dvrIfoFree(oldSrp);
    dvrIfoFree(oldTexts);
    mg->pIT_TXT_SRP = dvrIfoAddr(srp);
    mg->pIT_TXT = dvrIfoAddr(texts);
    mg->i16IT_TXT_SRP_Ns = static_cast<uint16_t>(count - 1);
    return 1;
}

int CRTR_VMGI::xCheckIT_TXT_Used(uint16_t item, uint8_t* unreferenced)
{
    auto* mg = m_pIfoHandle != nullptr ? dvrIfoPtr<TXTDT_MG>(m_pIfoHandle->pTXTDT_MG) : nullptr;
    const int count = mg != nullptr ? mg->i16IT_TXT_SRP_Ns : 0;
    if (item < 1 || item > count) {
        VMGI_FAILED();
        return 0;
    }
    *unreferenced = 1;
    for (int pl = 1; pl <= GetPLNs(); ++pl) {
        if (const PL_SRP* s = xGetPLSRP(pl); s != nullptr && s->i16IT_TXT_SRPN == item) {
            *unreferenced = 0;
            return 1;
        }
    }
    const PGCI* org = xGetPGCI(0);
    for (int pg = 1; org != nullptr && pg <= org->i16PG_Ns; ++pg) {
        if (const PGI* p = xGetPGI(pg); p != nullptr && p->i16IT_TXT_SRPN == item) {
            *unreferenced = 0;
            return 1;
        }
    }
    return 1;
}

// ---- the private item of a recording --------------------------------------------------------------

int CRTR_VMGI::Set_IT_TXT()
{
    // The first queued request of each kind asked for is taken out and
    // consumed, whether it can be used or not.
    auto take = [this](uint32_t kind) -> CRecFlag* {
        for (int i = 0; i < m_aRecFlags.GetSize(); ++i) {
            CRecFlag* flag = m_aRecFlags[i];
            if (flag->m_uKind == kind) {
                m_aRecFlags.Remove(flag);
                return flag;
            }
        }
        return nullptr;
    };
    bool haveSource = false, haveMode = false;
    SourceRequest source;
    int32_t mode = kNoMode;
    if ((m_uRecTextFlags & VR_REC_FLAG_SOURCE) != 0) {
        if (CRecFlag* flag = take(VR_REC_FLAG_SOURCE)) {
            haveSource = true;
            memcpy(&source.kind, flag->m_abPayload, sizeof source.kind);
            VR_REC_SOURCE* value = nullptr;
            if (flag->m_uUsed >= sizeof(int32_t) + sizeof value)
                memcpy(&value, flag->m_abPayload + sizeof(int32_t), sizeof value);
            if (value != nullptr) {
                source.channel = value->channel;
                source.hasName = value->name != nullptr;
                if (source.hasName)
                    source.name = value->name;
            }
            delete flag;  // with the source record and its name copy
        }
    }
    if ((m_uRecTextFlags & VR_REC_FLAG_MODE) != 0) {
        if (CRecFlag* flag = take(VR_REC_FLAG_MODE)) {
            haveMode = true;
            memcpy(&mode, flag->m_abPayload, sizeof mode);
            delete flag;
        }
    }
    if (!haveSource && !haveMode)
        return 0;
    if ((haveSource && source.kind == 0) || (haveMode && mode == kNoMode)) {
        VMGI_FAILED();
        return 0;
    }

    std::vector<uint8_t> item;
    if (haveSource) {
        char text[32];
        switch (source.kind) {
        case VR_REC_SOURCE_LINE:
            PutEntry(&item, kItemSourceCode, std::string(kItemLine) + char(uint8_t(source.channel)));
            break;
        case VR_REC_SOURCE_DV:
            PutEntry(&item, kItemSourceCode, kItemDv);
            break;
        case VR_REC_SOURCE_TUNER:
            snprintf(text, sizeof text, kItemChannel, int(source.channel));
            PutEntry(&item, kItemSourceCode, text);
            if (source.hasName)
                PutEntry(&item, kItemTextCode, kItemName + source.name);
            break;
        default:
            VMGI_FAILED();
            return 0;
        }
    }
    if (haveMode) {
        char text[32];
        snprintf(text, sizeof text, kItemMode, int(mode));
        PutEntry(&item, kItemTextCode, text);
    }
    PutEntry(&item, kItemTextCode, kItemLast);

    // A manager made for a private item has character set 0.
    if (AppendItem(m_pIfoHandle, item.data(), static_cast<uint16_t>(item.size()), 0) == 0) {
        VMGI_FAILED();
        return 0;
    }
    return dvrIfoPtr<TXTDT_MG>(m_pIfoHandle->pTXTDT_MG)->i16IT_TXT_SRP_Ns;
}

// ---- a recording's program ----------------------------------------------------------------------

int CRTR_VMGI::AddOrgPG(uint32_t flags)
{
    COsalMutexGuard guard(&m_oLock);
    m_uRecTextFlags = flags;
    PGCI* org = xGetPGCI(0);
    if (org == nullptr) {
        VMGI_FAILED();
        return 0;
    }
    const uint8_t disc = GetDiscType();
    if (org->i16PG_Ns >= xGetPGIRoom()) {
        VMGI_FAILED();
        return 0;
    }
    ++org->i16PG_Ns;
    m_nRecordingPG = org->i16PG_Ns;
    if (disc != DVR_DISC_HDD)
        xGetPGI(org->i16PG_Ns)->i16IT_TXT_SRPN = static_cast<uint16_t>(Set_IT_TXT());
    return org->i16PG_Ns;
}

int CRTR_VMGI::xGetPGIRoom()
{
    // The program table holds the programs its disc type has room for:
    // the working file's area, the heap table, or exactly those of a disc.
    const PGCI* org = xGetPGCI(0);
    const uint8_t disc = GetDiscType();
    if (org == nullptr)
        return 0;
    return disc == DVR_DISC_HDD ? GetVmgiMaxNs(7) : disc == DVR_DISC_OPTICAL ? int(org->i16PG_Ns) : DVR_PGI_CAPACITY;
}
