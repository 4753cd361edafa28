// The map page in headless Chromium on the real program after two minutes of a replayed
// recording (its history in the server already) and the test's aircraft database
// (tests/data/aircraft-db-test.csv): the page, opened after those two minutes, reads
// every snapshot receiver.json announces and each aircraft's trail holds, before the
// first live refresh, exactly the positions the snapshots held, at their times, drawn
// on the map; acf4e8, a row of the database, shows its registration, type, country and
// military flag in the list and its panel, and the search finds it by registration and
// type; every registration aircraft.json gives (those worked out from United States
// addresses too) is in the list; nothing goes to the console as an error.
// Usage: node page_replay_check.js URL CHROMIUM ARTIFACTS_DIR. Prints a JSON summary;
// exit 1 on a fault.
'use strict';
const fs = require('fs');
const path = require('path');
const {waitFor, watchConsole, launch, getJson, runCheck} = require('./page_common');

const [url, executablePath, artifacts] = process.argv.slice(2);
// acf4e8's row of tests/data/aircraft-db-test.csv (flags 10: military), and its state.
const KNOWN = {hex: 'acf4e8', r: 'N1TEST', t: 'A321', desc: 'INVENTED, TEST AIRLINER', dbFlags: 1,
  country: '\u{1F1FA}\u{1F1F8} US'};

// Each aircraft's positions in the snapshots, oldest first, each as old as its seen_pos
// says; a position held by consecutive snapshots once.
function historyTrails(docs) {
  const trails = new Map();
  for (const d of docs.slice().sort((x, y) => x.now - y.now)) {
    for (const a of d.aircraft) {
      if (typeof a.lat !== 'number') continue;
      if (!trails.has(a.hex)) trails.set(a.hex, []);
      const trail = trails.get(a.hex);
      const last = trail[trail.length - 1];
      if (!last || last.lat !== a.lat || last.lon !== a.lon) {
        trail.push({lat: a.lat, lon: a.lon, t: d.now - (a.seen_pos || 0)});
      }
    }
  }
  return trails;
}

async function historyChecks(page, faults, receiver) {
  const docs = [];
  for (let i = 0; i < receiver.history; i++) docs.push(await getJson(url, `data/history_${i}.json`));
  if (docs.some((d) => !d)) faults.push(`a snapshot of the ${receiver.history} missing`);
  const held = docs.filter((d) => d);
  const newest = Math.max(...held.map((d) => d.now));
  const want = historyTrails(held);
  const seen = await page.evaluate((hexes) => {
    const out = {loaded: window.modesPage.historyLoaded(), now: window.modesPage.model.now, planes: {}};
    for (const hex of hexes) {
      const p = window.modesPage.model.planes.get(hex);
      const c = window.modesPage.colours(hex);
      out.planes[hex] = p && {trail: p.trail, drawn: c ? c.trailPoints : 0};
    }
    return out;
  }, [...want.keys()]);
  if (seen.loaded !== receiver.history) faults.push(`snapshots read ${seen.loaded} of ${receiver.history}`);
  let oldest = Infinity;
  let points = 0;
  let longest = 0;
  for (const [hex, trail] of want) {
    const p = seen.planes[hex];
    if (!p) {
      faults.push(`${hex}: in the history, not on the page`);
      continue;
    }
    const before = p.trail.filter((q) => q.t <= newest + 1e-6);
    const same = before.length === trail.length && trail.every((q, i) => before[i].lat === q.lat &&
      before[i].lon === q.lon && Math.abs(before[i].t - q.t) < 1e-3);
    if (!same) faults.push(`${hex}: trail ${JSON.stringify(before)}, history ${JSON.stringify(trail)}`);
    if (trail.length >= 2 && p.drawn < trail.length) faults.push(`${hex}: ${p.drawn} points drawn of ${trail.length}`);
    oldest = Math.min(oldest, trail[0].t);
    points += trail.length;
    longest = Math.max(longest, trail.length);
  }
  // Two minutes before the first live refresh (on the same clock: not older than the
  // recording), an aircraft in every snapshot, many positions in all.
  const span = seen.now - oldest;
  if (!(span >= 90 && span < 600) || longest !== receiver.history || points < 2 * want.size) {
    faults.push(`history trails: ${points} positions of ${want.size} aircraft, at most ${longest}, the oldest ${span} s old`);
  }
  return {snapshots: seen.loaded, aircraft: want.size, positions: points, longest, span};
}

async function identityChecks(page, faults) {
  const sky = await getJson(url, 'data/aircraft.json');
  const mine = sky.aircraft.find((a) => a.hex === KNOWN.hex);
  if (!mine || mine.r !== KNOWN.r || mine.t !== KNOWN.t || mine.dbFlags !== KNOWN.dbFlags) {
    faults.push(`aircraft.json: ${JSON.stringify(mine)}`);
  }
  await waitFor(page, (n) => window.modesPage.listed().length >= n, sky.aircraft.length, 10);
  const rows = await page.evaluate(() => Object.fromEntries([...document.querySelectorAll('#list tbody tr')]
    .map((tr) => [tr.dataset.hex, Object.fromEntries([...tr.cells].map((td) => [td.dataset.key, td.textContent]))])));
  const row = rows[KNOWN.hex] || {};
  if (row.r !== KNOWN.r || row.t !== KNOWN.t || row.country !== KNOWN.country || row.military !== 'MIL') {
    faults.push(`list row of ${KNOWN.hex}: ${JSON.stringify(row)}`);
  }
  const registered = sky.aircraft.filter((a) => a.r);
  for (const a of registered) {
    if (!rows[a.hex] || rows[a.hex].r !== a.r) faults.push(`${a.hex}: ${a.r} listed as ${JSON.stringify(rows[a.hex])}`);
  }
  await page.click(`#list tr[data-hex="${KNOWN.hex}"]`);
  const panel = await page.evaluate(() => ({
    head: document.querySelector('#panel h2').textContent,
    rows: Object.fromEntries([...document.querySelectorAll('#panel tr')]
      .map((tr) => [tr.dataset.key, [...tr.cells].map((td) => td.textContent)])),
  }));
  const want = {r: ['Registration', KNOWN.r], t: ['Type', KNOWN.t], desc: ['Type name', KNOWN.desc],
    country: ['Country', KNOWN.country], dbFlags: ['Flags', 'military']};
  for (const [key, [label, value]] of Object.entries(want)) {
    const r = panel.rows[key];
    if (!r || r[0] !== label || r[1] !== value) faults.push(`panel ${key}: ${r} (want ${label}, ${value})`);
  }
  for (const part of [KNOWN.r, KNOWN.t, KNOWN.country, 'military']) {
    if (!panel.head.includes(part)) faults.push(`panel heading "${panel.head}" without ${part}`);
  }
  await page.screenshot({path: path.join(artifacts, 'page-replay-identity.png')});
  for (const text of [KNOWN.r.toLowerCase(), KNOWN.t]) {
    await page.fill('#search', text);
    const listed = await page.evaluate(() => window.modesPage.listed());
    if (listed.join() !== KNOWN.hex) faults.push(`search ${text}: ${listed}`);
  }
  await page.fill('#search', '');
  return {aircraft: sky.aircraft.length, registered: registered.length};
}

runCheck(async (faults) => {
  fs.mkdirSync(artifacts, {recursive: true});
  const receiver = await getJson(url, 'data/receiver.json');
  if (!receiver || !(receiver.history >= 4)) throw new Error(`receiver.json: ${JSON.stringify(receiver)}`);
  const {page, close} = await launch(executablePath);
  try {
    const errors = watchConsole(page, []);
    await page.goto(url, {waitUntil: 'load'});
    await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 1, null, 20);
    const history = await historyChecks(page, faults, receiver);
    await page.screenshot({path: path.join(artifacts, 'page-replay-history.png')});
    const identity = await identityChecks(page, faults);
    if (errors.length) faults.push(`console errors: ${errors.join(' | ')}`);
    return {history, identity};
  } finally {
    await close();
  }
});
