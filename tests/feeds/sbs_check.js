// Reads our SBS feed with the published sbs1 parser until the feed closes, then checks
// it against our aircraft.json as written at the end:
//  - every line has 22 fields and parses as a transmission (MSG, types 1 to 8);
//  - each type carries its fields (1 callsign, 2 and 3 a position when resolved, 3 5 7
//    altitude, 4 speed and track, 6 squawk);
//  - for every aircraft, the last value each field had in the lines equals what
//    aircraft.json says of it.
// Usage: node sbs_check.js PORT AIRCRAFT_JSON. Prints one JSON summary; exit 1 on a fault.
'use strict';
const fs = require('fs');
const net = require('net');
const sbs1 = require('sbs1');

const [port, jsonPath] = process.argv.slice(2);
const faults = [];
const fault = (text) => { if (faults.length < 50) faults.push(text); };
const perType = {};
const last = new Map();  // hex -> {field: value}
let lines = 0;
let pending = '';

function take(line) {
  lines++;
  const fields = line.split(',');
  if (fields.length !== 22) fault(`${fields.length} fields: ${line}`);
  const m = sbs1.parseSbs1Message(line);
  if (m.message_type !== sbs1.MessageType.TRANSMISSION) fault(`not MSG: ${line}`);
  const t = m.transmission_type;
  if (!(t >= 1 && t <= 8)) fault(`type ${t}: ${line}`);
  perType[t] = (perType[t] || 0) + 1;
  const need = {1: ['callsign'], 3: ['altitude'], 4: ['ground_speed', 'track'],
    5: ['altitude'], 6: ['squawk'], 7: ['altitude']}[t] || [];
  for (const k of need) if (m[k] === null || m[k] === undefined) fault(`type ${t} without ${k}: ${line}`);
  const hex = (m.hex_ident || '').toLowerCase();
  const seen = last.get(hex) || {};
  for (const k of ['callsign', 'altitude', 'ground_speed', 'track', 'lat', 'lon',
    'vertical_rate', 'squawk']) {
    if (m[k] !== null && m[k] !== undefined && !Number.isNaN(m[k])) seen[k] = m[k];
  }
  last.set(hex, seen);
}

const socket = net.connect(Number(port), '127.0.0.1');
socket.setEncoding('latin1');
socket.on('data', (chunk) => {
  pending += chunk;
  const parts = pending.split(/\r?\n/);
  pending = parts.pop();
  for (const p of parts) if (p.length > 0) take(p);
});
socket.on('error', (e) => fault(`socket: ${e.message}`));
socket.on('close', () => {
  if (pending.length > 0) fault(`unterminated last line: ${pending}`);
  const doc = JSON.parse(fs.readFileSync(jsonPath, 'utf8'));
  const byHex = new Map(doc.aircraft.map((a) => [a.hex, a]));
  let compared = 0;
  for (const [hex, seen] of last) {
    const a = byHex.get(hex);
    if (!a) { fault(`${hex} in the feed, not in aircraft.json`); continue; }
    const same = (what, ok) => { compared++; if (!ok) fault(`${hex} ${what}: feed ${JSON.stringify(seen)} json ${JSON.stringify(a)}`); };
    if (seen.callsign !== undefined) same('callsign', seen.callsign.trim() === a.flight);
    if (seen.altitude !== undefined && typeof a.alt_baro === 'number') same('altitude', seen.altitude === a.alt_baro);
    if (seen.ground_speed !== undefined) same('ground speed', Math.abs(seen.ground_speed - a.gs) <= 0.51);
    if (seen.track !== undefined) {
      const d = Math.abs(seen.track - a.track) % 360;
      same('track', Math.min(d, 360 - d) <= 0.51);
    }
    if (seen.lat !== undefined) same('latitude', Math.abs(seen.lat - a.lat) < 1e-6);
    if (seen.lon !== undefined) same('longitude', Math.abs(seen.lon - a.lon) < 1e-6);
    if (seen.vertical_rate !== undefined) same('vertical rate', seen.vertical_rate === a.baro_rate || seen.vertical_rate === a.geom_rate);
    if (seen.squawk !== undefined) same('squawk', seen.squawk === a.squawk);
  }
  for (const t of [1, 3, 4]) if (!perType[t]) fault(`no line of type ${t}`);
  console.log(JSON.stringify({lines, perType, aircraft: last.size, compared, faults}));
  process.exit(faults.length === 0 && lines > 0 ? 0 : 1);
});
