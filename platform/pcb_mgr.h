// The board pin table: the board's wiring as published by its kernel in
// "/sys/velmora_boards/pcb_enum", one file per entry (file name = entry name,
// content = a 64-bit pin descriptor), loaded into a table and looked up by
// name; and the driving of a pin by its descriptor (GPIO, ISO GPIO, PWM
// outputs, low-speed ADC).
#pragma once

#include <cstdint>

// 64-bit board pin descriptor; bits 7..0 hold the pin type.
typedef uint64_t PCB_PIN_DESC;

enum PCB_PIN_TYPE {
    PCB_PIN_TYPE_UNUSED = 0,
    PCB_PIN_TYPE_LSADC = 1,
    PCB_PIN_TYPE_EMCU_GPIO = 2,
    PCB_PIN_TYPE_GPIO = 3,
    PCB_PIN_TYPE_ISO_GPIO = 4,
    PCB_PIN_TYPE_UNIPWM = 5,
    PCB_PIN_TYPE_ISO_UNIPWM = 6,
    PCB_PIN_TYPE_PWM = 7,
    PCB_PIN_TYPE_ISO_PWM = 8,
};

enum PCB_GPIO_TYPE {
    PCB_GPIO_TYPE_INPUT = 0,
    PCB_GPIO_TYPE_OUTPUT = 1,
    PCB_GPIO_TYPE_TRI_IO = 2,
};

// One table entry; the table ends with an entry whose name is null.
struct PCB_ENUM_ENTRY {
    PCB_PIN_DESC desc;
    char* name;
};

// ---- descriptor fields ---------------------------------------------------------
inline unsigned pcb_pin_type(PCB_PIN_DESC d) { return unsigned(d & 0xFF); }
inline unsigned pcb_pin_number(PCB_PIN_DESC d) { return unsigned(d >> 8 & 0xFF); }
// GPIO types
inline unsigned pcb_gpio_io_type(PCB_PIN_DESC d) { return unsigned(d >> 16 & 0xFF); }
inline unsigned pcb_gpio_invert(PCB_PIN_DESC d) { return unsigned(d >> 24 & 0xFF); }
inline unsigned pcb_gpio_init_value(PCB_PIN_DESC d) { return unsigned(d >> 32 & 0xFF); }
// low-speed ADC
inline unsigned pcb_adc_mode(PCB_PIN_DESC d) { return unsigned(d >> 16 & 0xFF); }
inline unsigned pcb_adc_hit_value(PCB_PIN_DESC d) { return unsigned(d >> 24 & 0xFF); }
inline unsigned pcb_adc_tolerance(PCB_PIN_DESC d) { return unsigned(d >> 32 & 0xFF); }
// PWM types
inline unsigned pcb_pwm_invert(PCB_PIN_DESC d) { return unsigned(d >> 23 & 1); }
inline uint32_t pcb_pwm_frequency(PCB_PIN_DESC d)
{
    return uint32_t(d & 0x7F0000) | uint32_t(d >> 24 & 0xFF) << 8 | uint32_t(d >> 32 & 0xFF);
}
inline unsigned pcb_pwm_total(PCB_PIN_DESC d) { return unsigned(d >> 40 & 0xFF); }
inline unsigned pcb_pwm_init_duty(PCB_PIN_DESC d) { return unsigned(d >> 48 & 0xFF); }
inline unsigned pcb_pwm_route(PCB_PIN_DESC d) { return unsigned(d >> 56 & 0xFF); }

// ---- table -----------------------------------------------------------------------

// Loads the table and applies the open-cell panel set-up when the board has
// the BREXTON_OPEN_CELL_PANEL entry. Always 0.
int pcbMgr_Init();
// With a destination: loads a new table into *dest. Without (null): prints
// every entry file. 0, or -1 when the directory is missing or out of memory.
int pcbMgr_LoadEnumTable(PCB_ENUM_ENTRY** dest);
// 0 and *out (when non-null) set when the name is in the table, else -1.
int pcbMgr(const char* enum_name, PCB_PIN_DESC* out);
int pcbMgr_GetByIndex(int index, PCB_PIN_DESC* out);

// ---- pins ------------------------------------------------------------------------
int pcbMgr_SetPin(PCB_PIN_DESC desc, int value);
void pcbMgr_SetPinByName(const char* enum_name, int value);
int pcbMgr_GetPin(PCB_PIN_DESC desc);
int pcbMgr_InitPin(PCB_PIN_DESC desc);
int pcbMgr_SetPwmDuty(PCB_PIN_DESC desc, int duty);
int pcbMgr_SetPwmFreq(PCB_PIN_DESC desc, uint32_t frequency);
int pcbMgr_DumpPin(PCB_PIN_DESC desc);
void pcbMgr_DumpAll();
