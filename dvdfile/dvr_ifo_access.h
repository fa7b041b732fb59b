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

struct DVR_M_AVFITI {
    uint8_t zero[2];
    uint8_t byM_AVFI_Ns;      // 1 when the VOB part is present
    uint8_t byM_VOB_STI_Ns;
    int32_t i32M_AVFIT_EA;
};
static_assert(sizeof(DVR_M_AVFITI) == 8);

struct M_AVFIT {
    DVR_M_AVFITI M_AVFITI;
    uint32_t pM_VOB_STI;      // M_VOB_STI array
    uint16_t i16M_VOBI_SRP_Ns;
    uint32_t pM_VOBI;         // M_VOBI array, VOB n at n - 1
};
static_assert(sizeof(M_AVFIT) == 18);
static_assert(offsetof(M_AVFIT, pM_VOB_STI) == 8);
static_assert(offsetof(M_AVFIT, i16M_VOBI_SRP_Ns) == 12);
static_assert(offsetof(M_AVFIT, pM_VOBI) == 14);

struct M_VOB_STI {
    uint16_t i16V_ATR;        // bits 13-12: TV system (0 525/60, 1 625/50)
    uint8_t byAST_Ns;
    uint8_t bySPST_Ns;
    uint8_t A_ATR0[3];        // 16-bit value, then a kept byte
    uint8_t A_ATR1[3];
    uint8_t zero[2];
    uint8_t SP_PLT[48];
};
static_assert(sizeof(M_VOB_STI) == 60);
static_assert(offsetof(M_VOB_STI, A_ATR0) == 4);
static_assert(offsetof(M_VOB_STI, zero) == 10);
static_assert(offsetof(M_VOB_STI, SP_PLT) == 12);

struct M_VOBI {
    uint8_t VOB_TY[2];        // second byte: bit 7 SMLI, bits 6-3 AGAPI
    uint8_t VOB_REC_TM[5];
    uint8_t res_7;
    uint8_t byM_VOB_STIN;
    DVR_PTM VOB_V_S_PTM;
    DVR_PTM VOB_V_E_PTM;
    uint8_t res_21[2];
    uint32_t pSMLI;           // 12-byte SMLI copy, 0 when absent
    uint32_t pAGAPI;          // 16-byte AGAPI copy, 0 when absent
    uint16_t i16TM_ENT_Ns;
    uint16_t i16VOBU_ENT_Ns;
    uint16_t i16TM_OSF;
    int32_t i32ADR_OFS;       // sectors into VR_MOVIE.VRO
    uint32_t pTM_ENT;
    uint32_t pVOBU_ENT;
};
static_assert(sizeof(M_VOBI) == 49);
static_assert(offsetof(M_VOBI, byM_VOB_STIN) == 8);
static_assert(offsetof(M_VOBI, VOB_V_S_PTM) == 9);
static_assert(offsetof(M_VOBI, VOB_V_E_PTM) == 15);
static_assert(offsetof(M_VOBI, pSMLI) == 23);
static_assert(offsetof(M_VOBI, pAGAPI) == 27);
static_assert(offsetof(M_VOBI, i16TM_ENT_Ns) == 31);
static_assert(offsetof(M_VOBI, i32ADR_OFS) == 37);
static_assert(offsetof(M_VOBI, pTM_ENT) == 41);
static_assert(offsetof(M_VOBI, pVOBU_ENT) == 45);

struct SMLI {
    DVR_PTM ptm[2];
};
static_assert(sizeof(SMLI) == 12);

struct AGAPI {
    DVR_PTM ptm[2];           // audio streams 0 and 1
    uint16_t value[2];
};
static_assert(sizeof(AGAPI) == 16);

struct TM_ENT {
    uint16_t i16VOBU_ENTN;
    uint8_t byTM_DIFF;
    int32_t i32VOBU_ADR;
};
static_assert(sizeof(TM_ENT) == 7);

struct VOBU_ENT {
    uint8_t by1STREF_SZ;
    uint16_t i16VOBU_INF;     // bits 15-10 playback time in fields, 9-0 size in sectors
};
static_assert(sizeof(VOBU_ENT) == 3);

struct DVR_S_AVFITI {
    uint8_t byS_AVFI_Ns;      // not 0: still groups present
    uint8_t byS_AAFI_Ns;      // not 0: additional audio present
    uint8_t byS_VOB_STI_Ns;
    uint8_t byS_AA_STI_Ns;
    int32_t i32S_AVFIT_EA;
};
static_assert(sizeof(DVR_S_AVFITI) == 8);

struct S_AVFIT {
    DVR_S_AVFITI S_AVFITI;
    uint32_t pS_VOB_STI;
    uint16_t i16S_VOGI_SRP_Ns;
    uint32_t pS_VOGI;         // group n at n - 1
    uint32_t pS_AA_STI;
    uint16_t i16S_AAGI_SRP_Ns;
    uint32_t pS_AAGI;
};
static_assert(sizeof(S_AVFIT) == 28);
static_assert(offsetof(S_AVFIT, pS_VOB_STI) == 8);
static_assert(offsetof(S_AVFIT, i16S_VOGI_SRP_Ns) == 12);
static_assert(offsetof(S_AVFIT, pS_VOGI) == 14);
static_assert(offsetof(S_AVFIT, pS_AA_STI) == 18);
static_assert(offsetof(S_AVFIT, i16S_AAGI_SRP_Ns) == 22);
static_assert(offsetof(S_AVFIT, pS_AAGI) == 24);

struct S_VOB_STI {
    uint16_t i16V_ATR;
    uint16_t value_2;
    uint8_t kept[50];
};
static_assert(sizeof(S_VOB_STI) == 54);

struct S_VOGI {
    uint8_t byS_VOB_ENT_Ns;
    uint8_t byS_VOB_STIN;
    uint8_t res_2[10];
    int32_t i32S_VOG_SA;      // first sector in VR_STILL.VRO
    uint16_t value_16;
    uint32_t pS_VOB_ENT;      // S_VOB_ENT array
};
static_assert(sizeof(S_VOGI) == 22);
static_assert(offsetof(S_VOGI, i32S_VOG_SA) == 12);
static_assert(offsetof(S_VOGI, pS_VOB_ENT) == 18);

struct S_VOB_ENT {
    uint8_t byS_VOB_ENT_TY;   // 0 to 3
    uint32_t pS_VOB_ENT_DATA; // copy of the entry's disc bytes
};
static_assert(sizeof(S_VOB_ENT) == 5);

struct S_AA_STI {
    uint16_t value;
};
static_assert(sizeof(S_AA_STI) == 2);

struct S_AAGI {
    uint8_t byS_AA_ENT_Ns;
    uint8_t res_1;
    uint32_t value_2;
    uint32_t pS_AA_ENT;
};
static_assert(sizeof(S_AAGI) == 10);
static_assert(offsetof(S_AAGI, pS_AA_ENT) == 6);

struct S_AA_ENT {
    uint8_t kept;
    uint16_t value[2];
};
static_assert(sizeof(S_AA_ENT) == 5);

struct PGCI {
    uint16_t i16PG_Ns;        // 0 for a user-defined PGC
    uint16_t i16CI_SRP_Ns;
    uint32_t pPGI;            // PGI array (original PGC only)
    uint32_t pCI_SRP;         // CI_SRP array
};
static_assert(sizeof(PGCI) == 12);

struct PGI {
    uint8_t zero;
    uint8_t byPG_TY;          // bit 7: protected
    uint16_t i16C_Ns;
    uint8_t PRM_TXT[128];
    uint16_t i16IT_TXT_SRPN;
    uint16_t i16REP_CN;       // 0xFFFF: none
    uint8_t REP_PTM[6];
};
static_assert(sizeof(PGI) == 142);
static_assert(offsetof(PGI, i16IT_TXT_SRPN) == 132);
static_assert(offsetof(PGI, i16REP_CN) == 134);
static_assert(offsetof(PGI, REP_PTM) == 136);

struct CI_SRP {
    uint8_t C_TY[2];          // bits 7-5 of the second byte: 0 movie, 1 still
    uint32_t pCI;             // M_CI or S_CI body
};
static_assert(sizeof(CI_SRP) == 6);

struct M_CI {
    uint8_t C_TY[2];
    uint16_t i16M_VOBI_SRPN;
    uint16_t i16C_EPI_Ns;
    DVR_PTM C_V_S_PTM;
    DVR_PTM C_V_E_PTM;
    uint32_t pM_C_EPI;
};
static_assert(sizeof(M_CI) == 22);
static_assert(offsetof(M_CI, C_V_S_PTM) == 6);
static_assert(offsetof(M_CI, pM_C_EPI) == 18);

struct S_CI {
    uint8_t C_TY[2];
    uint16_t i16S_VOGI_SRPN;
    uint16_t i16C_EPI_Ns;
    uint8_t byS_S_VOB_ENTN;
    uint8_t byS_E_VOB_ENTN;   // number of the cell's last still entry
    uint32_t pS_C_EPI;
};
static_assert(sizeof(S_CI) == 12);
static_assert(offsetof(S_CI, pS_C_EPI) == 8);

struct M_C_EPI {
    uint8_t byEP_TY;          // bits 7-6 = 01: a primary text follows on disc
    DVR_PTM EP_PTM;
    uint32_t pPRM_TXT;        // 128-byte text copy, 0 when none
};
static_assert(sizeof(M_C_EPI) == 11);

struct S_C_EPI {
    uint8_t byEP_TY;
    uint8_t byS_VOB_ENTN;
    uint32_t pPRM_TXT;
};
static_assert(sizeof(S_C_EPI) == 6);

struct DVR_UD_PGCITI {
    uint8_t zero;
    uint8_t byUD_PGCI_SRP_Ns;
    int32_t i32UD_PGCIT_EA;
};
static_assert(sizeof(DVR_UD_PGCITI) == 6);

struct UD_PGCIT {
    DVR_UD_PGCITI UD_PGCITI;
    uint32_t pUD_PGCI;        // PGCI array, PGC n at n - 1
};
static_assert(sizeof(UD_PGCIT) == 10);

struct IT_TXT_SRP {
    uint16_t i16IT_TXT_SA;    // from the start of TXTDT_MG
    uint16_t i16IT_TXT_SZ;
};
static_assert(sizeof(IT_TXT_SRP) == 4);

struct TXTDT_MG {
    uint8_t byCHRS;
    uint8_t res_1;
    uint16_t i16IT_TXT_SRP_Ns;
    int32_t i32TXTDT_MG_EA;
    uint32_t pIT_TXT_SRP;     // IT_TXT_SRP array
    uint32_t pIT_TXT;         // array of addresses of the item text copies
};
static_assert(sizeof(TXTDT_MG) == 16);
static_assert(offsetof(TXTDT_MG, pIT_TXT_SRP) == 8);
static_assert(offsetof(TXTDT_MG, pIT_TXT) == 12);

struct MNFI_SRP {
    uint16_t offset;          // from the start of MNFIT
    uint16_t size;            // header and body
};
static_assert(sizeof(MNFI_SRP) == 4);

struct MNFI {
    uint8_t header[37];
    uint32_t pBody;           // copy of the size - 37 body bytes
};
static_assert(sizeof(MNFI) == 41);

struct MNFIT {
    uint16_t i16MNFI_SRP_Ns;
    int32_t i32MNFIT_EA;
    uint8_t kept[32];
    uint32_t pMNFI_SRP;       // MNFI_SRP array
    uint32_t pMNFI;           // MNFI array
};
static_assert(sizeof(MNFIT) == 46);
static_assert(offsetof(MNFIT, pMNFI_SRP) == 38);
static_assert(offsetof(MNFIT, pMNFI) == 42);

#pragma pack(pop)

// Identifier of VMGI_MAT (12 bytes, no terminating zero) and the version a
// new tree gets.
constexpr char DVR_VMG_ID[] = "DVD_RTR_VMG0";
constexpr uint8_t DVR_VMG_VERN = 0x11;
// Disc size of VMGI_MAT and where PL_SRPT starts in the file.
constexpr uint32_t DVR_VMGI_MAT_DISC_SIZE = 512;
constexpr uint32_t DVR_PL_SRPT_SA = 0x200;
// Playlists a disc of type 0 has room for.
constexpr int DVR_PL_SRP_CAPACITY = 99;

// `image` is the whole file image of `size` bytes.
int dvrIfoRead_VMGI_MAT(DVR_IFO_HANDLE* handle, const uint8_t* image, size_t size);
int dvrIfoRead_PL_SRPT(DVR_IFO_HANDLE* handle, const uint8_t* image, size_t size);

// Disc sizes of the movie tables and the room of disc type 0.
constexpr uint32_t DVR_M_VOBI_GENERAL_SIZE = 23;
constexpr uint32_t DVR_TMAPI_SIZE = 10;
constexpr int DVR_M_VOB_STI_CAPACITY = 64;
constexpr int DVR_M_VOBI_CAPACITY = 999;

// `p` is the table's start with `size` bytes up to the end of the image.
int dvrIfoRead_M_AVFIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_M_AVFITI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_M_VOB_STI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_M_AVFI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
// `index`: 0-based element of the M_VOBI array.
int dvrIfoRead_M_VOBI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size);
int dvrIfoRead_TMAPI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size);

constexpr uint32_t DVR_S_VOGI_DISC_SIZE = 18;
constexpr uint32_t DVR_S_AAGI_DISC_SIZE = 6;
constexpr int DVR_S_VOB_STI_CAPACITY = 64;
constexpr int DVR_S_VOGI_CAPACITY = 999;
constexpr int DVR_S_AA_STI_CAPACITY = 64;
// Disc length of a still entry of type 0 to 3.
constexpr uint32_t DVR_S_VOB_ENT_LENGTH[4] = {2, 6, 5, 9};

// `length` accumulates the disc bytes consumed.
int dvrIfoRead_S_AVFIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_S_VOB_STI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_S_AVFI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size, uint32_t* length);
int dvrIfoRead_S_VOGI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size, uint32_t* length);
int dvrIfoRead_S_VOB_ENT(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size, uint32_t* length);
int dvrIfoRead_S_AA_STI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
// `lengthBefore`: bytes between the end of the S_VOB_STI records and p.
int dvrIfoRead_S_AAFI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size, uint32_t lengthBefore);
int dvrIfoRead_S_AAGI(DVR_IFO_HANDLE* handle, uint16_t index, const uint8_t* p, size_t size);

constexpr int DVR_UD_PGCI_CAPACITY = 99;
constexpr int DVR_PGI_CAPACITY = 99;
constexpr int DVR_ORG_CI_SRP_CAPACITY = 1998;
constexpr uint32_t DVR_M_CI_DISC_SIZE = 18;
constexpr uint32_t DVR_S_CI_DISC_SIZE = 8;
constexpr uint32_t DVR_PRM_TXT_SIZE = 128;
// Cell types in bits 7-5 of the second C_TY byte.
constexpr uint8_t DVR_CELL_MOVIE = 0;
constexpr uint8_t DVR_CELL_STILL = 1;

// `pgc`: 0 the original PGC, n user-defined PGC n; `cell` 1-based.
int dvrIfoRead_ORG_PGCI(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_UD_PGCIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_PGCI(DVR_IFO_HANDLE* handle, uint8_t pgc, const uint8_t* p, size_t size);
int dvrIfoRead_M_C_EPI(DVR_IFO_HANDLE* handle, uint8_t pgc, uint16_t cell, const uint8_t* p, size_t size);
int dvrIfoRead_S_C_EPI(DVR_IFO_HANDLE* handle, uint8_t pgc, uint16_t cell, const uint8_t* p, size_t size);

constexpr uint32_t DVR_TXTDT_MG_HEAD_SIZE = 8;
constexpr uint32_t DVR_MNFIT_HEAD_SIZE = 38;
constexpr uint32_t DVR_MNFI_HEADER_SIZE = 37;

int dvrIfoRead_TXTDT_MG(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);
int dvrIfoRead_MNFIT(DVR_IFO_HANDLE* handle, const uint8_t* p, size_t size);

// Reverses a PTM between disc and host order (the same step both ways).
void dvrIfoConvertPTM(uint8_t ptm[6]);
