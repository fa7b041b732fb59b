// The write direction of the table readers: address updaters that compute
// the end and start addresses the records imply, and table writers that
// turn each record back into its big-endian disc table.
//
// The disc file is VMGI_MAT (512 bytes), PL_SRPT (at 0x200), M_AVFIT,
// S_AVFIT, ORG_PGCI and, when the handle has them, UD_PGCIT, TXTDT_MG and
// MNFIT, back to back. The order follows from the inputs: the updaters of
// PL_SRPT, M_AVFIT, S_AVFIT, UD_PGCIT, TXTDT_MG and MNFIT and the size of
// the original PGCI first, then dvrUpdate_VMGI_MAT_ADR, then each writer at
// its table's start address in a buffer of i32RTR_VMG_EA + 1 bytes. The
// writers trust the records and check nothing against the buffer; they
// never change a record.
//
// Offset tables are host-order 32-bit offsets, one per VOB, still group,
// additional-audio group or user-defined PGC, counted from the start of the
// table that holds the element; the caller gives them room for the count.
// Results: 1, or 0 where said.
#pragma once

#include <cstdint>
#include <vector>

#include "dvdfile/dvr_ifo_access.h"

// ---- address updaters ----------------------------------------------------------------
int dvrUpdate_PL_SRPT_ADR(DVR_IFO_HANDLE* handle);
int dvrUpdate_M_AVFIT_ADR(DVR_IFO_HANDLE* handle, uint32_t* vobOffsets);
int dvrUpdate_S_AVFIT_ADR(DVR_IFO_HANDLE* handle, uint32_t* vogOffsets, uint32_t* aagOffsets);
// A new offset table of the user-defined PGCs (released with dvrIfoFree);
// null when the handle has no UD_PGCIT or the table cannot be allocated.
uint32_t* dvrUpdate_UD_PGCIT_ADR(DVR_IFO_HANDLE* handle);
// 0 when the handle has no such table, or (with the failure line and the
// records unchanged) when an item's start does not fit its 16-bit offset;
// MNFIT must also end within 64 KiB, since its reader takes the last item's
// size from the low 16 bits of the end address.
int dvrUpdate_TXTDT_MG_ADR(DVR_IFO_HANDLE* handle);
int dvrUpdate_MNFIT_ADR(DVR_IFO_HANDLE* handle);
int dvrUpdate_VMGI_MAT_ADR(DVR_IFO_HANDLE* handle, uint32_t orgPgciSize);

// Disc size of the PGCI of program chain `pgc` (0 the original, n
// user-defined n); 0 when there is none.
uint32_t dvrIfoSize_PGCI(DVR_IFO_HANDLE* handle, uint8_t pgc);
// The cell search pointers of that PGCI: one offset per cell from its
// start, the cells one after the other behind the pointers (released with
// dvrIfoFree); null when there is no such PGCI or no memory.
uint32_t* dvrCreate_PGCI_CI_SRP(DVR_IFO_HANDLE* handle, uint8_t pgc);

// ---- table writers -------------------------------------------------------------------
int dvrIfoWrite_VMGI_MAT(DVR_IFO_HANDLE* handle, uint8_t* out);
int dvrIfoWrite_PL_SRPT(DVR_IFO_HANDLE* handle, uint8_t* out);
int dvrIfoWrite_M_AVFIT(DVR_IFO_HANDLE* handle, uint8_t* out, const uint32_t* vobOffsets);
int dvrIfoWrite_S_AVFIT(DVR_IFO_HANDLE* handle, uint8_t* out, const uint32_t* vogOffsets,
                        const uint32_t* aagOffsets);
// 0 when the cell search pointers cannot be built.
int dvrIfoWrite_PGCI(DVR_IFO_HANDLE* handle, uint8_t* out, uint8_t pgc);
// 0 when a PGCI fails.
int dvrIfoWrite_UD_PGCIT(DVR_IFO_HANDLE* handle, uint8_t* out, const uint32_t* pgcOffsets);
int dvrIfoWrite_TXTDT_MG(DVR_IFO_HANDLE* handle, uint8_t* out);
int dvrIfoWrite_MNFIT(DVR_IFO_HANDLE* handle, uint8_t* out);

// ---- the whole file ------------------------------------------------------------------
// Largest management-file image dvrIfoBuildImage makes.
constexpr uint64_t DVR_IFO_IMAGE_MAX = uint64_t(64) << 20;

// The VR_MANGR.IFO image of the handle's records, built in the order above
// (the records take the addresses the image gives them): 1, or 0 with
// `image` empty when a table of the tree is missing, the records describe
// more than DVR_IFO_IMAGE_MAX bytes (records that share their parts can
// describe far more than the 32-bit addresses hold), an item text or
// manufacturer item does not fit its 16-bit offset, a table's start lies
// outside the image or a writer fails.
int dvrIfoBuildImage(DVR_IFO_HANDLE* handle, std::vector<uint8_t>& image);
