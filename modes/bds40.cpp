// BDS 4,0, selected vertical intention. MB bits:
//   1 status, 2-13 MCP/FCU selected altitude (16 ft); 14 status, 15-26 FMS selected
//   altitude (16 ft); 27 status, 28-39 barometric pressure setting minus 800 hPa
//   (0.1 hPa); 40-47 reserved (0); 48 status of the modes, 49 VNAV, 50 altitude hold,
//   51 approach; 52-53 reserved (0); 54 status, 55-56 target altitude source.
// Fits when something is known, every unknown value and reserved bit is zero, the
// selected altitudes are at most 50,000 ft and the setting is within 870-1090 hPa (the
// pressures seen at sea level).
#include "modes/bits.h"
#include "modes/commb.h"

namespace {
constexpr uint32_t FEET_STEP = 16;
constexpr int32_t MAX_SELECTED_FT = 50000;
constexpr double QNH_BASE = 800, QNH_STEP = 0.1, QNH_MIN = 870, QNH_MAX = 1090;
}  // namespace

bool modes_bds40(const uint8_t* mb, ModesFields* out) {
    using namespace modes_commb;
    if (!status_clear(mb, 1, 2, 12) || !status_clear(mb, 14, 15, 12) ||
        !status_clear(mb, 27, 28, 12) || !status_clear(mb, 48, 49, 3) ||
        !status_clear(mb, 54, 55, 2) || !zero(mb, 40, 8) || !zero(mb, 52, 2))
        return false;
    const bool mcp = modes_bits(mb, 1, 1), fms = modes_bits(mb, 14, 1);
    const bool qnh = modes_bits(mb, 27, 1), modes = modes_bits(mb, 48, 1);
    if (!mcp && !fms && !qnh) return false;
    const int32_t mcp_ft = static_cast<int32_t>(modes_bits(mb, 2, 12) * FEET_STEP);
    const int32_t fms_ft = static_cast<int32_t>(modes_bits(mb, 15, 12) * FEET_STEP);
    const double qnh_hpa = QNH_BASE + modes_bits(mb, 28, 12) * QNH_STEP;
    if (mcp_ft > MAX_SELECTED_FT || fms_ft > MAX_SELECTED_FT) return false;
    if (qnh && (qnh_hpa < QNH_MIN || qnh_hpa > QNH_MAX)) return false;
    set(out, mcp, MF_NAV_ALT_MCP, &out->nav_altitude_mcp_ft, mcp_ft);
    set(out, fms, MF_NAV_ALT_FMS, &out->nav_altitude_fms_ft, fms_ft);
    set(out, qnh, MF_NAV_QNH, &out->nav_qnh_hpa, qnh_hpa);
    if (modes) {
        uint8_t m = 0;
        if (modes_bits(mb, 49, 1)) m |= MODES_NAV_VNAV;
        if (modes_bits(mb, 50, 1)) m |= MODES_NAV_ALTHOLD;
        if (modes_bits(mb, 51, 1)) m |= MODES_NAV_APPROACH;
        out->nav_modes = m;
        out->has |= MF_NAV_MODES;
    }
    return true;
}
