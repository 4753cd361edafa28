// The chip names tests print beside their cases.
#pragma once
#include "serial/uart_regs.h"

inline const char* chip_name(UartChip chip) {
    switch (chip) {
        case UART_8250:
            return "8250";
        case UART_16450:
            return "16450";
        case UART_16550:
            return "16550";
        case UART_16550A:
            return "16550A";
    }
    return "?";
}
