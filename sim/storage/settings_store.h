// The host application's settings store on the simulated board: a SetupClass
// whose named operations answer the values a test set, whose setters keep
// what they are given (read back through their getters), and whose other
// slots answer 0 and do nothing. Every call is counted by slot. A test
// installs it as the application would: SetupClass::SetInstance(&store).
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/setup_class.h"

namespace sim {

class SettingsStore : public SetupClass {
public:
    SettingsStore();

    // The value a getter slot answers; 0 until set.
    void set(SetupSlot getter, int32_t value);
    int32_t value(SetupSlot getter) const;
    void set_tv_system(int32_t tvSystem, int32_t flag);

    // Calls the system made of a slot since construction or clear_calls().
    int calls(int slot) const;
    int calls(SetupSlot slot) const { return calls(int(slot)); }
    void clear_calls();

    int GetOsdLanguage() override;
    void SetOsdLanguage(int language) override;
    int GetVideoOutputIndex() override;
    SETUP_TV_SYSTEM GetTvSystemSetting() override;
    int GetVideoOutputFlag() override;
    int GetPictureHPosition() override;
    int GetPictureVPosition() override;
    void SetPictureHSize(int size) override;
    int GetPictureHSize() override;
    void SetPictureVSize(int size) override;
    int GetPictureVSize() override;
    int GetHdmiOption() override;

#define SIM_SETTINGS_OPEN(n)         \
    int Slot##n() override           \
    {                                \
        count(n);                    \
        return 0;                    \
    }
#define SIM_SETTINGS_NONE(...)
    SETUP_CLASS_SLOTS(SIM_SETTINGS_OPEN, SIM_SETTINGS_NONE, SIM_SETTINGS_NONE)
#undef SIM_SETTINGS_OPEN
#undef SIM_SETTINGS_NONE

private:
    void count(int slot) { calls_[slot].fetch_add(1, std::memory_order_relaxed); }
    int32_t answer(SetupSlot getter);
    void keep(SetupSlot setter, SetupSlot getter, int32_t value);

    std::atomic<int32_t> values_[kSetupClassSlots];
    std::atomic<int> calls_[kSetupClassSlots];
    std::atomic<int32_t> tvSystem_{0};
    std::atomic<int32_t> tvSystemFlag_{0};
};

}  // namespace sim
