#pragma once

// The board layer of the firmware: the only code that touches the microcontroller's
// registers. Start-up and the vector table (Startup.cpp), the SysTick counter, the UART and
// the end of a run through semihosting (Board.cpp). Written for the Texas Instruments
// LM3S6965 (Cortex-M3, 256 KiB flash, 64 KiB RAM) that QEMU models as lm3s6965evb; a port to
// another Cortex-M board changes the UART's registers and the SysTick's clock, nothing else.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zelk::board {

// Writes `text` to UART0, waiting while its transmit FIFO is full.
void write(std::string_view text);
// Writes one byte to UART0, waiting while its transmit FIFO is full.
void writeByte(std::uint8_t byte);
// Turns on UART0's receive FIFO; before readByte.
void startReceiving();
// The next byte UART0 received; while there is none, the processor sleeps until UART0's
// receive interrupt wakes it.
std::uint8_t readByte();
// Writes `value` in decimal.
void writeNumber(std::uint64_t value);

// SysTick, free-running down from its 24-bit reload at the core clock: the clock ticks
// since `start`, which must be less than one reload apart (about 16.7 million ticks).
std::uint32_t tickCount();
std::uint32_t ticksSince(std::uint32_t start);

// The deepest the stack has been since start-up: the start-up code paints the stack, and
// this finds the lowest word no longer painted.
std::size_t stackUsed();
// The static data and zeroed data the image holds in RAM.
std::size_t staticRam();

// Ends the run: under QEMU with semihosting, QEMU exits with `status` (0 or 1); on a board,
// the processor stops here.
[[noreturn]] void exit(int status);

}  // namespace zelk::board
