// The map page in headless Chromium (Debian's, driven by playwright-core) on the
// program's own server and its built-in receiver: it shows as many aircraft as the sky's
// aircraft.json, one of them moves between two screenshots (its marker's position read
// from the page), symbols and trails take the colour of their altitude, a click selects
// (in the list too) and opens the panel with the aircraft's fields, the list sorts by
// every column, search and filters narrow it, /?icao= selects, the status strip counts,
// units, theme and columns are remembered, a phone-wide window shows the map and the
// list, and nothing is written to the console as an error (but the 404 of the range
// outline, which this server may not have).
// Usage: node page_check.js URL CHROMIUM ARTIFACTS_DIR. Prints a JSON summary; exit 1 on
// a fault.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {chromium} = require('playwright-core');
const {waitFor, watchConsole, hueOf, sortFaults} = require('./page_common');

const [url, executablePath, artifacts] = process.argv.slice(2);
const faults = [];
const shot = (page, name) => page.screenshot({path: path.join(artifacts, name)});

async function sky(page) {
  return page.evaluate(async () => (await fetch('data/aircraft.json', {cache: 'no-store'})).json());
}

async function colourChecks(page) {
  const seen = await page.evaluate(() => window.modesPage.positioned().map((h) =>
    Object.assign({hex: h}, window.modesPage.colours(h),
      {expected: window.modesPage.altitudeColour(window.modesPage.colours(h).alt)})));
  const airborne = seen.filter((c) => typeof c.alt === 'number').sort((a, b) => a.alt - b.alt);
  const ground = seen.filter((c) => c.alt === 'ground');
  for (const c of seen) {
    if (c.marker !== c.expected) faults.push(`${c.hex} at ${c.alt}: marker ${c.marker}, scale ${c.expected}`);
  }
  // Higher is further along the scale, and far enough apart to tell by eye.
  for (let i = 1; i < airborne.length; i++) {
    const lo = airborne[i - 1];
    const hi = airborne[i];
    if (hi.alt - lo.alt >= 2000 && hueOf(hi.marker) - hueOf(lo.marker) < 5) {
      faults.push(`${lo.hex} at ${lo.alt} and ${hi.hex} at ${hi.alt}: ${lo.marker} / ${hi.marker}`);
    }
  }
  if (airborne.length < 2 || new Set(airborne.map((c) => c.marker)).size < 3) {
    faults.push(`too few altitude colours: ${JSON.stringify(airborne)}`);
  }
  for (const g of ground) {
    if (airborne.some((c) => c.marker === g.marker)) faults.push(`ground ${g.hex} coloured as airborne`);
  }
  // A trail ends in its aircraft's colour band (500 ft steps).
  for (const c of airborne) {
    const last = c.trail[c.trail.length - 1];
    if (last && Math.abs(hueOf(last) - hueOf(c.marker)) > 6) faults.push(`${c.hex} trail ${last} vs ${c.marker}`);
  }
  return {airborne: airborne.length, ground: ground.length};
}

async function panelChecks(page, hex) {
  const panel = await page.evaluate((h) => {
    const a = window.modesPage.model.planes.get(h).data;
    const rows = {};
    for (const tr of document.querySelectorAll('#panel tr')) {
      rows[tr.dataset.key] = [...tr.cells].map((td) => td.textContent);
    }
    return {a, rows, hidden: document.getElementById('panel').hidden};
  }, hex);
  if (panel.hidden) faults.push('the panel is hidden');
  for (const key of Object.keys(panel.a)) {
    if (!panel.rows[key]) faults.push(`panel: no row for ${key}`);
  }
  const want = {hex: [hex.toUpperCase(), 'Address'], squawk: [panel.a.squawk, 'Squawk'],
    flight: [panel.a.flight, 'Callsign']};
  if (typeof panel.a.alt_baro === 'number') want.alt_baro = [panel.a.alt_baro + ' ft', 'Altitude (baro)'];
  for (const [key, [value, label]] of Object.entries(want)) {
    const row = panel.rows[key];
    if (!row || row[0] !== label || row[1] !== value) faults.push(`panel ${key}: ${row} (want ${label}, ${value})`);
  }
  if (!panel.rows.lat || !/s$/.test(panel.rows.lat[2])) faults.push(`panel: no position age: ${panel.rows.lat}`);
  return Object.keys(panel.rows).length;
}

async function listChecks(page) {
  // Every column sorts both ways, by its own cells.
  const keys = await page.evaluate(() => [...document.querySelectorAll('#list th')].map((t) => t.dataset.key));
  for (const key of keys) {
    const ups = [];
    for (let click = 0; click < 2; click++) {
      await page.click(`#list th[data-key="${key}"]`);
      const r = await page.evaluate((k) => ({
        up: document.querySelector(`#list th[data-key="${k}"]`).classList.contains('sorted-up'),
        num: document.querySelector(`#list td[data-key="${k}"]`).classList.contains('num'),
        cells: [...document.querySelectorAll(`#list td[data-key="${k}"]`)].map((td) => td.textContent),
      }), key);
      const f = sortFaults(r.cells, r.num, r.up ? 1 : -1);
      if (f) faults.push(`sort by ${key} ${r.up ? 'up' : 'down'}: ${f}`);
      ups.push(r.up);
    }
    if (ups[0] === ups[1]) faults.push(`${key}: a second click did not turn the order`);
  }
  const narrow = async (fill) => {
    await fill();
    return page.evaluate(() => {
      const planes = [...window.modesPage.model.planes.values()].map((p) => p.data);
      return {listed: window.modesPage.listed(), planes, markers: document.querySelectorAll('.ac-icon').length};
    });
  };
  const all = (await sky(page)).aircraft;
  const one = all.find((a) => a.flight);
  const searches = [['hex', one.hex.toUpperCase()], ['callsign', one.flight.slice(0, 3).toLowerCase()],
    ['squawk', one.squawk]];
  for (const [what, text] of searches) {
    const r = await narrow(() => page.fill('#search', text));
    const want = r.planes.filter((a) => [a.hex, a.flight, a.squawk].some((v) => v && v.toLowerCase()
      .includes(text.toLowerCase()))).map((a) => a.hex).sort();
    if (JSON.stringify([...r.listed].sort()) !== JSON.stringify(want) || !r.listed.includes(one.hex)) {
      faults.push(`search ${what} ${text}: ${r.listed} (want ${want})`);
    }
    if (r.markers !== want.length) faults.push(`search ${what}: ${r.markers} markers for ${want.length}`);
  }
  await page.fill('#search', '');
  await page.click('#filters summary');
  const band = await narrow(async () => {
    await page.fill('#alt-min', '10000');
    await page.fill('#alt-max', '25000');
  });
  const inBand = band.planes.filter((a) => typeof a.alt_baro === 'number' && a.alt_baro >= 10000 &&
    a.alt_baro <= 25000).map((a) => a.hex).sort();
  if (JSON.stringify([...band.listed].sort()) !== JSON.stringify(inBand) || inBand.length === 0 ||
      inBand.length === band.planes.length) {
    faults.push(`altitude band: ${band.listed} (want ${inBand})`);
  }
  await page.fill('#alt-min', '');
  await page.fill('#alt-max', '');
  const without = await narrow(() => page.selectOption('#position', 'without'));
  const noPos = without.planes.filter((a) => a.lat === undefined).length;
  if (without.listed.length !== noPos || without.markers !== 0) faults.push(`without a position: ${without.listed}`);
  const withPos = await narrow(() => page.selectOption('#position', 'with'));
  if (withPos.listed.length !== withPos.planes.length - noPos) faults.push(`with a position: ${withPos.listed}`);
  await page.selectOption('#position', 'any');
}

async function main() {
  fs.mkdirSync(artifacts, {recursive: true});
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'modes-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    viewport: {width: 1280, height: 800},
    colorScheme: 'light',
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const summary = {faults};
  try {
    const page = context.pages()[0] || await context.newPage();
    const errors = watchConsole(page, [/\/data\/outline\.json$/]);
    await page.goto(url, {waitUntil: 'load'});
    await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 2, null, 30);

    // As many aircraft in the list and on the map as the sky shows.
    summary.counts = await waitFor(page, async () => {
      const doc = await (await fetch('data/aircraft.json', {cache: 'no-store'})).json();
      const rows = document.querySelectorAll('#list tbody tr').length;
      const withPos = doc.aircraft.filter((a) => a.lat !== undefined).length;
      const markers = document.querySelectorAll('.ac-icon').length;
      return rows === doc.aircraft.length && markers === withPos && rows > 0 ?
        {rows, markers, sky: doc.aircraft.length} : null;
    }, null, 20);
    if (!summary.counts) faults.push('the page never showed as many aircraft as aircraft.json');

    // A moving aircraft: the fastest with a position.
    const hex = (await sky(page)).aircraft.filter((a) => a.lat !== undefined && a.gs > 100)
      .sort((a, b) => b.gs - a.gs).map((a) => a.hex)[0];
    summary.hex = hex;
    if (!hex) throw new Error('no moving aircraft');
    const before = await page.evaluate((h) => window.modesPage.markerPosition(h), hex);
    await shot(page, 'page-1.png');
    const updates = await page.evaluate(() => window.modesPage.updates());
    await waitFor(page, (n) => window.modesPage.updates() >= n + 4, updates, 30);
    const after = await page.evaluate((h) => window.modesPage.markerPosition(h), hex);
    await shot(page, 'page-2.png');
    if (!before || !after) faults.push(`no marker for ${hex}`);
    else if (before.lat === after.lat && before.lon === after.lon) faults.push(`${hex} did not move`);
    else if (Math.abs(before.x - after.x) + Math.abs(before.y - after.y) < 1) faults.push(`${hex}'s marker did not move on the screen`);

    summary.colours = await colourChecks(page);

    // The status strip: a message rate like the built-in receiver's (about 100 a second),
    // the counts, and a farthest position at least as far as any aircraft now.
    const status = await page.evaluate(() => {
      const text = (id) => document.querySelector('#status-' + id + ' b').textContent;
      const m = window.modesPage.model;
      const now = Math.max(...[...m.planes.values()].map((p) => window.ModesModel.distanceOf(m, p.data) || 0));
      return {rate: Number(text('rate')), aircraft: Number(text('aircraft')),
        positioned: Number(text('positioned')), farthest: parseFloat(text('farthest')),
        nowNm: now / 1852, count: m.planes.size};
    });
    summary.status = status;
    if (!(status.rate > 20 && status.rate < 1000)) faults.push(`message rate ${status.rate}`);
    if (status.aircraft !== status.count || status.positioned > status.aircraft) faults.push(`status counts ${JSON.stringify(status)}`);
    if (!(status.farthest >= status.nowNm - 2)) faults.push(`farthest ${status.farthest} NM, an aircraft at ${status.nowNm}`);

    // A click on its marker selects it, in the list too, and opens its panel.
    await page.click(`.ac-icon[data-hex="${hex}"]`, {force: true});
    const sel = await page.evaluate((h) => ({
      sel: window.modesPage.selected(),
      row: document.querySelector(`#list tr[data-hex="${h}"]`).classList.contains('selected'),
      marked: document.querySelector(`.ac-icon[data-hex="${h}"]`).classList.contains('selected'),
      search: location.search,
    }), hex);
    if (sel.sel !== hex || !sel.row || !sel.marked || sel.search !== '?icao=' + hex) faults.push(`click on ${hex}: ${JSON.stringify(sel)}`);
    summary.panelRows = await panelChecks(page, hex);
    await shot(page, 'page-selected.png');
    const other = await page.evaluate((h) => window.modesPage.listed().find((x) => x !== h), hex);
    await page.click(`#list tr[data-hex="${other}"]`);
    if (await page.evaluate(() => window.modesPage.selected()) !== other) faults.push(`click on the row of ${other}`);
    await page.click('#panel button.close');
    if (await page.evaluate(() => window.modesPage.selected() !== null || location.search !== '')) faults.push('close left a selection');

    await listChecks(page);

    // The deep link selects its aircraft as soon as it is in the sky.
    await page.goto(url + '?icao=' + other.toUpperCase(), {waitUntil: 'load'});
    const linked = await waitFor(page, (h) => window.modesPage && window.modesPage.selected() === h &&
      !document.getElementById('panel').hidden, other, 20);
    if (!linked) faults.push(`?icao=${other} did not select it`);

    // Units, theme and columns, remembered over a reload.
    await page.selectOption('#units', 'metric');
    await page.evaluate(() => document.getElementById('filters').open = true);
    await page.uncheck('#columns input[data-key="messages"]');
    await page.emulateMedia({colorScheme: 'dark'});
    await waitFor(page, () => window.modesPage.theme() === 'dark', null, 5);
    await shot(page, 'page-dark.png');
    await page.selectOption('#theme', 'light');
    await page.reload({waitUntil: 'load'});
    await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 1, null, 20);
    const kept = await page.evaluate(() => ({
      theme: window.modesPage.theme(),
      alt: document.querySelector('#list th[data-key="alt"]').textContent,
      messages: !!document.querySelector('#list th[data-key="messages"]'),
      units: document.getElementById('units').value,
    }));
    summary.kept = kept;
    if (kept.theme !== 'light' || kept.alt !== 'Alt m' || kept.messages || kept.units !== 'metric') {
      faults.push(`not remembered: ${JSON.stringify(kept)}`);
    }
    await page.selectOption('#theme', 'auto');
    if (await page.evaluate(() => window.modesPage.theme()) !== 'dark') faults.push('system theme not followed');
    await page.selectOption('#units', 'aeronautical');
    await page.emulateMedia({colorScheme: 'light'});

    // A phone: the map and the list both on the screen, in both themes.
    await page.setViewportSize({width: 375, height: 740});
    await page.goto(url, {waitUntil: 'load'});
    await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 2, null, 20);
    const phone = await page.evaluate(() => {
      const box = (el) => el && el.getBoundingClientRect();
      const m = box(document.getElementById('map'));
      const row = box(document.querySelector('#list tbody tr'));
      return {map: m && [m.left, m.top, m.width, m.height], row: row && [row.top, row.height],
        height: innerHeight, width: innerWidth, page: document.documentElement.scrollWidth};
    });
    summary.phone = phone;
    if (!phone.map || phone.map[2] < 300 || phone.map[3] < 200 || !phone.row ||
        phone.row[0] + phone.row[1] > phone.height || phone.page > phone.width) {
      faults.push(`phone: ${JSON.stringify(phone)}`);
    }
    await shot(page, 'page-phone.png');
    await page.emulateMedia({colorScheme: 'dark'});
    await shot(page, 'page-phone-dark.png');
    await page.click(`#list tr[data-hex="${hex}"]`);
    await shot(page, 'page-phone-selected.png');

    if (errors.length) faults.push(`console errors: ${errors.join(' | ')}`);
    console.log(JSON.stringify(summary));
  } finally {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  process.exit(faults.length === 0 ? 0 : 1);
}

main().catch((e) => {
  faults.push(String(e && e.stack || e));
  console.log(JSON.stringify({faults}));
  process.exit(1);
});
