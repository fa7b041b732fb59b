// Small services of the management-information access: the type of a cell,
// the removal of a block range from a VRO file in place, and the sizing of
// the live-pause movie file.
#pragma once

#include <cstdint>

#include "dvdfile/dvd_file.h"
#include "dvdfile/dvr_ifo.h"

// Cell type (bits 7-5 of the second C_TY byte: 0 movie, 1 still) of cell cn
// (1-based) of program chain pgcn (0 the original, n user-defined n); -1
// when the chain or the cell does not exist.
int dvrGetCellType(DVR_IFO_HANDLE* handle, uint8_t pgcn, uint16_t cn);
// Removes blocks first to last (inclusive) from the file in place through
// the file system's block cut and lowers the file's size by their count: 1,
// or 0 (nothing changed) for an empty or out-of-file range or a refused cut.
int dvrVroABDel(VLDVD_FILE* file, int32_t first, int32_t last);
// Gives the live-pause movie file its fixed size of nMVOB x nBlocksPerMVOB
// blocks (the last block written unless the file system of `path` is UDF),
// back at position 0 and synced: 1, or 0 with the size the handle books
// unchanged (a failed statfs, seek, write or sync).
int dvrLPInitVroFile(VLDVD_FILE* file, int nMVOB, int nBlocksPerMVOB, const char* path);

// The pending-cut record of a handle: in the working file, just before its
// load-check byte, on the hard disk (null when the layout leaves no room
// there); the handle's own copy elsewhere; null for an optical disc.
DVR_PENDING_CUT* dvrIfoPendingCut(DVR_IFO_HANDLE* handle);
// Whether a record holds cuts still to make (its magic is set).
bool dvrIfoCutPending(const DVR_PENDING_CUT* cut);
// Whether a record holding cuts has them within their limits: at most
// DVR_PENDING_CUT_RANGES ranges, of the three file types, each within its
// file's size before them.
bool dvrIfoPendingCutValid(const DVR_PENDING_CUT& cut);
