// The map page in headless Chromium on documents of our own, from a small loopback
// server: the page's files from the source tree (Leaflet from Debian's libjs-leaflet),
// and under /full/ a receiver.json announcing three history snapshots, the snapshots,
// an outline.json and an aircraft.json whose aircraft have registrations, types,
// countries, database flags, emergency squawks and the selected-altitude keys; under
// /bare/ only aircraft.json (receiver.json and outline.json are 404). The page draws the
// whole trails at once, the outline, the farthest position of the last hour only, lists
// emergencies first, searches registrations and types, walks every key in the panel
// with its unit and age, and without a receiver centres on the aircraft and asks for no
// history.
// Usage: node page_fixture_check.js SOURCE_DIR CHROMIUM ARTIFACTS_DIR. Prints a JSON
// summary; exit 1 on a fault.
'use strict';
const fs = require('fs');
const http = require('http');
const os = require('os');
const path = require('path');
const {chromium} = require('playwright-core');
const {waitFor, watchConsole} = require('./page_common');

const [source, executablePath, artifacts] = process.argv.slice(2);
const LEAFLET = '/usr/share/javascript/leaflet';
const faults = [];
const requests = [];

// The receiver, and points at whole degrees of latitude north of it: 60.04 NM each.
const RX = {lat: 52.3, lon: 4.76};
const NOW0 = 1798000000;  // the first live aircraft.json's now
const north = (deg) => ({lat: RX.lat + deg, lon: RX.lon});

// KLM1023 climbs through the history (3000, 6000, 9000 ft) to 12000 ft, where it stays
// (a trail of four positions, three colours from 6000 ft up); its oldest
// position, more than an hour old, is its farthest (2 degrees), the farthest of the last
// hour is at 1 degree.
function history(i) {
  const at = [NOW0 - 4000, NOW0 - 60, NOW0 - 30][i];
  const pos = [north(2), north(1), north(0.5)][i];
  return {now: at, messages: 1000 * i, aircraft: [
    Object.assign({hex: 'a1b2c3', flight: 'KLM1023 ', r: 'PH-BXA', t: 'B738', alt_baro: 3000 * (i + 1),
      seen: 0.1, seen_pos: 0.1, messages: 10 * i}, pos),
    {hex: '3c6444', flight: 'GAF123', alt_baro: 25000, lat: 52.0, lon: 5.0, seen: 0.2, seen_pos: 0.2},
  ]};
}

let live = 0;
function aircraft() {
  const t = NOW0 + live;
  const doc = {now: t, messages: 5000 + 250 * live, aircraft: [
    {hex: 'a1b2c3', flight: 'KLM1023 ', r: 'PH-BXA', t: 'B738', country: 'NL', dbFlags: 0,
      squawk: '1000', alt_baro: 12000, alt_geom: 12150, gs: 300, ias: 280, tas: 350, mach: 0.62,
      roll: -2.5, track: 10, baro_rate: 0, nav_altitude_mcp: 24000, nav_qnh: 1013.2,
      nic: 8, nac_p: 9, sil: 3, lat: RX.lat + 0.4, lon: RX.lon, seen: 0.1,
      seen_pos: 0.3, messages: 100 + live, rssi: -12.3, type: 'adsb_icao', fuel_flow: 7},
    {hex: '3c6444', flight: 'GAF123', r: '15+01', t: 'A400', country: 'DE', dbFlags: 1,
      squawk: '2000', alt_baro: 25000, lat: 52.0, lon: 5.0 + 0.001 * live, seen: 0.2,
      seen_pos: 0.2, messages: 50, type: 'adsb_icao'},
    {hex: '4ca001', flight: 'EIN5X', squawk: '7700', alt_baro: 8000, lat: 52.5, lon: 4.5,
      seen: 0.5, seen_pos: 0.5, messages: 20},
    {hex: '400abc', r: 'G-ABCD', t: 'A320', squawk: '7600', alt_baro: 4000, seen: 3.0, messages: 5},
    {hex: '4840d6', flight: 'KLM7', squawk: '3000', alt_baro: 'ground', lat: 52.31, lon: 4.77,
      seen: 1.0, seen_pos: 1.0, messages: 30},
  ]};
  live++;
  return doc;
}

const outline = {actualRange: {last24h: {points: [[53, 4.76, 30000], [52.8, 5.6, 31000], [52.3, 6, 20000],
  [51.7, 5.5, 12000], [51.6, 4.76, 9000], [51.9, 3.9, 15000], [52.3, 3.6, 25000], [52.8, 4, 35000]]}}};

const TYPES = {'.html': 'text/html', '.js': 'application/javascript', '.css': 'text/css'};

function serve(req, res) {
  const u = new URL(req.url, 'http://x');
  requests.push(u.pathname);
  const m = /^\/(full|bare)(\/.*)$/.exec(u.pathname);
  const send = (code, type, body) => {
    res.writeHead(code, {'Content-Type': type, 'Cache-Control': 'no-store'});
    res.end(body);
  };
  if (!m) return send(404, 'text/plain', 'not found\n');
  const [, scene, rest] = m;
  const file = rest === '/' ? '/index.html' : rest;
  const json = (doc) => send(200, 'application/json', JSON.stringify(doc));
  if (file === '/config.js') return send(200, TYPES['.js'], 'window.MODES_CONFIG = {tiles: ""};\n');
  if (file === '/leaflet.js' || file === '/leaflet.css') {
    return send(200, TYPES[path.extname(file)], fs.readFileSync(LEAFLET + file));
  }
  if (/^\/[a-z]+\.(html|js|css)$/.test(file) && fs.existsSync(path.join(source, 'feeds/page', file))) {
    return send(200, TYPES[path.extname(file)], fs.readFileSync(path.join(source, 'feeds/page', file)));
  }
  if (file === '/data/aircraft.json') return json(aircraft());
  if (scene === 'full') {
    if (file === '/data/receiver.json') return json({version: 'x', refresh: 1000, history: 3, lat: RX.lat, lon: RX.lon});
    const h = /^\/data\/history_(\d+)\.json$/.exec(file);
    if (h && Number(h[1]) < 3) return json(history(Number(h[1])));
    if (file === '/data/outline.json') return json(outline);
  }
  return send(404, 'text/plain', 'not found\n');
}

async function listed(page, fill) {
  await fill();
  return page.evaluate(() => window.modesPage.listed());
}

async function full(page, base) {
  await page.goto(base + '?icao=a1b2c3', {waitUntil: 'load'});
  await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 1, null, 20);
  // At the first refresh already: the whole trail, its colours climbing.
  const first = await page.evaluate(() => ({history: window.modesPage.historyLoaded(),
    outline: window.modesPage.outlinePoints(), colours: window.modesPage.colours('a1b2c3'),
    trail: window.modesPage.model.planes.get('a1b2c3').trail.length,
    selected: window.modesPage.selected()}));
  if (first.history !== 3) faults.push(`history snapshots read: ${first.history}`);
  if (first.outline !== outline.actualRange.last24h.points.length) faults.push(`outline points: ${first.outline}`);
  if (first.trail !== 4 || new Set(first.colours.trail).size !== 3) {
    faults.push(`trail at the first refresh: ${JSON.stringify(first.colours)}`);
  }
  if (first.selected !== 'a1b2c3') faults.push(`deep link selected ${first.selected}`);

  await waitFor(page, () => window.modesPage.updates() >= 3, null, 20);
  const status = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#status > span')]
    .map((s) => [s.id, s.textContent])));
  if (status['status-rate'] !== '250.0 msg/s') faults.push(`rate: ${status['status-rate']}`);
  // 1 degree of latitude on the mean sphere: 111195 m, 60.04 NM.
  if (!/^60\.0 NM farthest this hour \(KLM1023\)$/.test(status['status-farthest'])) faults.push(`farthest: ${status['status-farthest']}`);
  if (status['status-aircraft'] !== '5 aircraft' || status['status-positioned'] !== '4 with a position') {
    faults.push(`status: ${JSON.stringify(status)}`);
  }

  // The list: the identity columns, emergencies first whatever the sort.
  const cells = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#list tbody tr')]
    .map((tr) => [tr.dataset.hex, Object.fromEntries([...tr.cells].map((td) => [td.dataset.key, td.textContent]))])));
  const b = cells['3c6444'];
  if (!b || b.r !== '15+01' || b.t !== 'A400' || b.country !== '\u{1F1E9}\u{1F1EA} DE' || b.military !== 'MIL' ||
      cells.a1b2c3.military !== '' || cells.a1b2c3.rssi !== '-12.3' || cells['400abc'].distance !== '') {
    faults.push(`list cells: ${JSON.stringify(cells)}`);
  }
  if (!await page.evaluate(() => document.querySelector('.ac-icon[data-hex="3c6444"]').classList.contains('military'))) {
    faults.push('the military aircraft is not marked');
  }
  for (const key of ['alt', 'flight']) {
    for (let click = 0; click < 2; click++) {
      await page.click(`#list th[data-key="${key}"]`);
      const order = await page.evaluate(() => window.modesPage.listed());
      if (order.slice(0, 2).sort().join() !== '400abc,4ca001') faults.push(`emergencies not first by ${key}: ${order}`);
    }
  }
  const searches = [['ph-bx', 'a1b2c3'], ['A400', '3c6444'], ['g-abcd', '400abc'], ['7700', '4ca001'],
    ['gaf', '3c6444'], ['4840D6', '4840d6'], ['b738', 'a1b2c3']];
  for (const [text, hex] of searches) {
    const got = await listed(page, () => page.fill('#search', text));
    if (got.join() !== hex) faults.push(`search ${text}: ${got}`);
  }
  await page.fill('#search', '');
  await page.click('#filters summary');
  const without = await listed(page, () => page.selectOption('#position', 'without'));
  if (without.join() !== '400abc') faults.push(`without a position: ${without}`);
  await page.selectOption('#position', 'any');
  const band = await listed(page, async () => {
    await page.fill('#alt-min', '5000');
    await page.fill('#alt-max', '20000');
  });
  if (band.sort().join() !== '4ca001,a1b2c3') faults.push(`5000 to 20000 ft: ${band}`);
  await page.fill('#alt-min', '');
  await page.fill('#alt-max', '');

  // The panel: every key, labelled and with its unit; ages from seen_pos and changes.
  const rows = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#panel tr')]
    .map((tr) => [tr.dataset.key, [...tr.cells].map((td) => td.textContent)])));
  const want = {nav_altitude_mcp: ['Selected altitude (MCP)', '24000 ft'], nav_qnh: ['QNH', '1013.2 hPa'],
    mach: ['Mach', '0.620'], ias: ['Indicated airspeed', '280 kt'], roll: ['Roll', '-2.5\u00b0'],
    nac_p: ['NACp', '9'], r: ['Registration', 'PH-BXA'], t: ['Type', 'B738'],
    country: ['Country', '\u{1F1F3}\u{1F1F1} NL'], fuel_flow: ['fuel_flow', '7'], rssi: ['Signal', '-12.3 dBFS'],
    alt_baro: ['Altitude (baro)', '12000 ft'], distance: ['Distance', '24.0 NM']};
  for (const [key, [label, value]] of Object.entries(want)) {
    const row = rows[key];
    if (!row || row[0] !== label || row[1] !== value) faults.push(`panel ${key}: ${row} (want ${label}, ${value})`);
  }
  const seconds = (t) => {
    const m = /^([\d.]+) (s|min|h)$/.exec(t || '');
    return m ? Number(m[1]) * {s: 1, min: 60, h: 3600}[m[2]] : NaN;
  };
  // The registration has not changed since the oldest snapshot; the altitude since the
  // first live document; the position is as old as seen_pos.
  if (!(seconds(rows.r && rows.r[2]) >= 3600) || !(seconds(rows.alt_baro && rows.alt_baro[2]) < 60) ||
      (rows.lat && rows.lat[2]) !== '0 s') {
    faults.push(`ages: r ${rows.r}, alt_baro ${rows.alt_baro}, lat ${rows.lat}`);
  }
  await page.screenshot({path: path.join(artifacts, 'page-fixture.png')});
  await page.selectOption('#units', 'metric');
  const metric = await page.evaluate(() => [...document.querySelectorAll('#panel tr[data-key="alt_baro"] td')]
    .map((td) => td.textContent)[1]);
  if (metric !== '3658 m') faults.push(`12000 ft in metres: ${metric}`);
  await page.selectOption('#units', 'aeronautical');
}

async function bare(page, base) {
  const before = requests.length;
  await page.goto(base, {waitUntil: 'load'});
  await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 2, null, 20);
  const r = await page.evaluate(() => ({
    listed: window.modesPage.listed().length, outline: window.modesPage.outlinePoints(),
    distance: !!document.querySelector('#list th[data-key="distance"]'),
    farthest: !!document.getElementById('status-farthest'),
    markers: window.modesPage.positioned().map((h) => window.modesPage.markerPosition(h)),
    box: document.getElementById('map').getBoundingClientRect().toJSON(),
  }));
  const asked = requests.slice(before);
  if (r.listed !== 5 || r.outline !== 0 || r.distance || r.farthest) faults.push(`bare: ${JSON.stringify(r)}`);
  if (asked.some((p) => /history/.test(p))) faults.push(`history asked without receiver.json: ${asked}`);
  // Centred on the aircraft: every marker inside the map.
  for (const m of r.markers) {
    if (!m || m.x < r.box.left || m.x > r.box.right || m.y < r.box.top || m.y > r.box.bottom) {
      faults.push(`bare: a marker off the map: ${JSON.stringify(m)} in ${JSON.stringify(r.box)}`);
    }
  }
}

async function main() {
  fs.mkdirSync(artifacts, {recursive: true});
  const server = http.createServer(serve);
  await new Promise((ok) => server.listen(0, '127.0.0.1', ok));
  const base = 'http://127.0.0.1:' + server.address().port;
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'modes-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, viewport: {width: 1280, height: 800}, colorScheme: 'light',
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = watchConsole(page, [/\/bare\/data\/(receiver|outline)\.json$/]);
    await full(page, base + '/full/');
    await bare(page, base + '/bare/');
    if (errors.length) faults.push(`console errors: ${errors.join(' | ')}`);
  } finally {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
    server.close();
  }
  console.log(JSON.stringify({faults}));
  process.exit(faults.length === 0 ? 0 : 1);
}

main().catch((e) => {
  faults.push(String(e && e.stack || e));
  console.log(JSON.stringify({faults}));
  process.exit(1);
});
