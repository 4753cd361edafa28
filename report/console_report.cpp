#include "report/console_report.h"

#include <cstdio>

#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

void print_label(const MessageState& m) {
    switch (m.df) {
        case 0:
            std::printf(" ACAS ");
            break;
        case 4:
            std::printf(" DF4 ");
            break;
        case 5:
            std::printf(" DF5  ");
            break;
        case 11:
            std::printf(" Squitter ");
            break;
        case 17:
            std::printf(" ADSB Type: %d ", m.type_code);
            break;
        case 18:
            std::printf(" TisB ");
            break;
        case 19:
            std::printf(" Militaire ");
            break;
        default:
            break;
    }
}

// Accepted DF 0, 4 and 5 replies always have a record (the parity check found their sender
// in the table); should one come without, the frame's own fields stand in, so no other
// aircraft's values are shown.
void print_ap_identity(const MessageState& m, const AircraftRecord* rec) {
    uint32_t identity = rec ? rec->identity : m.identity_code;
    uint32_t address = rec ? rec->address : m.msg_address;
    std::printf("CRC OK Ident %Xh %dd ICAO %6X ", identity, static_cast<int>(identity), address);
}

}  // namespace

void print_report() {
    const MessageState& m = message_state;
    std::printf("\n Taille bits: %d DF: %d", frame_len * 8, m.df);
    print_label(m);

    // slot 255: the frame has no record (a DF 18 with CF not 0, a DF 19 with AF not 0).
    const AircraftRecord* rec = m.crc_ok ? aircraft_record(m.slot) : nullptr;
    const bool address_parity = (m.df_flags & DF_FLAG_ADDRESS_PARITY) != 0;

    if (m.df == 11) {
        if (m.crc_ok)
            std::printf("CRC OK ICAO %6X \n", rec ? rec->address : m.msg_address);
        else
            std::printf("CRC KO \n");
        return;
    }
    if (address_parity) {
        if (!m.crc_ok) {
            std::printf("CRC KO ou Pas dans la base \n");
            return;
        }
        print_ap_identity(m, rec);
    }
    if (m.df == 5) {
        std::printf("\n");
        return;
    }
    if (m.df == 4) {
        if (m.altitude_known)
            std::printf("Altitude %.0f feet\n", static_cast<double>(m.decoded_altitude));
        else
            std::printf("Altitude inconnue\n");
        return;
    }
    if (!m.crc_ok) {
        std::printf(" CRC KO \n");
        return;
    }
    if (!rec) {
        std::printf(" ICA0 %6X\n", m.msg_address);
    } else {
        std::printf(" ICA0 %6X Ident %3X\n", m.msg_address, rec->identity);
        if (rec->altitude_code != 0)
            std::printf("Alti: %8.0f feets", static_cast<double>(rec->altitude_ft));
    }
    std::printf("\n");
}
