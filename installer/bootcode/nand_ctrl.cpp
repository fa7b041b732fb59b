/*
 * Drives a NAND flash controller through memory-mapped registers. Page, byte and erase operations
 * take one path: a device page number becomes a chip and a page on it, that chip is selected,
 * command and address cycles are loaded, and an automatic sequence runs under a bounded wait.
 * Programs and erases then poll the chip's status, while page reads look at the blank and
 * uncorrectable flags. The chip split and the kept status bits come from the shared nand_ctrl
 * state, so nf_ctrler_init has to run and the geometry has to be set before the first page access.
 */
#include "installer/bootcode/nand_ctrl.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "installer/bootcode/nand_ctrl_regs.h"
#include "platform/addr32.h"
#include "platform/board.h"
#include "platform/io_reg.h"
#include "platform/pli.h"
#include "platform/reg_field.h"

namespace {

// Counts register reads with no sleep between them; each of the two reset loops gets the full
// number.
constexpr uint32_t NF_RESET_POLLS = 65536;
// Busy waits: spin first, then sleep between polls; about one second in all,
// far beyond any program or erase time of the parts in the chip table.
constexpr uint32_t NF_WAIT_SPINS = 1000;
// 20000 sleeps of 50 us are 1,000,000 us, so this count and the sleep length set the time limit
// together.
constexpr uint32_t NF_WAIT_SLEEPS = 20000;
constexpr unsigned long NF_WAIT_SLEEP_US = 50;

// The page DMA's directions: the NF_DMA_CTL word that starts it.
constexpr uint32_t DMA_NONE = 0;
constexpr uint32_t DMA_TO_FLASH = field_prep({NF_DMA_GO(1)});
constexpr uint32_t DMA_TO_MEMORY = field_prep({NF_DMA_GO(1), NF_DMA_TO_MEMORY(1)});

uint32_t rd(uint32_t reg) { return IoReg_Read32(reg); }
void wr(uint32_t reg, uint32_t value) { IoReg_Write32(reg, value); }
// Writes register `reg` whole: the listed fields of it, every other bit 0.
void wr(uint32_t reg, std::initializer_list<FieldValue<>> fields) { wr(reg, field_prep(fields)); }

// Waits until the field reads nonzero (set) or zero (clear); -1 when the
// controller never gets there.
int nf_wait(const RegField<>& field, bool set)
{
    // The field is read before any sleep, so a short cycle costs only register reads. Sleeping
    // starts with the poll at i = 1000.
    for (uint32_t i = 0; i < NF_WAIT_SPINS + NF_WAIT_SLEEPS; ++i) {
        if ((reg_get(field) != 0) == set)
            return 0;
        if (i >= NF_WAIT_SPINS)
            board_usleep(NF_WAIT_SLEEP_US);
    }
    printf("NF wait too long (0x%x)\n", field.reg);
    return -1;
}

int wait_manual() { return nf_wait(NF_MANUAL_GO, false); }

// Starts a manual cycle of `kind` (NF_CYCLE_*).
void manual_cycle(uint32_t kind) { wr(NF_MANUAL, {NF_MANUAL_GO(1), NF_MANUAL_CYCLE(kind)}); }

// Starts an automatic sequence of `kind` (NF_SEQ_*).
void start_sequence(uint32_t kind) { wr(NF_AUTO, {NF_AUTO_GO(1), NF_AUTO_SEQUENCE(kind)}); }

// The automatic sequence, then the DMA when one was started.
int wait_sequence(bool dma)
{
    // Both engines have to be idle: the end of the sequence alone does not prove that the DMA has
    // moved its last bytes.
    if (nf_wait(NF_AUTO_GO, false) != 0)
        return -1;
    return dma ? nf_wait(NF_DMA_GO, false) : 0;
}

int wait_status() { return nf_wait(NF_POLL_BUSY, false); }

void load_page(uint32_t page, uint32_t mode)
{
    // Page 0x212345 is split into 0x45, 0x23, 1 (bits 20..16, below the mode) and 1 (bits 23..21,
    // placed in bits 7..5). The four fields hold 24 page bits in all.
    wr(NF_ADDR0, {NF_ADDR0_PAGE(NF_PAGE_BITS_7_0.get(page))});
    wr(NF_ADDR1, {NF_ADDR1_PAGE(NF_PAGE_BITS_15_8.get(page))});
    wr(NF_ADDR2, {NF_ADDR2_PAGE(NF_PAGE_BITS_20_16.get(page)), NF_ADDR2_MODE(mode)});
    wr(NF_ADDR3, {NF_ADDR3_PAGE(NF_PAGE_BITS_23_21.get(page))});
}

void set_sector_regs(uint32_t sector, bool read)
{
    // A 512-byte sector (0x200) gives low byte 0 and high field 2, so the high register reads 0x82
    // for a read and 0x02 for a program.
    wr(NF_SECT_LO, {NF_SECT_LO_SIZE(NF_SECTOR_BITS_7_0.get(sector))});
    wr(NF_SECT_HI, {NF_SECT_HI_SIZE(NF_SECTOR_BITS_13_8.get(sector)), NF_SECT_HI_READ(read ? 1 : 0)});
}

// The window shows nothing, the data buffer, or spare window `spare`.
void show_window(uint32_t shows, uint32_t spare = 0)
{
    wr(NF_WINDOW, {NF_WINDOW_SHOWS(shows), NF_WINDOW_SPARE_NO(spare)});
}

void hand_buffer(uint32_t owner) { wr(NF_BUF_HANDOVER, {NF_BUF_OWNER(owner)}); }

// Page reads set the read mode's page bit; every other access clears it.
void read_mode(bool page) { wr(NF_READ_MODE, {NF_READ_MODE_PAGE(page ? 1 : 0)}); }

void prepare_sequence() { wr(NF_AUTO_PREP, {NF_AUTO_PREP_ON(1)}); }

// The shift drops the low three address bits, so a DMA buffer has to start on an 8-byte boundary.
uint32_t dma_addr(const void* buffer) { return ptr_to_addr32(buffer) >> NF_DMA_ADDR_SHIFT; }

uint32_t spare_stride(uint32_t ecc_type)
{
    // Distance in bytes between the spare words of neighbouring sectors in the spare window. This
    // applies to the window only; in the spare DMA buffer the slots are 8 bytes apart.
    switch (ecc_type) {
    case 1: return 32;
    case 2: return 64;
    default: return 16;
    }
}

int to_chip(uint32_t per_chip, uint32_t* chip, uint32_t* number)
{
    // Takes one chip's worth off the number until the rest fits. With 65536 pages per chip, page
    // 70000 becomes chip 1, page 4464. Past the last chip, or with a chip count of 0, the result
    // is -1 and both outputs keep their values.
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
    // Only whole pages can be moved, as the page is the smallest unit of the DMA path. The null
    // test on desc has to come before its page size is used.
    if (desc == nullptr || buffer == nullptr || length == 0 || length % desc->page_size != 0)
        return false;
    // The 64-bit product and sum cannot wrap, so a huge page number is refused instead of coming
    // out small. With 65536 pages, page 65535 may move one page but not two.
    uint64_t pages = uint64_t(nand_ctrl.pages_per_block) * nand_ctrl.total_blocks;
    return page <= pages && uint64_t(page) + length / desc->page_size <= pages;
}

}  // namespace

// The order in the list matters: all five enables go high, then the chosen one low. Chip 0 gives
// 0x1E and chip 1 gives 0x1D.
void nf_select_chip(uint32_t chip) { wr(NF_CE, {NF_CE_ALL(NF_CE_ALL.max()), NF_CE_CHIP.at(chip)(0)}); }

int nf_ctrler_init()
{
    // All enables are low here, so the one reset command reaches every chip at once.
    wr(NF_CE, {NF_CE_ALL(0)});
    wr(NF_CMD1, NF_CMD_RESET);
    manual_cycle(NF_CYCLE_COMMAND);
    uint32_t polls = 0;
    while (reg_get(NF_MANUAL_GO) != 0) {
        if (++polls >= NF_RESET_POLLS) {
            printf("NF reset cmd too long\n");
            return -1;
        }
    }
    polls = 0;
    // The end of the manual cycle only says that the command went out; the ready bit says that the
    // reset itself is over.
    while (reg_get(NF_MANUAL_READY) == 0) {
        if (++polls >= NF_RESET_POLLS) {
            printf("wait NF ready too long\n");
            return -1;
        }
    }
    // Every later sequence writes this bit back through load_cycles. The mask keeps an erase bit
    // left in the register by an earlier erase out of the saved value.
    nand_ctrl.status_keep_bits = rd(NF_STATUS_KEEP) & NF_KEEP_STATUS.mask();
    return 0;
}

int nf_read_id(uint8_t* buf, uint32_t count)
{
    // The three timing registers still hold the ID timing on return, so the chip's own timing has
    // to be loaded after this call.
    wr(NF_TIMING3, NF_TIMING_ID);
    wr(NF_TIMING2, NF_TIMING_ID);
    wr(NF_TIMING1, NF_TIMING_ID);
    // Only the low size register takes the count, so it has to fit in eight bits.
    wr(NF_SECT_LO, {NF_SECT_LO_SIZE(count)});
    wr(NF_SECT_HI, {NF_SECT_HI_READ(1)});
    read_mode(false);
    hand_buffer(NF_BUF_CONTROLLER);
    wr(NF_REG_12C, 0);

    // Command, address and data go out as separate manual cycles that share one start bit, so each
    // has to end before the next is written.
    wr(NF_CMD1, NF_CMD_READ_ID);
    manual_cycle(NF_CYCLE_COMMAND);
    if (wait_manual() != 0)
        return -1;
    wr(NF_ADDR0, {NF_ADDR0_PAGE(0)});
    wr(NF_ADDR2, {NF_ADDR2_MODE(NF_ADDR_MODE_ID)});
    manual_cycle(NF_CYCLE_ADDRESS);
    if (wait_manual() != 0)
        return -1;
    manual_cycle(NF_CYCLE_DATA_IN);
    if (wait_manual() != 0)
        return -1;

    // The processor has to own the buffer before the window shows it.
    hand_buffer(NF_BUF_PROCESSOR);
    show_window(NF_WINDOW_DATA);
    // The window shows the buffer's bytes big-endian, four to a word.
    for (uint32_t i = 0; i < count; ++i) {
        // Byte 5 is in the second word, at NF_ADDR0 + 4, in bits 23..16.
        uint32_t word = rd(NF_ADDR0 + 4 * (i / 4));
        buf[i] = uint8_t(BitField<>(24 - 8 * (i % 4), 8).get(word));
    }
    // NF_ADDR0 is also the window's base, so the window is closed before page addresses are
    // written there again.
    show_window(NF_WINDOW_OFF);
    return 0;
}

int nf_spare_dma_on() { return reg_get(NF_SPARE_DMA_ON) != 0 ? 1 : 0; }

void nf_spare_dma_setup(uint32_t phys)
{
    // The value 7 includes bit 29, the one nf_spare_dma_on tests. From here on nf_fill_spare and
    // nf_read_spare_word work on the memory buffer instead of the window.
    wr(NF_SPARE_DMA, {NF_SPARE_DMA_MODES(7), {NF_SPARE_DMA_ADDR, phys >> NF_DMA_ADDR_SHIFT}});
}

uint32_t nf_spare_dma_pause()
{
    // The whole register is kept, since the resume writes it back unchanged. The buffer address
    // stays in place during the pause.
    const uint32_t saved = rd(NF_SPARE_DMA);
    wr(NF_SPARE_DMA, field_put(saved, {NF_SPARE_DMA_BIT31(0), NF_SPARE_DMA_ON(0)}));
    return saved;
}

void nf_spare_dma_resume(uint32_t saved) { wr(NF_SPARE_DMA, saved); }

uint32_t nf_sector_size(uint32_t ecc_type) { return ecc_type == 2 ? 1024 : 512; }

int nf_page_to_chip(const nand_chip_desc*, uint32_t* chip, uint32_t* page)
{
    // The page is rewritten in place: after success it counts from the start of the chip and is no
    // longer a device page number.
    return to_chip(nand_ctrl.pages_per_chip, chip, page);
}

int nf_block_to_chip(const nand_chip_desc*, uint32_t* chip, uint32_t* block)
{
    // Guards the division below while the geometry is still unset. With 65536 pages per chip and
    // 64 per block, a chip has 1024 blocks, and block 1500 becomes chip 1, block 476.
    if (nand_ctrl.pages_per_block == 0)
        return -1;
    return to_chip(nand_ctrl.pages_per_chip / nand_ctrl.pages_per_block, chip, block);
}

namespace {

// The command and address cycles of an automatic sequence: the two command
// bytes, the status command, the page in address mode `mode`, the column and
// the kept status bits.
void load_cycles(uint32_t cmd1, uint32_t cmd2, uint32_t page, uint32_t mode, uint32_t column, uint32_t keep)
{
    wr(NF_CMD1, cmd1);
    wr(NF_CMD2, cmd2);
    // operation_status writes no command byte of its own; its poll relies on this one.
    wr(NF_STATUS_CMD, NF_CMD_READ_STATUS);
    load_page(page, mode);
    wr(NF_COL_LO, {NF_COL_LO_COLUMN(NF_COLUMN_BITS_7_0.get(column))});
    // Column 2048 (0x800) gives low byte 0 and high byte 8.
    wr(NF_COL_HI, {NF_COL_HI_COLUMN(column >> 8)});
    // Written whole for each sequence, so the extra bit of an erase is gone with the next read or
    // program.
    wr(NF_STATUS_KEEP, keep);
}

// The automatic sequence of a larger page or a 512-byte one.
uint32_t page_sequence(const nand_chip_desc* desc, uint32_t large, uint32_t small)
{
    return desc->page_size == 512 ? small : large;
}

// The common tail of a page read or program: command and address cycles,
// then one automatic sequence moving the page by DMA in `direction`.
int run_page_sequence(const nand_chip_desc* desc, uint32_t page, const void* buffer, uint32_t cmd1, uint32_t cmd2,
                      uint32_t direction, uint32_t sequence)
{
    wr(NF_REG_12C, 0);
    wr(NF_REG_13C, 0);

    load_cycles(cmd1, cmd2, page, desc->rw_addr_mode, 0, nand_ctrl.status_keep_bits);

    // Address, length and direction are all in place before the sequence starts, so the DMA is
    // ready when the page begins to move.
    prepare_sequence();
    wr(NF_DMA_ADDR, dma_addr(buffer));
    // A 2048-byte page is 4 units of 512 bytes.
    wr(NF_DMA_LEN, uint32_t(desc->page_size) >> NF_DMA_LEN_SHIFT);
    wr(NF_DMA_CTL, direction);
    start_sequence(sequence);
    return wait_sequence(true);
}

}  // namespace

int nf_read_page(const nand_chip_desc* desc, uint32_t page, void* buffer)
{
    uint32_t chip;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    uint32_t s = nf_sector_size(desc->ecc_type);
    nf_select_chip(chip);
    set_sector_regs(s, true);
    // The sector count follows the ECC type: a 4096-byte page has 8 sectors of 512 bytes or 4 of
    // 1024.
    wr(NF_SECTORS, desc->page_size / s);

    // The flag is cleared before the read, or a blank page read earlier could be taken for this
    // one.
    wr(NF_BLANK, {NF_BLANK_CLEAR(1)});
    read_mode(true);
    hand_buffer(NF_BUF_CONTROLLER);
    if (run_page_sequence(desc, page, buffer, NF_CMD_READ, NF_CMD_READ_START, DMA_TO_MEMORY,
                          page_sequence(desc, NF_SEQ_READ, NF_SEQ_READ_SMALL)) != 0)
        return -1;

    // Blank is tested first, so a page that raises both flags counts as blank and not as an error.
    if (reg_get(NF_BLANK_PAGE) != 0)
        return 1;
    if (reg_get(NF_RESULT_UNCORRECTABLE) != 0)
        return -1;
    return 0;
}

int nf_scan_read_page(const nand_chip_desc* desc, uint32_t page)
{
    uint32_t chip;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    uint32_t s = nf_sector_size(desc->ecc_type);
    nf_select_chip(chip);
    set_sector_regs(s, true);
    // Reads 1024 bytes whatever the page size, as two sectors of 512 or one of 1024. That is
    // enough for a blank or ECC verdict on the start of the page.
    wr(NF_SECTORS, 1024 / s);

    read_mode(true);
    wr(NF_REG_12C, 0);
    hand_buffer(NF_BUF_CONTROLLER);
    wr(NF_BLANK, {NF_BLANK_CLEAR(1)});

    load_cycles(NF_CMD_READ, NF_CMD_READ_START, page, desc->rw_addr_mode, 0, nand_ctrl.status_keep_bits);

    prepare_sequence();
    // No DMA is started, so the wait below covers the sequence alone and the caller's memory stays
    // untouched.
    wr(NF_DMA_CTL, DMA_NONE);
    start_sequence(page_sequence(desc, NF_SEQ_READ, NF_SEQ_READ_SMALL));
    if (wait_sequence(false) != 0)
        return -1;

    // 1 blank; else the uncorrectable bit in its place (8), or 0.
    int r = reg_get(NF_BLANK_PAGE) != 0 ? 1 : int(rd(NF_RESULT) & NF_RESULT_UNCORRECTABLE.mask());
    hand_buffer(NF_BUF_PROCESSOR);
    return r;
}

int nf_read_byte(const nand_chip_desc* desc, uint32_t column, uint32_t page, uint8_t* out)
{
    uint32_t chip;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    // The byte comes through NF_DATA, past the buffer and the page DMA. Columns run on into the
    // spare area: on a 2048-byte page, column 2048 is the first spare byte.
    nf_select_chip(chip);
    read_mode(false);
    hand_buffer(NF_BUF_IDLE);
    wr(NF_REG_13C, 0);
    load_cycles(NF_CMD_READ, NF_CMD_READ_START, page, desc->rw_addr_mode, column, nand_ctrl.status_keep_bits);

    prepare_sequence();
    start_sequence(NF_SEQ_NO_DATA);
    // The sequence sends only the cycles. The chip then needs time to fetch the page, so the data
    // cycle has to wait for the ready bit.
    if (wait_sequence(false) != 0 || nf_wait(NF_MANUAL_READY, true) != 0)
        return -1;

    manual_cycle(NF_CYCLE_DATA_BYTE);
    if (wait_manual() != 0)
        return -1;
    *out = uint8_t(reg_get(NF_DATA_BYTE));
    return 0;
}

namespace {

// The chip's status after a program or an erase: 0 when it passed (`done`
// printed), -1 when it failed (`failed` and the page printed).
int operation_status(uint32_t page, const char* failed, const char* done)
{
    wr(NF_POLL, NF_POLL_START);
    if (wait_status() != 0)
        return -1;
    // NF_DATA also serves single-byte reads; it holds the chip's status only once the poll has
    // ended.
    if (reg_get(NF_DATA_FAILED) != 0) {
        // The callers have already converted the page, so the number printed counts within the
        // chip.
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
    nf_select_chip(chip);
    set_sector_regs(s, false);
    wr(NF_SECTORS, desc->page_size / s);

    read_mode(false);
    hand_buffer(NF_BUF_IDLE);
    if (run_page_sequence(desc, page, buffer, NF_CMD_PROGRAM, NF_CMD_PROGRAM_START, DMA_TO_FLASH,
                          page_sequence(desc, NF_SEQ_PROGRAM, NF_SEQ_PROGRAM_SMALL)) != 0)
        return -1;

    // The end of the sequence does not tell whether the cells took the data; only the chip's
    // status does.
    return operation_status(page, "!", ".");
}

int nf_erase_block(const nand_chip_desc* desc, uint32_t block)
{
    uint32_t chip;
    // The block is addressed by its first page: with 64 pages per block, block 3 starts at page
    // 192.
    uint32_t page = block * nand_ctrl.pages_per_block;
    if (nf_page_to_chip(desc, &chip, &page) != 0)
        return -1;
    nf_select_chip(chip);
    // The erase bit goes into this sequence's value only; the saved bits in nand_ctrl stay as they
    // were.
    load_cycles(NF_CMD_ERASE, NF_CMD_ERASE_START, page, desc->erase_addr_mode, 0,
                field_put(nand_ctrl.status_keep_bits, {NF_KEEP_ERASE(1)}));

    prepare_sequence();
    start_sequence(NF_SEQ_NO_DATA);
    if (wait_sequence(false) != 0)
        return -1;
    return operation_status(page, "X", "/");
}

int nf_fill_spare(const nand_chip_desc* desc, uint32_t word, uint32_t offset)
{
    if (nf_spare_dma_on()) {
        // Bytes left at 0xFF program nothing, so only the spare words change. The caller has to
        // flush this buffer before the page is written, since the DMA reads memory and not the
        // cache.
        memset(nand_ctrl.ptr_spare_buf, 0xFF, nand_ctrl.spare_buf_size);
        // A 2048-byte page has 4 slots with 512-byte sectors and 2 with 1024-byte ones; the buffer
        // needs 8 bytes for each.
        uint32_t slots = desc->page_size / nf_sector_size(desc->ecc_type);
        nf_spare_slot* slot = reinterpret_cast<nf_spare_slot*>(nand_ctrl.ptr_spare_buf);
        for (uint32_t s = 0; s < slots; ++s)
            memcpy(&slot[s].word, &word, sizeof word);
        return 0;
    }
    uint32_t step = spare_stride(desc->ecc_type);
    read_mode(false);
    show_window(NF_WINDOW_SPARE, NF_SPARE_WINDOW_WORDS);
    // Steps of 16, 32 and 64 give 8, 4 and 2 copies of the word across the 128 bytes.
    for (uint32_t k = 0; k < 128; k += step)
        wr(NF_ADDR0 + offset + k, word);
    show_window(NF_WINDOW_OFF);
    return 0;
}

int nf_read_spare_word(uint32_t window, uint32_t* out, uint32_t offset)
{
    if (nf_spare_dma_on()) {
        // The window number plays no part here. Offset 8 gives the second sector's word, and
        // offset 6 is rounded down to 4.
        memcpy(out, nand_ctrl.ptr_spare_buf + (offset & ~3u), sizeof *out);
        return 0;
    }
    read_mode(false);
    show_window(NF_WINDOW_SPARE, window);
    *out = rd(NF_ADDR0 + offset);
    show_window(NF_WINDOW_OFF);
    return 0;
}

int nf_read_pages(const nand_chip_desc* desc, uint32_t page, void* buffer, uint32_t length)
{
    if (!transfer_ok(desc, page, buffer, length))
        return -1;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    // Only -1 stops the run, so blank pages count as read. The device page number is converted
    // afresh for each page, which lets a run cross from one chip to the next.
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
    // Stops at the first failure; the pages before it stay programmed.
    for (uint32_t n = length / desc->page_size; n > 0; --n, ++page, p += desc->page_size)
        if (nf_write_page(desc, page, p) != 0)
            return -1;
    return 0;
}

int nf_bbm_page(const nand_chip_desc* desc)
{
    if (desc->bbm_page == 0x01)
        return 0;
    // With 64 pages per block the last page is 63.
    if (desc->bbm_page == 0x80)
        return int(nand_ctrl.pages_per_block) - 1;
    return -1;
}

void nf_sync() { board_sync(); }

void* nf_memcpy(void* dest, const void* src, uint32_t length)
{
    // memcpy must not be given a null pointer even for zero bytes, so an empty copy never reaches
    // it.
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
    // Bytes compare as unsigned: 0x80 against 0x7F gives 1, not a negative number.
    const uint8_t* x = static_cast<const uint8_t*>(a);
    const uint8_t* y = static_cast<const uint8_t*>(b);
    for (uint32_t i = 0; i < length; ++i)
        if (x[i] != y[i])
            return int(x[i]) - int(y[i]);
    return 0;
}

uint32_t parse_hex_text(const char* text)
{
    // "0x1F" goes 0, 0 again at the x, 1, then 31. Null or empty text gives 0, and past eight
    // digits the highest ones are shifted out.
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
        // The %2X format pads with a space, so small values get their leading zero here.
        if (b[i] < 16)
            printf("0%X ", b[i]);
        else
            printf("%2X ", b[i]);
        if (i % 16 == 15)
            printf("\n");
    }
    // Ends a partial last row only; 32 bytes already ended with a line break.
    if (length % 16 != 0)
        printf("\n");
}
