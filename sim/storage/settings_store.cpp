/*
 * Holds one value and one call counter per setup slot, in atomics. Tests fill values through
 * set(), and the overridden getters count the call and return the value. Setters count under their
 * own slot but store under the matching getter's. The TV system pair is kept apart because it does
 * not fit a single value.
 */
#include "sim/storage/settings_store.h"

namespace sim {

// The arrays have no initializers in the class, so they are zeroed here.
SettingsStore::SettingsStore()
{
    for (auto& v : values_)
        v.store(0);
    clear_calls();
}

void SettingsStore::set(SetupSlot getter, int32_t value) { values_[int(getter)].store(value); }

// Reading this way is not counted as a call.
int32_t SettingsStore::value(SetupSlot getter) const { return values_[int(getter)].load(); }

void SettingsStore::set_tv_system(int32_t tvSystem, int32_t flag)
{
    tvSystem_.store(tvSystem);
    tvSystemFlag_.store(flag);
}

int SettingsStore::calls(int slot) const
{
    // A slot number outside the table answers 0 instead of indexing past the array.
    return slot >= 0 && slot < kSetupClassSlots ? calls_[slot].load() : 0;
}

// Only the counters restart; the stored values stay.
void SettingsStore::clear_calls()
{
    for (auto& c : calls_)
        c.store(0);
}

int32_t SettingsStore::answer(SetupSlot getter)
{
    count(int(getter));
    return values_[int(getter)].load();
}

// SetPictureHSize(700) adds one call to its own slot and makes GetPictureHSize() answer 700.
void SettingsStore::keep(SetupSlot setter, SetupSlot getter, int32_t value)
{
    count(int(setter));
    values_[int(getter)].store(value);
}

int SettingsStore::GetOsdLanguage() { return answer(SetupSlot::GetOsdLanguage); }

void SettingsStore::SetOsdLanguage(int language)
{
    keep(SetupSlot::SetOsdLanguage, SetupSlot::GetOsdLanguage, language);
}

int SettingsStore::GetVideoOutputIndex() { return answer(SetupSlot::GetVideoOutputIndex); }

SETUP_TV_SYSTEM SettingsStore::GetTvSystemSetting()
{
    // Answers from the pair given to set_tv_system(); a value put in this slot by set() is not
    // used.
    count(int(SetupSlot::GetTvSystemSetting));
    SETUP_TV_SYSTEM r{};
    r.tvSystem = tvSystem_.load();
    r.flag = tvSystemFlag_.load();
    return r;
}

int SettingsStore::GetVideoOutputFlag() { return answer(SetupSlot::GetVideoOutputFlag); }

int SettingsStore::GetPictureHPosition() { return answer(SetupSlot::GetPictureHPosition); }

int SettingsStore::GetPictureVPosition() { return answer(SetupSlot::GetPictureVPosition); }

void SettingsStore::SetPictureHSize(int size)
{
    keep(SetupSlot::SetPictureHSize, SetupSlot::GetPictureHSize, size);
}

int SettingsStore::GetPictureHSize() { return answer(SetupSlot::GetPictureHSize); }

void SettingsStore::SetPictureVSize(int size)
{
    keep(SetupSlot::SetPictureVSize, SetupSlot::GetPictureVSize, size);
}

int SettingsStore::GetPictureVSize() { return answer(SetupSlot::GetPictureVSize); }

int SettingsStore::GetHdmiOption() { return answer(SetupSlot::GetHdmiOption); }

}  // namespace sim
