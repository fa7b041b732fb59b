// NAND flash controller driver of the boot-code writer: register sequences
// for reset, ID read, page read, page program and block erase, the per-sector
// spare words and the spare DMA, chip/page conversion, multi-page transfers
// and the controller state that identification and the profile share.
#pragma once

#include <cstddef>
#include <cstdint>

// One row of the chip table; the identified row is the device handle.
struct nand_chip_desc {
    uint32_t id;             // ID bytes 1-4, byte 1 (maker) in bits 7..0
    uint16_t page_size;      // 2048, 4096 or 8192
    uint32_t block_size;     // bytes per erase block
    uint32_t block_count;    // blocks per chip
    uint8_t rw_addr_mode;    // address-mode code of page reads and writes
    uint8_t erase_addr_mode; // address-mode code of block erase
    uint8_t cfg_b18;
    uint8_t bbm_page;        // 1 first page, 0x80 last page
    uint8_t timing1;
    uint8_t timing2;
    uint8_t timing3;
    uint8_t cfg_b23;
    uint8_t ecc_type;        // 0, 1 (512-byte sectors) or 2 (1024-byte sectors)
    uint8_t id_length;       // ID bytes that identify the chip: 4, 5 or 6
    uint8_t id5;
    uint8_t id6;
    const char* name;
};

// The spare bytes of one sector as they move by spare DMA: the spare word
// (little-endian) and four bytes the controller leaves at 0xFF.
struct nf_spare_slot {
    uint32_t word;
    uint8_t rest[4];
};
static_assert(sizeof(nf_spare_slot) == 8, "spare slot is 8 bytes");
static_assert(offsetof(nf_spare_slot, word) == 0, "spare word leads the slot");

// Block types: byte 0 of a page's spare word and the entries of blk_state.
enum : uint8_t {
    NF_BLK_UNCLASSIFIED = 0x55,
    NF_BLK_FREE = 0xFF,
    NF_BLK_BAD = 0x00,
    NF_BLK_PROFILE = 0xD0,
    NF_BLK_HWSETTING = 0x23,
    NF_BLK_BOOTCODE = 0x79,
    NF_BLK_DATA = 0x80,
    NF_BLK_ENV = 0x81,
    NF_BLK_RESERVED = 0xBB,
};

// Controller state, set by identification: the geometry, the driver's
// contiguous buffers and the boot area's size. It is the controller's part of
// the driver state, whose other part (the boot-area layout, the environment
// store and the replacement table) the boot-area core keeps
// (nand_boot_area.h).
struct nand_ctrl_state {
    uint32_t chip_count;
    uint32_t total_blocks;
    uint32_t pages_per_block;
    uint32_t pages_per_chip;

    // Contiguous buffers: cached address, uncached alias, physical address.
    uint8_t* ptr_temp_page;  // one page
    void* ptr_temp_page_uncached;
    uint32_t ptr_temp_page_phys;
    uint8_t* blk_state;      // one type byte per block of the device
    void* blk_state_uncached;
    uint32_t blk_state_phys;
    uint8_t* ptr_spare_buf;  // spare DMA buffer, spare_buf_size bytes
    void* ptr_spare_buf_uncached;
    uint32_t ptr_spare_buf_phys;
    uint32_t spare_buf_size;

    uint32_t reserved_size;  // bytes of the boot area
    uint32_t blk_state_len;  // blocks of the boot area
    uint32_t status_keep_bits;
};

extern nand_ctrl_state& nand_ctrl;

// ---- controller level ---------------------------------------------------------
int nf_ctrler_init();
// Selects chip enable `chip` alone.
void nf_select_chip(uint32_t chip);
// Reads `count` ID bytes of the selected chip; -1 when the controller stays busy.
int nf_read_id(uint8_t* buf, uint32_t count);
int nf_spare_dma_on();
// Points the spare DMA at the physical address of ptr_spare_buf with its
// modes on (identification).
void nf_spare_dma_setup(uint32_t phys);
// Turns the spare DMA off for a scan; the register as it was, for
// nf_spare_dma_resume.
uint32_t nf_spare_dma_pause();
void nf_spare_dma_resume(uint32_t saved);
uint32_t nf_sector_size(uint32_t ecc_type);
int nf_page_to_chip(const nand_chip_desc* desc, uint32_t* chip, uint32_t* page);
int nf_block_to_chip(const nand_chip_desc* desc, uint32_t* chip, uint32_t* block);

// Device page numbers. Reads: 1 blank, 0 read, -1 uncorrectable, no such page
// or time-out; the scan read gives 8 for uncorrectable and moves no data.
int nf_read_page(const nand_chip_desc* desc, uint32_t page, void* buffer);
int nf_scan_read_page(const nand_chip_desc* desc, uint32_t page);
int nf_read_byte(const nand_chip_desc* desc, uint32_t column, uint32_t page, uint8_t* out);
// Buffers are contiguous memory whose cache lines the caller has written back.
int nf_write_page(const nand_chip_desc* desc, uint32_t page, const void* buffer);
int nf_erase_block(const nand_chip_desc* desc, uint32_t block);

int nf_fill_spare(const nand_chip_desc* desc, uint32_t word, uint32_t offset);
int nf_read_spare_word(uint32_t window, uint32_t* out, uint32_t offset);

int nf_read_pages(const nand_chip_desc* desc, uint32_t page, void* buffer, uint32_t length);
int nf_write_pages(const nand_chip_desc* desc, uint32_t page, const void* buffer, uint32_t length);

// Page within a block that carries the factory bad-block mark, -1 for none.
int nf_bbm_page(const nand_chip_desc* desc);

// ---- helpers of the boot-code writer -------------------------------------------
// Memory barrier.
void nf_sync();
// Byte copy and byte fill of `length` bytes; both give `dest`.
void* nf_memcpy(void* dest, const void* src, uint32_t length);
void* nf_memset(void* dest, uint8_t value, uint32_t length);
// Compares the first `length` bytes: 0 when they agree, else the difference
// of the first pair that does not.
int nf_prefix_compare(const void* a, const void* b, uint32_t length);
// Hexadecimal digits accumulate; an 'x' or 'X' starts the number again; any
// other character ends it.
uint32_t parse_hex_text(const char* text);
void nf_hexdump(const void* buffer, uint32_t length);
