// The data output writer of the file authoring filter. The muxer's delivery
// thread queues media samples (Deliver); a thread of the writer's own takes
// them from the counted queue and appends them to a file of the recording
// store at an explicit byte position, sends them to a connected socket, or
// drops them on request. Ten failed writes raise FE_RECORD_DISC_ERROR once;
// the end of the recording (the announced block count reached, or the empty
// end marker before it; a tail of less than a block queued behind the
// count is written first) syncs the file and raises FE_RECORD_STOP, after
// FE_RECORD_DISC_ERROR when a write or that sync failed since the last
// report.
//
// The control path (the filter's operations) sets the output, the position,
// the announced count and the flags at any time while the writer runs: they
// are atomics, read once per sample.
#pragma once

#include <atomic>
#include <cstdint>

#include "filters/CFilter.h"
#include "filters/CMediaSample.h"
#include "filters/Include/UTIL/ulQueue.h"
#include "platform/cthread.h"

struct GFile;
class IMemAllocator;

// Bytes of one recording block: the writer and the filter count in them.
constexpr uint32_t DATA_OUTPUT_BLOCK_SIZE = 2048;

class CDataOutput {
public:
    explicit CDataOutput(unsigned queueCapacity);
    virtual ~CDataOutput();
    CDataOutput(const CDataOutput&) = delete;
    CDataOutput& operator=(const CDataOutput&) = delete;

    // Creates the thread on first use, runs it when it is not running,
    // clears both block counters and keeps the owner, whose flow manager
    // receives the notifications.
    HRESULT Start(CBaseFilter* owner);
    // The caller keeps its reference: the queue takes one of its own
    // (unlike a pin's Deliver, which takes the caller's), given back once
    // the writer has written or dropped the sample, or when the output
    // ends. Waits without limit for room.
    HRESULT Deliver(IMediaSample* sample);
    // The output: a file of the store or a connected socket descriptor;
    // setting one clears the other. ClearOutput leaves none. Once a switch
    // returns, the writer holds nothing of the old output: it may be closed.
    HRESULT SetOutput(GFile* file);
    HRESULT SetOutput(int socket);
    HRESULT ClearOutput();
    HRESULT SetAllocator(IMemAllocator* allocator);
    HRESULT ClearAllocator();
    // The block count the filter announces at the end of the stream; 0: not
    // announced.
    HRESULT SetExpectedBlocks(uint32_t count);

    // The thread body: runs RunOutput; any result but 1 stops the program.
    static void ThreadDataOutput(void* writer);

protected:
    // The work loop of the writer thread; 1 when it ends normally.
    virtual int RunOutput() = 0;

    // Raises `code` on the owner's flow manager: S_OK, or E_FAIL without an
    // owner, a flow or when the flow refuses it.
    HRESULT NotifyOwner(long code);
    // The writer thread, for the derived class's shutdown.
    CThread* Thread() { return m_pThread; }
    // Sets the output and, while the writer runs, waits until it has let go
    // of the old one (a null marker in the queue, answered on m_oSwitched).
    void SwitchOutput(GFile* file, int socket);

    std::atomic<GFile*> m_hOutput;
    std::atomic<int> m_hSocket;  // -1: none
    CThread* m_pThread;
    std::atomic<IMemAllocator*> m_pAllocator;
    ulSemCirQueue<IMediaSample*> m_oQueue;
    std::atomic<uint32_t> m_nWrittenBlocks;   // taken from the queue since Start
    std::atomic<uint32_t> m_nExpectedBlocks;  // announced at the end; 0 none
    std::atomic<CBaseFilter*> m_pOwner;
    COsalSemaphore m_oSwitched;  // the writer's answer to a switch marker
};

class CFileDataOutput : public CDataOutput {
public:
    explicit CFileDataOutput(unsigned queueCapacity);
    // Ends the writer thread and waits for it.
    ~CFileDataOutput() override;

    // Byte offset in the file where the next sample goes; 0.
    int SetPosition(uint64_t offset);
    // 1: send the samples to the socket output.
    void SetSocket(uint8_t on);
    // 1: take the samples and release them unwritten, until the recording ends.
    void SetDropData(uint8_t on);

protected:
    int RunOutput() override;

    std::atomic<uint64_t> m_ullPosition;
    std::atomic<uint32_t> m_failCount;  // failed writes since the last report
    std::atomic<uint8_t> m_bSocket;
    std::atomic<uint8_t> m_bDropData;

private:
    // Sends, drops or writes one sample's bytes; the count the output took
    // (`size` when dropped).
    long WriteSample(GFile* file, const BYTE* data, uint32_t size, bool toSocket, bool dropping);
    // The next queued sample is data of less than a block: the tail of a
    // recording whose announced count is already reached.
    bool TailQueued();
    // Counts a failed write and raises FE_RECORD_DISC_ERROR at the tenth.
    void CountFailure(uint32_t size, long result);
    // Syncs `file` (a file output, or null), clears the recording's counters
    // and the drop flag, raises FE_RECORD_DISC_ERROR when a write or the sync
    // failed since the last report, then FE_RECORD_STOP (up to five tries,
    // 100 ms apart).
    void EndRecording(GFile* file);
};
