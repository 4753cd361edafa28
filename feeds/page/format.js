// The page's words and numbers: the units of the three systems, the altitude colour
// scale, the labels of aircraft.json's keys and how each value is written. No state, no
// DOM: model.js and page.js read it through window.ModesFormat.
(function () {
  'use strict';
  const FT = 0.3048;
  const NM = 1852;

  // Per quantity: the unit's label and the factor from aircraft.json's own unit (feet,
  // knots, feet a minute, metres for distances).
  const UNITS = {
    aeronautical: {altitude: ['ft', 1], speed: ['kt', 1], vrate: ['ft/min', 1],
      distance: ['NM', 1 / NM]},
    metric: {altitude: ['m', FT], speed: ['km/h', 1.852], vrate: ['m/s', FT / 60],
      distance: ['km', 1 / 1000]},
    imperial: {altitude: ['ft', 1], speed: ['mph', 1.150779], vrate: ['ft/min', 1],
      distance: ['mi', 1 / 1609.344]},
  };

  // The altitude scale: hue by feet between stops, orange low to violet high; above the
  // last stop the colour stays. Ground traffic and unknown altitudes are greys apart.
  const ALTITUDE_STOPS = [[0, 20], [2000, 40], [6000, 60], [10000, 120], [20000, 180],
    [30000, 240], [40000, 290]];
  const GROUND_COLOUR = 'hsl(0, 0%, 45%)';
  const UNKNOWN_COLOUR = 'hsl(0, 0%, 70%)';

  function altitudeHue(ft) {
    const s = ALTITUDE_STOPS;
    if (ft <= s[0][0]) return s[0][1];
    for (let i = 1; i < s.length; i++) {
      if (ft <= s[i][0]) {
        const f = (ft - s[i - 1][0]) / (s[i][0] - s[i - 1][0]);
        return s[i - 1][1] + f * (s[i][1] - s[i - 1][1]);
      }
    }
    return s[s.length - 1][1];
  }

  // alt: feet, "ground" or undefined.
  function altitudeColour(alt) {
    if (alt === 'ground') return GROUND_COLOUR;
    if (typeof alt !== 'number' || !isFinite(alt)) return UNKNOWN_COLOUR;
    return 'hsl(' + altitudeHue(alt).toFixed(1) + ', 85%, 45%)';
  }

  function convert(quantity, value, units) {
    const [label, factor] = (UNITS[units] || UNITS.aeronautical)[quantity];
    return {value: value * factor, label};
  }

  function number(v, digits) {
    return v.toFixed(digits === undefined ? 0 : digits);
  }

  // A flag from two regional indicator letters: no image needed.
  function flagOf(code) {
    if (typeof code !== 'string' || !/^[A-Za-z]{2}$/.test(code)) return '';
    const up = code.toUpperCase();
    return String.fromCodePoint(0x1F1E6 + up.charCodeAt(0) - 65, 0x1F1E6 + up.charCodeAt(1) - 65);
  }

  const DB_FLAGS = [[1, 'military'], [2, 'interesting'], [4, 'PIA'], [8, 'LADD']];

  const SOURCES = {
    adsb_icao: 'ADS-B', adsb_icao_nt: 'ADS-B (non-transponder)', adsb_other: 'ADS-B (other address)',
    adsr_icao: 'ADS-R', adsr_other: 'ADS-R (other address)', tisb_icao: 'TIS-B',
    tisb_other: 'TIS-B (other address)', mode_s: 'Mode S', mlat: 'MLAT', adsc: 'ADS-C',
    mode_ac: 'Mode A/C', unknown: 'unknown',
  };

  // aircraft.json's keys the page knows, in the panel's order: label and kind. A key not
  // here is shown under its own name as it comes.
  const FIELDS = [
    ['hex', 'Address', 'hex'], ['flight', 'Callsign', 'text'], ['r', 'Registration', 'text'],
    ['t', 'Type', 'text'], ['desc', 'Type name', 'text'], ['country', 'Country', 'country'],
    ['dbFlags', 'Flags', 'dbflags'], ['squawk', 'Squawk', 'text'],
    ['emergency', 'Emergency', 'text'], ['category', 'Category', 'text'],
    ['alt_baro', 'Altitude (baro)', 'altitude'], ['alt_geom', 'Altitude (geom)', 'altitude'],
    ['baro_rate', 'Vertical rate (baro)', 'vrate'], ['geom_rate', 'Vertical rate (geom)', 'vrate'],
    ['gs', 'Ground speed', 'speed'], ['ias', 'Indicated airspeed', 'speed'],
    ['tas', 'True airspeed', 'speed'], ['mach', 'Mach', 'mach'], ['track', 'Track', 'deg'],
    ['track_rate', 'Track rate', 'degs'], ['roll', 'Roll', 'deg'],
    ['mag_heading', 'Magnetic heading', 'deg'], ['true_heading', 'True heading', 'deg'],
    ['wd', 'Wind direction', 'deg'], ['ws', 'Wind speed', 'speed'],
    ['oat', 'Outside air temp.', 'celsius'], ['tat', 'Total air temp.', 'celsius'],
    ['nav_altitude_mcp', 'Selected altitude (MCP)', 'altitude'],
    ['nav_altitude_fms', 'Selected altitude (FMS)', 'altitude'],
    ['nav_qnh', 'QNH', 'hpa'], ['nav_heading', 'Selected heading', 'deg'],
    ['nav_modes', 'Autopilot modes', 'list'], ['lat', 'Latitude', 'lat'],
    ['lon', 'Longitude', 'lon'], ['distance', 'Distance', 'distance'],
    ['nic', 'NIC', 'int'], ['rc', 'Containment radius', 'metres'], ['nic_baro', 'NIC baro', 'int'],
    ['nac_p', 'NACp', 'int'], ['nac_v', 'NACv', 'int'], ['sil', 'SIL', 'int'],
    ['sil_type', 'SIL type', 'text'], ['gva', 'GVA', 'int'], ['sda', 'SDA', 'int'],
    ['version', 'ADS-B version', 'int'], ['alert', 'Alert', 'bool'], ['spi', 'SPI (ident)', 'bool'],
    ['mlat', 'MLAT fields', 'list'], ['tisb', 'TIS-B fields', 'list'],
    ['type', 'Source', 'source'], ['messages', 'Messages', 'int'], ['rssi', 'Signal', 'dbfs'],
    ['seen_pos', 'Position age', 'seconds'], ['seen', 'Last heard', 'seconds'],
  ];
  const FIELD_BY_KEY = new Map(FIELDS.map(([key, label, kind]) => [key, {label, kind}]));

  // A value as shown, with its unit, in the given unit system.
  function formatValue(kind, v, units) {
    if (v === undefined || v === null) return '';
    const scaled = (quantity, digits) => {
      if (typeof v !== 'number') return String(v);
      const c = convert(quantity, v, units);
      return number(c.value, digits) + ' ' + c.label;
    };
    switch (kind) {
      case 'hex': return String(v).toUpperCase();
      case 'altitude': return v === 'ground' ? 'ground' : scaled('altitude');
      case 'vrate': return scaled('vrate', units === 'metric' ? 1 : 0);
      case 'speed': return scaled('speed');
      case 'distance': return scaled('distance', 1);
      case 'deg': return typeof v === 'number' ? number(v, 1) + '\u00b0' : String(v);
      case 'degs': return typeof v === 'number' ? number(v, 2) + '\u00b0/s' : String(v);
      case 'mach': return typeof v === 'number' ? number(v, 3) : String(v);
      case 'hpa': return typeof v === 'number' ? number(v, 1) + ' hPa' : String(v);
      case 'celsius': return typeof v === 'number' ? number(v, 0) + ' \u00b0C' : String(v);
      case 'metres': return typeof v === 'number' ? number(v, 0) + ' m' : String(v);
      case 'dbfs': return typeof v === 'number' ? number(v, 1) + ' dBFS' : String(v);
      case 'seconds': return typeof v === 'number' ? number(v, 1) + ' s' : String(v);
      case 'lat': case 'lon': return typeof v === 'number' ? number(v, 5) + '\u00b0' : String(v);
      case 'bool': return v ? 'yes' : 'no';
      case 'list': return Array.isArray(v) ? v.join(', ') : String(v);
      case 'country': return (flagOf(v) + ' ' + v).trim();
      case 'source': return SOURCES[v] || String(v);
      case 'dbflags': {
        const names = DB_FLAGS.filter(([bit]) => v & bit).map(([, name]) => name);
        return names.length ? names.join(', ') : 'none';
      }
      default:
        return typeof v === 'object' ? JSON.stringify(v) : String(v);
    }
  }

  function formatField(key, v, units) {
    const f = FIELD_BY_KEY.get(key);
    return formatValue(f ? f.kind : 'text', v, units);
  }

  function labelOf(key) {
    const f = FIELD_BY_KEY.get(key);
    return f ? f.label : key;
  }

  window.ModesFormat = {UNITS, ALTITUDE_STOPS, GROUND_COLOUR, UNKNOWN_COLOUR, FIELDS,
    altitudeColour, altitudeHue, convert, flagOf, formatValue, formatField, labelOf, NM};
})();
