// Start state of the DVD-VR model: the format limits its neighbours read,
// and the authoring filters as the record flow manager reaches them.
#include <cstdio>

#include "dvdvr/CVRAuthoring.h"
#include "dvdvr/crtr_vmgi.h"

namespace {

constexpr uint32_t kDefaultLimits[VMGI_MAX_NS_COUNT] = {
    255, 2000, 2000, 2000, 2000, 2000, 2000, 999, 999, 999,
    4000, 200, 64, 100, 12000, 1400, 320, 576, 1100};
constexpr uint32_t kLivePauseLimits[VMGI_MAX_NS_COUNT] = {
    30, 30, 30, 30, 1, 30, 1, 1, 1, 1,
    900, 45, 1, 1, 2700, 315, 5, 9, 11};

uint32_t g_limits[VMGI_MAX_NS_COUNT] = {
    255, 2000, 2000, 2000, 2000, 2000, 2000, 999, 999, 999,
    4000, 200, 64, 100, 12000, 1400, 320, 576, 1100};

}  // namespace

int GetVmgiMaxNs(uint8_t index)
{
    return index < VMGI_MAX_NS_COUNT ? static_cast<int>(g_limits[index]) : 0;
}

void SetVmgiMaxNs(CRTR_VMGI* /*model*/, bool live_pause)
{
    const uint32_t* set = live_pause ? kLivePauseLimits : kDefaultLimits;
    for (int i = 0; i < VMGI_MAX_NS_COUNT; ++i)
        g_limits[i] = set[i];
}

// ---- authoring filters ----------------------------------------------------------------------

namespace {

constexpr unsigned int kMaxChapterVobus = 4000;

}  // namespace

CVRAuthoring::CVRAuthoring() : m_bDropAllData(false), m_chapterPeriod(0) {}

CVRAuthoring::~CVRAuthoring() = default;

int CVRAuthoring::DropAllData()
{
    printf("//////////////////////////////DropAllData////////--- %d\n", int(m_bDropAllData));
    m_bDropAllData = true;
    return 1;
}

// The model's VOBU entry allocation is not built yet: it takes every period.
HRESULT CVRAuthoring::SetChapterPeriod(unsigned int vobus)
{
    if (vobus > kMaxChapterVobus)
        vobus = kMaxChapterVobus;
    m_chapterPeriod = vobus;
    return S_OK;
}

CFileAuthoring::CFileAuthoring() : m_bWriterDropAllData(false) {}

CFileAuthoring::~CFileAuthoring() = default;

void CFileAuthoring::DropAllData() { m_bWriterDropAllData = true; }
