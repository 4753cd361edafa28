// The map page in headless Chromium (Debian's, driven by playwright-core): it shows as
// many aircraft as the sky's aircraft.json, one of them moves between two screenshots
// (its marker's position read from the page), a click on it selects it, the list sorts,
// and nothing is written to the console as an error.
// Usage: node page_check.js URL CHROMIUM ARTIFACTS_DIR. Prints a JSON summary; exit 1 on
// a fault.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const {chromium} = require('playwright-core');

const [url, executablePath, artifacts] = process.argv.slice(2);
const faults = [];
const consoleErrors = [];

async function waitFor(page, fn, arg, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 200));
  }
}

async function main() {
  fs.mkdirSync(artifacts, {recursive: true});
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'modes-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath,
    headless: true,
    viewport: {width: 1280, height: 800},
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const page = context.pages()[0] || await context.newPage();
    page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
    page.on('pageerror', (e) => consoleErrors.push(String(e)));
    await page.goto(url, {waitUntil: 'load'});
    await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 2, null, 30);

    // As many aircraft in the list and on the map as the sky shows.
    const counts = await waitFor(page, async () => {
      const doc = await (await fetch('data/aircraft.json', {cache: 'no-store'})).json();
      const rows = document.querySelectorAll('#list tbody tr').length;
      const withPos = doc.aircraft.filter((a) => a.lat !== undefined).length;
      const markers = document.querySelectorAll('.ac-icon').length;
      return rows === doc.aircraft.length && markers === withPos && rows > 0 ?
        {rows, markers, sky: doc.aircraft.length} : null;
    }, null, 20);
    if (!counts) faults.push('the page never showed as many aircraft as aircraft.json');

    // A moving aircraft: the fastest with a position.
    const hex = await page.evaluate(async () => {
      const doc = await (await fetch('data/aircraft.json', {cache: 'no-store'})).json();
      const moving = doc.aircraft.filter((a) => a.lat !== undefined && a.gs > 100)
        .sort((a, b) => b.gs - a.gs);
      return moving.length ? moving[0].hex : null;
    });
    if (!hex) faults.push('no moving aircraft');
    const before = hex && await page.evaluate((h) => window.modesPage.markerPosition(h), hex);
    await page.screenshot({path: path.join(artifacts, 'page-1.png')});
    const updates = await page.evaluate(() => window.modesPage.updates());
    await waitFor(page, (n) => window.modesPage.updates() >= n + 4, updates, 30);
    const after = hex && await page.evaluate((h) => window.modesPage.markerPosition(h), hex);
    await page.screenshot({path: path.join(artifacts, 'page-2.png')});
    if (!before || !after) faults.push(`no marker for ${hex}`);
    else if (before.lat === after.lat && before.lon === after.lon) faults.push(`${hex} did not move`);
    else if (Math.abs(before.x - after.x) + Math.abs(before.y - after.y) < 1) faults.push(`${hex}'s marker did not move on the screen`);

    // A click on its marker selects it, in the list too; a click on a row selects that one.
    if (hex) {
      await page.click(`.ac-icon[data-hex="${hex}"]`, {force: true});
      const sel = await page.evaluate(() => window.modesPage.selected());
      const row = await page.evaluate((h) => {
        const tr = document.querySelector(`#list tr[data-hex="${h}"]`);
        return tr && tr.classList.contains('selected');
      }, hex);
      const marked = await page.evaluate((h) => document.querySelector(`.ac-icon[data-hex="${h}"]`).classList.contains('selected'), hex);
      if (sel !== hex || !row || !marked) faults.push(`click on ${hex}: selected ${sel}, row ${row}, marker ${marked}`);
      await page.screenshot({path: path.join(artifacts, 'page-selected.png')});
    }
    const other = await page.evaluate((h) => {
      const tr = [...document.querySelectorAll('#list tbody tr')].find((r) => r.dataset.hex !== h);
      return tr ? tr.dataset.hex : null;
    }, hex);
    if (other) {
      await page.click(`#list tr[data-hex="${other}"]`);
      const sel = await page.evaluate(() => window.modesPage.selected());
      if (sel !== other) faults.push(`click on the row of ${other}: selected ${sel}`);
    }

    // Sorting by altitude, then descending.
    const altitudes = async () => page.evaluate(() => [...document.querySelectorAll('#list tbody tr')]
      .map((tr) => tr.children[3].textContent).map((t) => t === 'ground' ? 0 : t === '' ? null : Number(t)));
    await page.click('#list th[data-key="alt"]');
    const up = (await altitudes()).filter((v) => v !== null);
    await page.click('#list th[data-key="alt"]');
    const down = (await altitudes()).filter((v) => v !== null);
    const sorted = (v, dir) => v.every((x, i) => i === 0 || dir * (x - v[i - 1]) >= 0);
    if (!sorted(up, 1) || !sorted(down, -1) || up.length < 2) faults.push(`altitude sort: ${up} / ${down}`);

    if (consoleErrors.length) faults.push(`console errors: ${consoleErrors.join(' | ')}`);
    console.log(JSON.stringify({counts, hex, before, after, faults}));
  } finally {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  }
  process.exit(faults.length === 0 ? 0 : 1);
}

main().catch((e) => {
  console.log(JSON.stringify({faults: [String(e && e.stack || e)]}));
  process.exit(1);
});
