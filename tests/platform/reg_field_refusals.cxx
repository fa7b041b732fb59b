// Compiled on its own by the reg_field_refusal tests: REFUSAL=0 compiles,
// each other case must be refused by the compiler with the reason its test
// looks for. The call-site cases sit in a function that is compiled, since
// gcc judges a constant once the call is inlined.
#include "platform/reg_field.h"

constexpr RegField<> kNibble{0xb8001240, 4, 4};
constexpr BitField<> kLayout(8, 4);
constexpr RegField<uint8_t> kShadowNibble{2, 4, 4};

#if REFUSAL == 0
constexpr auto kFits = field_const<kNibble, 15>();
constexpr RegField<> kTopBit{0xb8001240, 31, 1};
constexpr auto kValue = kNibble(15);
constexpr BitField<uint8_t> kByteTop(4, 4);
#elif REFUSAL == 1
constexpr auto kTooWide = field_const<kNibble, 16>();
#elif REFUSAL == 2
constexpr RegField<> kPastTheWord{0xb8001240, 28, 5};
#elif REFUSAL == 3
constexpr BitField<uint8_t> kPastTheByte(4, 5);
#elif REFUSAL == 4
constexpr auto kValueTooWide = kNibble(16);
#elif REFUSAL == 5
constexpr BitField<> kNoBits(3, 0);
#endif

void calls(uint32_t computed, uint8_t* shadow)
{
    // Values that fit, and computed ones, compile in every case.
    reg_set(kNibble, 15);
    reg_set(kNibble, computed);
    reg_set(0xb8001244, kLayout, 0xf);
    reg_update(0xb8001240, {kNibble(0), {kLayout, 15}, kNibble(computed)});
    shadow_set(shadow, kShadowNibble, 15);
    (void)field_put(0u, {{kNibble, 15}});
#if REFUSAL == 6
    reg_update(0xb8001240, {kNibble(0x1f)});
#elif REFUSAL == 7
    reg_set(kNibble, 16);
#elif REFUSAL == 8
    reg_update(0xb8001240, {{kNibble, 3}, {kLayout, 0x10}});
#elif REFUSAL == 9
    reg_set(0xb8001244, kLayout, 0x100);
#elif REFUSAL == 10
    reg_set(reg_field(0xb8001248, 19, 16), 0x10);
#elif REFUSAL == 11
    const uint32_t wide = 0x20;
    reg_set(kNibble, wide);
#elif REFUSAL == 12
    shadow_set(shadow, kShadowNibble, 0x10);
#elif REFUSAL == 13
    (void)field_put(0u, {kNibble(16)});
#endif
}

int main() { return 0; }
