// The chip names tests print beside their cases.
#pragma once
#include "machine/machine.h"

inline const char* model_name(UartModel m) {
    switch (m) {
        case UartModel::U8250:
            return "8250";
        case UartModel::U16450:
            return "16450";
        case UartModel::U16550:
            return "16550";
        case UartModel::U16550A:
            return "16550A";
    }
    return "?";
}
