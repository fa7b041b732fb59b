// The file authoring filter ("FileAuthoring", authoring role 3 of the record
// flow): the sink of a recording graph that stores the recorded stream as one
// plain file of the recording store (program stream, WAV or MP3), a ring
// (time-shift) file with its shared time map, or sends it to a socket. Media
// samples reach the data pin and go to the data output writer's queue;
// private-info records of the muxer count the recording's blocks and fields
// and keep a ring's time map. After the recording the application completes
// a WAV header (Finalize) or an MP3 file's ID3v1 tag (EditMP3ID3Tag).
#pragma once

#include <cstdint>

#include "dvdvr/authoring/CDataOutput.h"
#include "filestore/GeneralIFO.h"
#include "filters/CFilter.h"
#include "filters/CMemListAllocator.h"
#include "filters/CPin.h"

struct GFile;
class CFileAuthoring;

// The four figures of a ring file's shared time map (GetTimeInfo).
struct FILE_AUTHORING_TIME_INFO {
    int32_t elapsedSeconds;
    int32_t window1;  // ring before it is full: seconds in buffer; after: elapsed seconds
    int32_t window2;  // ring before it is full: units in buffer; after: the head position
    int32_t window3;  // units in the ring
};
static_assert(sizeof(FILE_AUTHORING_TIME_INFO) == 16, "four 32-bit values");

// Open flags of m_dwOpenFlags.
constexpr uint32_t FILE_AUTHORING_BY_PATH = 0x01;
constexpr uint32_t FILE_AUTHORING_RING = 0x02;
constexpr uint32_t FILE_AUTHORING_BY_HANDLE = 0x10;
constexpr uint32_t FILE_AUTHORING_SOCKET = 0x20;

// Record types of m_nRecordType, chosen by the data pin's media subtype.
enum FILE_AUTHORING_RECORD_TYPE : uint32_t {
    FILE_RECORD_WAV = 0,
    FILE_RECORD_MP3 = 1,
    FILE_RECORD_PROGRAM_STREAM = 2,
    FILE_RECORD_NONE = 3,
};

// Longest target path, with its terminator.
constexpr size_t FILE_AUTHORING_PATH_SIZE = 1024;

class CFileAuthoringDataInputPin : public CBaseInputPin {
public:
    CFileAuthoringDataInputPin();
    ~CFileAuthoringDataInputPin() override;

    // Major type 9; the subtype sets the filter's record type.
    HRESULT ReceiveConnection(IPin* connector, const MEDIA_TYPE* mt) override;
    // Announces the block count to the writer and queues the empty end marker.
    HRESULT EndOfStream(unsigned int id) override;
    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    // The caller keeps its reference; the data output queues one of its own.
    HRESULT Receive(IMediaSample* sample) override;
    HRESULT PrivateInfo(BYTE* data, int length) override;
    using CBaseInputPin::PrivateInfo;
    using CBaseInputPin::Receive;

private:
    CFileAuthoring* Filter();
};

class CFileAuthoringInfoInputPin : public CBaseInputPin {
public:
    CFileAuthoringInfoInputPin();
    ~CFileAuthoringInfoInputPin() override;

    HRESULT CheckMediaType(const MEDIA_TYPE* mt) override;
    HRESULT PrivateInfo(BYTE* data, int length) override;
    using CBaseInputPin::PrivateInfo;
};

class CFileAuthoring : public CBaseFilter {
public:
    CFileAuthoring();
    ~CFileAuthoring() override;

    HRESULT Stop() override;
    // The graph's Run from the stopped state (5) creates and starts the data
    // output; every requester pauses the filter.
    HRESULT Pause(FILTER_STATE requester) override;
    HRESULT Run() override;
    // A muxer record: 0 start, 1 closed VOBU; others are ignored.
    virtual HRESULT ProcessPrivateInfo(BYTE* record);

    // A file of the store by path (list or array type, plain or ring); new
    // data goes behind what the file holds. E_FAIL when it cannot be opened
    // or its path does not fit.
    HRESULT Open(const char* path, bool listType, bool ring, uint64_t ringSize);
    // An open file of the store given by its handle (written from its start).
    HRESULT Open(GFile* handle, bool ring, uint64_t ringSize);
    // A connected socket: `socket` must be set; E_FAIL for descriptor -1.
    HRESULT Open(int handle, bool socket, bool ring, uint64_t ringSize);
    // E_FAIL when the close of a target opened by path could not complete
    // the recording (the store says what stays found).
    HRESULT Close();
    HRESULT CanRecord(bool* canRecord);
    // Completes a WAV file's RIFF sizes from the bytes the file holds, and
    // syncs them.
    HRESULT Finalize();
    // Fills the ID3v1 tag at the end of an MP3 file (the last 128 bytes it
    // holds) and syncs it; null fields stay.
    HRESULT EditMP3ID3Tag(char* title, char* artist, char* album, int* year, char* comment, char* genre);
    HRESULT GetRecordTime(int* hours, int* minutes, int* seconds, int* frames);
    // S_FALSE (all zero) without a ring's time map.
    HRESULT GetTimeInfo(FILE_AUTHORING_TIME_INFO* info);
    void DropAllData();
    HRESULT FileSetReadOnly(const char* path, bool readOnly, int* error);
    HRESULT FileRename(const char* oldName, const char* newName, int* error);
    HRESULT FileDelete(const char* path, int* error);
    int GetIFOContextSize();

protected:
    CFileAuthoringDataInputPin* m_pDataInputPin;
    CFileAuthoringInfoInputPin* m_pInfoInputPin;
    CFileDataOutput* m_pDataOutput;
    CMemListAllocator* m_pAllocator;
    uint32_t m_dwOpenFlags;
    uint64_t m_ullRingSize;
    int64_t m_totalDiscSpace;     // 2048-byte blocks; -1 no limit
    uint64_t m_ullWrittenBlocks;  // received since the last start record
    uint32_t m_nFields;
    uint32_t m_bPAL;
    uint32_t m_nTmapFields;
    char m_szTarget[FILE_AUTHORING_PATH_SIZE];
    GFile* m_hOutput;  // the target file, or null
    int m_hSocket;     // the target socket, or -1
    CGeneralIFO m_oGeneralIFO;
    uint64_t m_ullStartOffset;
    uint32_t m_nRecordType;

private:
    // Joins the file's shared time map, or creates and initialises it.
    bool xAttachTimeMap(GFile* file, uint64_t ringSize);
    bool xHasTimeMap() const { return m_oGeneralIFO.m_pIFOContext != nullptr; }
    // The data output takes the open target and its position.
    void xHandOverTarget();
    // The bytes the target file holds, as the store gives them (writes that
    // failed left it shorter than what was received); negative on failure.
    int64_t xFileLength() const;
    // The completed header or tag: `buffer` written back at `at` and synced;
    // false (with `message`) when either failed.
    bool xWriteBack(int64_t at, const uint8_t* buffer, const char* message);
    void xReceive(IMediaSample* sample);
    void xEndOfStream(CBaseInputPin* pin);

    friend class CFileAuthoringDataInputPin;
    friend class CFileAuthoringInfoInputPin;
    friend class CDataOutput;  // reaches the flow manager for its notifications
};
