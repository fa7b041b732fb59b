// The audio DSP's calls (program 202) that reach an audio filter by its
// agent's instance id, and the debug dump with which the firmware writes a
// stream into numbered files when no filter owns the id.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "filters/CAudioFilter.h"
#include "filters/smw_rpc.h"
#include "platform/addr32.h"
#include "platform/board_handle.h"
#include "platform/pli.h"

namespace {

// What the firmware writes at an acknowledgement address after its request.
constexpr uint32_t kDumpAck = 0x20040529;
// DSP addresses name the board's 256 MiB of physical memory; the bits above
// select the processor's view of it.
constexpr uint32_t kDspAddressMask = 0x0FFFFFFF;
constexpr uint32_t kPhysicalMemorySize = 0x10000000;

enum : int32_t { kDumpOpen = 2, kDumpClose = 3, kDumpWrite = 4 };
enum : int32_t { kInfoValue = 2, kInfoRecord = 3 };

std::mutex g_dumpLock;
// Never destroyed: a DSP's write may still come while the static
// destructors run at the process's end.
BoardFile& g_dumpFile = *new BoardFile;

// The uncached window address of `length` bytes at DSP address `a`; null
// when they do not lie in physical memory or the window is not mapped.
void* DspAddress(uint32_t a, uint32_t length)
{
    uint32_t physical = a & kDspAddressMask;
    uint32_t start = pli_getStartAddress();
    if (start == 0 || length > kPhysicalMemorySize - physical)
        return nullptr;
    return addr32_to_ptr(start + PLI_UNCACHED_OFFSET + physical);
}

// A non-zero acknowledgement address must name a whole aligned word.
bool AckAddressValid(uint32_t ack)
{
    return ack == 0 || ((ack & 3u) == 0 && DspAddress(ack, 4) != nullptr);
}

void Acknowledge(uint32_t ack)
{
    if (ack != 0)
        pli_IPCWriteULONG(DspAddress(ack, 4), kDumpAck);
}

}  // namespace

void AudioRPCOpenFile(int number, long ackAddress)
{
    {
        std::lock_guard<std::mutex> guard(g_dumpLock);
        char name[16];
        snprintf(name, sizeof name, "%d.ac3", number);
        // One handle: an open request while a file is open ends that file.
        g_dumpFile.close();  // before the open, which may truncate the same file
        g_dumpFile = BoardFile(fopen(name, "wb"));
        printf("audio rpc open file %d %s", number, name);
    }
    Acknowledge(uint32_t(ackAddress));
}

void AudioRPCCloseFile(int number, long ackAddress)
{
    {
        std::lock_guard<std::mutex> guard(g_dumpLock);
        if (g_dumpFile.is_open()) {
            g_dumpFile.close();
            printf("audio rpc close file %d", number);
        }
    }
    Acknowledge(uint32_t(ackAddress));
}

void AudioRPCWriteFile(long dataAddress, long length, long ackAddress)
{
    {
        std::lock_guard<std::mutex> guard(g_dumpLock);
        void* data = DspAddress(uint32_t(dataAddress), uint32_t(length));
        if (g_dumpFile.is_open() && data != nullptr && length > 0)
            fwrite(data, 1, size_t(length), g_dumpFile.get());
    }
    Acknowledge(uint32_t(ackAddress));
}

void* AUDIO_RPC_ToSystem_Proc1_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CAudioFilter* filter = FilterMap_Find(argp->instanceID);
    if (filter == nullptr) {
        *result = E_FAIL;
        return result;
    }
    int32_t info[2] = {kInfoValue, argp->value};
    *result = filter->ProcessAgentPrivateInfo(reinterpret_cast<BYTE*>(info), sizeof info);
    return result;
}

void* AUDIO_RPC_ToSystem_Proc2_0_svc(RPC_TOSYSTEM_INSTANCE_VALUE* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CAudioFilter* filter = FilterMap_Find(argp->instanceID);
    *result = filter != nullptr ? static_cast<CSystemRPCCall*>(filter)->DeliverFlush(argp->value) : E_FAIL;
    return result;
}

void* AUDIO_RPC_ToSystem_Proc3_0_svc(RPC_TOSYSTEM_INSTANCE_PAIR* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CAudioFilter* filter = FilterMap_Find(argp->instanceID);
    *result = filter != nullptr ? static_cast<CSystemRPCCall*>(filter)->EndOfStream(argp->first, argp->second)
                                : E_FAIL;
    return result;
}

// Accepted without action; the reply is S_OK.
void* AUDIO_RPC_ToSystem_Proc21_0_svc(RPC_TOSYSTEM_VALUES4*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = S_OK;
    return result;
}
void* AUDIO_RPC_ToSystem_Proc22_0_svc(RPC_TOSYSTEM_VALUES4*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = S_OK;
    return result;
}
void* AUDIO_RPC_ToSystem_Proc31_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = S_OK;
    return result;
}
void* AUDIO_RPC_ToSystem_Proc32_0_svc(AUDIO_RPC_PROC32*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = S_OK;
    return result;
}
void* AUDIO_RPC_ToSystem_Proc33_0_svc(AUDIO_RPC_PROC33*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = S_OK;
    return result;
}
void* AUDIO_RPC_ToSystem_Proc34_0_svc(RPC_TOSYSTEM_VALUE*, const XDR_RPC_STRUCT*, HRESULT* result)
{
    *result = S_OK;
    return result;
}

// Words: 0 instance id, 1 request type, 2-5 request data. The firmware's
// data and acknowledgement addresses are checked against physical memory
// before anything is read or written.
void* AUDIO_RPC_ToSystem_Proc52_0_svc(AUDIO_RPC_PROC52* argp, const XDR_RPC_STRUCT*, HRESULT* result)
{
    CAudioFilter* filter = FilterMap_Find(argp->instanceID);
    if (filter != nullptr) {
        argp->instanceID = kInfoRecord;
        *result = filter->ProcessAgentPrivateInfo(reinterpret_cast<BYTE*>(argp), sizeof *argp);
        return result;
    }
    const int32_t* w = argp->values;  // words 2 and up
    switch (argp->kind) {
    case kDumpOpen:
    case kDumpClose:
        if (!AckAddressValid(uint32_t(w[1]))) {
            *result = E_FAIL;
            break;
        }
        if (argp->kind == kDumpOpen)
            AudioRPCOpenFile(w[0], w[1]);
        else
            AudioRPCCloseFile(w[0], w[1]);
        *result = S_OK;
        break;
    case kDumpWrite:
        if (w[2] < 0 || DspAddress(uint32_t(w[1]), uint32_t(w[2])) == nullptr || !AckAddressValid(uint32_t(w[3]))) {
            *result = E_FAIL;
            break;
        }
        AudioRPCWriteFile(w[1], w[2], w[3]);
        *result = S_OK;
        break;
    default:
        *result = E_FAIL;
        break;
    }
    return result;
}
