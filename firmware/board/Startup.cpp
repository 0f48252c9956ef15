// Start-up of the firmware on a Cortex-M3: the vector table, the reset handler that lays out
// RAM (copies .data, zeroes .bss, paints the stack so that its depth can be measured), runs
// the static constructors and calls main; and the few routines a freestanding C++ build may
// call, since no C library is linked.

#include <cstddef>
#include <cstdint>

#include "Board.hpp"

extern "C" {
// The linker script's marks.
extern std::uint32_t _sidata[];
extern std::uint32_t _sdata[];
extern std::uint32_t _edata[];
extern std::uint32_t _sbss[];
extern std::uint32_t _ebss[];
extern std::uint32_t _stack_bottom[];
extern std::uint32_t _stack_top[];
extern void (*__init_array_start[])();
extern void (*__init_array_end[])();

int main();
[[noreturn]] void Reset_Handler();
[[noreturn]] void Fault_Handler();
void Uart0_Handler();
}

namespace zelk::board {
void startSysTick();
}

namespace {

// Paints every word of the stack below the caller's frame.
[[gnu::noinline]] void paintStack() {
    std::uint32_t* const here = reinterpret_cast<std::uint32_t*>(__builtin_frame_address(0));
    for (std::uint32_t* word = _stack_bottom; word < here - 16; ++word) {
        *word = 0x5AC3A55A;
    }
}

}  // namespace

extern "C" [[noreturn]] void Reset_Handler() {
    for (std::uint32_t *from = _sidata, *to = _sdata; to < _edata;) {
        *to++ = *from++;
    }
    for (std::uint32_t* to = _sbss; to < _ebss;) {
        *to++ = 0;
    }
    paintStack();
    for (void (**constructor)() = __init_array_start; constructor < __init_array_end;
         ++constructor) {
        (*constructor)();
    }
    zelk::board::startSysTick();
    zelk::board::exit(main());
}

extern "C" [[noreturn]] void Fault_Handler() {
    zelk::board::write("FAULT\n");
    zelk::board::exit(1);
}

// The vector table as far as UART0's interrupt (IRQ 5): the initial stack pointer, the
// handlers of reset and of the faults, and UART0's, which wakes a board waiting for a byte
// (Board.cpp); no other interrupt is used.
using Vector = void (*)();
extern "C" [[gnu::section(".isr_vector"), gnu::used]] const Vector vectorTable[22] = {
    reinterpret_cast<Vector>(_stack_top),  // NOLINT(*-reinterpret-cast)
    Reset_Handler,
    Fault_Handler,  // NMI
    Fault_Handler,  // hard fault
    Fault_Handler,  // memory management
    Fault_Handler,  // bus fault
    Fault_Handler,  // usage fault
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    Fault_Handler,  // SVCall
    Fault_Handler,  // debug monitor
    nullptr,
    Fault_Handler,  // PendSV
    Fault_Handler,  // SysTick
    Fault_Handler,  // IRQ 0: GPIO port A
    Fault_Handler,  // IRQ 1: GPIO port B
    Fault_Handler,  // IRQ 2: GPIO port C
    Fault_Handler,  // IRQ 3: GPIO port D
    Fault_Handler,  // IRQ 4: GPIO port E
    Uart0_Handler,  // IRQ 5: UART0
};

// ---- What the compiler may call, with no C library linked.

extern "C" {

void* memcpy(void* destination, const void* source, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    while (size-- != 0) {
        *to++ = *from++;
    }
    return destination;
}

void* memmove(void* destination, const void* source, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    if (to < from) {
        while (size-- != 0) {
            *to++ = *from++;
        }
    } else {
        while (size-- != 0) {
            to[size] = from[size];
        }
    }
    return destination;
}

void* memset(void* destination, int value, std::size_t size) {
    auto* to = static_cast<unsigned char*>(destination);
    while (size-- != 0) {
        *to++ = static_cast<unsigned char>(value);
    }
    return destination;
}

std::size_t strlen(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') {
        ++length;
    }
    return length;
}

int memcmp(const void* left, const void* right, std::size_t size) {
    const auto* a = static_cast<const unsigned char*>(left);
    const auto* b = static_cast<const unsigned char*>(right);
    for (; size != 0; --size, ++a, ++b) {
        if (*a != *b) {
            return *a < *b ? -1 : 1;
        }
    }
    return 0;
}

// The operating modes are static objects with virtual destructors: their destruction at
// exit is registered, and never runs, since the firmware never returns from main.
void* __dso_handle = nullptr;  // NOLINT(bugprone-reserved-identifier)
int __aeabi_atexit(void* /*object*/, void (* /*destroy*/)(void*), void* /*dso*/) { return 0; }
void __cxa_pure_virtual() { Fault_Handler(); }

}  // extern "C"

// The modes' deleting destructors name operator delete in their tables; nothing is ever
// allocated or deleted, so it only traps. No allocation function exists in the image.
void operator delete(void* /*object*/) noexcept { Fault_Handler(); }
void operator delete(void* /*object*/, std::size_t /*size*/) noexcept { Fault_Handler(); }
