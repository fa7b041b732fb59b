// The "Record_Flow" thread of the record flow manager: it drains the
// encoders into the muxer, drives the muxer, takes the audio firmware's pause
// requests and pauses an audio-only recording when the muxer has no output
// space, and tells the application when the output is ready again. Also the
// completion of automatic pauses and the drop of a recording's data after a
// disc error.
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

#include "dvdvr/CVRAuthoring.h"
#include "platform/pli.h"
#include "recording/CAudioEncoderFilter.h"
#include "recording/CDVDProgMux.h"
#include "recording/CRecordFlowManager.h"
#include "recording/CVideoEncoderFilter.h"

namespace {

constexpr int32_t kWakeUpWaitMs = 500;
constexpr int kMonitorNice = -1;                   // one step above normal
constexpr int kOutputSamplesNeeded = 5;
constexpr int64_t kEmergencyPauseMinimum = 180000; // 2 s before the output counts as ready
constexpr int kDiscErrorPauses = 10;
constexpr int64_t kNoLimit = 2147483647;

// Pause words of the recording clock.
struct PauseWords {
    long requested;  // word 0
    long taken;      // word 1
};
constexpr PauseWords kFirmwareRequest = {1, 0};
constexpr PauseWords kAutoPaused = {1, 1};
constexpr PauseWords kEmergencyPaused = {0, 1};

uint32_t NowLow() { return uint32_t(pli_getSTC()); }

}  // namespace

void CRecordFlowManager::MonitorThreadBody(void* manager)
{
    CRecordFlowManager* self = static_cast<CRecordFlowManager*>(manager);
    pli_setThreadName("Record_Flow");
    // A refusal (no privilege) leaves the thread at its priority.
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), kMonitorNice);
    int64_t audioPTS = 0;
    do {
        osal_SemTake(&self->m_wakeUp, kWakeUpWaitMs);
        if (self->m_pAudioEncoder != nullptr)
            audioPTS = self->m_pAudioEncoder->DeliverAudioFrame();
        if (self->m_pVideoEncoder != nullptr)
            self->m_pVideoEncoder->DeliverVideoFrame(audioPTS, int(kNoLimit));
        self->MonitorPass();
    } while (!self->m_pMonitorThread->IsStopRequested());
}

void CRecordFlowManager::MonitorPass()
{
    CBaseMuxFilter* mux = MuxFilter();
    if (m_bAutoPauseDue.load())
        AutoPause(true, false);
    if (m_pAudioEncoder != nullptr && m_muxerKind == kMuxerAudioOnly &&
        m_recordState.load() != RecordState_EmergencyPaused)
        CheckPauses(mux);
    if (m_recordState.load() == RecordState_EmergencyPaused && m_pauseTime.load() != 0)
        WatchOutput(mux);
    else if (mux != nullptr)
        mux->ProcessMux();
}

void CRecordFlowManager::CheckPauses(CBaseMuxFilter* mux)
{
    PauseWords words = {0, 0};
    m_pRecordClock->GetPauseFlags(&words.requested, &words.taken);
    if (words.requested == kFirmwareRequest.requested && words.taken == kFirmwareRequest.taken) {
        m_pRecordClock->SetPauseFlags(kAutoPaused.requested, kAutoPaused.taken);
        printf("CRecordFlowManager issue AutoPause for audio firmware !!!\n");
        AutoPauseEncode(false);
        // A StopEncode holds the command lock until the muxer has written
        // the last data, which this thread delivers: the completion only
        // tries the lock, and is due again at the next pass.
        m_bAutoPauseDue = true;
        AutoPause(true, false);
    } else if (mux != nullptr && mux->CheckOutputSpace(kOutputSamplesNeeded) != S_OK) {
        // Only a recording that runs or is paused is taken: a StopEncode
        // (without this thread) may have ended it meanwhile, and a stopped
        // recording must stay stopped, or a waiting ResumeEncode would take
        // it for an emergency pause again.
        int state = m_recordState.load();
        if (state != RecordState_Running && state != RecordState_Paused)
            return;
        m_pauseTime = int64_t(pli_getSTC());
        if (!m_recordState.compare_exchange_strong(state, RecordState_EmergencyPaused)) {
            m_pauseTime = 0;
            return;
        }
        m_pRecordClock->SetPauseFlags(kEmergencyPaused.requested, kEmergencyPaused.taken);
        printf("CRecordFlowManager issue EmergencyPause !!!\n");
    }
}

void CRecordFlowManager::WatchOutput(CBaseMuxFilter* mux)
{
    const bool space = mux != nullptr && mux->CheckOutputSpace(kOutputSamplesNeeded) == S_OK;
    if (space)
        mux->ProcessMux();
    const bool ready = space && mux->IsMuxIdle() &&
                       (m_pAudioEncoder == nullptr || m_pAudioEncoder->IsMessageQueueEmpty()) &&
                       (m_pVideoEncoder == nullptr || m_pVideoEncoder->IsMessageQueueEmpty()) &&
                       int64_t(pli_getSTC()) - m_pauseTime.load() > kEmergencyPauseMinimum;
    if (!ready)
        return;
    printf("The output buffer is ready again...\n");
    m_pauseTime = 0;
    if (!m_bDiscError.load()) {
        printf("notify FE_RECORD_OUTPUT_SPACE_AVAILABLE\n");
        Notify(FE_RECORD_OUTPUT_SPACE_AVAILABLE, 0, nullptr);
    } else {
        printf("Disc error, don't notify FE_RECORD_OUTPUT_SPACE_AVAILABLE anymore\n");
    }
}

HRESULT CRecordFlowManager::AutoPauseEncode(bool isFinish) { return AutoPause(isFinish, true); }

HRESULT CRecordFlowManager::AutoPause(bool isFinish, bool waitForLock)
{
    if (isFinish && !waitForLock && osal_SemTake(&m_commandLock, 0) != S_OK)
        return S_FALSE;
    printf("[RecordFlow::AutoPauseEncode] isFinish: %d at %d.....\n", int(isFinish), int(NowLow()));
    if (!isFinish) {
        m_bPreparingAutoPause = true;
    } else {
        if (waitForLock && !TakeCommandLock("AutoPauseEncode"))
            return S_FALSE;
        m_bAutoPauseDue = false;
        if (m_recordState.load() == RecordState_Stopped) {
            // The announcement is given up: a later resume must not wait for it.
            m_bPreparingAutoPause = false;
            printf("auto-pause happened during StopEncode....\n");
            GiveCommandLock();
            return S_OK;
        }
        m_pauseTime = int64_t(pli_getSTC());
        const int count = m_emergencyCount.fetch_add(1) + 1;
        m_bPreparingAutoPause = false;
        m_recordState = RecordState_EmergencyPaused;
        if (m_pAudioEncoder != nullptr)
            m_pAudioEncoder->SetAutoPaused();
        GiveCommandLock();
        QueueForApplication(FE_RECORD_AUTO_PAUSE);
        if (count == kDiscErrorPauses) {
            printf("Emergency Pause/Resume cnt > %d, notify FE_RECORD_DISC_ERROR! \n", kDiscErrorPauses);
            m_bDiscError = true;
            QueueForApplication(FE_RECORD_DISC_ERROR);
        }
    }
    printf("Exit Auto Pause at %d\n", int(NowLow()));
    return S_OK;
}

HRESULT CRecordFlowManager::DropAllData()
{
    if (m_bDiscError.load())
        return S_OK;
    if (m_authoringKind == kAuthoringVR) {
        printf("issue -VR drop all data....\n");
        if (CVRAuthoring* vr = dynamic_cast<CVRAuthoring*>(m_pAuthoring))
            vr->DropAllData();
    } else if (m_authoringKind == kAuthoringFile) {
        printf("issue File drop all data....\n");
        if (CFileAuthoring* file = dynamic_cast<CFileAuthoring*>(m_pAuthoring))
            file->DropAllData();
    }
    m_bDiscError = true;
    return S_OK;
}
