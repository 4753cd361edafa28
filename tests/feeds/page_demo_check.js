// The map page in headless Chromium on the real program's built-in receiver after a
// minute of it (two history snapshots held): opened then, the trails already reach back
// into that minute, the symbols take at least three altitude colours, the legend is on
// the map, a selected aircraft's panel is open; screenshots of it at desktop and phone
// width (375 px), light and dark, with the layout of each checked, and nothing written
// to the console as an error.
// Usage: node page_demo_check.js URL CHROMIUM ARTIFACTS_DIR. Prints a JSON summary;
// exit 1 on a fault.
'use strict';
const fs = require('fs');
const path = require('path');
const {waitFor, watchConsole, launch, getJson, runCheck} = require('./page_common');

const [url, executablePath, artifacts] = process.argv.slice(2);

// What the screen shows now: the theme, the legend's and the panel's boxes against the
// map's and the window's, the marker colours and the trails from before `opened`.
function scene(opened) {
  const box = (el) => el && !el.hidden ? el.getBoundingClientRect().toJSON() : null;
  const p = window.modesPage;
  const airborne = p.positioned().map((h) => p.colours(h)).filter((c) => c && typeof c.alt === 'number');
  const old = [...p.model.planes.values()].map((x) => x.trail.filter((q) => q.t < opened).length);
  return {
    theme: p.theme(), background: getComputedStyle(document.body).backgroundColor,
    map: box(document.getElementById('map')), legend: box(document.querySelector('.legend')),
    bar: getComputedStyle(document.querySelector('.legend .bar')).backgroundImage,
    panel: box(document.getElementById('panel')), selected: p.selected(),
    trailText: (document.querySelector('#panel .trail') || {}).textContent,
    width: innerWidth, height: innerHeight, scroll: document.documentElement.scrollWidth,
    colours: new Set(airborne.map((c) => c.marker)).size,
    withOldTrail: old.filter((n) => n >= 2).length, drawn: p.positioned().filter((h) => p.colours(h).trailPoints >= 2).length,
  };
}

function layoutFaults(s, name, faults) {
  const inside = (b, o) => b && o && b.left >= o.left - 1 && b.right <= o.right + 1 && b.top >= o.top - 1 &&
    b.bottom <= o.bottom + 1;
  if (!inside(s.legend, s.map) || !/linear-gradient/.test(s.bar)) faults.push(`${name}: legend ${JSON.stringify(s.legend)} ${s.bar}`);
  // The panel within the window's width, its head on the screen.
  if (!s.panel || s.panel.left < -1 || s.panel.right > s.width + 1 || s.panel.top < -1 || s.panel.top > s.height - 40 ||
      !/^trail: \d+ positions/.test(s.trailText)) {
    faults.push(`${name}: panel ${JSON.stringify(s.panel)} "${s.trailText}"`);
  }
  if (s.scroll > s.width || !s.map || s.map.width < Math.min(300, s.width - 20) || s.map.height < 200) {
    faults.push(`${name}: map ${JSON.stringify(s.map)} in ${s.width} x ${s.height}, page ${s.scroll} wide`);
  }
  if (s.colours < 3) faults.push(`${name}: ${s.colours} altitude colours`);
}

runCheck(async (faults) => {
  fs.mkdirSync(artifacts, {recursive: true});
  // A minute of the demo: two snapshots.
  const end = Date.now() + 100 * 1000;
  let receiver;
  while (!((receiver = await getJson(url, 'data/receiver.json')) && receiver.history >= 2)) {
    if (Date.now() > end) throw new Error(`no history after 100 s: ${JSON.stringify(receiver)}`);
    await new Promise((r) => setTimeout(r, 500));
  }
  const {page, close} = await launch(executablePath);
  const scenes = {};
  try {
    const errors = watchConsole(page, []);
    await page.goto(url, {waitUntil: 'load'});
    await waitFor(page, () => window.modesPage && window.modesPage.updates() >= 2, null, 20);
    const opened = await page.evaluate(() => window.modesPage.model.now - 2);
    // The aircraft with the longest trail, selected.
    const hex = await page.evaluate(() => [...window.modesPage.model.planes.values()]
      .sort((x, y) => y.trail.length - x.trail.length)[0].data.hex);
    await page.click(`#list tr[data-hex="${hex}"]`);
    const first = await page.evaluate(() => window.modesPage.historyLoaded());
    if (first < 2) faults.push(`history snapshots read: ${first}`);
    const shots = [['page-demo.png', 1280, 800, 'light'], ['page-demo-dark.png', 1280, 800, 'dark'],
      ['page-demo-phone.png', 375, 740, 'light'], ['page-demo-phone-dark.png', 375, 740, 'dark']];
    for (const [name, width, height, scheme] of shots) {
      await page.setViewportSize({width, height});
      await page.emulateMedia({colorScheme: scheme});
      await waitFor(page, (t) => window.modesPage.theme() === t, scheme, 5);
      if (width < 700) await page.evaluate(() => document.getElementById('panel').scrollIntoView());
      const s = await page.evaluate(scene, opened);
      scenes[name] = s;
      if (s.theme !== scheme || s.selected !== hex) faults.push(`${name}: theme ${s.theme}, selected ${s.selected}`);
      layoutFaults(s, name, faults);
      await page.screenshot({path: path.join(artifacts, name)});
    }
    const light = scenes['page-demo.png'];
    if (light.background === scenes['page-demo-dark.png'].background) faults.push(`one background in both themes: ${light.background}`);
    // Trails of the minute before the page opened, for most aircraft, drawn.
    if (light.withOldTrail < 6 || light.drawn < light.withOldTrail) {
      faults.push(`trails from the history: ${light.withOldTrail} aircraft, ${light.drawn} drawn`);
    }
    if (errors.length) faults.push(`console errors: ${errors.join(' | ')}`);
  } finally {
    await close();
  }
  return {history: receiver.history, scenes};
});
