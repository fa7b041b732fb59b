/*
 * Models a NAND controller by hooking its registers and running page operations on a backing
 * store. A program first loads the address, chip-enable and transfer registers; its write to the
 * sequence register then decodes them, moves data between store, buffers and physical memory, and
 * leaves a result bit and the blank and ECC flags to be read back. While the low byte of the
 * window register is nonzero, the lower registers give way to the buffers. Operations finish
 * inside the register write, so busy bits appear only for injected faults. A chip described in the
 * board root is claimed on first access if none was set up.
 */
#include "sim/storage/nand_controller.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sim/board/board.h"
#include "sim/storage/mtd_flash.h"

namespace sim {

namespace {

constexpr uint32_t R_ADDR0 = kNandBase + 0x000;
constexpr uint32_t R_ADDR1 = kNandBase + 0x004;
constexpr uint32_t R_ADDR2 = kNandBase + 0x008;
constexpr uint32_t R_COL_LO = kNandBase + 0x00c;
constexpr uint32_t R_CMD1 = kNandBase + 0x010;
constexpr uint32_t R_DATA = kNandBase + 0x014;
constexpr uint32_t R_MANUAL = kNandBase + 0x018;
constexpr uint32_t R_ADDR3 = kNandBase + 0x02c;
constexpr uint32_t R_POLL = kNandBase + 0x030;
constexpr uint32_t R_BLANK = kNandBase + 0x034;
constexpr uint32_t R_RESULT = kNandBase + 0x038;
constexpr uint32_t R_COL_HI = kNandBase + 0x03c;
constexpr uint32_t R_SECT_LO = kNandBase + 0x100;
constexpr uint32_t R_SECT_HI = kNandBase + 0x104;
constexpr uint32_t R_ECC = kNandBase + 0x128;
constexpr uint32_t R_CE = kNandBase + 0x130;
// Lies exactly at kNandWindowEnd, the first address past the buffer window, so attach() gives it
// handlers of its own.
constexpr uint32_t R_AUTO = kNandBase + 0x200;
constexpr uint32_t R_SECTORS = kNandBase + 0x270;
constexpr uint32_t R_KEEP = kNandBase + 0x27c;
// Sits outside the range it switches, so a program can still close the window while it is open.
constexpr uint32_t R_WINDOW = kNandBase + 0x300;
constexpr uint32_t R_DMA_ADDR = kNandBase + 0x304;
constexpr uint32_t R_DMA_LEN = kNandBase + 0x308;
constexpr uint32_t R_DMA_CTL = kNandBase + 0x30c;
constexpr uint32_t R_SPARE_DMA = kNandBase + 0x348;

constexpr uint32_t kSlotBytes = 8;  // spare bytes per sector that move by DMA
constexpr size_t kSpareWindow = 512;

}  // namespace

// The model is re-attached on every board reset, in its power-on state.
static ModelRegistration nand_registration([](Board& b) {
    NandController& n = NandController::get();
    // Must precede attach(), which copies status_keep_ into its register.
    n.reset();
    n.attach(b.regs(), b.mem());
});

NandController& NandController::get()
{
    static NandController* model = new NandController();
    return *model;
}

void NandController::reset()
{
    store_.close();
    chips_ = 0;
    id_ = {};
    status_keep_ = 0;
    // do_read() copies a whole page into this buffer and do_program() takes one out, so a page
    // must not exceed 16384 bytes.
    data_buf_.assign(16384, 0);
    spare_win_.assign(kSpareWindow, 0xFF);
    id_mode_ = blank_ = ecc_fail_ = false;
    last_mode_ = 0;
    // Lets the next register access read the chip file again.
    board_chip_checked_ = false;
    bad_.clear();
    program_faults_.clear();
    erase_faults_.clear();
    ecc_faults_.clear();
    flips_.clear();
    dead_ = dma_stalled_ = false;
    programs_ = erases_ = reads_ = 0;
}

void NandController::attach(RegisterFile& regs, PhysMem& mem)
{
    regs_ = &regs;
    mem_ = &mem;
    for (uint32_t a = kNandBase; a < kNandWindowEnd; a += 4) {
        regs.on_read(a, [this](uint32_t addr, uint32_t stored) {
            claim_board_chip();
            if ((regs_->peek(R_WINDOW) & 0xFF) != 0)
                return window_read(addr, stored);
            return reg_read(addr, stored);
        });
        regs.on_write(a, [this](uint32_t addr, uint32_t old, uint32_t value) {
            claim_board_chip();
            if ((regs_->peek(R_WINDOW) & 0xFF) != 0)
                return window_write(addr, old, value);
            // The value a write handler returns is the one the register keeps, so the value is
            // stored first and read back after the cycle has run.
            if (addr == R_MANUAL) {
                regs_->poke(addr, value);
                manual_cycle(value);
                return regs_->peek(addr);
            }
            if (addr == R_BLANK && (value & 1) != 0)
                blank_ = false;
            return value;
        });
    }
    // The sequence codes have bit 7 set themselves, so it is masked on reading: a written 0x83
    // reads back as 0x03, meaning done, and as 0x83 while the chip is dead.
    regs.on_read(R_AUTO, [this](uint32_t, uint32_t stored) { return dead_ ? (stored | 0x80) : (stored & ~0x80u); });
    regs.on_write(R_AUTO, [this](uint32_t addr, uint32_t, uint32_t value) {
        claim_board_chip();
        regs_->poke(addr, value);
        sequence(value);
        return value;
    });
    // Bit 0 starts a transfer and reads as busy: a stored 3 comes back as 2 unless the DMA is
    // stalled.
    regs.on_read(R_DMA_CTL, [this](uint32_t, uint32_t stored) { return dma_stalled_ ? (stored | 1) : (stored & ~1u); });
    regs.poke(R_KEEP, status_keep_);
}

bool NandController::setup(const std::string& data_path, const std::string& spare_path, const NandGeometry& g,
                           const NandId& id, unsigned chips)
{
    // Each chip must hold the same number of blocks, as 2 chips on 4096 blocks hold 2048 each.
    // Four is the limit because selected_chip() knows four chip enables.
    if (chips == 0 || chips > 4 || g.blocks % chips != 0) {
        fprintf(stderr, "[sim] nand: %u chips do not divide %u blocks\n", chips, g.blocks);
        return false;
    }
    if (!store_.open(data_path, spare_path, g))
        return false;
    id_ = id;
    // A nonzero count also marks the chip as set up and keeps claim_board_chip() from replacing
    // it. It is set only after the store has opened.
    chips_ = chips;
    if (regs_ != nullptr)
        regs_->poke(R_KEEP, status_keep_);
    return true;
}

bool NandController::setup_mtd(size_t index, const NandId& id, unsigned chips)
{
    MtdFlash& flash = MtdFlash::get();
    if (index >= flash.profile().mtd.size())
        return false;
    const MtdProfile& m = flash.profile().mtd[index];
    // Turns away devices without pages, such as NOR. As the page size is nonzero here, the second
    // test also rules out an erase size of 0, a divisor below.
    if (m.page_size == 0 || m.erase_size < m.page_size || m.erase_size % m.page_size != 0) {
        fprintf(stderr, "[sim] nand: MTD device %zu has no NAND geometry\n", index);
        return false;
    }
    NandGeometry g;
    g.page_size = m.page_size;
    g.oob_size = m.spare_size;
    // Erase blocks of 0x20000 bytes with 0x800-byte pages give 64 pages per block.
    g.pages_per_block = m.erase_size / m.page_size;
    g.blocks = uint32_t(m.size / m.erase_size);
    std::string data = Board::get().host_path(flash.block_path(index));
    return setup(data, data + ".oob", g, id, chips);
}

void NandController::mark_bad(uint32_t block)
{
    keep_bad(block);
    const NandGeometry& g = store_.geometry();
    std::vector<uint8_t> data(g.page_size, 0xFF), spare(g.oob_size, 0xFF);
    data[0] = 0x00;
    spare[0] = 0x00;
    // With 64 pages per block, block 3 gets its marks in pages 192 and 255. The store must have
    // been set up before, as the geometry comes from it.
    store_.write_raw(block * g.pages_per_block, data.data(), spare.data());
    store_.write_raw((block + 1) * g.pages_per_block - 1, data.data(), spare.data());
}

// do_program() and do_erase() test whether the key is present, not the value stored under it.
void NandController::keep_bad(uint32_t block) { bad_[block] = true; }

void NandController::claim_board_chip()
{
    if (board_chip_checked_ || chips_ != 0)
        return;
    // Set before the file is opened, so a root without a chip file is looked at once and not on
    // each register access.
    board_chip_checked_ = true;
    std::ifstream in(Board::get().host_path(kNandChipPath));
    std::string line;
    std::vector<std::string> faults;
    NandId id{};
    bool have_id = false;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key == "id") {
            have_id = true;
            for (uint8_t& b : id) {
                // A short line leaves the remaining ID bytes 0: "id 1a 2b" gives 0x1a, 0x2b and
                // four zeros.
                unsigned v = 0;
                words >> std::hex >> v;
                b = uint8_t(v);
            }
        } else if (!key.empty()) {
            // Held back until the chip is set up, so fault lines may stand before the id line.
            // Without an id line none of them takes effect.
            faults.push_back(line);
        }
    }
    if (!have_id)
        return;
    const std::vector<MtdProfile>& mtd = MtdFlash::get().profile().mtd;
    size_t index = 0;
    // Without a device of type 4 the index ends at mtd.size(), which setup_mtd() refuses.
    while (index < mtd.size() && mtd[index].type != 4)
        ++index;
    if (!setup_mtd(index, id)) {
        fprintf(stderr, "[sim] nand: the chip of %s has no NAND device\n", kNandChipPath);
        return;
    }
    for (const std::string& f : faults) {
        std::istringstream words(f);
        std::string key;
        uint32_t where = 0;
        // Stays 1 when the line ends after the block or page. Both numbers are decimal, unlike the
        // ID bytes.
        int count = 1;
        words >> key >> where >> count;
        if (key == "bad")
            keep_bad(where);
        else if (key == "fail_erase")
            fail_erase(where, count);
        else if (key == "fail_program")
            fail_program(where, count);
        else
            fprintf(stderr, "[sim] nand: %s: unknown line %s\n", kNandChipPath, f.c_str());
    }
}

// A second call for the same page replaces its earlier fault instead of adding to it.
void NandController::fail_program(uint32_t page, int count, int after) { program_faults_[page] = {count, after}; }
void NandController::fail_erase(uint32_t block, int count, int after) { erase_faults_[block] = {count, after}; }
void NandController::uncorrectable(uint32_t page, int count) { ecc_faults_[page] = {count}; }
void NandController::flip_on_read(uint32_t page, uint32_t offset, uint8_t mask, int count)
{
    // Flips of one page add up, and two with the same offset and mask cancel out while both are
    // active.
    flips_[page].push_back({offset, mask, count});
}

// Tells whether a fault strikes now and uses it up, so it may be called only once per operation.
// With count 2 and after 1, the first call passes, the next two fail and later ones pass. A count
// of -1 is never used up.
bool NandController::take(std::map<uint32_t, Fault>& faults, uint32_t key)
{
    auto it = faults.find(key);
    if (it == faults.end() || it->second.count == 0)
        return false;
    if (it->second.after > 0) {
        --it->second.after;
        return false;
    }
    if (it->second.count > 0)
        --it->second.count;
    return true;
}

// ---- registers -----------------------------------------------------------------

uint32_t NandController::reg_read(uint32_t addr, uint32_t stored)
{
    switch (addr) {
    // Bit 7 is busy and bit 6 ready: a written 0x84 reads back as 0x44, or as 0x84 while the chip
    // is dead.
    case R_MANUAL: return (stored & ~0xC0u) | (dead_ ? 0x80u : 0x40u);
    case R_POLL: return (stored & ~1u) | (dead_ ? 1u : 0u);
    case R_BLANK: return (stored & ~2u) | (blank_ ? 2u : 0u);
    case R_RESULT: return (stored & ~8u) | (ecc_fail_ ? 8u : 0u);
    default: return stored;
    }
}

// Data window: the first byte of a word is its most significant one. Spare
// window: words as the spare slots hold them (little-endian).
uint32_t NandController::window_read(uint32_t addr, uint32_t)
{
    uint32_t off = addr - kNandBase;
    uint32_t win = regs_->peek(R_WINDOW) & 0xFF;
    // The hooked range is 0x200 bytes long, so the window reaches only the first 512 bytes of the
    // page buffer.
    if (win == 0x10 && off + 4 <= data_buf_.size()) {
        const uint8_t* b = &data_buf_[off];
        return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
    }
    if ((win & 0xF0) == 0x30 && off + 4 <= spare_win_.size()) {
        uint32_t w;
        memcpy(&w, &spare_win_[off], 4);
        return w;
    }
    return 0;
}

uint32_t NandController::window_write(uint32_t addr, uint32_t old, uint32_t value)
{
    uint32_t off = addr - kNandBase;
    uint32_t win = regs_->peek(R_WINDOW) & 0xFF;
    if (win == 0x10 && off + 4 <= data_buf_.size()) {
        // Mirrors window_read(): 0x12345678 written at offset 8 puts 0x12, 0x34, 0x56 and 0x78
        // into bytes 8 to 11.
        for (int i = 0; i < 4; ++i)
            data_buf_[off + i] = uint8_t(value >> (24 - 8 * i));
    } else if ((win & 0xF0) == 0x30 && off + 4 <= spare_win_.size()) {
        memcpy(&spare_win_[off], &value, 4);
    }
    return old;  // the register behind the window keeps its value
}

void NandController::manual_cycle(uint32_t value)
{
    if (dead_)
        return;
    switch (value & 0xFF) {
    case 0x80: {  // command cycle
        uint32_t cmd = regs_->peek(R_CMD1) & 0xFF;
        // Any command other than 0x90 ends a pending ID read.
        id_mode_ = cmd == 0x90;
        // Command 0xFF brings bit 5 back to its power-on value and leaves the other bits as the
        // program set them.
        if (cmd == 0xFF)
            regs_->poke(R_KEEP, (regs_->peek(R_KEEP) & ~0x20u) | (status_keep_ & 0x20u));
        break;
    }
    case 0x84:  // data into the controller buffer
        if (id_mode_) {
            // The buffer is cleared first, so the ID reads as zeros when no fitted chip is
            // selected. Dropping id_mode_ afterwards makes a second data cycle leave the buffer
            // alone.
            std::fill(data_buf_.begin(), data_buf_.end(), 0);
            int c = selected_chip();
            if (c >= 0 && unsigned(c) < chips_)
                std::copy(id_.begin(), id_.end(), data_buf_.begin());
            id_mode_ = false;
        }
        break;
    case 0x82: {  // one data byte
        // Low byte 0x10 and high byte 0x02 select column 0x210. Columns past the buffer read as
        // 0xFF.
        uint32_t col = (regs_->peek(R_COL_LO) & 0xFF) | ((regs_->peek(R_COL_HI) & 0xFF) << 8);
        regs_->poke(R_DATA, col < data_buf_.size() ? data_buf_[col] : 0xFF);
        break;
    }
    default: break;
    }
}

void NandController::sequence(uint32_t value)
{
    if (dead_)
        return;
    switch (value & 0xFF) {
    case 0x82:
    case 0x83: do_read(false); break;
    case 0x80:
    case 0x81: do_program(); break;
    case 0x8A:
        // Erase and single-byte read share this code; the command register tells them apart. The
        // byte read lands in the buffer and is fetched by a manual 0x82 cycle.
        if ((regs_->peek(R_CMD1) & 0xFF) == 0x60)
            do_erase();
        else
            do_read(true);
        break;
    default: fprintf(stderr, "[sim] nand: automatic sequence 0x%x not modelled\n", value); break;
    }
}

// ---- geometry of the transfer --------------------------------------------------

int NandController::selected_chip() const
{
    // Enables are active low and exactly one must be low: 0x1E is chip 0, 0x1D chip 1, 0x1B chip 2
    // and 0x17 chip 3. Anything else selects none.
    uint32_t ce = regs_->peek(R_CE) & 0x1F;
    for (int c = 0; c < 4; ++c)
        if (ce == (~(1u << c) & 0x1Fu))
            return c;
    return -1;
}

bool NandController::device_page(uint32_t* page)
{
    uint32_t a2 = regs_->peek(R_ADDR2);
    // The page number has 24 bits: 0x34, 0x12 and 0x21 in the first three registers, with 0 in the
    // fourth, give page 0x11234 and address mode 1. The mode is recorded even if the page is then
    // refused.
    uint32_t p = (regs_->peek(R_ADDR0) & 0xFF) | ((regs_->peek(R_ADDR1) & 0xFF) << 8) | ((a2 & 0x1F) << 16) |
                 (((regs_->peek(R_ADDR3) >> 5) & 7) << 21);
    last_mode_ = (a2 >> 5) & 7;
    int c = selected_chip();
    if (c < 0 || unsigned(c) >= chips_ || p >= pages_per_chip()) {
        fprintf(stderr, "[sim] nand: no page 0x%x on chip enable 0x%x\n", p, regs_->peek(R_CE));
        return false;
    }
    *page = uint32_t(c) * pages_per_chip() + p;
    return true;
}

uint32_t NandController::sector_size() const
{
    uint32_t s = (regs_->peek(R_SECT_LO) & 0xFF) | ((regs_->peek(R_SECT_HI) & 0x3F) << 8);
    // The fallback also keeps sectors() from dividing by zero.
    return s == 0 ? 512 : s;
}

uint32_t NandController::sectors() const
{
    uint32_t n = regs_->peek(R_SECTORS);
    // A 2048-byte page with 512-byte sectors counts as 4 sectors when the register is 0.
    return n != 0 ? n : store_.geometry().page_size / sector_size();
}

uint32_t NandController::spare_stride() const
{
    switch (regs_->peek(R_ECC)) {
    case 1: return 32;
    case 2: return 64;
    default: return 16;
    }
}

// Page DMA takes window addresses (cached or uncached view) or physical ones.
uint8_t* NandController::dma_target(uint32_t addr, uint32_t len)
{
    uint32_t phys = addr;
    // The unsigned subtraction tests both ends of the range at once, because an address below the
    // window start wraps to a large value. Addresses in neither view are taken as physical.
    if (addr - kWindowStart < kUncachedOffset)
        phys = addr - kWindowStart;
    else if (addr - (kWindowStart + kUncachedOffset) < kUncachedOffset)
        phys = addr - kWindowStart - kUncachedOffset;
    uint8_t* p = mem_->at(phys, len);
    if (p == nullptr)
        fprintf(stderr, "[sim] nand: DMA outside memory: 0x%x, %u bytes\n", addr, len);
    return p;
}

// ---- operations ---------------------------------------------------------------

void NandController::do_read(bool single_byte)
{
    const NandGeometry& g = store_.geometry();
    uint32_t page;
    // Cleared before the address is decoded, so a refused page does not show the flags of an
    // earlier read.
    blank_ = false;
    ecc_fail_ = false;
    if (!device_page(&page))
        return;
    ++reads_;
    std::vector<uint8_t> data(g.page_size), spare(g.oob_size);
    store_.read(page, data.data(), spare.data());
    auto fl = flips_.find(page);
    if (fl != flips_.end()) {
        for (Flip& f : fl->second) {
            if (f.count == 0 || f.offset >= data.size())
                continue;
            // Changes only the bytes handed out; the store keeps the true ones.
            data[f.offset] ^= f.mask;
            if (f.count > 0)
                --f.count;
        }
    }
    // A 64-byte spare area with 4 sectors gives 4 slots of 8 bytes, so its last 32 bytes are
    // neither moved nor tested for blank.
    uint32_t slots = std::min<uint32_t>(sectors(), g.oob_size / kSlotBytes);
    blank_ = std::all_of(data.begin(), data.end(), [](uint8_t b) { return b == 0xFF; }) &&
             std::all_of(spare.begin(), spare.begin() + slots * kSlotBytes, [](uint8_t b) { return b == 0xFF; });
    // Evaluated after the flips, so a flipped bit makes an erased page count as written. A blank
    // page does not use up an ECC fault.
    ecc_fail_ = !blank_ && take(ecc_faults_, page);
    std::copy(data.begin(), data.end(), data_buf_.begin());
    if (single_byte)
        return;

    if ((regs_->peek(R_DMA_CTL) & 3) == 3) {
        // The length counts 512-byte units and the address 8-byte units: length 4 moves 2048
        // bytes, and 0x1000 points to 0x8000.
        uint32_t len = std::min(regs_->peek(R_DMA_LEN) << 9, g.page_size);
        if (uint8_t* dst = dma_target(regs_->peek(R_DMA_ADDR) << 3, len))
            memcpy(dst, data.data(), len);
    }
    uint32_t spare_dma = regs_->peek(R_SPARE_DMA);
    if ((spare_dma & (1u << 29)) != 0) {
        if (uint8_t* dst = dma_target((spare_dma & 0x3FFFFFF) << 3, slots * kSlotBytes))
            memcpy(dst, spare.data(), slots * kSlotBytes);
    } else {
        // The gaps between slots read as 0xFF. With a stride of 16, spare bytes 8 to 15 appear at
        // window offsets 16 to 23.
        std::fill(spare_win_.begin(), spare_win_.end(), 0xFF);
        uint32_t stride = spare_stride();
        for (uint32_t s = 0; s < slots && (s + 1) * stride <= spare_win_.size(); ++s)
            memcpy(&spare_win_[s * stride], &spare[s * kSlotBytes], kSlotBytes);
    }
}

void NandController::do_program()
{
    const NandGeometry& g = store_.geometry();
    uint32_t page;
    if (!device_page(&page)) {
        regs_->poke(R_DATA, 1);
        return;
    }
    ++programs_;
    // Starts from the page buffer; DMA then overwrites only the leading bytes, so a shorter
    // transfer leaves the rest as the buffer had it.
    std::vector<uint8_t> data(data_buf_.begin(), data_buf_.begin() + g.page_size);
    if ((regs_->peek(R_DMA_CTL) & 3) == 1) {
        uint32_t len = std::min(regs_->peek(R_DMA_LEN) << 9, g.page_size);
        if (const uint8_t* src = dma_target(regs_->peek(R_DMA_ADDR) << 3, len))
            memcpy(data.data(), src, len);
    }
    // Spare bytes beyond the slots are passed on as 0xFF, the erased value.
    std::vector<uint8_t> spare(g.oob_size, 0xFF);
    uint32_t slots = std::min<uint32_t>(sectors(), g.oob_size / kSlotBytes);
    uint32_t spare_dma = regs_->peek(R_SPARE_DMA);
    if ((spare_dma & (1u << 29)) != 0) {
        if (const uint8_t* src = dma_target((spare_dma & 0x3FFFFFF) << 3, slots * kSlotBytes))
            memcpy(spare.data(), src, slots * kSlotBytes);
    } else {
        uint32_t stride = spare_stride();
        for (uint32_t s = 0; s < slots && (s + 1) * stride <= spare_win_.size(); ++s)
            memcpy(&spare[s * kSlotBytes], &spare_win_[s * stride], kSlotBytes);
    }
    uint32_t block = page / g.pages_per_block;
    // The order matters: a bad block does not use up an injected fault, and an injected fault
    // leaves the store untouched.
    bool fail = bad_.count(block) != 0 || take(program_faults_, page) || !store_.program(page, data.data(), spare.data());
    regs_->poke(R_DATA, fail ? 1 : 0);
}

void NandController::do_erase()
{
    uint32_t page;
    if (!device_page(&page)) {
        regs_->poke(R_DATA, 1);
        return;
    }
    ++erases_;
    // Any page of the block may be addressed: with 64 pages per block, page 200 erases block 3.
    uint32_t block = page / store_.geometry().pages_per_block;
    bool fail = bad_.count(block) != 0 || take(erase_faults_, block) || !store_.erase(block);
    regs_->poke(R_DATA, fail ? 1 : 0);
}

}  // namespace sim
