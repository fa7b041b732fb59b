// Readers of the management tables of VR_MANGR.IFO: each turns a big-endian
// disc table into a packed record in host byte order, allocated in the low
// arena, and hangs it on the handle. The same records lie in the working file
// of the hard disk, so their layout is byte-exact.
//
// Every reader takes the bytes available from the table's start (`size`),
// checks each stored count against its capacity and each offset plus length
// against those bytes, and refuses (0) a table that does not fit; 1 on
// success.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dvdfile/dvr_ifo.h"

#pragma pack(push, 1)

// Presentation time: 90 kHz base and extension.
struct DVR_PTM {
    uint32_t base;
    uint16_t ext;
};
static_assert(sizeof(DVR_PTM) == 6);

// Resume marker or representative picture of the disc.
struct DVR_MRKI {
    uint8_t byPGCN;      // 0 original PGC, n user-defined PGC n, 0xFF no marker
    uint16_t i16PGN;     // one byte on disc
    uint16_t i16CN;
    uint8_t PTM[6];      // a DVR_PTM in disc order until the position fix-up
    uint8_t MRK_TM[5];   // packed date-time
};
static_assert(sizeof(DVR_MRKI) == 16);
static_assert(offsetof(DVR_MRKI, i16CN) == 3);
static_assert(offsetof(DVR_MRKI, PTM) == 5);
static_assert(offsetof(DVR_MRKI, MRK_TM) == 11);

struct VMGI_MAT {
    char VMG_ID[12];
    int32_t i32RTR_VMG_EA;
    uint8_t zero_1[12];
    int32_t i32VMGI_EA;
    uint8_t zero_2;
    uint8_t byVERN;
    uint8_t zero_3[30];
    uint8_t res_040[2];
    uint8_t bySTILL_TM;
    uint8_t byPRM_TXT_CHRS;
    DVR_MRKI RSM_MRKI;
    DVR_MRKI DISC_REP_PICI;
    uint8_t DISC_REP_NM[128];
    uint8_t zero_4[30];
    int32_t i32M_AVFIT_SA;
    int32_t i32S_AVFIT_SA;
    uint8_t res_10A[4];
    uint64_t u64_10E;
    uint8_t res_116[2];
    uint8_t zero_5[26];
    int32_t i32ORG_PGCI_SA;
    int32_t i32UD_PGCIT_SA;
    uint8_t zero_6[40];
    int32_t i32TXTDT_MG_SA;
    int32_t i32MNFIT_SA;
    uint8_t zero_7[152];
};
static_assert(sizeof(VMGI_MAT) == 514);
static_assert(offsetof(VMGI_MAT, i32RTR_VMG_EA) == 0x00C);
static_assert(offsetof(VMGI_MAT, i32VMGI_EA) == 0x01C);
static_assert(offsetof(VMGI_MAT, byVERN) == 0x021);
static_assert(offsetof(VMGI_MAT, bySTILL_TM) == 0x042);
static_assert(offsetof(VMGI_MAT, RSM_MRKI) == 0x044);
static_assert(offsetof(VMGI_MAT, DISC_REP_PICI) == 0x054);
static_assert(offsetof(VMGI_MAT, DISC_REP_NM) == 0x064);
static_assert(offsetof(VMGI_MAT, i32M_AVFIT_SA) == 0x102);
static_assert(offsetof(VMGI_MAT, i32S_AVFIT_SA) == 0x106);
static_assert(offsetof(VMGI_MAT, u64_10E) == 0x10E);
static_assert(offsetof(VMGI_MAT, i32ORG_PGCI_SA) == 0x132);
static_assert(offsetof(VMGI_MAT, i32UD_PGCIT_SA) == 0x136);
static_assert(offsetof(VMGI_MAT, i32TXTDT_MG_SA) == 0x162);
static_assert(offsetof(VMGI_MAT, i32MNFIT_SA) == 0x166);

struct DVR_PL_SRPTI {
    uint8_t zero[3];
    uint8_t byPL_SRP_Ns;
    int32_t i32PL_SRPT_EA;
};
static_assert(sizeof(DVR_PL_SRPTI) == 8);

struct PL_SRPT {
    DVR_PL_SRPTI PL_SRPTI;
    uint32_t pPL_SRP;    // PL_SRP array
};
static_assert(sizeof(PL_SRPT) == 12);

struct PL_SRP {
    uint8_t zero;
    uint8_t res_1;
    uint8_t byPGCN;
    uint8_t PL_CREATE_TM[5];
    uint8_t PRM_TXT[128];
    uint16_t i16IT_TXT_SRPN;
    uint16_t i16REP_CN;    // 0xFFFF: no representative picture
    uint8_t REP_PTM[6];    // as a marker's PTM
};
static_assert(sizeof(PL_SRP) == 146);
static_assert(offsetof(PL_SRP, PRM_TXT) == 8);
static_assert(offsetof(PL_SRP, i16IT_TXT_SRPN) == 136);
static_assert(offsetof(PL_SRP, i16REP_CN) == 138);
static_assert(offsetof(PL_SRP, REP_PTM) == 140);

#pragma pack(pop)

// Disc size of VMGI_MAT and where PL_SRPT starts in the file.
constexpr uint32_t DVR_VMGI_MAT_DISC_SIZE = 512;
constexpr uint32_t DVR_PL_SRPT_SA = 0x200;
// Playlists a disc of type 0 has room for.
constexpr int DVR_PL_SRP_CAPACITY = 99;

// `image` is the whole file image of `size` bytes.
int dvrIfoRead_VMGI_MAT(DVR_IFO_HANDLE* handle, const uint8_t* image, size_t size);
int dvrIfoRead_PL_SRPT(DVR_IFO_HANDLE* handle, const uint8_t* image, size_t size);

// Reverses a PTM between disc and host order (the same step both ways).
void dvrIfoConvertPTM(uint8_t ptm[6]);
