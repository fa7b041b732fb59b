// Compiled on its own by the reg_field_refusal tests: REFUSAL=0 compiles,
// each other case must be refused by the compiler with the reason its test
// looks for.
#include "platform/reg_field.h"

constexpr RegField<> kNibble{0xb8001240, 4, 4};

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

int main() { return 0; }
