// The NAND flash controller (registers 0xb8010000-0xb8010348) with up to four
// chips on its chip enables, acting on a NandStore: command and address
// cycles, the ID read, the automatic read, program and erase sequences, page
// and spare DMA through physical memory, the processor window onto the
// controller's buffers, status, blank and ECC flags. Faults can be injected:
// factory bad blocks, program and erase failures, uncorrectable pages,
// flipped bits on read, a chip that stays busy and a DMA that never ends.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "sim/storage/nand_store.h"

namespace sim {

class RegisterFile;
class PhysMem;

constexpr uint32_t kNandBase = 0xb8010000;

// The chip of a board root's NAND device, kept for the programs run in that
// root: one "id B1 B2 B3 B4 B5 B6" line (hexadecimal ID bytes) and any of
// "bad BLOCK" (a factory bad block, its marks already on flash),
// "fail_erase BLOCK COUNT" and "fail_program PAGE COUNT". The controller
// takes it on its first register access when no test has set a chip up:
// the chip is then on the board profile's first device.
constexpr const char* kNandChipPath = "/sim/nand_chip";
constexpr uint32_t kNandWindowEnd = 0xb8010200;  // the buffer window covers base..here

using NandId = std::array<uint8_t, 6>;

class NandController {
public:
    static NandController& get();

    void attach(RegisterFile& regs, PhysMem& mem);
    // Power-on state: no chips, no faults.
    void reset();

    // `chips` identical chips with the ID bytes `id`; the store holds them
    // one after another (chip c from page c * store pages / chips).
    bool setup(const std::string& data_path, const std::string& spare_path, const NandGeometry& g,
               const NandId& id, unsigned chips = 1);
    // The same on NAND device `index` of the MtdFlash board profile: its data
    // file and "<path>.oob" side file under the board root, with the
    // profile's geometry, so that the controller and the MTD view share bytes.
    bool setup_mtd(size_t index, const NandId& id, unsigned chips = 1);
    NandStore& store() { return store_; }
    unsigned chips() const { return chips_; }
    uint32_t pages_per_chip() const { return chips_ == 0 ? 0 : store_.geometry().pages() / chips_; }

    // Bit 5 of the status register 0xb801027c as the controller comes up.
    void set_status_keep(uint32_t bits) { status_keep_ = bits; }

    // ---- faults (device-wide page and block numbers) ----
    // Factory bad block: 0x00 marks in the first and last page, and the block
    // neither erases nor programs.
    void mark_bad(uint32_t block);
    // The same for a block whose marks are on flash already (nothing is
    // written).
    void keep_bad(uint32_t block);
    // The next `count` programs (erases) fail, -1 every one; with `after`,
    // only once that many have gone through.
    void fail_program(uint32_t page, int count = 1, int after = 0);
    void fail_erase(uint32_t block, int count = 1, int after = 0);
    void uncorrectable(uint32_t page, int count = -1);
    // XOR `mask` into byte `offset` of the page's data on its next `count` reads.
    void flip_on_read(uint32_t page, uint32_t offset, uint8_t mask, int count = 1);
    void set_dead(bool on) { dead_ = on; }          // busy bits stay set
    void stall_dma(bool on) { dma_stalled_ = on; }  // DMA busy bit stays set

    // ---- what happened ----
    unsigned programs() const { return programs_; }
    unsigned erases() const { return erases_; }
    unsigned reads() const { return reads_; }
    // Address-mode code (bits 7..5 of 0xb8010008) of the last page operation.
    uint32_t last_addr_mode() const { return last_mode_; }

private:
    struct Fault {
        int count;
        int after = 0;
    };
    struct Flip {
        uint32_t offset;
        uint8_t mask;
        int count;
    };

    uint32_t window_read(uint32_t addr, uint32_t stored);
    uint32_t window_write(uint32_t addr, uint32_t old, uint32_t value);
    uint32_t reg_read(uint32_t addr, uint32_t stored);
    void manual_cycle(uint32_t value);
    void sequence(uint32_t value);
    void do_read(bool single_byte);
    void do_program();
    void do_erase();

    int selected_chip() const;
    bool device_page(uint32_t* page);
    uint32_t sector_size() const;
    uint32_t sectors() const;
    uint32_t spare_stride() const;
    uint8_t* dma_target(uint32_t addr, uint32_t len);
    static bool take(std::map<uint32_t, Fault>& faults, uint32_t key);
    // Sets up the chip kept in the board root, once.
    void claim_board_chip();

    RegisterFile* regs_ = nullptr;
    PhysMem* mem_ = nullptr;
    NandStore store_;
    NandId id_{};
    unsigned chips_ = 0;
    uint32_t status_keep_ = 0;
    bool board_chip_checked_ = false;

    std::vector<uint8_t> data_buf_;   // the controller's page buffer
    std::vector<uint8_t> spare_win_;  // spare area as the window shows it
    bool id_mode_ = false;
    bool blank_ = false;
    bool ecc_fail_ = false;
    uint32_t last_mode_ = 0;

    std::map<uint32_t, bool> bad_;
    std::map<uint32_t, Fault> program_faults_;
    std::map<uint32_t, Fault> erase_faults_;
    std::map<uint32_t, Fault> ecc_faults_;
    std::map<uint32_t, std::vector<Flip>> flips_;
    bool dead_ = false;
    bool dma_stalled_ = false;
    unsigned programs_ = 0;
    unsigned erases_ = 0;
    unsigned reads_ = 0;
};

}  // namespace sim
