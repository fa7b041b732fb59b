// The settings interface: slot layout, the default rectangles and the
// simulated board's settings store.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/setup_class.h"
#include "sim/storage/settings_store.h"

namespace setup_class_test {

namespace {

// The virtual slot a pointer to a virtual member names: the C++ ABI of this
// host and of the board stores 1 + the byte offset into the virtual table.
template <typename F>
std::ptrdiff_t SlotOf(F member)
{
    // The member pointer is copied into this pair of words to read its first one. With 8-byte
    // pointers slot 11 lies at byte offset 88, so ptr is 89 and (89 - 1) / 8 gives 11.
    struct {
        std::ptrdiff_t ptr;
        std::ptrdiff_t adj;
    } rep;
    // The copy below reads as many bytes as rep holds, so an ABI with another size of member
    // pointer must stop the build here.
    static_assert(sizeof member == sizeof rep, "pointer to member function of two words");
    std::memcpy(&rep, &member, sizeof rep);
    // An even first word is the address of a non-virtual function, and -1 equals no listed number,
    // so a member that loses its virtual fails the comparison.
    return rep.ptr & 1 ? (rep.ptr - 1) / std::ptrdiff_t(sizeof(void*)) : -1;
}

// Pairs the slot the compiler gave a member with the number the list states for it; name only
// labels a failure.
struct SlotCase {
    const char* name;
    std::ptrdiff_t measured;
    int listed;
};

// Expands the list in SETUP_CLASS_SLOTS with three macros that each push one entry, so a member
// added to the list is checked without a change here.
std::vector<SlotCase> AllSlots()
{
    std::vector<SlotCase> out;
#define SLOT_CASE_OPEN(n) out.push_back({"Slot" #n, SlotOf(&SetupClass::Slot##n), n});
#define SLOT_CASE_RECT(n) out.push_back({"GetDefaultRect", SlotOf(&SetupClass::GetDefaultRect), n});
#define SLOT_CASE_OP(n, result, name, parameters) out.push_back({#name, SlotOf(&SetupClass::name), n});
    SETUP_CLASS_SLOTS(SLOT_CASE_OPEN, SLOT_CASE_RECT, SLOT_CASE_OP)
#undef SLOT_CASE_OPEN
#undef SLOT_CASE_RECT
#undef SLOT_CASE_OP
    return out;
}

TEST(SetupClassSlots, EveryOperationStandsAtItsNumber)
{
    const std::vector<SlotCase> slots = AllSlots();
    // The list has two entries fewer than the table has slots. A slot dropped from the list, or a
    // new one without a new kSetupClassSlots, fails here first.
    ASSERT_EQ(slots.size() + 2, size_t(kSetupClassSlots));
    for (const SlotCase& s : slots)
        EXPECT_EQ(s.measured, s.listed) << s.name;
    // The operations other subsystems call, at the numbers they call.
    const struct {
        // These numbers are written out by hand because the loop above compares the class with its
        // own list, and would still pass if both moved together.
        std::ptrdiff_t measured;
        int slot;
    } called[] = {
        {SlotOf(&SetupClass::GetDefaultRect), 11},      {SlotOf(&SetupClass::GetOsdLanguage), 12},
        {SlotOf(&SetupClass::SetOsdLanguage), 13},      {SlotOf(&SetupClass::GetVideoOutputIndex), 32},
        {SlotOf(&SetupClass::GetTvSystemSetting), 36},  {SlotOf(&SetupClass::GetVideoOutputFlag), 123},
        {SlotOf(&SetupClass::GetPictureHPosition), 485}, {SlotOf(&SetupClass::GetPictureVPosition), 487},
        {SlotOf(&SetupClass::SetPictureHSize), 488},    {SlotOf(&SetupClass::GetPictureHSize), 489},
        {SlotOf(&SetupClass::SetPictureVSize), 490},    {SlotOf(&SetupClass::GetPictureVSize), 491},
        {SlotOf(&SetupClass::GetHdmiOption), 504},      {SlotOf(&SetupClass::Slot505), 505},
    };
    for (const auto& c : called)
        EXPECT_EQ(c.measured, c.slot);
}

TEST(SetupClassSlots, DefaultRectangles)
{
    sim::SettingsStore store;
    SetupClass& setup = store;
    // Runs from -2 to two past kSetupDefaultRects, so indexes outside the range on both sides must
    // give an empty rectangle as well.
    for (int i = -2; i < kSetupDefaultRects + 3; ++i) {
        const SetupRect r = setup.GetDefaultRect(i);
        const bool video = i >= 0 && i <= 7;
        EXPECT_EQ(r.x, 0) << i;
        EXPECT_EQ(r.y, 0) << i;
        EXPECT_EQ(r.width, video ? 720 : 0) << i;
        EXPECT_EQ(r.height, video ? 480 : 0) << i;
    }
}

TEST(SettingsStore, NamedSlotsAnswerWhatTheTestSetAndSettersKeepTheirValue)
{
    sim::SettingsStore store;
    SetupClass* setup = &store;
    // A value is stored under the slot of its getter, then read back through the interface pointer
    // as a caller would.
    store.set(SetupSlot::GetOsdLanguage, 3);
    store.set(SetupSlot::GetVideoOutputIndex, 7);
    store.set(SetupSlot::GetHdmiOption, 1);
    store.set_tv_system(4, 1);
    EXPECT_EQ(setup->GetOsdLanguage(), 3);
    EXPECT_EQ(setup->GetVideoOutputIndex(), 7);
    EXPECT_EQ(setup->GetHdmiOption(), 1);
    EXPECT_EQ(setup->GetTvSystemSetting().tvSystem, 4);
    EXPECT_EQ(setup->GetTvSystemSetting().flag, 1);
    // Nothing set this slot, so it answers 0.
    EXPECT_EQ(setup->GetPictureHPosition(), 0);

    const struct {
        void (SetupClass::*setter)(int);
        int (SetupClass::*getter)();
        SetupSlot setterSlot;
    } pairs[] = {
        {&SetupClass::SetOsdLanguage, &SetupClass::GetOsdLanguage, SetupSlot::SetOsdLanguage},
        {&SetupClass::SetPictureHSize, &SetupClass::GetPictureHSize, SetupSlot::SetPictureHSize},
        {&SetupClass::SetPictureVSize, &SetupClass::GetPictureVSize, SetupSlot::SetPictureVSize},
    };
    // The 5 must replace the 3 stored above for the OSD language, so setter and getter share one
    // value.
    for (const auto& p : pairs) {
        (setup->*p.setter)(5);
        EXPECT_EQ((setup->*p.getter)(), 5);
        EXPECT_EQ(store.calls(p.setterSlot), 1);
    }
    // One read came before the loop and one inside it.
    EXPECT_EQ(store.calls(SetupSlot::GetOsdLanguage), 2);

    // The slots nothing names answer 0 and are counted.
    EXPECT_EQ(setup->Slot2(), 0);
    EXPECT_EQ(setup->Slot505(), 0);
    EXPECT_EQ(store.calls(505), 1);
    store.clear_calls();
    EXPECT_EQ(store.calls(505), 0);
    // One past the last slot is a valid question and counts 0.
    EXPECT_EQ(store.calls(kSetupClassSlots), 0);
}

}  // namespace

}  // namespace setup_class_test
