/*
 * Turns a snapshot of aircraft into plain text lines, with no terminal codes and no state kept
 * between calls. sky_table_lines writes the status line, the header and the rows in the order
 * given; cells_of first turns each aircraft's numbers into text, and cut trims every line to the
 * width.
 */
#include "app/sky_table.h"

#include <cinttypes>
#include <cstdio>

namespace {

// The header and the rows share the column widths.
#define SKY_TABLE_COLUMNS "%-7s %-2s %-8s %6s %8s %7s %5s %5s %7s %10s %10s %6"

// Every cell starts empty, so a value the aircraft has not sent prints as blanks and the columns
// stay aligned.
struct Cells {
    char hex[9] = "", squawk[8] = "", altitude[12] = "", selected[12] = "", gs[8] = "",
         track[8] = "", rate[10] = "", lat[14] = "", lon[14] = "", seen[12] = "";
};

Cells cells_of(const SkyAircraft& a, double now_s) {
    Cells c;
    // Six hex digits for the low 24 bits, with the tilde filling the seventh place of the column.
    std::snprintf(c.hex, sizeof c.hex, "%s%06X", (a.address & SKY_ADDRESS_NON_ICAO) ? "~" : "",
                  static_cast<unsigned>(a.address & 0xFFFFFF));
    // The squawk's digits are held as a decimal number, so 21 must print as 0021.
    if (a.has & MF_SQUAWK) std::snprintf(c.squawk, sizeof c.squawk, "%04u", a.squawk);
    // Ground wins over any altitude, and the barometric altitude over the geometric one.
    if ((a.has & MF_ON_GROUND) && a.on_ground)
        std::snprintf(c.altitude, sizeof c.altitude, "ground");
    else if (a.has & MF_ALT_BARO)
        std::snprintf(c.altitude, sizeof c.altitude, "%d", static_cast<int>(a.alt_baro_ft));
    else if (a.has & MF_ALT_GEOM)
        std::snprintf(c.altitude, sizeof c.altitude, "%d", static_cast<int>(a.alt_geom_ft));
    // The selected altitude: the MCP/FCU's, else the FMS's.
    if (a.has & MF_NAV_ALT_MCP)
        std::snprintf(c.selected, sizeof c.selected, "%d", static_cast<int>(a.nav_altitude_mcp_ft));
    else if (a.has & MF_NAV_ALT_FMS)
        std::snprintf(c.selected, sizeof c.selected, "%d", static_cast<int>(a.nav_altitude_fms_ft));
    if (a.has & MF_GS) std::snprintf(c.gs, sizeof c.gs, "%.0f", a.gs_kt);
    if (a.has & MF_TRACK) std::snprintf(c.track, sizeof c.track, "%.0f", a.track_deg);
    if (a.has & MF_BARO_RATE)
        std::snprintf(c.rate, sizeof c.rate, "%d", static_cast<int>(a.baro_rate_fpm));
    else if (a.has & MF_GEOM_RATE)
        std::snprintf(c.rate, sizeof c.rate, "%d", static_cast<int>(a.geom_rate_fpm));
    // One flag covers both coordinates, so they are shown or left blank together.
    if (a.has & SKY_HAS_POSITION) {
        std::snprintf(c.lat, sizeof c.lat, "%.5f", a.lat);
        std::snprintf(c.lon, sizeof c.lon, "%.5f", a.lon);
    }
    if (a.last_seen >= 0 && now_s >= 0) {
        double seen = now_s - a.last_seen;
        // An aircraft heard at 100.4 s with now_s at 100.0 shows 0, not a negative age.
        std::snprintf(c.seen, sizeof c.seen, "%.0f", seen > 0 ? seen : 0.0);
    }
    return c;
}

std::string cut(std::string line, int cols) {
    // A width of zero or less means no cut. The length is counted in bytes.
    if (cols > 0 && line.size() > static_cast<size_t>(cols)) line.resize(cols);
    return line;
}

}  // namespace

std::vector<std::string> sky_table_lines(const std::vector<SkyAircraft>& shown,
                                         const SkyTableStatus& s, double now_s, int rows,
                                         int cols) {
    std::vector<std::string> lines;
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "frames/s %.0f  aircraft %" PRIu64 "  positions %" PRIu64 "  corrected %" PRIu64
                  "  COM2 dropped %u  discarded %" PRIu64 "  aircraft dropped %" PRIu64
                  "  table full %u  Comm-B fit none %" PRIu64 "  fit several %" PRIu64,
                  s.frames_per_s, s.aircraft, s.positions, s.corrected, s.sentences_dropped,
                  s.positions_discarded, s.aircraft_dropped, s.table_full, s.commb_none,
                  s.commb_ambiguous);
    lines.push_back(cut(buf, cols));
    // Needs a line each for status, header and one row. Leaving here also keeps room at 1 or more,
    // so room - 1 below cannot wrap around.
    if (rows < 3) return lines;
    // The column format stops in the middle of its last conversion: the header completes it with s
    // for a title, the rows with PRIu64 for the message count.
    std::snprintf(buf, sizeof buf, SKY_TABLE_COLUMNS "s %5s", "Hex", "Cc", "Flight", "Squawk",
                  "Altitude", "Sel alt", "GS", "Track", "V/rate", "Lat", "Lon", "Msgs", "Seen");
    lines.push_back(cut(buf, cols));
    size_t room = static_cast<size_t>(rows - 2);
    // When not all fit, one row is given up for the closing count. With 24 rows, room is 22: 22
    // aircraft are all listed, while 23 give 21 rows and "... 2 more".
    size_t listed = shown.size() <= room ? shown.size() : room - 1;
    for (size_t i = 0; i < listed; ++i) {
        const SkyAircraft& a = shown[i];
        Cells c = cells_of(a, now_s);
        std::snprintf(buf, sizeof buf, SKY_TABLE_COLUMNS PRIu64 " %5s", c.hex,
                      sky_identity_known(a) ? a.identity.country : "", a.callsign, c.squawk,
                      c.altitude, c.selected, c.gs, c.track, c.rate, c.lat, c.lon, a.messages,
                      c.seen);
        lines.push_back(cut(buf, cols));
    }
    if (listed < shown.size()) {
        std::snprintf(buf, sizeof buf, "... %zu more", shown.size() - listed);
        lines.push_back(cut(buf, cols));
    }
    return lines;
}
