// Media types and pins. Pins are the connection points of filters: an
// output pin connects to any number of input pins and hands what it carries
// to each of them in turn (fan-out); an input pin connects to one output
// pin. Connections are made and broken only while the filters are stopped
// and must pass both pins' media-type checks. Every call of an output pin
// into an input pin that carries data runs under the input pin's recursive
// receive mutex and stops at an input pin whose filter is stopped, so a
// filter that stops under that mutex sees no delivery afterwards.
#pragma once

#include <atomic>

#include "filters/Include/UTIL/ulDArray.h"
#include "filters/Include/framework.h"

class CBaseFilter;
class CBaseOutputPin;
class IBaseFilter;
class IMediaSample;
class IMemAllocator;

// ---- media types ---------------------------------------------------------------------------

// A media type; copies share the format block, which belongs to whoever set it.
struct MEDIA_TYPE {
    int majortype;
    int subtype;
    int param1;
    int param2;
    BYTE* format;
    int formatSize;  // bytes of the format block
};

// The MEDIA_TYPE record with its accessors; owns nothing.
class CMediaType : public MEDIA_TYPE {
public:
    CMediaType() : MEDIA_TYPE{0, 0, 0, 0, nullptr, 0} {}

    void SetMajorType(int type) { majortype = type; }
    int GetMajorType() const { return majortype; }
    void SetSubType(int type) { subtype = type; }
    int GetSubType() const { return subtype; }
    void SetParam1(int value) { param1 = value; }
    int GetParam1() const { return param1; }
    void SetParam2(int value) { param2 = value; }
    int GetParam2() const { return param2; }
    void SetFormat(BYTE* block, int size)
    {
        format = block;
        formatSize = size;
    }
    void GetFormat(BYTE** block, int* size) const
    {
        *block = format;
        *size = formatSize;
    }
    MEDIA_TYPE* GetMediaType() { return this; }
    void CopyTo(MEDIA_TYPE* mt) const { *mt = *this; }

    // Equal fields and equal format bytes, wherever the blocks lie.
    bool IsEqual(const CMediaType& other) const;
    bool operator==(const CMediaType& other) const { return this == &other || IsEqual(other); }
};

// ---- pin records and interfaces --------------------------------------------------------------

enum PIN_DIRECTION { PINDIR_INPUT = 0, PINDIR_OUTPUT = 1 };

// Stream state an output pin's Deliver sets on the receiving input pin.
enum { PIN_STREAM_IDLE = 1, PIN_STREAM_RECEIVING = 2 };

constexpr int PIN_NAME_SIZE = 128;

struct PIN_INFO {
    IBaseFilter* filter;
    int direction;  // PIN_DIRECTION
    char name[PIN_NAME_SIZE];
};

class IPin {
public:
    virtual ~IPin() = default;
    virtual HRESULT Connect(IPin* receivePin, const MEDIA_TYPE* mt) = 0;
    // The peers as a new array (freed by the caller with delete[]).
    virtual HRESULT ConnectedPins(IPin*** pins, ULONG* count) = 0;
    virtual HRESULT ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt) = 0;
    virtual HRESULT ConnectionMediaType(MEDIA_TYPE* mt) = 0;
    virtual HRESULT Notice(long code) = 0;
    virtual HRESULT Disconnect() = 0;
    virtual HRESULT EndOfStream(unsigned int id) = 0;
    virtual HRESULT QueryPinInfo(PIN_INFO* info) = 0;
    virtual HRESULT CheckMediaType(const MEDIA_TYPE* mt) = 0;
    virtual HRESULT NotifyWritePointer() = 0;
    virtual HRESULT GetAllocator(IMemAllocator** allocator) = 0;
    virtual HRESULT SetAllocator(IMemAllocator* allocator) = 0;
    virtual HRESULT GetStreamState(int* state) = 0;
    virtual HRESULT SetStreamState(int state) = 0;
};

class IMemInputPin {
public:
    virtual ~IMemInputPin() = default;
    virtual HRESULT Flush() = 0;
    // The caller keeps its reference; a pin that keeps the sample past the
    // call takes a reference of its own (AddRef, or CMediaSampleRef::Share).
    virtual HRESULT Receive(IMediaSample* sample) = 0;
    // Bytes the sender wrote into the ring of the pin's allocator: nothing
    // changes hands; the receiver gives the room back through its ring's
    // read pointer.
    virtual HRESULT Receive(BYTE* data, long length) = 0;
    virtual HRESULT ReceiveNotify() = 0;
    virtual HRESULT PrivateInfo(int infoType, BYTE* data, int length) = 0;
    virtual HRESULT PrivateInfo(BYTE* data, int length) = 0;
};

class IMemOutputPin {
public:
    virtual ~IMemOutputPin() = default;
    // Takes the caller's reference: see each pin's Deliver for when it is
    // given back (CBaseOutputPin keeps it for the caller at a stopped
    // receiver, the muxer's data pin never does).
    virtual HRESULT Deliver(IMediaSample* sample) = 0;
    // Bytes written into the receivers' ring: Receive(BYTE*, long) to each.
    virtual HRESULT Deliver(BYTE* data, long length) = 0;
    virtual HRESULT DeliverFlush() = 0;
    virtual HRESULT DeliverPrivateInfo(int infoType, BYTE* data, int length) = 0;
    virtual HRESULT DeliverPrivateInfo(BYTE* data, int length) = 0;
};

// ---- base pins ----------------------------------------------------------------------------

class CBasePin : public IPin, public CObject {
public:
    explicit CBasePin(int direction);
    ~CBasePin() override;
    CBasePin(const CBasePin&) = delete;
    CBasePin& operator=(const CBasePin&) = delete;

    // Called on an output pin: connects it to an input pin.
    HRESULT Connect(IPin* receivePin, const MEDIA_TYPE* mt) override;
    // Called on an input pin by the output pin that connects to it.
    HRESULT ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt) override;
    // The pin's own media type while connected, else a zeroed record and S_FALSE.
    HRESULT ConnectionMediaType(MEDIA_TYPE* mt) override;
    HRESULT Notice(long code) override;
    HRESULT EndOfStream(unsigned int id) override;
    HRESULT QueryPinInfo(PIN_INFO* info) override;
    // Every media type is accepted; S_FALSE refuses one.
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    HRESULT NotifyWritePointer() override;
    HRESULT GetStreamState(int* state) override;
    HRESULT SetStreamState(int state) override;
    virtual bool IsConnected();

    // Joins `filter` under `name` (a copy is kept), or leaves the filter it
    // has when `filter` is null (the name stays).
    bool JoinFilter(CBaseFilter* filter, char* name);
    // The owning filter reports state 0; a pin without a filter is not stopped.
    bool IsStopped();

protected:
    // The proposed type's major and subtype become the pin's own; without
    // a proposed type the pin keeps its own.
    void TakeMediaType(const MEDIA_TYPE* mt);
    // S_OK for a type of the pin's own major and subtype, else S_FALSE.
    HRESULT CheckOwnMediaType(const MEDIA_TYPE* mt) const;
    // The Connect of an output pin that takes its type from the connection:
    // takes the proposed type, connects, and once connected runs
    // `connected()`, which sets up what the connection needs (its result is
    // not passed on).
    template <class Connected>
    HRESULT ConnectTakingType(IPin* receivePin, const MEDIA_TYPE* mt, Connected connected)
    {
        TakeMediaType(mt);
        const HRESULT hr = CBasePin::Connect(receivePin, mt);
        if (hr == S_OK)
            connected();
        return hr;
    }

    CBaseFilter* m_pFilter;
    const int m_direction;  // PIN_DIRECTION
    char* m_name;
    CMediaType m_mt;
    // Written by the delivering threads outside the receive mutex.
    std::atomic<int> m_streamState;
};

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin();
    ~CBaseInputPin() override;

    HRESULT ConnectedPins(IPin*** pins, ULONG* count) override;
    HRESULT Disconnect() override;
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    HRESULT SetAllocator(IMemAllocator* allocator) override;
    bool IsConnected() override;

    // Starts the filter's flush and waits until the filter ends it or stops.
    HRESULT Flush() override;
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT Receive(BYTE* data, long length) override;
    HRESULT ReceiveNotify() override;
    HRESULT PrivateInfo(int infoType, BYTE* data, int length) override;
    HRESULT PrivateInfo(BYTE* data, int length) override;
    virtual HRESULT CheckStreaming();

    // The receive mutex: held by output pins around every call into the pin.
    void Lock() { osal_MutexLock(&m_receiveMutex); }
    void Unlock() { osal_MutexUnlock(&m_receiveMutex); }

protected:
    osal_mutex_t m_receiveMutex;
    IMemAllocator* m_pAllocator;
    CBaseOutputPin* m_pConnected;

    friend class CBasePin;
    friend class CBaseOutputPin;
};

class CBaseOutputPin : public CBasePin, public IMemOutputPin {
public:
    CBaseOutputPin();
    ~CBaseOutputPin() override = default;

    HRESULT ConnectedPins(IPin*** pins, ULONG* count) override;
    // Disconnects every input pin, from the last to the first.
    HRESULT Disconnect() override;
    // The first input pin's allocator.
    HRESULT GetAllocator(IMemAllocator** allocator) override;
    // Hands the allocator to every input pin.
    HRESULT SetAllocator(IMemAllocator* allocator) override;
    HRESULT Notice(long code) override;
    HRESULT EndOfStream(unsigned int id) override;
    HRESULT NotifyWritePointer() override;
    bool IsConnected() override;

    // Hands the sample to every input pin, then releases the caller's
    // reference; when an input pin's filter is found stopped the caller
    // keeps its reference (and must give it back itself).
    HRESULT Deliver(IMediaSample* sample) override;
    HRESULT Deliver(BYTE* data, long length) override;
    HRESULT DeliverFlush() override;
    HRESULT DeliverPrivateInfo(int infoType, BYTE* data, int length) override;
    HRESULT DeliverPrivateInfo(BYTE* data, int length) override;

    // Writes a ring's new write position through each input pin's ring allocator.
    HRESULT SetWritePointer(BYTE* p);

protected:
    // Hands the sample to every input pin; the caller keeps its reference
    // whatever happens. `*stopped` tells that an input pin's filter was
    // stopped.
    HRESULT DeliverKeepingReference(IMediaSample* sample, bool* stopped);
    // EndOfStream(id) to every input pin in order under its receive mutex,
    // whatever its filter's state; the last pin's result, or
    // E_PIN_NOT_CONNECTED without one.
    HRESULT EndOfStreamToEveryPin(unsigned int id);

    ulDArray<CBaseInputPin*> m_connectedPins;

private:
    enum FanOutFlags : unsigned { kStreaming = 1u << 0, kReported = 1u << 1 };
    // Calls `call` on each input pin in order under its receive mutex and
    // answers the last pin's result; at a pin whose filter is stopped it
    // ends at once with S_FALSE and `*stopped` set.
    template <class Call>
    HRESULT FanOut(unsigned flags, Call call, bool* stopped);

    friend class CBasePin;
    friend class CBaseInputPin;
};
