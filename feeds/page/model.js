// The page's model of the sky, apart from the map and the DOM: every aircraft of the
// last aircraft.json with its trail (from the history snapshots, then each refresh),
// when each of its values last changed, the message rate, the farthest position of the
// last hour, and the search, filters and sort of the list. Times are aircraft.json's
// `now` (seconds), so history and live refreshes share one clock.
(function () {
  'use strict';
  const TRAIL_LIMIT = 2000;  // positions kept per aircraft
  const TRAIL_DROP = 200;    // dropped at once past the limit, so the map redraws a trail seldom
  const HOUR = 3600;
  const EMERGENCY_SQUAWKS = ['7500', '7600', '7700'];

  function create() {
    return {
      planes: new Map(),  // hex -> {data, trail: [{lat, lon, alt, t}], changed: {key: t}}
      receiver: null,     // {lat, lon} when known
      now: undefined,     // the last aircraft.json's now
      messages: undefined,
      rate: undefined,    // messages a second between the last two refreshes
      farthest: new Map(),  // minute -> {d, hex}: the farthest position heard in it
    };
  }

  function altitudeOf(a) {
    return a.alt_baro !== undefined ? a.alt_baro : a.alt_geom;
  }

  function verticalRate(a) {
    return a.baro_rate !== undefined ? a.baro_rate : a.geom_rate;
  }

  function hasPosition(a) {
    return typeof a.lat === 'number' && typeof a.lon === 'number';
  }

  // Great-circle distance in metres.
  function distance(lat1, lon1, lat2, lon2) {
    const rad = Math.PI / 180;
    const dlat = (lat2 - lat1) * rad;
    const dlon = (lon2 - lon1) * rad;
    const h = Math.sin(dlat / 2) ** 2 +
      Math.cos(lat1 * rad) * Math.cos(lat2 * rad) * Math.sin(dlon / 2) ** 2;
    return 2 * 6371008.8 * Math.asin(Math.min(1, Math.sqrt(h)));
  }

  function distanceOf(m, a) {
    if (!m.receiver || !hasPosition(a)) return undefined;
    return distance(m.receiver.lat, m.receiver.lon, a.lat, a.lon);
  }

  function isEmergency(a) {
    return EMERGENCY_SQUAWKS.includes(a.squawk);
  }

  function isMilitary(a) {
    return typeof a.dbFlags === 'number' && (a.dbFlags & 1) !== 0;
  }

  function same(x, y) {
    if (x === y) return true;
    if (typeof x !== 'object' || typeof y !== 'object' || x === null || y === null) return false;
    return JSON.stringify(x) === JSON.stringify(y);
  }

  function notePosition(m, hex, p, a, t) {
    if (!hasPosition(a)) return false;
    // A position is as old as seen_pos says, in the snapshot's clock.
    const at = t - (typeof a.seen_pos === 'number' ? a.seen_pos : 0);
    const last = p.trail[p.trail.length - 1];
    if (last && last.lat === a.lat && last.lon === a.lon) return false;
    if (last && at < last.t) return false;
    p.trail.push({lat: a.lat, lon: a.lon, alt: altitudeOf(a), t: at});
    if (p.trail.length > TRAIL_LIMIT) p.trail.splice(0, TRAIL_DROP);
    const d = distanceOf(m, a);
    if (d !== undefined) {
      const minute = Math.floor(at / 60);
      const best = m.farthest.get(minute);
      if (!best || d > best.d) m.farthest.set(minute, {d, hex, lat: a.lat, lon: a.lon});
    }
    return true;
  }

  // One aircraft of a snapshot taken at t: its values, when they changed, its trail.
  // Returns the aircraft's record and whether its trail grew.
  function take(m, a, t) {
    let p = m.planes.get(a.hex);
    if (!p) {
      p = {data: a, trail: [], changed: {}};
      m.planes.set(a.hex, p);
      for (const key of Object.keys(a)) p.changed[key] = t;
    } else {
      for (const key of Object.keys(a)) {
        if (!same(a[key], p.data[key])) p.changed[key] = t;
      }
      p.data = a;
    }
    return {p, moved: notePosition(m, a.hex, p, a, t)};
  }

  // A history snapshot: trails and change times only; the live document that follows
  // decides which aircraft are still there.
  function addHistory(m, doc) {
    if (!doc || !Array.isArray(doc.aircraft) || typeof doc.now !== 'number') return;
    for (const a of doc.aircraft) {
      if (a && typeof a.hex === 'string') take(m, a, doc.now);
    }
  }

  // A live aircraft.json. Returns {added, moved, removed} as lists of hex.
  function update(m, doc) {
    const out = {added: [], moved: [], removed: []};
    if (!doc || !Array.isArray(doc.aircraft)) return out;
    const t = typeof doc.now === 'number' ? doc.now : (m.now || 0);
    // The rate over the time between two documents; the same document twice (a refresh
    // faster than the server's) waits for the next, a counter gone back (a restart)
    // starts again.
    if (t !== m.now) {
      if (typeof doc.messages === 'number' && typeof m.messages === 'number' && m.now !== undefined &&
          t > m.now && doc.messages >= m.messages) {
        m.rate = (doc.messages - m.messages) / (t - m.now);
      }
      m.messages = doc.messages;
    }
    m.now = t;
    const present = new Set();
    for (const a of doc.aircraft) {
      if (!a || typeof a.hex !== 'string') continue;
      present.add(a.hex);
      const known = m.planes.has(a.hex) && m.planes.get(a.hex).live;
      const r = take(m, a, t);
      r.p.live = true;
      if (!known) out.added.push(a.hex);
      if (r.moved) out.moved.push(a.hex);
    }
    for (const hex of [...m.planes.keys()]) {
      if (!present.has(hex)) {
        m.planes.delete(hex);
        out.removed.push(hex);
      }
    }
    const oldest = Math.floor((t - HOUR) / 60);
    for (const minute of [...m.farthest.keys()]) if (minute < oldest) m.farthest.delete(minute);
    return out;
  }

  // The farthest position heard in the last hour: {d, hex, lat, lon} or undefined.
  function farthest(m) {
    let best;
    for (const f of m.farthest.values()) if (!best || f.d > best.d) best = f;
    return best;
  }

  // The list's filter: {text, altMin, altMax (feet, either may be undefined),
  // position: 'any' | 'with' | 'without'}.
  function matches(a, f) {
    if (f.text) {
      const q = f.text.trim().toLowerCase();
      if (q) {
        const hay = [a.hex, a.flight, a.squawk, a.r, a.t]
          .filter((v) => typeof v === 'string').map((v) => v.trim().toLowerCase());
        if (!hay.some((v) => v.includes(q))) return false;
      }
    }
    if (f.position === 'with' && !hasPosition(a)) return false;
    if (f.position === 'without' && hasPosition(a)) return false;
    if (f.altMin !== undefined || f.altMax !== undefined) {
      const alt = altitudeOf(a);
      const ft = alt === 'ground' ? 0 : alt;
      if (typeof ft !== 'number') return false;
      if (f.altMin !== undefined && ft < f.altMin) return false;
      if (f.altMax !== undefined && ft > f.altMax) return false;
    }
    return true;
  }

  // Values the list sorts by, per column key.
  function sortValue(m, a, key) {
    switch (key) {
      case 'alt': {
        const v = altitudeOf(a);
        return v === 'ground' ? -1e9 : v;
      }
      case 'vrate': return verticalRate(a);
      case 'distance': return distanceOf(m, a);
      case 'military': return isMilitary(a) ? 1 : undefined;
      default: {
        const v = a[key];
        return typeof v === 'string' ? v.trim().toLowerCase() : v;
      }
    }
  }

  // Emergencies first, then by the key; unknown values last either way.
  function sorted(m, list, key, up) {
    return list.slice().sort((x, y) => {
      const ex = isEmergency(x);
      const ey = isEmergency(y);
      if (ex !== ey) return ex ? -1 : 1;
      const a = sortValue(m, x, key);
      const b = sortValue(m, y, key);
      if (a === b) return x.hex < y.hex ? -1 : x.hex > y.hex ? 1 : 0;
      if (a === undefined) return 1;
      if (b === undefined) return -1;
      const order = a < b ? -1 : 1;
      return up ? order : -order;
    });
  }

  window.ModesModel = {create, update, addHistory, farthest, matches, sorted, sortValue,
    altitudeOf, verticalRate, hasPosition, distanceOf, isEmergency, isMilitary};
})();
