// What the page's checks in headless Chromium share: waiting for a condition in the
// page, collecting its console errors, reading a colour's hue and checking a column's
// order.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');

// Polls fn in the page until it returns something truthy or the seconds run out.
async function waitFor(page, fn, arg, seconds) {
  const end = Date.now() + seconds * 1000;
  for (;;) {
    const v = await page.evaluate(fn, arg);
    if (v) return v;
    if (Date.now() > end) return v;
    await new Promise((r) => setTimeout(r, 200));
  }
}

// Console errors and uncaught exceptions, as a list that fills while the page runs.
// The browser's own line for a 404 is let through for the documents matched by
// `absent` (a server may not have them, and the page does without).
function watchConsole(page, absent) {
  const errors = [];
  page.on('console', (m) => {
    if (m.type() !== 'error') return;
    const at = (m.location() && m.location().url) || '';
    const missing = /status of 404/.test(m.text()) && absent.some((re) => re.test(at));
    if (!missing) errors.push(m.text() + (at ? ' at ' + at : ''));
  });
  page.on('pageerror', (e) => errors.push(String(e)));
  return errors;
}

// The hue of an "hsl(h, s%, l%)" colour, NaN for anything else.
function hueOf(colour) {
  const m = /^hsl\(\s*([-\d.]+)/.exec(colour || '');
  return m ? Number(m[1]) : NaN;
}

// Whether a column's cells are in order (dir 1 up, -1 down), unknown (empty) cells last
// either way; numbers by value ("ground" below all), text by its lower case. Returns a
// description of the first pair out of order, or ''.
function sortFaults(cells, numeric, dir) {
  const value = (t) => {
    const s = t.trim();
    if (!numeric) return s.toLowerCase();
    return s === 'ground' ? -Infinity : Number(s);
  };
  for (let i = 1; i < cells.length; i++) {
    const a = cells[i - 1].trim();
    const b = cells[i].trim();
    if (a === '' && b !== '') return `unknown before "${b}" at ${i}`;
    if (a === '' || b === '') continue;
    const x = value(a);
    const y = value(b);
    if (dir * (x < y ? -1 : x > y ? 1 : 0) > 0) return `"${a}" before "${b}" at ${i}`;
  }
  return '';
}

// Headless Chromium with a profile of its own, 1280 x 800, light; close() ends it and
// removes the profile.
async function launch(executablePath) {
  const {chromium} = require('playwright-core');
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'modes-page-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath, headless: true, viewport: {width: 1280, height: 800}, colorScheme: 'light',
    args: ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  const page = context.pages()[0] || await context.newPage();
  const close = async () => {
    await context.close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return {page, close};
}

// A document of the server the page came from, read by the test itself.
async function getJson(base, name) {
  const res = await fetch(new URL(name, base), {cache: 'no-store'});
  return res.ok ? res.json() : null;
}

// Runs main(faults) and prints {faults, ...what it returns} as JSON; exit 1 on a fault.
function runCheck(main) {
  const faults = [];
  main(faults).then((summary) => summary, (e) => {
    faults.push(String(e && e.stack || e));
    return {};
  }).then((summary) => {
    console.log(JSON.stringify(Object.assign({faults}, summary)));
    process.exit(faults.length === 0 ? 0 : 1);
  });
}

module.exports = {waitFor, watchConsole, hueOf, sortFaults, launch, getJson, runCheck};
