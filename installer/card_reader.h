// USB card-reader auto-delink: finds the SCSI disk of the card reader behind
// a USB port and switches the chip's auto-delink on through vendor SCSI
// commands (SG_IO).
#pragma once

#include <cstddef>
#include <cstdint>

// Vendor command block, 10 bytes.
struct CardReaderCdb {
    uint8_t opcode;      // CARD_READER_OPCODE
    uint8_t direction;   // CARD_READER_READ or CARD_READER_WRITE
    uint8_t address[2];  // chip address, big-endian
    uint8_t count[2];    // byte count, big-endian
    uint8_t zero[4];
};
static_assert(sizeof(CardReaderCdb) == 10, "CardReaderCdb is 10 bytes");

constexpr uint8_t CARD_READER_OPCODE = 0xf0;
constexpr uint8_t CARD_READER_READ = 0x0d;
constexpr uint8_t CARD_READER_WRITE = 0x0e;
constexpr unsigned long CARD_READER_SG_IO = 0x2285;
constexpr unsigned CARD_READER_TIMEOUT_MS = 20000;

// Chip addresses.
constexpr uint16_t CR_INDIRECT_CTRL = 0xfe7d;  // 0x80|index read, 0xa0|index write; bit 7 busy
constexpr uint16_t CR_INDIRECT_DATA = 0xfe7e;
constexpr uint16_t CR_PORT_DATA = 0xfe40;
constexpr uint16_t CR_PORT_ADDR = 0xfe41;
constexpr uint16_t CR_PORT_STROBE = 0xfe42;
constexpr uint16_t CR_WRITE_ENABLE = 0xfd7a;
constexpr uint16_t CR_CONFIG_CTRL = 0xfe70;

constexpr uint8_t CR_INDIRECT_READ = 0x80;
constexpr uint8_t CR_INDIRECT_WRITE = 0xa0;
constexpr uint8_t CR_BUSY = 0x80;
constexpr int CR_POLL_COUNT = 64;
constexpr int CR_POLL_MS = 16;

// Configuration register 6, bit 4 set: auto-delink off.
constexpr int CR_DELINK_REGISTER = 6;
constexpr uint8_t CR_DELINK_OFF = 0x10;

// USB port path of the internal card reader.
constexpr const char* CARD_READER_PORT = "1-1.3";

// Descriptor of the open disk, during check_card_reader_autodelink; -1 else.
extern int g_card_reader_fd;

int scan_card_readers(const char* port_path);
void check_card_reader_autodelink(const char* device_path);

int card_reader_read(uint16_t address, uint16_t count, uint8_t* buffer, size_t length);
int card_reader_write(uint16_t address, uint16_t count, const uint8_t* buffer, size_t length);
int card_reader_read_register(int index, uint8_t* value);
int card_reader_write_register(int index, uint8_t value);
int card_reader_write_port(uint8_t address, uint8_t first, uint8_t second);
int card_reader_unlock();
int card_reader_lock();
int card_reader_write_block(int index, const uint8_t* bytes, uint8_t count);
int set_autodelink_usb7710();
int is_autodelink_enabled();
void sleep_ms(unsigned ms);
