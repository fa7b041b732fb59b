// A filter for the fuzz targets of the flow managers: every transition
// completes at once, as a filter whose worker has nothing to flush.
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

#include "filters/CFilter.h"
#include "filters/CFlowManager.h"
#include "filters/CMemRingAllocator.h"
#include "filters/CPin.h"
#include "tests/common/flow_manager_stub.h"

namespace fuzz {

class ConsoleFilter : public CBaseFilter {
public:
    HRESULT Stop() override { return Settle(FILTER_STOPPED); }
    HRESULT Pause(FILTER_STATE) override { return Settle(FILTER_PAUSED); }
    HRESULT Run() override { return Settle(FILTER_RUNNING); }
    HRESULT ControlExtension(char*) override { return S_OK; }

private:
    HRESULT Settle(FILTER_STATE state)
    {
        m_targetState = state;
        m_state = state;
        return S_OK;
    }
};

// The muxer's pin of an encoder's stream: takes every record and consumes
// every frame at once; a frame outside its stream ring is a fault.
class StreamMuxPin : public CBaseInputPin {
public:
    explicit StreamMuxPin(long ringSize) : ring(false)
    {
        ring.SetBuffer(nullptr, ringSize);
        SetAllocator(&ring);
    }
    HRESULT PrivateInfo(BYTE*, int) override { return S_OK; }
    HRESULT Receive(BYTE* data, long length) override
    {
        BYTE* begin = nullptr;
        long size = 0;
        ring.GetBuffer(&begin, &size);
        if (begin == nullptr || size <= 0 || data < begin || data >= begin + size || length < 0)
            abort();
        long offset = (long(data - begin) + length) % size;
        ring.SetReadPointer(0, begin + offset);
        return S_OK;
    }
    HRESULT EndOfStream(unsigned int) override { return S_OK; }
    CMemRingAllocator ring;
};

// Runs the input's first eight lines as debug commands on `flow`, which
// holds one instant filter named "Decoder"; then stops the flow.
template <class Flow>
void run_debug_lines(Flow& flow, const uint8_t* data, size_t size)
{
    ConsoleFilter filter;
    char name[] = "Decoder";
    flow.AddFilter(&filter, name);
    const std::string text(reinterpret_cast<const char*>(data), size);
    size_t at = 0;
    for (int i = 0; i < 8 && at <= text.size(); ++i) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::vector<char> command(text.begin() + long(at), text.begin() + long(end));
        command.push_back('\0');
        flow.ProcessDebugCommand(command.data());
        at = end + 1;
    }
    flow.Stop();
    flow.RemoveFilter(&filter);
}

}  // namespace fuzz
