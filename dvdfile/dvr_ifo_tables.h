// The empty management tables of a new DVD-VR tree, and the release of heap
// tables.
//
// A new tree starts with VMGI_MAT, PL_SRPT, M_AVFIT, S_AVFIT and ORG_PGCI,
// created in that order. On disc type 1 each record is placed in its area of
// the working file (the handle's mapping and layout); on the other disc
// types it is a heap record of the low arena. Each creator sets the handle's
// table field and returns 1, or 0 on failure (logged; what it had allocated
// is released and the field stays empty).
#pragma once

#include "dvdfile/dvr_ifo_access.h"

// Resume marker and representative picture absent (all bytes 0xFF),
// identifier "DVD_RTR_VMG0", version 0x11. 0 without a line when the handle
// already holds one.
int dvrIfoCreate_VMGI_MAT(DVR_IFO_HANDLE* handle);
// No playlists; on the heap with room for 99 whose representative pictures
// are absent, in the working file without an array. 0 without a line when
// the handle already holds one.
int dvrIfoCreate_PL_SRPT(DVR_IFO_HANDLE* handle);
// No stream information, no VOBs, no groups. 0 without a line when the
// handle already holds one.
int dvrIfoCreate_M_AVFIT(DVR_IFO_HANDLE* handle);
int dvrIfoCreate_S_AVFIT(DVR_IFO_HANDLE* handle);
// No programs and no cells, with the PGI array (every representative
// picture absent) and the CI_SRP array: in the working file in their areas,
// on the heap with room for 99 programs and 1998 cells. Replaces whatever
// the handle held.
int dvrIfoCreate_ORG_PGCI(DVR_IFO_HANDLE* handle);

// Release of heap tables (disc types 0 and 2): each frees the record with
// everything it owns, children first; dvrFree_PGCI leaves the PGCI record
// itself.
void dvrFree_PL_SRPT(PL_SRPT* table);
void dvrFree_M_AVFIT(M_AVFIT* table);
void dvrFree_S_AVFIT(S_AVFIT* table);
void dvrFree_PGCI(PGCI* pgci);
void dvrFree_UD_PGCIT(UD_PGCIT* table);
void dvrFree_TXTDT_MG(TXTDT_MG* table);
void dvrFree_MNFIT(MNFIT* table);

// Frees every heap table hung on the handle (VMGI_MAT, PL_SRPT, M_AVFIT,
// S_AVFIT, ORG_PGCI, UD_PGCIT, TXTDT_MG, MNFIT) and clears the fields.
void dvrIfoFreeTables(DVR_IFO_HANDLE* handle);
