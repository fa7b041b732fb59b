// The DVD-VR management-information model: one CRTR_VMGI per open DVD-VR
// area (a hard-disk tree, a live-pause area, an optical disc or another
// folder). It owns the area's reader, the parsed management information
// (whose tables live in the working file on the hard disk) and the three VRO
// files, answers every query and edit of programs, playlists, cells, entry
// points, VOBs and time maps, and carries the navigator's state.
//
// Results of the int operations: 0 failure (one failure line on the
// console), 1 success, 2 and above done with a remark or refused with
// nothing changed. Programs, playlists, cells, entry points, M_VOBI, S_VOGI,
// VOBUs, still entries and frames count from 1; PGC 0 is the original PGC,
// PGC n > 0 user-defined PGC n.
//
// Numbers read from the tables are checked against their table's count
// before they are followed: a lookup of a number that does not exist fails.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo.h"
#include "dvdfile/dvr_ifo_access.h"
#include "dvdvr/crtr_vmgi.h"
#include "dvdvr/nav/vr_nav.h"
#include "dvdvr/vmgi/rtr_vmgi_status.h"
#include "filters/Include/UTIL/ulDArray.h"
#include "filters/Include/framework.h"
#include "platform/osal.h"

// Segment starts handed out minus segment ends handed out, over every model
// of the process.
extern std::atomic<int32_t> g_nOpenSegments;

struct VR_VIDEO_WALK;

// One VOBU found by a recovery scan: its navigation pack's sector, size,
// time in fields, first-reference size, first I picture's temporal
// reference, its picture count and the aspect code of its sequence header.
struct VR_RECOVERED_VOBU {
    int nav;
    int sectors;
    int fields;
    int firstRef;
    int iTempRef;
    int pictures;
    int aspect;
};

// Kinds of a recording text request.
constexpr uint32_t VR_REC_FLAG_MODE = 0x10000000;
constexpr uint32_t VR_REC_FLAG_SOURCE = 0x20000000;

// Source of a recording as its text request names it: line input (the
// channel field is the input number), DV input, or a tuner channel.
enum VR_REC_SOURCE_KIND { VR_REC_SOURCE_LINE = 1, VR_REC_SOURCE_DV = 2, VR_REC_SOURCE_TUNER = 3 };
struct VR_REC_SOURCE {
    uint16_t channel;
    char* name;
};

// One queued recording text request: its kind and up to 12 bytes of values
// appended in order.
class CRecFlag {
public:
    explicit CRecFlag(uint32_t kind) : m_uKind(kind), m_uUsed(0), m_abPayload{} {}
    // A source request frees its copy of the source with it.
    ~CRecFlag();
    CRecFlag(const CRecFlag&) = delete;
    CRecFlag& operator=(const CRecFlag&) = delete;
    // Appends `size` bytes behind the used ones; false when they do not fit.
    bool Append(const void* value, uint32_t size);

    uint32_t m_uKind;
    uint32_t m_uUsed;
    uint8_t m_abPayload[12];
};

// A position of the navigator in the management information.
struct VR_NAV_POS {
    int32_t nPG;
    int32_t nPL;
    int32_t nPGC;
    int32_t nCell;
    uint8_t byCellType;
    int32_t nEP;
    int32_t nVOBI;
    int32_t nVOBU;
    uint8_t byStillKind;
    int32_t nVOBUFrameNs;
    int64_t i64PGFrame;
    int64_t i64VOBUStart;
    int64_t i64VOBUEnd;
    int32_t nBlksRead;
    int32_t nVOBUBlkNs;
    int32_t nExtraBlkNs;
    int64_t i64CellFrame;
    uint8_t byStartPending;
};
// The first 64 bytes open the time-position record.
static_assert(offsetof(VR_NAV_POS, byCellType) == 16);
static_assert(offsetof(VR_NAV_POS, byStillKind) == 32);
static_assert(offsetof(VR_NAV_POS, i64PGFrame) == 40);
static_assert(offsetof(VR_NAV_POS, i64VOBUEnd) == 56);

// The navigation record, cleared as a whole by a navigation reset except
// for the play mode.
struct VR_NAV {
    VR_NAV_POS oPlayed;
    VR_NAV_POS oRead;
    int32_t bAutoStarted;
    int32_t nReadBlk;
    int32_t nExtraBlk;
    int32_t nSpeed;
    int32_t nScanRate;
    uint32_t nScanStep;
    uint32_t nSkipFrames;
    uint32_t nPlayRate;
    uint8_t byNavState;
    uint8_t byPlayMode;      // 0 play, 1 pause, 2 stop
    int64_t i64LastPTS;
    int64_t i64LastClock;
    int64_t i64StillLeft;
    int64_t i64StillDone;
    int64_t i64PTSOffset;
    int32_t nReportCell;
    int32_t nReportVOBU;
};

constexpr uint8_t VR_NAV_PLAY_MODE_STOP = 2;

// A primary text or the disc's representative name: 128 raw bytes, copied
// whole, neither terminated nor converted.
struct VR_PRM_TEXT {
    uint8_t bytes[DVR_PRM_TXT_SIZE];
};
static_assert(sizeof(VR_PRM_TEXT) == 128, "a primary text is 128 bytes");

// A GOP header's time code as the stream inspection keeps it.
struct VR_GOP_TC {
    uint8_t hours;
    uint8_t minutes;
    uint8_t seconds;
    uint8_t pictures;
};
static_assert(sizeof(VR_GOP_TC) == 4);

class CRTR_VMGI : public CObject {
public:
    CRTR_VMGI();
    virtual ~CRTR_VMGI();
    CRTR_VMGI(const CRTR_VMGI&) = delete;
    CRTR_VMGI& operator=(const CRTR_VMGI&) = delete;

    // ---- lifecycle ----------------------------------------------------------------------
    // 1 opened; 0 already open; 2 a VRO file the tables announce did not open;
    // 3 no management information; 4 no reader or no directory;
    // kOpenCheckFailed the working file failed its load check and no repair
    // covered it, or the check could not read the movie file (the model is
    // closed again, the area left as it was for the next open's check).
    static constexpr int kOpenCheckFailed = 5;
    int Open(const char* path, uint8_t discType, osal_mutex_t* callerMutex, uint8_t livePause);
    int Create(const char* path, uint8_t discType, uint8_t livePause);
    // The area's folder, made when missing (its name synced): true when it
    // is there, or cannot be looked for.
    static bool xMakeAreaDir(const char* path);
    // The load check and repairs of an open whose working file was not
    // closed cleanly; false (reader and files closed) when it fails.
    bool xCheckAndRepair(const char* path, uint8_t discType, uint8_t livePause);
    static constexpr int kUnreadVerdict = -1;
    int xCheckVerdict(int* truncateTo, const char* path, int* fileSectors, uint16_t* cell);
    void xCloseAfterFailedCheck();
    // Creates the area again with empty tables, stores them (Write), then
    // removes the VRO files (the movie file stays in live pause). 1, or 0:
    // the tables not made, or a folder's not stored (its files stay; the
    // model holds the empty tables).
    int DeleteAllTitles(const char* path, uint8_t discType, uint8_t livePause);
    // Close and Open again, the reference count and what the users set kept.
    int xReopen(const char* path, uint8_t discType, uint8_t livePause);
    int Write();
    void Close();
    int OpenMVROFile();
    // Blocks read; 0 when the read lock was not taken in time.
    int ReadBlocks(VLDVD_FILE* file, int32_t firstBlock, int32_t count, void* buffer, uint8_t retry);
    void Dofsync_MMAP();
    int AddRef(osal_mutex_t* callerMutex);
    int Release();
    int GetRefCount();
    // The limit `index` of the set of this model's own Open or Create; 0 for
    // an index above 18.
    int GetVmgiMaxNs(uint8_t index);
    void SetVmgiMaxNs(bool livePause);
    void xInitMembers();
    void xResetPlaybackState();
    void xAddRecModeFlag(int32_t mode);
    void xAddRecSourceFlag(int32_t kind, const VR_REC_SOURCE* source);

    // ---- table presence and single fields -------------------------------------------------
    bool HasMVOBSTI();
    bool HasSVOBSTI();
    bool HasSAASTI();
    uint8_t GetDiscStillTime();
    uint8_t GetPrimaryTextCHRS();
    int SetPrimaryTextCHRS(uint8_t code);
    uint8_t GetPLNs();
    uint16_t GetMVOBINs();
    uint8_t GetDiscType();
    uint8_t GetPLPGCNo(int pl);
    uint8_t xGetPLNoOfPGC(int pgc);

    // ---- PGCs and cells ------------------------------------------------------------------
    PGCI* xGetPGCI(int pgc);
    void GetPGCCellTypeNs(int pgc, int* movie, int* still);
    int xGetUDPGCTotalCellNs(int* cells, int* movie, int* still);
    int GetCellTVSystem(int pgc, int cell, uint8_t* tv);
    int GetCellPTM(int pgc, int cell, int* start, int* end);
    int GetCellEPPTM(int pgc, int cell, int ep, int* ptm);
    uint16_t xGetCellMVOBINo(int pgc, int cell);
    M_VOBI* xGetCellMVOBI(int pgc, int cell);
    uint8_t* xGetCellSpPalette(int pgc, int cell, bool still);
    uint8_t xGetCellSpNs(int pgc, int cell, bool still, int entry);
    int xGetOrgPGNoOfCell(int cell);
    void xConvertPLEPToCellEP(int pgc, int ep, int* cell, int* epInCell, char* type);

    // ---- still cells and still entries -----------------------------------------------------
    int GetSVOBEntType(int vogi, int entry, uint8_t* type);
    uint8_t xGetSCellVOBEntType(int pgc, int cell, int entry);
    void xGetSCellVOBEntNo(int pgc, int cell, int k, uint8_t* entry);
    void xGetSCellEntIdx(int pgc, int cell, int entry, int* k);
    int xFindSCellEPInsertPos(int pgc, int cell, int k, uint8_t* entry, int* pos);
    int xGetSCellFirstEPFrom(int pgc, int cell, int k, int* ep);
    int xGetSCellLastEPTo(int pgc, int cell, int k, int* ep);
    void GetSCellEntRange(int pgc, int cell, int* first, int* last);
    int GetSCellEPEntNo(int pgc, int cell, int ep, int* entry);
    void xGetSVOGEntTypeNs(int vogi, int* type0, int* type1, int* type2, int* other);
    int xGetSVOBEntAudioRef(int vogi, int entry, int* group, int* index);
    void xGetSVOBEntSectors(int vogi, uint8_t entry, int* sectors);
    void xGetSVOGSize(int vogi, int* sectors);
    int xSumSVOGEntSectors(int vogi, int* total);

    // ---- movie VOBs ----------------------------------------------------------------------
    void xGetMVOBStartAddr(int vobi, int* sector);
    void xGetMVOBSize(int vobi, int* sectors);
    int xGetMVOBPlayFrames(int vobi);
    int xGetVOBUStartAddr(int sector);
    int xGetTmUnit(int sti);
    void xSetLastOrgCellPTM(const uint32_t* start, const uint32_t* end);
    void xSetLastMVOBIPTM(const uint32_t* start, const uint32_t* end);

    // ---- renumbering after inserts and deletes ----------------------------------------------
    void xShiftCellMVOBINo(int first, int last);
    void xShiftCellSVOGINo(int first, int last);
    void xUnshiftCellMVOBINo(int first, int last);
    void xUnshiftCellSVOGINo(int first, int last);
    void xShiftMVOBAddr(int from, int to, int sectors);
    void xShiftSVOGAddr(int from, int to, int sectors);
    void xDecITTXTSRPN(int item);

    // ---- conversions and code tables ----------------------------------------------------------
    static void xNormalizeDateTime(DVR_DATE_TIME* dt);
    void xAddFramesToHMS(uint8_t tvSystem, int64_t frames, int* hours, int* minutes, int* seconds, int* ticks);
    uint64_t xGetFrameFromSec(uint64_t seconds);
    static int xMapAudioCoding(int code, int* status);
    static int xMapAudioChannels(int code, int* channels);
    static int xMapAudioBitrate(int code, int* bitsPerSecond);
    // The label (0 4:3, 1 16:9) of a sequence header's aspect code:
    // display aspects for MPEG-2, sample aspects for MPEG-1; 0 for a
    // forbidden or reserved code.
    static int xMapVideoAspect(int code, bool mpeg2, int* aspect);
    static bool xHasSpicPalette(const uint8_t* palette);

    // ---- members of the object ----------------------------------------------------------------
    void SetLivePauseState(bool on, int cell);
    uint8_t GetLivePauseState();
    bool IsRecording();
    uint8_t SetNewRecMarkEnable(uint8_t enable);
    void ResetReadCache();
    void SetReadBuffer(uint8_t* buffer);
    void ResetReadBuffer();
    void xClearNavTimeMark();

    // ---- time base and position conversions ---------------------------------------------------
    int xGetFrameRate();
    int xGetFrameDuration();
    int xGetSecFromFrame(int64_t frames, int64_t* seconds, int64_t* remaining);
    CI_SRP* xGetPGCCellEntry(int pgc, int cell);
    int xGetCellVOBUNs(int pgc, int cell);
    int xConvertMCellFrameToPTM(int pgc, int cell, int frame, uint32_t* ptm, bool endCheck);
    int xConvertMCellPTMToFrame(int pgc, int cell, uint32_t ptm);
    int xConvertMVOBFrameToPTM(int pgc, int cell, int frame, uint32_t* ptm);
    int xConvertMVOBPTMToFrame(int pgc, int cell, uint32_t ptm);
    int xGetCellRemainFrameNsByPTM(int pgc, int cell, uint32_t ptm, int* framesLeft, int* frameInVobu);
    int xConvertMVOBFrameToMVOBUFrameNo(int vobi, int frame, int* vobu, int* frameInVobu);
    int xGetMVOBUNoByVOBFrame(int vobi, int frame, int* vobu);
    int xGetMVOBUNoByVOBPTM(int vobi, uint32_t ptm, int* vobu);
    int xGetMVOBStartLengthByFrame(int vobi, int first, int last, int* start, int* length, int* frameInVobu);
    int xGetSVOGStartLengthByENT(int vogi, int first, int last, int* start, int* length);
    int xGetSCellStartLengthByENT(int pgc, int cell, int entry, int* start, int* length);
    int xGetPLEPStartLength(int pgc, int ep, int* start, int* frameInVobu);
    int xCheckCellFrameNs(int pgc, int cell, int frame, int* position);
    int xCheckEndCellFrameNs(int pgc, int cell, int frame, int* position);

    // ---- VOBU, still-entry and cell lookups ---------------------------------------------------
    int GetMVOBU_SZ(int vobi, int vobu, int* sectors);
    int GetMVOBU_PB_TM(int vobi, int vobu, int* frames);
    int GetMVOBU_1STREF_SZ(int vobi, int vobu, int* sectors);
    int GetMVOBUAddr(int vobi, int vobu, int* sector);
    int GetSVOBEntSZ(int vogi, int entry, int* size, int* audioSize);
    int GetSVOBEntAddr(int vogi, int entry, int* address, int* audioAddress);
    int GetSVOBEntFrameNs(int vogi, int entry, int* frames);
    int GetCurSCellEPEnt(int vogi, int ep, int* entry);
    int GetCellVOBINo(int pgc, uint8_t cellType, int cell, int* vobi);
    int GetCellFrameNs(int pgc, int cell, int mode, int* frames, int* firstInVobu);
    int GetMVOBUFrameOffset(int vobi, int frame, int* offset);
    int GetOrgPGEPNs(int pg, int* eps);

    // ---- text information ------------------------------------------------------------------
    // Primary texts of playlists and programs and the disc's name. A
    // playlist or program outside its table fails.
    int SetPLPrimaryText(int pl, VR_PRM_TEXT text);
    int GetPLPrimaryText(int pl, char out[DVR_PRM_TXT_SIZE]);
    int SetOrgPGPrimaryText(int pg, VR_PRM_TEXT text);
    int GetOrgPGPrimaryText(int pg, char out[DVR_PRM_TXT_SIZE]);
    int SetDiscRepName(VR_PRM_TEXT name);
    int GetDiscRepName(char out[DVR_PRM_TXT_SIZE]);
    // Item texts of TXTDT_MG, numbered from 1. xInsertIT_TXT appends a copy of
    // `size` bytes as the last item (a new manager takes the disc's primary
    // text character set); xDelIT_TXT moves the later items down and leaves
    // the references of playlists and programs to its callers.
    int xInsertIT_TXT(uint16_t size, const uint8_t* data);
    int xDelIT_TXT(uint16_t item);
    // *unreferenced = 1 when no playlist and no program refers to the item.
    int xCheckIT_TXT_Used(uint16_t item, uint8_t* unreferenced);
    // Turns the queued recording source and mode requests that
    // m_uRecTextFlags asks for into a new private item: its number, or 0.
    int Set_IT_TXT();
    // Starts a new original program for a recording, with its private item
    // on discs other than the hard disk: the new program's number, 0 when the
    // program table has no room.
    int AddOrgPG(uint32_t flags);
    // Programs the original program table has room for.
    int xGetPGIRoom();

    // ---- MPEG-2 stream inspection ------------------------------------------------------------
    // Each works on one 2048-byte pack read from the movie VRO file and reads
    // nothing outside it.
    // 1 when the pack begins with a pack start code, else 0.
    int xCheckPKTHeader(const uint8_t* pack);
    // The packet behind the pack header (behind a system header when there is
    // one): 1 a video packet, -1 another packet, 0 no start code there;
    // *offset is where the examined packet begins.
    int xCheck_Video_PKT(const uint8_t* pack, int* offset);
    // A video sequence header at its start code, `available` bytes of the
    // pack from there: its length (12, 76 or 140), picture size, TV system
    // and whether a sequence extension follows. 0 for a frame rate other
    // than 25 or 29.97 Hz, and for a header that does not fit in the pack.
    int xGetVSeqInfo(const uint8_t* seq, int available, int* length, uint16_t* width, uint16_t* height,
                     uint8_t* tvSystem, uint8_t* extension);
    // The time code of the `index`-th GOP of a walk into *current (the one
    // before moves to *previous first) and, from the second GOP on, the
    // frames since the previous one into *difference; 0 when that difference
    // cannot be formed (an earlier or equal time code).
    int xGetGOPTable(VR_GOP_TC* previous, VR_GOP_TC* current, const uint8_t* timeCode, int index, int frameRate,
                     int* difference);
    // Frames from `previous` to `current`, modulo 256; 0 when `current` is
    // earlier.
    uint8_t xDiffGOPTimeCode(VR_GOP_TC current, const VR_GOP_TC* previous, int frameRate);
    // Borrow one unit from the next larger one: 1, or 0 when there is none.
    int xDiffGOPTimeCode_GetHour(VR_GOP_TC* tc);
    int xDiffGOPTimeCode_GetMinute(VR_GOP_TC* tc);
    int xDiffGOPTimeCode_GetSecond(VR_GOP_TC* tc, int frameRate);

    // ---- program and playlist queries ---------------------------------------------------------
    int GetOrgPGNs();
    int GetOrgPGTotalCellNs();
    int GetOrgPGCellNs(int pg, int* cells);
    int GetOrgPGFirstCellNo(int pg);
    int GetOrgPGStartEndCellNo(int pg, int* first, int* last);
    void GetOrgPGCellTypeNs(int pg, int* movie, int* still);
    int GetOrgPGLength(int pg, int* hours, int* minutes, int* seconds, int* frames);
    int GetOrgPGAddr(int pg, int* start, int* sectors);
    int GetOrgPGStartSector(int pg, int* start);
    // `starts` and `sizes` hold one element per cell of the program.
    int GetOrgPGDiscontinuousAddr(int pg, int* runs, int* starts, int* sizes);
    int GetPGFrameNo(int pg, int cell, int frameInCell, int* frameInPG);
    int xConvertPGEPToCellEP(int pg, int ep, int* cell, int* epInCell, char* type);
    int GetOrgPGEP(int pg, int ep, int* cell, char* type, int* frameInCell, int* frameInPG);
    // *text: a 128-byte heap copy of the entry point's text (the caller frees
    // it), or null when it has none.
    int GetOrgPGEP(int pg, int ep, int* cell, char* type, int* frameInCell, char** text);
    int xGetPGEPStartLength(int pg, int ep, int* start, int* frameInVobu);
    int xGetOrgPGEPNoByCellPTM(int pg, int cell, uint32_t ptm, uint16_t ptmExt, int* ep);
    // 1 accepted, 2 refused (six seconds or less would remain), 0 invalid.
    int Check_PG_AB_Point(int pg, int cellA, int frameA, int cellB, int frameB);
    // 1 accepted, 2 refused (a part of six seconds or less), 0 invalid or
    // the program or cell limit reached.
    int Check_PG_Split_Point(int pg, int cell, int frame);
    // *reason: 1 before the time-shift window, 2 not recorded far enough,
    // 0 any other refusal.
    int CanPlayAtPGTime(int pg, int64_t seconds, int64_t frames, uint32_t vroWritePtr, uint32_t ifoDelBlks,
                        uint32_t vroDelBlks, int* reason);
    int GetPLCellNs(int pl, int* cells);
    int GetPLLength(int pl, int* hours, int* minutes, int* seconds, int* frames);
    int xGetPGCEPNs(int pgc, int* eps);
    int xGetPLEPNs(int pl, int* pgc, int* eps);
    int GetPLEPNs(int pl, int* eps);
    int xGetAllPLEPNs();
    int GetPLEP(int pl, int ep, int* cell, char* type, int* frameInCell, int* frameInPL);
    int GetPLEP(int pl, int ep, int* cell, char* type, int* frameInCell, char** text);
    int xGetPLEPNoByCellPTM(int pl, int cell, uint32_t ptm, uint16_t ptmExt, int* ep);
    int xGetDelPGCEPNo(int pgc, int cellA, int frameA, int cellB, int frameB, int* eps);
    int xGetCellEPNs(int pgc, int cell);
    int GetCellType(int pgc, int cell, uint8_t* type);
    int GetMCellLength(int pgc, int cell, uint8_t* ptm);
    int xGetCellEndVOBUNo(int pgc, int cell);
    int xGetCellStartLength(int pgc, int cell, int* start, int* sectors);
    int xGetCellEPNoByFrame(int pgc, int pg, uint8_t cellType, int cell, int frame, int* ep);
    int xGet_MVOB_Start_PTM(uint16_t vobi, int duration, int frames, int startSector, uint32_t* ptm);
    int SetDiscStillTime(int seconds);

    // ---- representative pictures, dates, protection, title status, resume marker -------------
    int GetTitleEditStatus(int pg);
    int SetTitleEditStatus(int pg, int value);
    int GetTitleChildLock(int pg);
    int SetTitleChildLock(int pg, int value);
    int GetOrgPGProtectState(int pg, bool* on);
    int SetOrgPGProtectState(int pg, int value);
    int GetPLCreatingDateTime(int pl, DVR_DATE_TIME* dt);
    int GetOrgPGRecDateTime(int pg, DVR_DATE_TIME* dt);
    int xGetMVOBRecDateTime(int vobi, DVR_DATE_TIME* dt);
    int xGetSVOGRecDateTime(int vogi, DVR_DATE_TIME* dt);
    int GetOrgPGRepPict(int pg, int* cell, uint8_t* cellType, int* frame);
    int SetOrgPGRepPict(int pg, int cell, int frame);
    int GetPLRepPict(int pl, int* cell, uint8_t* cellType, int* frame);
    int SetPLRepPict(int pl, int cell, int frame);
    int GetDiscRepPict(int* pg, int* cell, uint8_t* cellType, int* frame, DVR_DATE_TIME* dt);
    int xResetPLRepPict(int pl, int firstCell, int firstFrame, int lastCell, int lastFrame);
    int xResetOtherPGRepPict(int cells, int pg);
    // -1 before the range, 0 inside, 1 after; -3 the picture was not read.
    int xCheckDiscRepPictlocate(bool ofProgram, int rangeType, int pg, int startCell, int startFrame, int endCell,
                                int endFrame);
    int xCheck_Disc_PG_RepPict(bool ofProgram, int rangeType, int pg, int startCell, int startFrame, int endCell,
                               int endFrame, int* action, int* wholeProgram);
    int xReset_Disc_PG_KFrame(bool ofProgram, int action, int pg, int cell, int frame, int pgDelta, int cellDelta,
                              int endFrame);
    int Set_RSM_MRKI(int pgc, int pg, int cell, int frame);

    // ---- dividing and combining ----------------------------------------------------------------
    int SetDiscRepPict(int pg, int cell, int frame);
    // Divides playlist pl at (cell, frame), the first frame of the new
    // playlist pl + 1: 1 done, 2 refused (shorter than 2 s, entry points at
    // their limit), 0 failure or a point at the playlist's ends.
    int DividePL(int pl, int cell, int frame);
    // Divides program pg at (cell, frame), the first frame of the new
    // program pg + 1, with the movie VOB under the point: 1 done (also
    // when the point is the program's first or last frame: nothing to do),
    // 2 refused inside the last VOBU, 0 failure.
    int DividePG(int pg, int cell, int frame);
    // The cell (frame 2 or more) and the program table.
    int xDividePG(int pg, int cell, int frame);
    // Whether dividing at (cell, VOB or still group `vob`, frame in the VOB
    // or still entry) keeps the playlists within their limits: 1 yes, 2 no,
    // 0 failure.
    int xCheck_DividePL(int cell, uint8_t type, uint16_t vob, int frame);
    // Every playlist cell that strictly holds the point is divided there.
    int xDividePG_DividePL(int cell, uint8_t type, uint16_t vob, int frame);
    // One playlist cell divided at its frame (still: entry) `frame`.
    int xDividePLCell(int pl, int cell, int frame);
    // Movie VOB `vobi` cut before VOBU `vobu` (frame `frame` of the VOB).
    int xDividePG_DivideMVOB(int cell, int vobi, int vobu, int frame);
    // Whether still group `vogi` may be divided before its entry `entry`: 1
    // with room for the new group (its entry-list slot taken into *slot on
    // the hard disk), 0 without.
    int xCheckDivideSVOG(int vogi, int entry, uint32_t* slot);
    // Still group `vogi` divided before its entry `entry`: the entries from
    // there on become group vogi + 1 (list in `slot` on the hard disk) over
    // the same still-file bytes, and the cells of vogi from the point on
    // follow it with their entries renumbered.
    int xDividePG_DivideSVOG(int vogi, int entry, uint32_t slot);
    // Cell `cell` of chain `pgc` cut at frame (movie) or still entry (still)
    // `at`, 2 or more: the second part is the new cell cell + 1.
    int xDivideCell(int pgc, int cell, int at);
    // Joins programs pg..pg + count - 1 (count 2 or more) into program pg;
    // cells and VOBs stay. A disc picture in a joined program ends in pg.
    int CombinePG(int pg, int count);

    // ---- consistency checks ----------------------------------------------------------------------
    // 0 inconsistent (the failure line), 1 consistent, 2 consistent after a
    // repair in place.
    // The time map of movie VOB `vobi` (of original cell `cell`); adds the
    // VOB's sectors to *total.
    int xCheck_MVOB_TM_ENT(uint16_t vobi, int cell, int* total);
    // The entry points of an original movie cell lie inside it; on the hard
    // disk the ones from the first outside on are dropped (a cell left with
    // none gets one at its first frame).
    int xCheck_MCell_EP(int cell);
    // Every program: text item, representative picture (repaired), cell
    // totals against the VOB and still-group counts.
    int xCheckPG();
    // The representative picture of a program (repaired; `replaced`: its
    // cell number was just replaced) or of a playlist (checked only).
    int xCheck_KeyFrameNo(bool playlist, int number, bool replaced);
    // 1 when `cell` is one of program `pg`'s cells, else 0.
    int xCheckPGCellNo(int pg, int cell);
    // Every playlist and its cells; entry v - 1 of the tables is the original
    // cell of M_VOBI (S_VOGI) v.
    int xCheckPL(const int* vobCells, const int* vogCells);
    int xCehckPLCell(uint8_t pgc, int cell, const int* vobCells, const int* vogCells);
    // The disc representative picture (repaired).
    int xCheckDiscKeyFrame();
    // Every movie VOB and still group lies inside its file (VR_MOVIE.VRO,
    // VR_STILL.VRO): its first sector not negative, its end not past the
    // file's; true when they all do (failure line otherwise).
    bool xAddressesInsideFiles();
    // A split point of program `pg`: 2 its first frame, 3 its last, 1 inside,
    // 0 failure.
    int xCheckPGBnd(int pg, int cell, int frame);
    // Where the disc's (`disc`) or program `pg`'s picture lies against a
    // split at (cell, frame), and its program (disc only), cell and frame
    // after the division. Disc: 0 before the point or none, 1 in the split
    // cell at or after it, 2 a later cell of `pg`, 3 a later program.
    // Program: 0 none, 1 before, 2 in the split cell at or after, 3 later.
    int xCheckKeyFrame(bool disc, int pg, int cell, int frame, int* outPG, int* outCell, int* outFrame);

    // ---- recording appends ---------------------------------------------------------------
    // A new movie VOB of stream information `sti` whose data starts at
    // sector `firstSector` of the movie file, with the single time-map entry
    // {1, 0, 0}: the new M_VOBI count (its number), or 0.
    int Add_M_VOB(uint8_t sti, uint32_t firstSector);
    // The number of a byte-identical record, else the record appended: its
    // number, or 0 when the table is full.
    int Add_M_VOB_STI(M_VOB_STI sti);
    // The newest VOB takes stream information `sti` (Add_M_VOB_STI's
    // record), and the record it leaves goes when no other VOB uses it: its
    // new number, or 0 with nothing changed.
    int xSetLastMVOBSTI(M_VOB_STI sti);
    int Add_S_VOG_STI(S_VOB_STI sti);
    // A movie cell of VOB `vobi` at the end of the original chain, counted
    // in program `pg`; its PTMs stay 0 until the recording sets them.
    void Add_ORG_PG_M_Cell(int pg, int vobi);
    // Appends to the newest VOB (the caller holds the model lock): the new
    // VOBU_ENT_Ns or TM_ENT_Ns, 0 when the list has no more room. A relative
    // time-map entry counts from the last entry's VOBU (1 on an empty map).
    int Add_VOBU_ENT(int* firstRef, int* fields, int* sectors);
    int Add_TM_ENT(int vobu, uint8_t diff, uint32_t address, bool absolute);
    // The VOBU and time-map entries the newest VOB's lists still take: 1,
    // or 0 (both 0) without a VOB.
    int xGetLastMVOBRoom(int* vobus, int* tmEnts);
    // One allocation step more room in the newest VOB's list (last) or the
    // first room of the VOB about to be added; the first time-map allocation
    // makes the M_VOBI table. 1, or 0 with the capacity unchanged.
    int xAlloc_VOBU_ENT(bool last);
    int xAlloc_TM_ENT(bool last);
    // A VOB's time map rebuilt from its `vobus` VOBU entries (625-line: a
    // unit of 500 fields, else 600): its entries in *list (the VOB's slot on
    // the hard disk, an exact heap block elsewhere) and their count.
    int xMakeTM_ENT(int vobus, int* count, const VOBU_ENT* vobuList, TM_ENT** list, bool line625);
    // VOB `vobi`'s time map reduced to {1, 0, 0}; `fresh` takes the VOB's
    // slot cleared (hard disk).
    int xOne_TM_ENT(int vobi, bool fresh);
    // Removes time-map entries first to last (inclusive) of VOB `vobi`; all
    // of them leave {1, 0, 0}.
    int xDel_TM_ENT(int vobi, int first, int last);
    // A copy of M_VOBI n - 1 (or S_VOGI n - 1) at n (2 to count + 1), without
    // its lists (entry list); cell references from n on are raised by one.
    int xInsert_M_VOBI(int n);
    int xInsert_S_VOGI(int n);
    // An empty cell entry at `cell` of chain `pgc` (a user-defined chain's
    // gets `type`); the cell's information for that entry.
    int xInsertPGL_Cell(int pgc, int cell, uint8_t type);
    int xInsertPGL_M_Cell(int pgc, int cell, uint16_t vobi, uint32_t start, uint32_t end);
    int xInsertPGL_S_Cell(int pgc, int cell, uint16_t vogi, uint8_t first, uint8_t last);
    // An empty user-defined chain at n (1 to count + 1) with these counts.
    int xInsert_UD_PGC(int n, uint16_t programs, uint16_t cells);
    // 1 when a recording may start: not an optical disc, and programs,
    // movie cells and VOBs below their limits.
    int CanRecord();
    int GetPGCCellNs(int pgc);
    // 0 for a user-defined chain that does not exist.
    int GetCheckedPGCCellNs(int pgc);
    // 0 the original chain is full, 2 one cell left, 1 otherwise.
    int GetOrgCellRoom();
    // The allocation step of VOBU and time-map entries; near a full original
    // chain it is held at 4000 (0 when less was asked). On the hard disk it
    // never exceeds a VOB's VOBU room.
    int SetVOBUEntAllocNs(uint32_t n);
    // The new-recording flag of program `pg` (hard disk only): 1 set, 2
    // already so, 0 refused.
    int SetIsNewRecPG(int pg, uint8_t flag);
    int GetIsNewRecPG(int pg, char* flag);
    // Local time as {u16 year, month, day, hour, minute, second} (7 bytes).
    void xGetCurrentDateTime(uint8_t* out);

    // ---- VRO files and live pause -------------------------------------------------------------
    // VRO file types: 0 VR_MOVIE.VRO, 1 VR_STILL.VRO, 2 VR_AUDIO.VRO.
    // Creates (or empties) the file of `type` and holds it open: 1, or 0.
    int NewVroFile(uint8_t type);
    // Writes `sectors` sectors at sector `first`, trying a short write again
    // up to three times (a movie write only within 10.24 s of its first
    // try): the sectors the last try wrote.
    int WriteVroFile(uint8_t type, const void* buffer, uint32_t sectors, uint64_t first);
    // The new byte position, all bits set when it cannot be taken.
    uint64_t SeekVroFile(uint8_t type, uint64_t offset);
    // Cuts the file to `sectors` sectors (synced); 0 removes it from the
    // directory (its handle stays open). 1, or 0 when that failed.
    int TruncateVroFile(uint8_t type, uint32_t sectors);
    // What the open file of `type` holds reaches the disk: 1 (also when it
    // is not open), or 0 when a sync failed.
    int SyncVroFile(uint8_t type);
    // Copies sectors first to end - 1 of `source` into the file of `type`
    // (made when not open) from its sector `at` on, 16 sectors at a time: 1,
    // or 0 (also for an `at` past the file's end).
    int PGCopyVROFile(uint8_t type, VLDVD_FILE* source, int32_t first, int32_t end, int32_t at);
    // Cuts sectors first to last out of the file in place: 1, or 0 with the
    // file unchanged.
    int ABDelVROFile(uint8_t type, int32_t first, int32_t last);
    // Cuts that the tables already show made: stores the tables with the
    // record of `cuts` (Write's steps), makes the cuts in their order once
    // both copies of those tables are stored and last (a backup left an
    // edit older still describes the data), stores the tables without it. 1, or 0 when a step
    // failed; *stored tells whether the stored tables are the edited ones
    // (the record with them until the cuts are made, by the next open if
    // not now).
    int xCommitCuts(const DVR_VRO_CUT* cuts, int count, bool* stored);
    // Makes the cuts a pending-cut record names that the files do not show
    // yet, once the tables with the record are stored again in every copy,
    // then clears the record: 1 (also with nothing pending), or 0 with
    // nothing changed when a file matches none of the cuts or is missing,
    // or when that store or a cut failed.
    int xFinishPendingCut();
    // The record's state stored: a folder's tables with it, the working
    // file synced. *stored as for xWriteTables.
    int xStoreCutRecord(bool* stored);
    // A folder's tables read again from what is stored, their pending cuts
    // finished; the model closes when that fails.
    int xReloadTables();
    // Repairs the last recording. Mode 1 (less written than described):
    // drops VOBU entries from the end until the described sectors fit the
    // written ones, with the end PTMs and a time-map entry left beyond the
    // end. Both modes: the movie file ends with the described data. 1, or 0.
    int FixFailRecord(int mode, int described, int written);
    // 0 no live-pause movie file (or an empty one), 1 one of the ring's
    // size, 2 a smaller one.
    int CheckLPVROExist(int cells, int sectors);
    int InitLivePauseVroFile(int sectors);
    // Drops the ring's oldest cell and moves the navigator's position with
    // it: 1, or 0.
    int LivePause();
    // Program 1's length with the frames dropped from the ring's front, in
    // whole seconds and the frames left: 1, or 0 outside live pause.
    int GetLivePauseTotalLength(uint32_t* seconds, uint32_t* frames);
    // A heap copy of the area's directory (the caller frees it); null when
    // no management information is open.
    char* xDupDiscPath();

    // ---- load check and recovery (hard disk) ----------------------------------------------------
    // Verdict: 0 inconsistent, 1 consistent, 2 the movie file is longer than
    // its data (*truncateTo, *fileSectors), 3 original cell *cell is
    // inconsistent, 4 cell *cell reaches past its file's end, 5 repaired in
    // place.
    int xLoadingCheck(int* truncateTo, const char* path, int* fileSectors, uint16_t* cell);
    // The cells of the original chain against their VOBs and files: 1, 2
    // (*fileSectors the movie file, *movieTotal its data), 4, 0.
    int xCheckCells(int* movieTotal, int* fileSectors, int* vobCells, int* vogCells, uint16_t* cell);
    // Cuts the original chain at `cell` (keep: its readable part stays) and
    // the VRO files behind what stays; written.
    int xCellErrorRecovery(uint16_t cell, bool keep);
    // Rebuilds the recording in movie sectors first..end - 1 as a new
    // program (on the hard disk a VOB and cell per VOBU room); written.
    int xRecovery(uint32_t first, const char* path, uint32_t end);
    // 1 when every VOBU's first-reference size agrees with its data.
    int xCheck_MVOBU_1STREF_SZ(int vobi);
    // 1 navigation pack, 2 video packet (*offset its PES), 3 other.
    int xGetPackType(const uint8_t* pack, int* offset);
    // 1 a navigation pack of this recorder, else -1.
    int xIsNavPack(const uint8_t* pack);
    // Picture type 1 I, 2 P, 3 B, 0 other; the I picture's temporal reference.
    int xParsePictureHeader(int* counter, const uint8_t* p, int* consumed, int* temporalRef);
    // 0 to 5, -1 for another picture size.
    int xGetVideoResolutionCode(uint16_t width, uint16_t height);

    // ---- stream attribute status ----------------------------------------------------------------
    // 1 filled; 0 when the presented cell is invalid.
    int GetVideoStatus(VR_VIDEO_STATUS* out);
    // The presented cell, or the read position's cell with `useReadPos`.
    int GetAudioStatus(VR_AUDIO_STATUS* out, bool useReadPos);
    int xGetAudioStatus(int pgc, int cell, VR_AUDIO_STATUS* out);
    // 2 while nothing is presented yet (the time-position queue is empty).
    int GetSpicStatus(VR_SPIC_STATUS* out);
    // The stream information of a cell's VOB: 0 for a cell that does not exist.
    int xGetStatusSTI(int pgc, int cell, const M_VOB_STI** movie, const S_VOB_STI** still);
    // The head record's PGC and cell, or the read position's.
    void xGetPresentedCell(int* pgc, int* cell);

    // ---- playlists: creation, copy, move and deletion ------------------------------------------
    // Results 1 success, 0 failure. Scene lists as for AddPLScene.
    int CreatePLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell, int32_t* startFrame,
                      int32_t* endPG, int32_t* endCell, int32_t* endFrame);
    int CopyPL(int src, int dst);
    int MovePL(int from, int to);
    int CombinePL(int first, int second);
    int DelPL(int pl);
    int xInsert_PL(int pos, int pgcn);
    // Removes a playlist whose cells are gone or moved, with its PGC and its
    // text item when nothing else refers to it.
    int xDelPL(int pl);
    int xCopyUD_PGC(int src, int dst);
    int xCopyUDPGC_CellEP(int srcPgc, int srcCell, int dstPgc, int dstCell, int first, int last);
    int xCopyPL_SRP(int src, int dst);
    int xSetPLType(int pl);
    // True, with a line saying why and the failure line of `name`, when the
    // area is the hard-disk working file: it keeps no playlists, so every
    // playlist edit there is refused before anything changes.
    bool xRefusesPlaylistEdit(int line, const char* name);

    // ---- playlist scenes and entry points ---------------------------------------------------------
    // A scene list: n scenes as seven parallel arrays (source kind: 0 the
    // original PGC, else a playlist; start program or playlist, start cell,
    // start frame, end program or playlist, end cell, end frame).
    int AddPLScene(int pl, int n, uint8_t* kinds, int32_t* startPG, int32_t* startCell, int32_t* startFrame,
                   int32_t* endPG, int32_t* endCell, int32_t* endFrame);
    int xAddOnePLScene(int dest, int source, int startCell, int startFrame, int endCell, int endFrame);
    int MovePLScene(int pl, int from, int to);
    // Splits *cell before `frame`; *cell becomes the second part.
    int xMovePLScene_SprCell(int pgc, int* cell, int frame, uint8_t type);
    int xMoveSceneCells(int pgc, int first, int dest, int cells);
    // 1, 0, or 2 and above passed on from ABDelPL.
    int DelPLScene(int pl, int scene);
    int xDelPGLCells(int pgc, int first, int last);
    // 1 added, 0 failure, -1 refused with nothing changed.
    int AddPLEP(int pl, int cell, int frame);
    // 1 deleted, 2 refused (the playlist's start), 0 failure.
    int DelPLEP(int pl, int ep);
    // Where a movie entry point at `frame` belongs: its PTM and position (0
    // when one has that PTM already).
    int xCmp_M_EP_Element(int pgc, int cell, int frame, uint32_t* ptm, int* pos);
    // 1 inserted, 0 failure, -1 when the cell's working-file area is full.
    int xInsert_M_EP(int pgc, int cell, uint32_t ptm, int pos);
    int xInsert_S_EP(int pgc, int cell, uint8_t entry, int pos);
    int xDelM_EP(int pgc, int cell, int ep);
    int xDelS_EP(int pgc, int cell, int ep);
    int xDelPGLCellEPs(int pgc, int cell, int first, int last);

    // ---- A-B deletion in programs and playlists ------------------------------------------------------
    // 0 failure, 1 done, 2 a playlist's entry-point limit, 3 a cell limit,
    // 4 stretch too short, 5 program protected.
    int ABDelPG(int pg, int a, int fa, int b, int fb, int minLength);
    // 0 failure, 1 done, 2 entry-point limit.
    int ABDelPL(int pl, int a, int fa, int b, int fb);
    int xABDelOrgPG(int mode, int pg, int a, int fa, int b, int fb);
    // One record per original cell a..b: first and last frame that go.
    int xABDelPG_SetDelCellFrame(int a, int fa, int b, int fb, int* mode, int32_t (*records)[2]);
    int xABDelPG_CheckUDPGCDelRange(int pgc, int cell, int orgCell, int start, int end, int* first, int* last);
    int xABDelPGL_SetFirstCell(int pgc, int cell, int frame, int* ep);
    int xABDelPGL_SetLastCell(int pgc, int cell, int frame, int* eps);
    int xABDelPGL_GetStartDel_M_EP(int pgc, int cell, int frame, int* ep);
    int xABDelPGL_GetEndDel_M_EP(int pgc, int cell, int frame, int* eps);
    int xABDelPGL_1BndSet1stCell(int pgc, int a, int fa, int b, int fb);
    int xABDelPGL_1BndSetLastCell(int pgc, int a, int fa, int b, int fb);
    int xABDelPGL_NoBnd_Cells(int pgc, int a, int fa, int b, int fb);
    int xABDelPGL_NoBnd_OneCell(int pgc, int cell, int fa, int fb);

    // ---- A-B deletion of movie and still VOBs ------------------------------------------------------
    // Each reports the first and last VRO sector no longer referenced (the
    // last is first - 1 when none is).
    int xABDelMVOB(int mode, int a, int fa, int b, int fb, int* first, int* last);
    int xABDelSVOG(int mode, int a, int pa, int b, int pb, int* first, int* last);
    int xABDelMVOB_OneVOBI(int vobi, int a, int fa, int b, int fb, int* first, int* sectors);
    int xABDelMVOB_1ndSetFirstVOBI(int a, int fa, int vobi, int from, int* first, int* sectors);
    int xABDelMVOB_1ndSetLastVOBI(int b, int fb, int vobi, int from, int* sectors);
    int xABDelSVOG_OneVOGI(int vogi, int a, int ea, int b, int eb, int* first, int* sectors);
    int xABDelSVOG_1ndSetFirstVOGI(int a, int ea, int vogi, int* first, int* sectors);
    int xABDelSVOG_1ndSetLastVOGI(int b, int eb, int vogi, int* sectors);
    int xDel_M_VOBI(int first, int last);
    int xDel_S_VOGI(int first, int last);
    int xDel_VOBU_ENT(int vobi, int first, int last);
    int xDel_VOB_ENT(int vogi, int first, int last);
    // Candidates: two bytes each, the stream-information number and 1 while
    // no remaining VOB uses it.
    int xDelUnused_M_VOB_STI(int count, uint8_t* candidates);
    int xDelUnused_S_VOB_STI(int count, uint8_t* candidates);

    // ---- program deletion, copy and program entry points ---------------------------------------------
    // 1 done, 0 failure, else ABDelPG's refusal (5 protected, 3 cell limit).
    int DelPG(int pg, uint8_t unused);
    int xDelPG(int pg);
    // Empties this model's area, as DeleteAllTitles on its own directory.
    int xDeleteAllTitles();
    // Appends program pg of another open model as this one's last program,
    // its data written first behind what the tables describe, each VOB where
    // its address says; with `store` the tables are then stored (Write). A
    // failed copy, or a store that left the stored tables as they were,
    // leaves this model and its VRO files as they were.
    int CopyPG(CRTR_VMGI* source, int pg, bool store = false);
    int xCopy_PG_M_VOBI(DVR_IFO_HANDLE* source, int vobi);
    int xCopy_PG_S_VOGI(DVR_IFO_HANDLE* source, int vogi);
    // A free still-entry list slot of the working file, cleared: its
    // address, 0 when none is free.
    uint32_t xTakeSVOGEntSlot();
    // Still group `vogi`, its entry list empty, takes copies of the
    // `entries` entries at `from` with size records of its own: in `slot`
    // (from xTakeSVOGEntSlot) on the hard disk, heap blocks elsewhere.
    int xFillSVOGEntries(int vogi, const S_VOB_ENT* from, int entries, uint32_t slot);
    // 1 deleted, 2 refused (the first entry point at the program's start), 0 failure.
    int DelOrgPGEP(int pg, int ep);
    // 1 added, 0 failure, -1 refused with nothing changed.
    int AddOrgPGEP(int cell, int frame);
    // Removes a text item nothing refers to any more and renumbers the
    // higher ones; 1 when there is nothing to remove.
    int xReleaseITTXT(uint16_t item);
    // What this model held before a copy: the copy's clean-up goes back to it.
    struct CopyMark {
        int programs;
        int cells;
        int vobs;
        int groups;
        bool movieTable;
        bool stillTable;
        uint8_t moviePresent;
        uint8_t stillPresent;
        uint64_t movieSectors;
        uint64_t stillSectors;
        bool movieOpen;  // the VRO file was open before the copy
        bool stillOpen;
    };
    int xCheckCopyPG(CRTR_VMGI* source, int pg);
    int xCopyPGInto(CRTR_VMGI* source, int pg, const CopyMark& mark);
    int xCopyPGCell(CRTR_VMGI* source, int from, int to);
    // The VRO data of source cells first..first + cells - 1, written behind
    // the data this model's tables describe, VOB after VOB.
    int xCopyPGData(CRTR_VMGI* source, int first, int cells);
    // The sector behind the last VOB (type 0) or still group (1) the tables
    // describe: where the next one's data goes.
    int32_t xDescribedEnd(uint8_t type);
    // The VRO files a copy wrote synced: true when they last.
    bool xSyncCopiedData();
    void xUndoCopyPG(const CopyMark& mark);
    // The movie and still VOB tables, made when a model has none yet.
    int xNewMVOBITable();
    uint32_t xNewVobTable(int area, size_t bytes);
    int xNewSVOGITable();
    // Room of the still group table.
    int xGetSVOGIRoom();
    uint64_t xVroSize(uint8_t type);

    // ---- navigation: state and pending commands --------------------------------------------------
    // Clears the navigation record (the play mode stays) and empties the
    // time-position queue.
    void xResetNavState();
    // Every new read position: drops a chunk being read and empties the cache.
    void xNewReadPosition();
    // Drops and frees every queued time position.
    void xClearTimePosQueue();
    void xUpdateScanMode();
    // The common start of every play command; always 1.
    int xUpdatePbInfo(int pg, int pl, int ep, bool start, bool segment = false, const VR_SEGMENT* seg = nullptr);
    // The start-of-segment commands; `at` is the stream time to start from (null: the cell's start).
    void xQueueSegmentStart(const int64_t* at);
    // Repositions to a time-position record.
    void xSetTmInfoToPbInfo(const TM_INFO* rec, bool start, bool flush);
    // Hands out the first pending command: 1, 2 none pending, 0 only unknown bits.
    int xDoDeliverCmd(void** payload, int* type, int* size);
    // Commands are raised from threads that do not hold the model's lock
    // while the pump hands others out: the word changes atomically.
    void xRaise(uint32_t cmds) { m_uPendingCmds.fetch_or(cmds); }
    bool xIsForward() const { return m_oVrNav.nSpeed > 0; }
    // The read position's program is the one being recorded.
    bool xIsPlayingRecording() const;
    bool xIsTimeshiftPos() const;
    // Frames of the title timeline over cells first..last of a PGC.
    int64_t xGetTimelineFrames(int pgc, int first, int last);
    int GetCurTitleNo();
    int GetCurEP();
    int GetPositionId(int* id);
    int64_t GetPTSOffset();
    int IsNearLivePauseCellLimit();
    int IsBeforeRecordGuard(bool* clear);
    int GetTmInfo(void* buf, int size, int* outSize);
    int SetTmInfo(const TM_INFO* rec, int size);
    int SetRepeatMode(uint8_t mode);
    int SetNavPlayMode(uint8_t mode);
    int SetNavDomain(uint8_t type);
    int SwapDecodeChannel(bool swap);
    int RequestSPStream();
    // A time-position record from outside names a program, playlist, cell
    // and VOBU the tables hold.
    bool xIsTmInfoValid(const TM_INFO& rec);

    // ---- navigation: block delivery -----------------------------------------------------------------
    // One answer per call; always 1.
    int GetNextBlock(uint8_t** data, int* type, int* size, void** payload);
    int DecodeMultipleRepPict(const VR_REP_PICT_LIST* list);
    int GetVideoAttr(uint8_t attr[2]);
    int GetPbInfoFromPGLPbTime(bool isPL, int title, int frame, uint8_t* cellType, int* cell, int* frameInCell);
    static int GetBits(uint64_t value, int start, int end);
    static int SetBits(int value, int field, int start, int end);
    int xRdNextBlks(uint8_t** data, int* size);
    int xRdNextCell();
    // The VOBU (still entry) a cell starts in: the one holding its start time.
    int xGetCellFirstVOBU(int pgc, int cell);
    int xGetVOBUBlockNs(int vobi, int vobu, bool firstRefOnly, int* extra);
    void xSetupVOBU(bool newCell);
    void xStepVOBU();
    int xStepEP();
    uint32_t xGetEventMask();
    int xDecodeRepPict(const VR_REP_PICT_REQ* entry);
    // Decodes the list's entries from the current one on, passing over
    // those without a picture: 1 one started, 0 none left.
    int xDecodeNextRepPict();
    // Frees the list of pictures and leaves the picture mode.
    void xEndRepPicts();
    bool xIsRepPictValid(const VR_REP_PICT_REQ& entry);
    // The first-title start: 1 go on, 0 already done.
    int xFirstTitleStart();
    void xTimeshiftCheck();
    void xStartPending();
    void xRestoreLocks();
    void xReleaseLocks();

    // ---- navigation: time position and playback status -----------------------------------------------
    int xEnQueue_TimePos();
    int UpdateTimePosition(const VR_DECODER_REPORT* report);
    int GetPlaybackStatus(VR_PLAYBACK_STATUS* status);
    int xIsPbToEPEnd(int64_t clock, int64_t pts, const TM_INFO* rec);
    int GetTimePosQueueState();
    int xIsTimePosDone(TM_INFO* rec, int64_t clock, int64_t pts);
    // Drops k records from the head; the new head or null.
    TM_INFO* xDropTimePos(int k);
    int xFindTimePosById(int cell, int vobu);
    int xFindTimePosByPTS(int64_t pts);
    void xRefreshStatus(int pg, int ep, const int64_t* elapsed);
    // A program's or playlist's length into the status words, with the
    // frames the live-pause ring dropped.
    void xGetTitleLength(bool playlist, int title, VR_PLAYBACK_STATUS* s);
    // The title's entry point at a record's VOBU end: 0 in a still cell or
    // behind one.
    int xGetEPNoAtVOBUEnd(const TM_INFO& rec);

    // ---- navigation: play commands ---------------------------------------------------------------------
    int PlayAtPL(int pl);
    int PlayAtPLEP(int pl, int ep);
    int PlayAtPLTime(int pl, int64_t seconds, int64_t frames);
    int PlayAtPG(int pg);
    int PlayAtPGEP(int pg, int ep);
    int PlayAtPGTime(int pg, int64_t seconds, int64_t frames);
    int PlayPGSegment(int pg, int startSec, int startFrame, int endSec, int endFrame);
    int PlayPLSegment(int pl, int startSec, int startFrame, int endSec, int endFrame);
    int PlayNextEP();
    int PlayPrevEP();
    int SetSpeed(int speed, int scanRate);
    void xClearNewRecPG(int pg);
    void xTitleChange(int pg, int pl);
    // The timeshift rule for entry points while the recording is played:
    // true (logged under `name`) when the entry point's cell is the last one
    // and holds fewer VOBUs than the guard; `step` logs as PlayNextEP does.
    bool xEPTimeshiftRefused(int pg, int ep, const char* name, bool step);
    int xPlayAdjacentEP(bool next, const char* name);

    // ---- members, in declaration order ----------------------------------------------------
    VLDVD_READER* m_pReader{};
    uint32_t m_uRecTextFlags{};
    VLDVD_FILE* m_pStillVro{};
    VLDVD_FILE* m_pAudioVro{};

    // Navigator: the navigation record, the domain (0 original programs, 1
    // playlists), the live-pause companion flag, the model's modified flag.
    VR_NAV m_oVrNav{};
    uint8_t m_byDomain{};
    uint8_t m_byLivePauseCompanion{};
    uint8_t m_bModified{};

    ulDArray<TM_INFO*> m_aTimePosQueue{256};
    ulDArray<CRecFlag*> m_aRecFlags{32};
    uint32_t m_nAllocTmEntNs{};
    uint32_t m_nAllocVobuEntNs{};
    std::atomic<uint32_t> m_uPendingCmds{};
    int32_t m_nOpenCount{};

    // Payloads of the pending commands and the cached playback status.
    VR_SEGMENT_HEADER m_oSegmentHeader{};
    VR_DECODE_CHANNEL m_oDecodeChannel{};
    VR_DECODE_RANGE m_oDecodeRange{};
    VR_PRESENT_RANGE m_oPresentRange{};
    VR_VOBU_TIME m_oVobuTime{};
    VR_REP_PICT_INFO m_oRepPictInfo{};
    VR_SP_PALETTE m_oSpPalette{};
    VR_PLAYBACK_STATUS m_oStatus{};
    // The time-position copy of a repositioning and whether it holds one.
    uint8_t m_abTmInfoCopy[72]{};
    uint8_t m_byTmInfoCopyValid{};
    int64_t m_i64ElapsedAcc{};
    // The time word whose change makes the block pump report a time jump.
    int64_t m_i64TimeMark{};
    int64_t m_i64Stall{};
    uint32_t m_nStaleEPEntries{};

    int32_t m_nRecordingPG{};
    uint32_t m_nVobuEntAllocNs{};
    osal_mutex_t* m_pCallerMutex{};

    // Representative pictures being decoded: a heap copy of the requests.
    int32_t m_nRepPictNs{};
    VR_REP_PICT_REQ* m_pRepPicts{};
    int32_t m_nRepPictIdx{};
    uint8_t m_byRepPictMode{};

    // Segment play and repeats.
    uint8_t m_bySegment{};
    VR_SEGMENT m_oSegment{};
    int32_t m_nSegEndEP{};
    uint8_t m_byNavToggle{};
    uint8_t m_byRepeatMode{};
    int32_t m_nRepeatPL{};
    int32_t m_nRepeatPG{};
    int32_t m_nRepeatEP{};
    int32_t m_nChannel{};

    uint8_t m_bLivePause{};
    int32_t m_nLivePauseCell{};
    uint8_t m_bNewRecMarkEnable{};
    uint8_t m_byShortWait{};

    // 16 aligned sectors for VRO copies (direct I/O on the hard disk).
    uint8_t* m_pReadBuf{};
    uint8_t m_abReadBuf[17 * VLDVD_BLOCK_SIZE]{};

    DVR_IFO_HANDLE* m_pIfoHandle{};
    VLDVD_FILE* m_pMovieVro{};
    COsalMutex m_oLock;
    osal_mutex_t m_oReadLock{};
    // Set when a ReadBlocks met a read error (not the end of the file): a
    // check that saw one cannot tell damage from an unread sector.
    std::atomic<bool> m_bReadError{false};

    uint8_t m_byFlushPending{};
    uint8_t m_byIdlePayload{};
    int32_t m_nLivePauseOffset{};
    int32_t m_nTimeshiftGuard{};

    // The navigator's read cache over the owner's buffer.
    uint32_t m_nCacheBlk{};
    uint32_t m_nCacheBlkNs{};
    VLDVD_FILE* m_pCacheFile{};
    uint8_t* m_pCacheBuf{};
    // Counts repositionings: a chunk read while the locks were given up is
    // dropped when a play command moved the position meanwhile.
    uint32_t m_uReadGen{};

    int32_t m_nTimePosCount{};

    // The limit set of this model's own Open or Create.
    const uint32_t* m_pVmgiMaxNs{};

private:
    // ---- checked record lookups: null for a number outside its table -----------------------
    M_CI* xGetMCellInfo(int pgc, int cell);
    S_CI* xGetSCellInfo(int pgc, int cell);
    M_VOBI* xGetMVOBI(int vobi);
    VOBU_ENT* xGetVOBUEnt(int vobi, int vobu);
    // The VOBU entries of a VOB and their count (0 when it has none).
    const VOBU_ENT* xGetVOBUEnts(int vobi, int* count);
    // One field of a VOBU entry into *value: 1, or the failure line of the
    // operation `name` (at `line`) and 0 for a VOBU that does not exist.
    int xGetVOBUField(int vobi, int vobu, int (*field)(const VOBU_ENT&), int* value, int line, const char* name);
    M_VOB_STI* xGetMVOBSTI(int sti);
    S_VOGI* xGetSVOGI(int vogi);
    S_VOB_ENT* xGetSVOBEnt(int vogi, int entry);
    S_VOB_STI* xGetSVOBSTI(int sti);
    S_AAGI* xGetSAAGI(int group);
    // The additional-audio entry a still entry of type 2 refers to.
    S_AA_ENT* xGetSAAEntOf(const S_VOB_ENT* entry);
    PL_SRP* xGetPLSRP(int pl);
    PGI* xGetPGI(int pg);
    M_C_EPI* xGetMCellEP(int pgc, int cell, int ep);
    S_C_EPI* xGetSCellEP(int pgc, int cell, int ep);
    // A cell's type (0 movie, 1 still) and its body; -1 for a cell that does
    // not exist.
    int xGetCellType(int pgc, int cell);

    // ---- query helpers --------------------------------------------------------------------------
    // Frame counts of cells from..to - 1 of a PGC added up; 0 when one fails.
    int xSumCellFrames(int pgc, int from, int to, int* frames);
    // Play length of cells first..last of a PGC, from zero.
    int xGetCellsLength(int pgc, int first, int last, int* hours, int* minutes, int* seconds, int* frames);
    // The frame (movie) or still position (still) of an entry point in its cell.
    int xGetEPFrameInCell(int pgc, int cell, char type, int epInCell, int* frameInCell);
    // A heap copy of an entry point's text, null when it has none; 0 when
    // the entry point does not exist or the copy could not be made.
    int xCopyEPText(int pgc, int cell, char type, int epInCell, char** text);
    // Entry points of cells first..last before `cell`, and those of `cell`
    // up to `ptm`: 1, or 0 when `cell` is not among them (the failure line
    // of the operation `name` at `line` when it is not a movie cell).
    int xCountEPsToPTM(int pgc, int first, int last, int cell, uint32_t ptm, int* ep, int line, const char* name);
    // A playlist entry point's cell, type and number in the cell: 0 for one
    // outside the playlist.
    int xGetPLEPCell(int pl, int ep, int* pgc, int* cell, char* type, int* epInCell);
    // A range bound: the PTM of a movie cell's frame, the still entry of a
    // still cell's position.
    int xGetEPBound(int pgc, int cell, int frame, uint32_t* bound);
    // The picture of a program (ofProgram) or the disc's: its program, cell
    // (0 none) and frame; 0 when it cannot be read.
    int xGetRepPictOf(bool ofProgram, int pg, int* picturePG, int* cell, int* frame);
    // The position a movie cell's frame or a still cell's picture stores:
    // the PTM with the end check, or the position byte as given.
    int xRepPictPosition(int pgc, int cell, int frame, uint8_t position[6]);
    // A flag bit of a program's PG_TY: read (-1 for a program that does not
    // exist), or set to bit 0 of `value` (1, or 0 for such a program); the
    // refusal writes the failure line of the operation `name` at `line`.
    int xGetPGTypeBit(int pg, uint8_t bit, int line, const char* name);
    int xSetPGTypeBit(int pg, uint8_t bit, int value, int line, const char* name);
    // The local date-time now, packed.
    void xPackCurrentDateTime(uint8_t packed[5]);
    // ---- entry-point lists of one cell ------------------------------------------------------------
    // Where a cell keeps its entry points: the body's array and count fields,
    // the entry size and where its text pointer lies, and on the hard disk
    // the entry-point area of the body's working-file slot.
    struct EpList {
        uint8_t* arrayField;
        uint8_t* countField;
        uint32_t size;
        uint32_t textAt;
        uint32_t area;
        uint32_t areaBytes;
        uint8_t type;
    };
    int xGetEPList(int pgc, int cell, EpList* list);
    uint32_t xGetCellEPArea(int pgc, int cell, uint32_t body);
    // 1, 0 failure, -1 when the cell's own area is full.
    int xInsertEP(EpList& list, int pos, const uint8_t* record);
    int xRemoveEPs(EpList& list, int first, int last);
    // Frees every entry point's text and a heap array; the list is empty.
    void xFreeCellEPs(EpList& list);
    // Whether the working file has body slots for `cells` new cells (always
    // off the hard disk); nothing is taken.
    int xHasCellSlots(int cells);
    // A format limit: the table's entry on the hard disk, `fallback` elsewhere.
    int xLimitOf(int fallback, uint8_t index);
    int xCheckScene(int pgc, int startCell, int startFrame, int endCell, int endFrame);
    // A scene list checked whole against its sources and the limits of the
    // playlists: 1 when AddPLScene may append it.
    int xCheckPLScenes(int n, const uint8_t* kinds, const int32_t* startPG, const int32_t* startCell,
                       const int32_t* startFrame, const int32_t* endPG, const int32_t* endCell,
                       const int32_t* endFrame);
    // GetPLEP's cell, type and frame in the cell, its text copy freed.
    int xGetPLEPPosition(int pl, int ep, int* cell, char* type, int* frame);
    // Splits the playlist's cell at entry point `ep` unless it starts a cell;
    // *cell is the cell that now starts there.
    int xSplitAtPLEP(int pl, int ep, int* cell);

    // ---- A-B deletion helpers -------------------------------------------------------------------------
    // The VOBU rule: K1, the first VOBU a cut from frame A removes, with the
    // frames kept before it; K2, the VOBU holding frame B (kept), searched
    // from VOBU `from`, with the frames before it. 0 when there is none.
    int xVOBUCutStart(int vobi, int frame, int* k1, int* kept);
    int xVOBUCutEnd(int vobi, int frame, int from, int* k2, int* before);
    // Sectors and fields of VOB `vobi`'s VOBUs first..last (1-based,
    // inclusive, within its VOBUs).
    int xVOBUSectors(int vobi, int first, int last);
    int xVOBUFields(int vobi, int first, int last);
    int xMVOBRunSize(int first, int last);
    int xSVOBEntRunSectors(int vogi, int first, int last);
    int xSVOGRunSize(int first, int last);
    // Moves a recording time on by `frames` frames of cell `cell`'s TV system.
    int xAdvanceRecTime(uint8_t* recTime, uint8_t* subSecond, int frames, int cell);
    struct MVobCut {
        int vA, vB, fA, fB;
    };
    struct SVogCut {
        int gA, gB, eA, eB;
    };
    int xABDelMVOBPrepare(int a, int fa, int b, int fb, MVobCut* cut);
    int xABDelSVOGPrepare(int a, int pa, int b, int pb, SVogCut* cut);
    // The sectors a VOB-level deletion will report, computed without a change.
    int xABDelMVOBRange(int mode, int a, int fa, int b, int fb, int* first, int* sectors);
    int xABDelSVOGRange(int mode, int a, int pa, int b, int pb, int* first, int* sectors);
    int xAddSTICandidate(uint8_t** list, int* count, uint8_t sti);
    // A stream-information table: its count and array fields, the record
    // size, and the VOBs or groups whose numbers refer to it.
    struct StiTable {
        uint8_t* count;
        uint8_t* array;
        size_t size;
        int owners;
        uint8_t* (*stiOf)(CRTR_VMGI* model, int owner);
    };
    int xDropUnusedSTI(StiTable table, int count, uint8_t* candidates);
    // Removes entries first..last of a list of `count` `size`-byte entries:
    // on the hard disk in place, its slot in area `area` returned when none
    // remain; elsewhere into an exact heap block. 1, or 0 with nothing changed.
    int xRemoveListRun(uint8_t* arrayField, int count, int first, int last, size_t size, int area);
    // The boundary case of a stretch of chain `pgc`, 0 when a bound is off its cell.
    int xABDelCase(int pgc, int a, int fa, int b, int fb, int* mode);
    // A run of original cells of one kind within a stretch, with the
    // VOB-level mode and bounds of its own.
    struct KindRun {
        int type, mode, a, fa, b, fb;
    };
    // The run of the stretch's cells of one kind that ends at cell `end`.
    int xABDelRunEndingAt(int mode, int a, int fa, int b, int fb, int end, KindRun* run);
    // Whether playlist cell `cell` of chain `pgc` shows the VOB (or group)
    // of original cell `org`.
    bool xPLCellShowsOrgVob(int pgc, int cell, int org);
    // The sectors the run's VOB-level deletion will report, without a change.
    int xABDelRunRange(const KindRun& run, int* first, int* sectors);
    // One run of an ABDelPG: the playlists, its VOBs or groups and the
    // original PGC; `records` holds the deletion records of its cells.
    // *cut is the run's VRO data to cut (count 0 for none).
    int xABDelPGRun(int pg, const KindRun& run, const int32_t (*records)[2], DVR_VRO_CUT* cut);
    bool xABDelRunCutFits(const KindRun& run, int first, int sectors);
    // The end of an ABDelPG: the runs' cuts made behind the stored tables
    // (xCommitCuts); a folder's tables read again when the edit `failed` or
    // did not reach storage. 1, or 0.
    int xABDelPGCommit(const DVR_VRO_CUT* cuts, int count, bool failed);

    // Frame duration of a cell's own stream (3600 for 625/50, else 3003).
    int xGetCellFrameDuration(int pgc, int cell);
    // Frames of a movie VOB from its PTMs; 0 for a VOB that does not exist.
    int xGetMVOBFrameNs(int vobi);
    // Replaces the M_VOBI or S_VOGI number of every cell of the original and
    // the user-defined PGCs by edit(number, cell type).
    template <typename Edit>
    void xForEachCell(Edit edit);
    // true when the file went or was not there.
    bool xUnlinkAreaFile(const char* path, const char* name);

    // ---- dividing: helpers ----------------------------------------------------------------------
    void* xNewEPList(int pgc, int cell, int count, size_t size);
    template <typename Ep>
    int xKeepEPs(int pgc, uint32_t* list, uint16_t* count, int keep);
    template <typename Ep, typename Pos, typename Make>
    int xSplitEPs(int pgc, int newCell, uint32_t* oldList, uint16_t* oldCount, uint32_t* newList,
                  uint16_t* newCount, Pos pos, uint32_t at, Make make);
    int xDivideTimeMap(int vobi, int vobu, int keptSectors);
    int xCopyCellInfo(int fromPgc, int fromCell, int pgc, int cell);
    int xDropStillEPs(int pgc, int cell, int from, int to);
    int xHasEPAt(int pgc, int cell, uint32_t at);
    bool xPLCellSpans(int pgc, int c, uint8_t type, uint16_t vob, uint32_t at);
    template <typename Visit>
    bool xForEachPLCellOver(uint8_t type, uint16_t vob, uint32_t at, Visit visit);
    int xDivisionPoint(int cell, uint8_t type, uint16_t vob, int frame, uint32_t* at);

    // ---- recovery: helpers ------------------------------------------------------------------------
    // The start codes of one video packet, walked on from the packets before.
    int xWalkVideoPacket(const uint8_t* pack, int offset, int sector, VR_VIDEO_WALK* walk);
    int xScanRecoveryVobus(uint32_t first, uint32_t end, std::vector<VR_RECOVERED_VOBU>* out, bool* complete,
                           uint16_t* width, uint16_t* height, uint8_t* tv, uint8_t* extension);
    int xRecoverVob(const VR_RECOVERED_VOBU* vobus, int count, uint8_t sti, uint8_t tv, int duration, int* pg);

    // ---- the steps of xCellErrorRecovery and DividePL (rtr_vmgi_recovery.cpp, rtr_vmgi_divide.cpp) ----
    // Each step reports nothing itself: its caller's failure line names the operation.
    struct CellCut;
    int xPlanMovieCellCut(uint16_t cell, M_CI* ci, int movieFile, CellCut* cut);
    int xPlanStillCellCut(uint16_t cell, S_CI* ci, int stillFile, CellCut* cut);
    void xKeepStillGroupsBefore(uint16_t cell, CellCut* cut);
    void xKeepMovieVobsBefore(uint16_t cell, CellCut* cut);
    int xKeepMovieVobus(uint16_t cell, M_CI* ci, int vob, int movieFile, CellCut* cut);
    void xKeepStillEntries(S_CI* ci, int vog, int stillFile, CellCut* cut);
    int xCutVroFilesAt(const CellCut& cut);
    void xWriteKeptCellPart(const CellCut& cut);
    void xCutOrgChainAt(uint16_t cell, int pg, bool keep);
    void xCutVobAndGroupTables(const CellCut& cut);
    struct PLDivision;
    int xCheckPLDivision(PLDivision* d);
    int xPLDivisionEPRoom(PLDivision* d);
    int xMovePLCells(const PLDivision& d);
    int xStartPLCellAt(int pgc, int frame, bool movie);
    int xEndPLCellBefore(int pgc, int cell, int frame, bool movie);
    void xCopyPLInfo(int pl);
    int xMovePLRepPict(const PLDivision& d, int repCell, int repFrame);
    int xPLDivisionEPs(const PLDivision& d);

    // ---- consistency checks: helpers ----------------------------------------------------------
    // Limits of movie cells, still cells and playlist entry points.
    int xGetMovieCellLimit();
    int xGetStillCellLimit();
    int xGetPLEPLimit();
    int xGetTextItemNs();
    int xGetSVOGINs();
    // The default picture position of a cell: frame 3 (movie), entry 1
    // (still; a playlist's as its still-group entry).
    int xDefaultRepPictPosition(int pgc, int cell, uint8_t position[6]);
    // Whether a stored picture position lies within its cell.
    int xRepPictInCell(int pgc, int cell, const uint8_t position[6], bool* inside);

    // ---- recording appends: room and growth -------------------------------------------------
    bool xInWorkingFile();
    // The start of working-file area `area`; 0 off the hard disk.
    uint32_t xGetMapArea(int area);
    // Records the M_VOBI table has room for; the original chain's cell limit
    // and the entries its list has room for (an optical disc's holds exactly
    // its cells).
    int xGetMVOBIRoom();
    int xGetOrgCellMax();
    int xGetOrgCellSlots();
    // Entries a VOB's VOBU list (or time map) holds at most.
    int xGetListRoom(bool timeMap);
    // One growth of a list of the newest VOB or of the VOB about to be added.
    int xAllocList(bool last, bool timeMap, const char* name);
    // Finds or appends a stream-information record of `size` bytes in the
    // table at *table holding *count records.
    int xAddStreamInfo(const void* record, size_t size, int area, uint8_t* count, uint32_t* table,
                       const char* name);
    // Zeroed cell information of `size` bytes: a cell-body slot of the
    // working file or a heap block; that record hung on cell entry `cell` of
    // `pgc`.
    void* xNewCellRecord(size_t size);
    void* xNewCellBody(int pgc, int cell, size_t size);

    // ---- VRO files: slots and steps -----------------------------------------------------------
    // The handle member of a VRO file type; null for another type.
    VLDVD_FILE** xGetVroSlot(uint8_t type);
    // One write at sector `first` without moving the position: the sectors
    // written (0 for a short write or a position past the end).
    int xWriteVroAt(VLDVD_FILE* file, const void* buffer, uint32_t sectors, uint64_t first);
    int xRemoveVroFile(uint8_t type);
    // Cuts an open file to `sectors` (0 empties it) and syncs it.
    int xCutVroFile(uint8_t type, uint32_t sectors);
    void xRaiseFlush();
    // Stores a folder's tables as VR_MANGR.IFO and its backup VR_MANGR.BUP:
    // 1, or 0; *replaced tells whether VR_MANGR.IFO holds the new tables
    // (only the backup may have failed).
    int xStoreIfo(bool* replaced);
    // Write's work: a folder's tables stored, the working file synced. 1, or
    // 0 with *stored telling whether the stored tables are the new ones.
    int xWriteTables(bool* stored);

    // ---- the VOBU index -------------------------------------------------------------------------
    // Running sums over one movie VOB's VOBU entries, taken from the list the
    // tables hold, so that a lookup by VOBU or by frame costs the same at
    // every position of the VOB: sectors[k], frames[k] and fields[k] are the
    // sizes and playback times of VOBUs 1..k (index 0 holds 0).
    struct VobuSums {
        const VOBU_ENT* list = nullptr;  // the list the sums were taken from
        std::vector<int32_t> sectors{0};
        std::vector<int32_t> frames{0};
        std::vector<int32_t> fields{0};
        int Count() const { return int(sectors.size()) - 1; }
        // The first VOBU whose frames through it reach `frame` (at or past
        // it with `beyond` false, past it with `beyond` true), the frames
        // before it in *before; 0 when there is none (*before: all frames).
        int Find(int frame, bool beyond, int* before) const;
    };
    // The sums of VOB `vobi` (record `v`) brought up to date with its list:
    // rebuilt after a change of the tables, extended after appends to the
    // list. Null for a VOB without VOBU entries. The caller holds the lock.
    const VobuSums* xVobuSums(int vobi, const M_VOBI* v)
    {
        const VOBU_ENT* list = v != nullptr ? dvrIfoPtr<VOBU_ENT>(v->pVOBU_ENT) : nullptr;
        const int count = list != nullptr ? v->i16VOBU_ENT_Ns : 0;
        if (count == 0 || vobi < 1)
            return nullptr;
        const uint32_t generation = m_uVobuGeneration.load(std::memory_order_relaxed);
        if (m_uVobuSumsGeneration == generation && size_t(vobi) <= m_aVobuSums.size()) {
            const VobuSums& sums = m_aVobuSums[size_t(vobi) - 1];
            if (sums.list == list && sums.Count() == count)
                return &sums;
        }
        return xTakeVobuSums(vobi, list, count, generation);
    }
    // The slow path: the sums taken again or extended.
    const VobuSums* xTakeVobuSums(int vobi, const VOBU_ENT* list, int count, uint32_t generation);
    // Under the lock: sectors, frames and fields of VOBUs first..last of VOB
    // `vobi`, the range cut to its VOBUs (0 for none).
    int xSumVobuSectors(int vobi, int first, int last);
    int xSumVobuFrames(int vobi, int first, int last);
    int xSumVobuFields(int vobi, int first, int last);
    // Under the lock: VobuSums::Find over VOB `vobi` (0 and *before 0 for
    // a VOB without VOBU entries).
    int xFindVobuByFrame(int vobi, int frame, bool beyond, int* before);
    std::vector<VobuSums> m_aVobuSums;  // by M_VOBI number - 1
    uint32_t m_uVobuSumsGeneration = 0;
    // Changes are marked from edits that may not hold the lock.
    std::atomic<uint32_t> m_uVobuGeneration{1};

public:
    // Every change of the movie VOB table or of a VOB's VOBU entries other
    // than an append to a VOB's list (open, close, record, divide, delete,
    // A-B erase, repair, copy) calls this: the VOBU index is taken again
    // from the tables at its next use.
    void xVobuEntriesChanged() { m_uVobuGeneration.fetch_add(1, std::memory_order_relaxed); }
};

// Marks a model's VOBU index stale as a change of its VOB tables begins and
// again as it ends, whichever way the changing operation returns.
class VobuTablesChange {
public:
    explicit VobuTablesChange(CRTR_VMGI* model) : m_pModel(model) { m_pModel->xVobuEntriesChanged(); }
    ~VobuTablesChange() { m_pModel->xVobuEntriesChanged(); }
    VobuTablesChange(const VobuTablesChange&) = delete;
    VobuTablesChange& operator=(const VobuTablesChange&) = delete;

private:
    CRTR_VMGI* m_pModel;
};
