#include "report/console_report.h"

#include <cstdio>

#include "runtime/number_text.h"
#include "state/frame.h"
#include "state/message_state.h"
#include "table/aircraft_table.h"

namespace {

void print_label(PrintedLine& out, const MessageState& m) {
    switch (m.df) {
        case 0:
            out.text(" ACAS ");
            break;
        case 4:
            out.text(" DF4 ");
            break;
        case 5:
            out.text(" DF5  ");
            break;
        case 11:
            out.text(" Squitter ");
            break;
        case 17:
            out.text(" ADSB Type: ");
            out.decimal(m.type_code);
            out.text(" ");
            break;
        case 18:
            out.text(" TisB ");
            break;
        case 19:
            out.text(" Militaire ");
            break;
        default:
            break;
    }
}

// Accepted DF 0, 4 and 5 replies always have a record (the parity check found their sender
// in the table); should one come without, the frame's own fields stand in, so no other
// aircraft's values are shown.
void print_ap_identity(PrintedLine& out, const MessageState& m, const AircraftRecord* rec) {
    uint32_t identity = rec ? rec->identity : m.identity_code;
    uint32_t address = rec ? rec->address : m.msg_address;
    out.text("CRC OK Ident ");
    out.hex(identity, 0);
    out.text("h ");
    out.decimal(static_cast<int>(identity));
    out.text("d ICAO ");
    out.hex(address, 6);
    out.text(" ");
}

}  // namespace

// Written as printf("... %d ... %6X ... %.0f ...") would write it, without printf: a
// report is written for every frame.
void print_report() {
    const MessageState& m = message_state;
    PrintedLine out;
    out.text("\n Taille bits: ");
    out.decimal(frame_len * 8);
    out.text(" DF: ");
    out.decimal(m.df);
    print_label(out, m);

    // slot 255: the frame has no record (a DF 18 with CF not 0, a DF 19 with AF not 0).
    const AircraftRecord* rec = m.crc_ok ? aircraft_record(m.slot) : nullptr;
    const bool address_parity = (m.df_flags & DF_FLAG_ADDRESS_PARITY) != 0;

    if (m.df == 11) {
        if (m.crc_ok) {
            out.text("CRC OK ICAO ");
            out.hex(rec ? rec->address : m.msg_address, 6);
            out.text(" \n");
        } else {
            out.text("CRC KO \n");
        }
        return;
    }
    if (address_parity) {
        if (!m.crc_ok) {
            out.text("CRC KO ou Pas dans la base \n");
            return;
        }
        print_ap_identity(out, m, rec);
    }
    if (m.df == 5) {
        out.text("\n");
        return;
    }
    if (m.df == 4) {
        if (m.altitude_known) {
            out.text("Altitude ");
            out.fixed(static_cast<double>(m.decoded_altitude), 0);
            out.text(" feet\n");
        } else {
            out.text("Altitude inconnue\n");
        }
        return;
    }
    if (!m.crc_ok) {
        out.text(" CRC KO \n");
        return;
    }
    out.text(" ICA0 ");
    out.hex(m.msg_address, 6);
    if (!rec) {
        out.text("\n");
    } else {
        out.text(" Ident ");
        out.hex(rec->identity, 3);
        out.text("\n");
        if (rec->altitude_code != 0) {
            out.text("Alti: ");
            out.fixed(static_cast<double>(rec->altitude_ft), 0, 8);
            out.text(" feets");
        }
    }
    out.text("\n");
}
