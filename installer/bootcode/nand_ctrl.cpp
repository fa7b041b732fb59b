#include "installer/bootcode/nand_ctrl.h"

#include <cstdio>
#include <cstring>

#include "installer/bootcode/nand_ctrl_regs.h"
#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/pli.h"
#include "platform/reg_field.h"

namespace {

constexpr uint32_t NF_RESET_POLLS = 65536;
// Busy waits: spin first, then sleep between polls; about one second in all,
// far beyond any program or erase time of the parts in the chip table.
constexpr uint32_t NF_WAIT_SPINS = 1000;
constexpr uint32_t NF_WAIT_SLEEPS = 20000;
constexpr unsigned long NF_WAIT_SLEEP_US = 50;

enum : uint32_t { DMA_NONE = 0, DMA_TO_FLASH = 1, DMA_TO_MEMORY = 3 };

uint32_t rd(uint32_t reg) { return IoReg_Read32(reg); }
void wr(uint32_t reg, uint32_t value) { IoReg_Write32(reg, value); }

// Waits until (reg & mask) is nonzero (set) or zero (clear); -1 when the
// controller never gets there.
int nf_wait(uint32_t reg, uint32_t mask, bool set)
{
    for (uint32_t i = 0; i < NF_WAIT_SPINS + NF_WAIT_SLEEPS; ++i) {
        if (((rd(reg) & mask) != 0) == set)
            return 0;
        if (i >= NF_WAIT_SPINS)
            board_usleep(NF_WAIT_SLEEP_US);
    }
    printf("NF wait too long (0x%x)\n", reg);
    return -1;
}

int wait_manual() { return nf_wait(NF_MANUAL, 0x80, false); }

// The automatic sequence, then the DMA when one was started.
int wait_sequence(bool dma)
{
    if (nf_wait(NF_AUTO, 0x80, false) != 0)
        return -1;
    return dma ? nf_wait(NF_DMA_CTL, 1, false) : 0;
}

int wait_status() { return nf_wait(NF_POLL, 1, false); }

void select_chip(uint32_t chip) { wr(NF_CE, ~(1u << chip) & 0x1F); }

void load_page(uint32_t page, uint32_t mode)
{
    wr(NF_ADDR0, page & 0xFF);
    wr(NF_ADDR1, (page >> 8) & 0xFF);
    wr(NF_ADDR2, ((page >> 16) & 0x1F) | (mode << 5));
    wr(NF_ADDR3, ((page >> 21) << 5) & 0xFF);
}

void set_sector_regs(uint32_t sector, bool read)
{
    wr(NF_SECT_LO, sector & 0xFF);
    wr(NF_SECT_HI, ((sector >> 8) & 0x3F) | (read ? 0x80 : 0));
}

uint32_t dma_addr(const void* buffer) { return ptr_to_addr32(buffer) >> 3; }

uint32_t spare_stride(uint32_t ecc_type)
{
    switch (ecc_type) {
    case 1: return 32;
    case 2: return 64;
    default: return 16;
    }
}

int to_chip(uint32_t per_chip, uint32_t* chip, uint32_t* number)
{
    uint32_t n = *number;
    for (uint32_t c = 0; c < nand_ctrl.chip_count; ++c) {
        if (n < per_chip) {
            *chip = c;
            *number = n;
            return 0;
        }
        n -= per_chip;
    }
    return -1;
}

bool transfer_ok(const nand_chip_desc* desc, uint32_t page, const void* buffer, uint32_t length)
{
    if (desc == nullptr || buffer == nullptr || length == 0 || length % desc->page_size != 0)
        return false;
    uint64_t pages = uint64_t(nand_ctrl.pages_per_block) * nand_ctrl.total_blocks;
    return page <= pages && uint64_t(page) + length / desc->page_size <= pages;
}

}  // namespace

int nf_ctrler_init()
{
    wr(NF_CE, 0);
    wr(NF_CMD1, 0xFF);
    wr(NF_MANUAL, 0x80);
    uint32_t polls = 0;
    while ((rd(NF_MANUAL) & 0x80) != 0) {
        if (++polls >= NF_RESET_POLLS) {
            printf("NF reset cmd too long\n");
            return -1;
        }
    }
    polls = 0;
    while ((rd(NF_MANUAL) & 0x40) == 0) {
        if (++polls >= NF_RESET_POLLS) {
            printf("wait NF ready too long\n");
            return -1;
        }
    }
    nand_ctrl.status_keep_bits = rd(NF_STATUS_KEEP) & 0x20;
    return 0;
}

int nf_read_id(uint8_t* buf, uint32_t count)
{
    wr(NF_TIMING3, 10);
    wr(NF_TIMING2, 10);
    wr(NF_TIMING1, 10);
    wr(NF_SECT_LO, count);
    wr(NF_SECT_HI, 0x80);
    wr(NF_READ_MODE, 0);
    wr(NF_BUF_HANDOVER, 1);
    wr(NF_REG_12C, 0);

    wr(NF_CMD1, 0x90);
    wr(NF_MANUAL, 0x80);
    if (wait_manual() != 0)
        return -1;
    wr(NF_ADDR0, 0);
    wr(NF_ADDR2, 0xE0);
    wr(NF_MANUAL, 0x81);
    if (wait_manual() != 0)
        return -1;
    wr(NF_MANUAL, 0x84);
    if (wait_manual() != 0)
        return -1;

    wr(NF_BUF_HANDOVER, 2);
    wr(NF_WINDOW, 0x10);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t word = rd(NF_ADDR0 + 4 * (i / 4));
        buf[i] = uint8_t(word >> (24 - 8 * (i % 4)));
    }
    wr(NF_WINDOW, 0);
    return 0;
}

int nf_spare_dma_on() { return reg_get(NF_SPARE_DMA_ON) != 0 ? 1 : 0; }

void nf_spare_dma_setup(uint32_t phys)
{
    wr(NF_SPARE_DMA, field_prep({NF_SPARE_DMA_MODES(7), {NF_SPARE_DMA_ADDR, phys >> 3}}));
}

uint32_t nf_spare_dma_pause()
{
    const uint32_t saved = rd(NF_SPARE_DMA);
    wr(NF_SPARE_DMA, field_put(saved, {NF_SPARE_DMA_BIT31(0), NF_SPARE_DMA_ON(0)}));
    return saved;
}

void nf_spare_dma_resume(uint32_t saved) { wr(NF_SPARE_DMA, saved); }

uint32_t nf_sector_size(uint32_t ecc_type) { return ecc_type == 2 ? 1024 : 512; }

int nf_page_to_chip(const nand_chip_desc*, uint32_t* chip, uint32_t* page)
{
    return to_chip(nand_ctrl.pages_per_chip, chip, page);
}

int nf_block_to_chip(const nand_chip_desc*, uint32_t* chip, uint32_t* block)
{
    if (nand_ctrl.pages_per_block == 0)
        return -1;
    return to_chip(nand_ctrl.pages_per_chip / nand_ctrl.pages_per_block, chip, block);
}

// The common tail of a page read or program: command and address cycles,
// then one automatic sequence moving the page by DMA in `direction`.
static int run_page_sequence(const nand_chip_desc* desc, uint32_t page, const void* buffer, uint32_t cmd1,
                             uint32_t cmd2, uint32_t direction, uint32_t auto_code)
{
    wr(NF_REG_12C, 0);
    wr(NF_REG_13C, 0);

    wr(NF_CMD1, cmd1);
    wr(NF_CMD2, cmd2);
    wr(NF_STATUS_CMD, 0x70);
    load_page(page, desc->rw_addr_mode);
    wr(NF_COL_LO, 0);
    wr(NF_COL_HI, 0);
    wr(NF_STATUS_KEEP, nand_ctrl.status_keep_bits);

    wr(NF_AUTO_PREP, 0x80);
    wr(NF_DMA_ADDR, dma_addr(buffer));
    wr(NF_DMA_LEN, uint32_t(desc->page_size) >> 9);
    wr(NF_DMA_CTL, direction);
    wr(NF_AUTO, auto_code);
    return wait_sequence(true);
}

int nf_read_page(const nand_chip_desc* desc, uint32_t page, void* buffer)
{
    uint32_t chip;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    uint32_t s = nf_sector_size(desc->ecc_type);
    select_chip(chip);
    set_sector_regs(s, true);
    wr(NF_SECTORS, desc->page_size / s);

    wr(NF_BLANK, 1);
    wr(NF_READ_MODE, 0x80);
    wr(NF_BUF_HANDOVER, 1);
    if (run_page_sequence(desc, page, buffer, 0x00, 0x30, DMA_TO_MEMORY, desc->page_size == 512 ? 0x83 : 0x82) != 0)
        return -1;

    if ((rd(NF_BLANK) & 0x02) != 0)
        return 1;
    if ((rd(NF_RESULT) & 0x08) != 0)
        return -1;
    return 0;
}

int nf_scan_read_page(const nand_chip_desc* desc, uint32_t page)
{
    uint32_t chip;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    uint32_t s = nf_sector_size(desc->ecc_type);
    select_chip(chip);
    set_sector_regs(s, true);
    wr(NF_SECTORS, 1024 / s);

    wr(NF_READ_MODE, 0x80);
    wr(NF_REG_12C, 0);
    wr(NF_BUF_HANDOVER, 1);
    wr(NF_BLANK, 1);

    wr(NF_CMD1, 0x00);
    wr(NF_CMD2, 0x30);
    wr(NF_STATUS_CMD, 0x70);
    load_page(page, desc->rw_addr_mode);
    wr(NF_COL_LO, 0);
    wr(NF_COL_HI, 0);
    wr(NF_STATUS_KEEP, nand_ctrl.status_keep_bits);

    wr(NF_AUTO_PREP, 0x80);
    wr(NF_DMA_CTL, DMA_NONE);
    wr(NF_AUTO, desc->page_size == 512 ? 0x83 : 0x82);
    if (wait_sequence(false) != 0)
        return -1;

    int r = (rd(NF_BLANK) & 0x02) != 0 ? 1 : int(rd(NF_RESULT) & 0x08);
    wr(NF_BUF_HANDOVER, 2);
    return r;
}

int nf_read_byte(const nand_chip_desc* desc, uint32_t column, uint32_t page, uint8_t* out)
{
    uint32_t chip;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    select_chip(chip);
    wr(NF_READ_MODE, 0);
    wr(NF_BUF_HANDOVER, 0);
    wr(NF_REG_13C, 0);
    wr(NF_CMD1, 0x00);
    wr(NF_CMD2, 0x30);
    wr(NF_STATUS_CMD, 0x70);

    load_page(page, desc->rw_addr_mode);
    wr(NF_COL_LO, column & 0xFF);
    wr(NF_COL_HI, column >> 8);
    wr(NF_STATUS_KEEP, nand_ctrl.status_keep_bits);

    wr(NF_AUTO_PREP, 0x80);
    wr(NF_AUTO, 0x8A);
    if (wait_sequence(false) != 0 || nf_wait(NF_MANUAL, 0x40, true) != 0)
        return -1;

    wr(NF_MANUAL, 0x82);
    if (wait_manual() != 0)
        return -1;
    *out = uint8_t(rd(NF_DATA) & 0xFF);
    return 0;
}

namespace {

// The chip's status after a program or an erase: 0 when it passed (`done`
// printed), -1 when it failed (`failed` and the page printed).
int operation_status(uint32_t page, const char* failed, const char* done)
{
    wr(NF_POLL, 0x0D);
    if (wait_status() != 0)
        return -1;
    if ((rd(NF_DATA) & 1) != 0) {
        printf("%s(%x) ", failed, page);
        return -1;
    }
    printf("%s", done);
    return 0;
}

}  // namespace

int nf_write_page(const nand_chip_desc* desc, uint32_t page, const void* buffer)
{
    uint32_t chip;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    uint32_t s = nf_sector_size(desc->ecc_type);
    select_chip(chip);
    set_sector_regs(s, false);
    wr(NF_SECTORS, desc->page_size / s);

    wr(NF_READ_MODE, 0);
    wr(NF_BUF_HANDOVER, 0);
    if (run_page_sequence(desc, page, buffer, 0x80, 0x10, DMA_TO_FLASH, desc->page_size == 512 ? 0x80 : 0x81) != 0)
        return -1;

    return operation_status(page, "!", ".");
}

int nf_erase_block(const nand_chip_desc* desc, uint32_t block)
{
    uint32_t chip;
    uint32_t page = block * nand_ctrl.pages_per_block;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    select_chip(chip);
    wr(NF_CMD1, 0x60);
    wr(NF_CMD2, 0xD0);
    wr(NF_STATUS_CMD, 0x70);

    load_page(page, desc->erase_addr_mode);
    wr(NF_COL_LO, 0);
    wr(NF_COL_HI, 0);
    wr(NF_STATUS_KEEP, nand_ctrl.status_keep_bits | 0x10);

    wr(NF_AUTO_PREP, 0x80);
    wr(NF_AUTO, 0x8A);
    if (wait_sequence(false) != 0)
        return -1;
    return operation_status(page, "X", "/");
}

int nf_fill_spare(const nand_chip_desc* desc, uint32_t word, uint32_t offset)
{
    if (nf_spare_dma_on()) {
        memset(nand_ctrl.ptr_spare_buf, 0xFF, nand_ctrl.spare_buf_size);
        uint32_t slots = desc->page_size / nf_sector_size(desc->ecc_type);
        nf_spare_slot* slot = reinterpret_cast<nf_spare_slot*>(nand_ctrl.ptr_spare_buf);
        for (uint32_t s = 0; s < slots; ++s)
            memcpy(&slot[s].word, &word, sizeof word);
        return 0;
    }
    uint32_t step = spare_stride(desc->ecc_type);
    wr(NF_READ_MODE, 0);
    wr(NF_WINDOW, 0x34);
    for (uint32_t k = 0; k < 128; k += step)
        wr(NF_ADDR0 + offset + k, word);
    wr(NF_WINDOW, 0);
    return 0;
}

int nf_read_spare_word(uint32_t window, uint32_t* out, uint32_t offset)
{
    if (nf_spare_dma_on()) {
        memcpy(out, nand_ctrl.ptr_spare_buf + (offset & ~3u), sizeof *out);
        return 0;
    }
    wr(NF_READ_MODE, 0);
    wr(NF_WINDOW, 0x30 | window);
    *out = rd(NF_ADDR0 + offset);
    wr(NF_WINDOW, 0);
    return 0;
}

int nf_read_pages(const nand_chip_desc* desc, uint32_t page, void* buffer, uint32_t length)
{
    if (!transfer_ok(desc, page, buffer, length))
        return -1;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    for (uint32_t n = length / desc->page_size; n > 0; --n, ++page, p += desc->page_size)
        if (nf_read_page(desc, page, p) == -1)
            return -1;
    return 0;
}

int nf_write_pages(const nand_chip_desc* desc, uint32_t page, const void* buffer, uint32_t length)
{
    if (!transfer_ok(desc, page, buffer, length))
        return -1;
    const uint8_t* p = static_cast<const uint8_t*>(buffer);
    for (uint32_t n = length / desc->page_size; n > 0; --n, ++page, p += desc->page_size)
        if (nf_write_page(desc, page, p) != 0)
            return -1;
    return 0;
}

int nf_bbm_page(const nand_chip_desc* desc)
{
    if (desc->bbm_page == 0x01)
        return 0;
    if (desc->bbm_page == 0x80)
        return int(nand_ctrl.pages_per_block) - 1;
    return -1;
}

void nf_sync() { board_sync(); }

void* nf_memcpy(void* dest, const void* src, uint32_t length)
{
    if (length != 0)
        memcpy(dest, src, length);
    return dest;
}

void* nf_memset(void* dest, uint8_t value, uint32_t length)
{
    if (length != 0)
        memset(dest, value, length);
    return dest;
}

int nf_prefix_compare(const void* a, const void* b, uint32_t length)
{
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < length; ++i)
        if (x[i] != y[i])
            return int(x[i]) - int(y[i]);
    return 0;
}

uint32_t parse_hex_text(const char* text)
{
    uint32_t v = 0;
    for (const char* p = text; p != nullptr && *p != '\0'; ++p) {
        char c = *p;
        if (c >= '0' && c <= '9')
            v = (v << 4) | uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = (v << 4) | uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v = (v << 4) | uint32_t(c - 'A' + 10);
        else if (c == 'x' || c == 'X')
            v = 0;
        else
            break;
    }
    return v;
}

void nf_hexdump(const void* buffer, uint32_t length)
{
    if (buffer == nullptr || length == 0) {
        printf("NULL\n");
        return;
    }
    printf("===> %s(0x%x, 0x%x):\n", "hexdump", uint32_t(reinterpret_cast<uintptr_t>(buffer)), length);
    const uint8_t* b = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < length; ++i) {
        if (b[i] < 16)
            printf("0%X ", b[i]);
        else
            printf("%2X ", b[i]);
        if (i % 16 == 15)
            printf("\n");
    }
    if (length % 16 != 0)
        printf("\n");
}
