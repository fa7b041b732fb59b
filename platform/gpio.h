// General-purpose pins of the board: 160 pins of the main GPIO block and 49
// of the always-on ISO block. Writing a pin makes it an output, reading it
// makes it an input. Also the board's GPIO interrupt set-up.
#pragma once

// Requests of the GPIO interrupt driver (type 'r'); the argument is the
// number itself.
enum : unsigned long {
    GPIO_IOC_RESET_INTERRUPT = 0x2000720a,   // no data: reset the interrupt settings
    GPIO_IOC_SET_DEBOUNCE = 0x80047205,      // debounce setting
    GPIO_IOC_ENABLE_INTERRUPT = 0x80047201,  // enable the interrupt of one pin
};

// A pin number out of range is a programming error: the call ends the
// program with an assertion and touches no register.
int setGPIO(int pin, int value);
int getGPIO(int pin);
int setISOGPIO(int pin, int value);
int getISOGPIO(int pin);

// Resets the driver's interrupt settings, sets the debounce and enables the
// interrupt of every pin of the board's list; failures are reported and the
// sequence goes on. Returns 1.
int setupGpioInterrupt(int fd);
