// Write ports of the display-side colour back end: the gamma port keeps the
// words written per display and channel, the sRGB port per matrix column,
// each with a FIFO-ready bit that can be held low; and the YUV-to-RGB apply
// request, which the hardware takes after a number of reads (or never); the
// ICM curve port keeps the entries written per curve table and item, with a
// ready bit that can be held low.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

namespace sim {

class RegisterFile;

constexpr uint32_t kGammaPortReg = 0xb802c100;
constexpr uint32_t kGammaPortControlReg = 0xb802c104;  // bit 3 ready, bits 5:4 channel, bit 6 display
constexpr uint32_t kSrgbPortControlReg = 0xb802c004;   // bit 0 ready, bits 3:2 column
constexpr uint32_t kSrgbPortReg = 0xb802c00c;
constexpr uint32_t kYuvToRgbControlReg = 0xb802a700;  // bit 2 apply request
constexpr uint32_t kIcmCurveStatusReg = 0xb802a364;   // bit 1 ready
constexpr uint32_t kIcmCurveControlReg = 0xb802a348;  // bits 9:8 table, 6:4 item
constexpr uint32_t kIcmCurvePortReg = 0xb802a344;

class VipPorts {
public:
    // Words written to the gamma port for a display (0, 1) and channel (0-2).
    std::vector<uint32_t> gamma_words(int display, int channel) const;
    // Words written to the sRGB port for a column (1-3; 0 while idle).
    std::vector<uint32_t> srgb_words(int column) const;
    // Entries written to the ICM curve port for a table (0-2) and item (0-7).
    std::vector<uint32_t> icm_curve_words(int table, int item) const;
    void clear_words();

    void set_gamma_ready(bool ready);
    void set_srgb_ready(bool ready);
    void set_icm_ready(bool ready);
    // Reads of 0xb802a700 that still show the request after it is made
    // (0: taken at once); -1: never taken.
    void set_apply_reads(int reads);

    void attach(RegisterFile& regs);
    void reset();

private:
    mutable std::mutex lock_;
    RegisterFile* regs_ = nullptr;
    std::vector<uint32_t> gamma_[2][3];
    std::vector<uint32_t> srgb_[4];
    std::vector<uint32_t> icm_[4][8];
    bool gammaReady_ = true;
    bool srgbReady_ = true;
    bool icmReady_ = true;
    int applyReads_ = 0;
    int applyLeft_ = 0;
};

VipPorts& vip_ports();

}  // namespace sim
