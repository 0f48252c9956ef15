#include "Board.hpp"

#include <cstdint>

// The linker script's marks: the stack's region and the static data.
extern "C" std::uint32_t _stack_bottom[];
extern "C" std::uint32_t _stack_top[];
extern "C" std::uint32_t _sdata[];
extern "C" std::uint32_t _ebss[];

namespace zelk::board {
namespace {

// UART0 of the LM3S6965: the data register and the flag register's "transmit FIFO full".
constexpr std::uintptr_t Uart0 = 0x4000C000;
constexpr std::uintptr_t UartData = Uart0 + 0x000;
constexpr std::uintptr_t UartFlags = Uart0 + 0x018;
constexpr std::uint32_t TransmitFull = 1U << 5;
constexpr std::uint32_t ReceiveEmpty = 1U << 4;
// The line control register (8 data bits, FIFOs on) and the interrupt mask's receive and
// receive time-out bits.
constexpr std::uintptr_t UartLineControl = Uart0 + 0x02C;
constexpr std::uint32_t EightBitsWithFifos = 0x70;
constexpr std::uintptr_t UartInterruptMask = Uart0 + 0x038;
constexpr std::uint32_t ReceiveInterrupts = (1U << 4) | (1U << 6);
// The NVIC's set-enable register of IRQs 0 to 31, and UART0's IRQ.
constexpr std::uintptr_t NvicSetEnable = 0xE000E100;
constexpr std::uint32_t Uart0Irq = 5;

// SysTick: control and status, reload value, current value.
constexpr std::uintptr_t SysTickControl = 0xE000E010;
constexpr std::uintptr_t SysTickReload = 0xE000E014;
constexpr std::uintptr_t SysTickCurrent = 0xE000E018;
constexpr std::uint32_t SysTickMask = 0x00FFFFFF;

volatile std::uint32_t& reg(std::uintptr_t address) {
    return *reinterpret_cast<volatile std::uint32_t*>(address);  // NOLINT(*-reinterpret-cast)
}

}  // namespace

void write(std::string_view text) {
    for (const char ch : text) {
        writeByte(static_cast<std::uint8_t>(ch));
    }
}

void writeByte(std::uint8_t byte) {
    while ((reg(UartFlags) & TransmitFull) != 0) {
    }
    reg(UartData) = byte;
}

void startReceiving() {
    reg(UartLineControl) = EightBitsWithFifos;
    reg(NvicSetEnable) = 1U << Uart0Irq;
}

std::uint8_t readByte() {
    while ((reg(UartFlags) & ReceiveEmpty) != 0) {
        // With interrupts masked, so that a byte arriving between the test and the sleep
        // still wakes it: a pending interrupt ends a WFI even while masked, and its handler
        // runs once they are unmasked.
        asm volatile("cpsid i" ::: "memory");
        reg(UartInterruptMask) = ReceiveInterrupts;
        if ((reg(UartFlags) & ReceiveEmpty) != 0) {
            asm volatile("wfi" ::: "memory");
        }
        asm volatile("cpsie i" ::: "memory");
    }
    return static_cast<std::uint8_t>(reg(UartData) & 0xFFU);
}

void writeNumber(std::uint64_t value) {
    char digits[20];
    std::size_t count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[20];
    for (std::size_t i = 0; i < count; ++i) {
        text[i] = digits[count - 1 - i];
    }
    write(std::string_view(text, count));
}

void startSysTick() {
    reg(SysTickReload) = SysTickMask;
    reg(SysTickCurrent) = 0;
    reg(SysTickControl) = 0x5;  // enabled, the core clock, no interrupt
}

std::uint32_t tickCount() { return reg(SysTickCurrent) & SysTickMask; }

std::uint32_t ticksSince(std::uint32_t start) {
    return (start - tickCount()) & SysTickMask;  // it counts down
}

std::size_t stackUsed() {
    constexpr std::uint32_t Paint = 0x5AC3A55A;
    const std::uint32_t* word = _stack_bottom;
    while (word < _stack_top && *word == Paint) {
        ++word;
    }
    return static_cast<std::size_t>(_stack_top - word) * sizeof(std::uint32_t);
}

std::size_t staticRam() { return static_cast<std::size_t>(_ebss - _sdata) * sizeof(std::uint32_t); }

void exit(int status) {
    // Semihosting SYS_EXIT with the reason "application exit" (status 0) or "run-time error"
    // (anything else), which QEMU turns into its own exit status 0 or 1.
    constexpr std::uint32_t SysExit = 0x18;
    constexpr std::uint32_t ApplicationExit = 0x20026;
    constexpr std::uint32_t RunTimeError = 0x20023;
    register std::uint32_t operation asm("r0") = SysExit;
    register std::uint32_t reason asm("r1") = status == 0 ? ApplicationExit : RunTimeError;
    asm volatile("bkpt 0xAB" : : "r"(operation), "r"(reason) : "memory");
    for (;;) {
        asm volatile("wfi");
    }
}

}  // namespace zelk::board

// UART0's receive interrupt: masked again at once; readByte finds the byte.
extern "C" void Uart0_Handler() { zelk::board::reg(zelk::board::UartInterruptMask) = 0; }
