// The map page: the receiver and range rings, the range outline of the last day when
// the server has one, every aircraft with a position as a symbol turned to its track and
// coloured by altitude (the legend under the map), its trail coloured the same way, a
// list with chosen columns, search and filters, a panel for the selected aircraft and a
// status strip. Reads /data/receiver.json, the history snapshots it announces and
// /data/outline.json once, then /data/aircraft.json each second. Units, theme, columns
// and sort are remembered in localStorage; /?icao=4840d6 selects an aircraft. With no
// tile URL (the usual offline case) the map is a plain grid of meridians and parallels.
(function () {
  'use strict';
  const F = window.ModesFormat;
  const M = window.ModesModel;
  const NM = F.NM;
  const RINGS = 4;
  // The rings' spacing in metres: round numbers of each system's distance unit.
  const RING_STEP = {aeronautical: 50 * NM, metric: 100000, imperial: 50 * 1609.344};
  const GRID_STEPS = [0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 20, 30];
  const TRAIL_STEP_FT = 500;  // trail colours change by this much altitude
  const PREFS_KEY = 'modes-console.page';
  const config = window.MODES_CONFIG || {tiles: ''};

  // The list's columns: key (also the sort key), heading, the quantity its unit follows,
  // the text of a cell, and for the optional ones whether any aircraft gives the value.
  const COLUMNS = [
    {key: 'hex', label: 'Address', text: (a) => a.hex.toUpperCase()},
    {key: 'country', label: 'Country', text: (a) => F.formatField('country', a.country),
      present: (a) => a.country !== undefined},
    {key: 'flight', label: 'Callsign', text: (a) => a.flight},
    {key: 'r', label: 'Reg.', text: (a) => a.r, present: (a) => a.r !== undefined},
    {key: 't', label: 'Type', text: (a) => a.t, present: (a) => a.t !== undefined},
    {key: 'military', label: 'Mil.', text: (a) => M.isMilitary(a) ? 'MIL' : '',
      present: (a) => a.dbFlags !== undefined},
    {key: 'squawk', label: 'Squawk', text: (a) => a.squawk},
    {key: 'alt', label: 'Alt', quantity: 'altitude', num: true, text: (a) => {
      const v = M.altitudeOf(a);
      return v === 'ground' ? 'ground' : scaled('altitude', v, 0);
    }},
    {key: 'vrate', label: 'V/S', quantity: 'vrate', num: true,
      text: (a) => scaled('vrate', M.verticalRate(a), prefs.units === 'metric' ? 1 : 0)},
    {key: 'gs', label: 'Speed', quantity: 'speed', num: true, text: (a) => scaled('speed', a.gs, 0)},
    {key: 'track', label: 'Track', num: true, text: (a) => fixed(a.track, 0)},
    {key: 'distance', label: 'Dist.', quantity: 'distance', num: true,
      text: (a) => scaled('distance', M.distanceOf(model, a), 1), present: () => !!model.receiver},
    {key: 'messages', label: 'Msgs', num: true, text: (a) => a.messages},
    {key: 'seen', label: 'Seen s', num: true, text: (a) => fixed(a.seen, 0)},
    {key: 'rssi', label: 'RSSI', num: true, text: (a) => fixed(a.rssi, 1),
      present: (a) => a.rssi !== undefined},
    {key: 'type', label: 'Source', text: (a) => a.type, present: (a) => a.type !== undefined},
  ];

  const prefs = loadPrefs();
  const model = M.create();
  const views = new Map();  // hex -> {marker, trail (layer group), segments, drawn}
  const filter = {text: '', altMin: undefined, altMax: undefined, position: 'any'};
  let selected = null;
  let pendingSelect = new URLSearchParams(location.search).get('icao');
  if (pendingSelect) pendingSelect = pendingSelect.trim().toLowerCase();
  let viewSet = false;
  let updates = 0;
  let outlinePoints = 0;
  let historyLoaded = 0;
  let updateMs = 0;  // what the last refresh took to draw

  function loadPrefs() {
    const p = {units: 'aeronautical', theme: 'auto', hidden: [], sortKey: 'seen', sortUp: true};
    try {
      const stored = JSON.parse(localStorage.getItem(PREFS_KEY) || '{}');
      if (F.UNITS[stored.units]) p.units = stored.units;
      if (['auto', 'light', 'dark'].includes(stored.theme)) p.theme = stored.theme;
      if (Array.isArray(stored.hidden)) p.hidden = stored.hidden.filter((k) => typeof k === 'string');
      if (COLUMNS.some((c) => c.key === stored.sortKey)) p.sortKey = stored.sortKey;
      if (typeof stored.sortUp === 'boolean') p.sortUp = stored.sortUp;
    } catch (e) {
      // No storage (or a broken entry): the defaults.
    }
    return p;
  }

  function savePrefs() {
    try {
      localStorage.setItem(PREFS_KEY, JSON.stringify(prefs));
    } catch (e) {
      // Storage refused (private mode, quota): the choice lasts this visit.
    }
  }

  function fixed(v, digits) {
    return typeof v === 'number' ? v.toFixed(digits) : undefined;
  }

  function scaled(quantity, v, digits) {
    if (typeof v !== 'number') return undefined;
    return F.convert(quantity, v, prefs.units).value.toFixed(digits);
  }

  function unitLabel(quantity) {
    return F.UNITS[prefs.units][quantity][0];
  }

  // Theme: the system's unless chosen.
  const darkQuery = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  function applyTheme() {
    const dark = prefs.theme === 'dark' || (prefs.theme === 'auto' && darkQuery && darkQuery.matches);
    document.documentElement.dataset.theme = dark ? 'dark' : 'light';
    drawGrid();
    drawReceiver();
  }

  function cssVar(name) {
    return getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  }

  const map = L.map('map', {zoomSnap: 0.25, worldCopyJump: true}).setView([48.6, 2.35], 7);
  if (config.tiles) {
    L.tileLayer(config.tiles, {maxZoom: 18, attribution: 'tiles: ' + config.tiles}).addTo(map);
  }
  const gridLayer = L.layerGroup().addTo(map);
  const outlineLayer = L.layerGroup().addTo(map);
  const ringLayer = L.layerGroup().addTo(map);
  const trailLayer = L.layerGroup().addTo(map);
  const aircraftLayer = L.layerGroup().addTo(map);

  function drawGrid() {
    gridLayer.clearLayers();
    if (config.tiles) return;
    const b = map.getBounds();
    const span = Math.max(b.getNorth() - b.getSouth(), 1e-6);
    const step = GRID_STEPS.find((s) => span / s <= 12) || 30;
    const style = {color: cssVar('--grid') || '#bbb', weight: 1, interactive: false};
    const south = Math.max(-85, Math.floor(b.getSouth() / step) * step);
    const north = Math.min(85, Math.ceil(b.getNorth() / step) * step);
    const west = Math.floor(b.getWest() / step) * step;
    const east = Math.ceil(b.getEast() / step) * step;
    for (let lat = south; lat <= north + 1e-9; lat += step) {
      L.polyline([[lat, west], [lat, east]], style).addTo(gridLayer);
    }
    for (let lon = west; lon <= east + 1e-9; lon += step) {
      L.polyline([[south, lon], [north, lon]], style).addTo(gridLayer);
    }
  }

  function drawReceiver() {
    ringLayer.clearLayers();
    const r = model.receiver;
    if (!r) return;
    const ring = cssVar('--ring') || '#888';
    L.circleMarker([r.lat, r.lon], {radius: 5, color: cssVar('--fg') || '#000',
      fillColor: cssVar('--bg') || '#fff', fillOpacity: 1, weight: 2})
      .bindTooltip('receiver').addTo(ringLayer);
    for (let i = 1; i <= RINGS; i++) {
      const metres = i * RING_STEP[prefs.units];
      L.circle([r.lat, r.lon], {radius: metres, color: ring, weight: 1, fill: false,
        interactive: false}).addTo(ringLayer);
      const c = F.convert('distance', metres, prefs.units);
      const top = L.latLng(r.lat + metres / 111320, r.lon);
      L.marker(top, {interactive: false, icon: L.divIcon({className: 'ring-label',
        html: c.value.toFixed(0) + ' ' + c.label, iconSize: [50, 12], iconAnchor: [25, 12]})})
        .addTo(ringLayer);
    }
  }

  function drawOutline(points) {
    outlineLayer.clearLayers();
    outlinePoints = 0;
    const ll = (Array.isArray(points) ? points : [])
      .filter((p) => Array.isArray(p) && typeof p[0] === 'number' && typeof p[1] === 'number')
      .map((p) => [p[0], p[1]]);
    if (ll.length < 3) return;
    L.polygon(ll, {color: cssVar('--accent') || '#1f5fbf', weight: 1.5, dashArray: '4 3',
      fillOpacity: 0.04, interactive: false}).addTo(outlineLayer);
    outlinePoints = ll.length;
  }

  // The legend: the scale from 0 to its last stop, with ticks at round numbers of the
  // chosen unit, and the greys for the ground and an unknown altitude.
  const legend = L.control({position: 'bottomleft'});
  legend.onAdd = () => {
    const div = L.DomUtil.create('div', 'legend');
    L.DomEvent.disableClickPropagation(div);
    return div;
  };
  legend.addTo(map);

  function drawLegend() {
    const div = legend.getContainer();
    const top = F.ALTITUDE_STOPS[F.ALTITUDE_STOPS.length - 1][0];
    const stops = [];
    for (let ft = 0; ft <= top; ft += 1000) {
      stops.push(F.altitudeColour(ft) + ' ' + (100 * ft / top).toFixed(1) + '%');
    }
    const unit = unitLabel('altitude');
    const factor = F.convert('altitude', 1, prefs.units).value;
    const tickStep = unit === 'm' ? 3000 : 10000;
    const ticks = [];
    for (let v = 0; v / factor <= top + 1e-6; v += tickStep) {
      const at = 100 * (v / factor) / top;
      ticks.push('<span style="left:' + at.toFixed(1) + '%">' +
        (v === 0 ? '0' : (v / 1000) + 'k') + '</span>');
    }
    div.innerHTML = '<div>Altitude (' + unit + ')</div>' +
      '<div class="bar" style="background:linear-gradient(to right,' + stops.join(',') + ')"></div>' +
      '<div class="ticks">' + ticks.join('') + '</div>' +
      '<div class="others"><span class="swatch" style="background:' + F.GROUND_COLOUR +
      '"></span>ground <span class="swatch" style="background:' + F.UNKNOWN_COLOUR +
      '"></span>unknown</div>';
  }

  function iconHtml() {
    // A plane pointing north, turned by its track through the group's transform.
    return '<svg width="24" height="24" viewBox="0 0 24 24"><g transform="rotate(0 12 12)">' +
      '<path class="body" d="M12 1 L14 9 L22 13 L22 15 L14 13 L13.5 19 L16 21 L16 22 L12 21' +
      ' L8 22 L8 21 L10.5 19 L10 13 L2 15 L2 13 L10 9 Z"/></g></svg>' +
      '<span class="label"></span>';
  }

  function labelOf(a) {
    return a.flight ? a.flight.trim() : a.hex.toUpperCase();
  }

  function trailColour(alt) {
    if (typeof alt !== 'number') return F.altitudeColour(alt);
    return F.altitudeColour(Math.round(alt / TRAIL_STEP_FT) * TRAIL_STEP_FT);
  }

  function trailStyle(hex, colour) {
    const on = hex === selected;
    return {color: colour, weight: on ? 4 : 2, opacity: on ? 1 : 0.75, interactive: false};
  }

  // Appends the trail's new positions, one polyline for each run of one colour; redrawn
  // whole when its oldest positions were dropped.
  function drawTrail(hex, v, trail) {
    if (v.drawn > 0 && v.first !== trail[0]) {
      v.trail.clearLayers();
      v.segments = [];
      v.drawn = 0;
    }
    v.first = trail[0];
    for (let i = Math.max(v.drawn, 1); i < trail.length; i++) {
      const colour = trailColour(trail[i].alt);
      const last = v.segments[v.segments.length - 1];
      const at = L.latLng(trail[i].lat, trail[i].lon);
      if (last && last.colour === colour) {
        last.line.addLatLng(at);
      } else {
        const from = L.latLng(trail[i - 1].lat, trail[i - 1].lon);
        const line = L.polyline([from, at], trailStyle(hex, colour)).addTo(v.trail);
        v.segments.push({colour, line});
      }
    }
    v.drawn = Math.max(v.drawn, trail.length);
  }

  function restyleTrail(hex) {
    const v = views.get(hex);
    if (!v) return;
    for (const s of v.segments) s.line.setStyle(trailStyle(hex, s.colour));
    if (hex === selected) for (const s of v.segments) s.line.bringToFront();
  }

  function shown(a) {
    return M.matches(a, filter);
  }

  function updateMarker(hex) {
    const p = model.planes.get(hex);
    const a = p.data;
    let v = views.get(hex);
    if (!v) {
      v = {marker: null, trail: L.layerGroup(), segments: [], drawn: 0, first: null, colour: ''};
      views.set(hex, v);
    }
    const visible = shown(a);
    if (visible && !trailLayer.hasLayer(v.trail)) v.trail.addTo(trailLayer);
    if (!visible && trailLayer.hasLayer(v.trail)) trailLayer.removeLayer(v.trail);
    drawTrail(hex, v, p.trail);
    if (!M.hasPosition(a) || !visible) {
      if (v.marker) {
        aircraftLayer.removeLayer(v.marker);
        v.marker = null;
      }
      return;
    }
    const at = L.latLng(a.lat, a.lon);
    if (!v.marker) {
      v.marker = L.marker(at, {icon: L.divIcon({className: 'ac-icon', html: iconHtml(),
        iconSize: [24, 24], iconAnchor: [12, 12]}), keyboard: false});
      v.marker.on('click', () => select(hex));
      v.marker.addTo(aircraftLayer);
    } else {
      v.marker.setLatLng(at);
    }
    const el = v.marker.getElement();
    if (!el) return;
    const alt = M.altitudeOf(a);
    v.colour = F.altitudeColour(alt);
    el.dataset.hex = hex;
    el.classList.toggle('selected', hex === selected);
    el.classList.toggle('military', M.isMilitary(a));
    el.classList.toggle('emergency', M.isEmergency(a));
    el.classList.toggle('ground', alt === 'ground');
    const scale = alt === 'ground' ? ' scale(0.7)' : '';
    el.querySelector('g').setAttribute('transform',
      'rotate(' + (a.track || 0) + ' 12 12) translate(12 12)' + scale + ' translate(-12 -12)');
    el.querySelector('.body').setAttribute('fill', v.colour);
    el.querySelector('.label').textContent = labelOf(a);
    v.marker.setZIndexOffset(zOf(hex));
  }

  // The selected aircraft above all, emergencies above the rest.
  function zOf(hex) {
    const p = model.planes.get(hex);
    return hex === selected ? 1000 : p && M.isEmergency(p.data) ? 500 : 0;
  }

  function removeView(hex) {
    const v = views.get(hex);
    if (!v) return;
    if (v.marker) aircraftLayer.removeLayer(v.marker);
    trailLayer.removeLayer(v.trail);
    views.delete(hex);
  }

  function visibleColumns() {
    const all = [...model.planes.values()].map((p) => p.data);
    return COLUMNS.filter((c) => !prefs.hidden.includes(c.key) &&
      (!c.present || all.some((a) => c.present(a))));
  }

  function drawColumnChooser() {
    const box = document.getElementById('columns');
    const all = [...model.planes.values()].map((p) => p.data);
    const labels = COLUMNS.map((c) => {
      const label = document.createElement('label');
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.dataset.key = c.key;
      box.checked = !prefs.hidden.includes(c.key);
      box.addEventListener('change', () => {
        prefs.hidden = prefs.hidden.filter((k) => k !== c.key);
        if (!box.checked) prefs.hidden.push(c.key);
        savePrefs();
        drawList();
      });
      label.append(box, ' ' + c.label);
      if (c.present && !all.some((a) => c.present(a))) {
        label.classList.add('absent');
        label.title = 'no aircraft gives this yet';
      }
      return label;
    });
    const legendEl = document.createElement('legend');
    legendEl.textContent = 'Columns';
    box.replaceChildren(legendEl, ...labels);
  }

  function drawList() {
    const columns = visibleColumns();
    const head = document.querySelector('#list thead tr');
    head.replaceChildren(...columns.map((c) => {
      const th = document.createElement('th');
      th.dataset.key = c.key;
      th.textContent = c.label + (c.quantity ? ' ' + unitLabel(c.quantity) : '');
      th.classList.toggle('sorted-up', c.key === prefs.sortKey && prefs.sortUp);
      th.classList.toggle('sorted-down', c.key === prefs.sortKey && !prefs.sortUp);
      return th;
    }));
    const all = [...model.planes.values()].map((p) => p.data);
    const rows = M.sorted(model, all.filter(shown), prefs.sortKey, prefs.sortUp);
    const body = document.querySelector('#list tbody');
    body.replaceChildren(...rows.map((a) => {
      const tr = document.createElement('tr');
      tr.dataset.hex = a.hex;
      if (a.hex === selected) tr.classList.add('selected');
      if (M.isEmergency(a)) tr.classList.add('emergency');
      for (const c of columns) {
        const td = document.createElement('td');
        td.dataset.key = c.key;
        if (c.num) td.className = 'num';
        const text = c.text(a);
        if (c.key === 'hex') {
          const sw = document.createElement('span');
          sw.className = 'swatch';
          sw.style.background = F.altitudeColour(M.altitudeOf(a));
          td.append(sw, text);
        } else if (c.key === 'military' && text) {
          const mil = document.createElement('span');
          mil.className = 'mil';
          mil.textContent = text;
          td.append(mil);
        } else {
          td.textContent = text === undefined ? '' : text;
        }
        tr.append(td);
      }
      return tr;
    }));
    document.getElementById('shown').textContent =
      rows.length === all.length ? '' : rows.length + ' of ' + all.length;
  }

  function sortBy(key) {
    if (prefs.sortKey === key) prefs.sortUp = !prefs.sortUp;
    else {
      prefs.sortKey = key;
      prefs.sortUp = true;
    }
    savePrefs();
    drawList();
  }

  function age(seconds) {
    if (typeof seconds !== 'number' || !isFinite(seconds)) return '';
    const s = Math.max(0, seconds);
    if (s < 90) return s.toFixed(0) + ' s';
    if (s < 5400) return (s / 60).toFixed(0) + ' min';
    return (s / 3600).toFixed(1) + ' h';
  }

  function clock(t) {
    return new Date(t * 1000).toISOString().slice(11, 19) + ' UTC';
  }

  // The selected aircraft: every key it has, the known ones labelled in their order, the
  // others after them under their own names; each with the age of its value.
  function drawPanel() {
    const panel = document.getElementById('panel');
    const p = selected && model.planes.get(selected);
    if (!p) {
      panel.hidden = true;
      panel.replaceChildren();
      return;
    }
    const a = p.data;
    panel.hidden = false;
    const headRow = document.createElement('div');
    headRow.className = 'panel-head';
    const h2 = document.createElement('h2');
    h2.textContent = [labelOf(a), a.r, a.t, a.country ? F.formatField('country', a.country) : '']
      .filter((x) => x).join(' \u00b7 ') + (M.isMilitary(a) ? ' \u00b7 military' : '');
    const centre = document.createElement('button');
    centre.textContent = 'centre';
    centre.disabled = !M.hasPosition(a);
    centre.addEventListener('click', () => map.panTo([a.lat, a.lon]));
    const close = document.createElement('button');
    close.textContent = 'close';
    close.className = 'close';
    close.addEventListener('click', () => select(selected));
    headRow.append(h2, centre, close);
    const trail = document.createElement('div');
    trail.className = 'trail';
    trail.textContent = p.trail.length ?
      'trail: ' + p.trail.length + (p.trail.length === 1 ? ' position' : ' positions') +
      ' since ' + clock(p.trail[0].t) :
      'no position heard';
    const known = F.FIELDS.map((f) => f[0]);
    const keys = known.filter((k) => k in a || (k === 'distance' && M.distanceOf(model, a) !== undefined))
      .concat(Object.keys(a).filter((k) => !known.includes(k)).sort());
    const table = document.createElement('table');
    for (const key of keys) {
      const value = key === 'distance' ? M.distanceOf(model, a) : a[key];
      let ago;
      if (key === 'lat' || key === 'lon' || key === 'distance') ago = a.seen_pos;
      else if (key !== 'seen' && key !== 'seen_pos' && p.changed[key] !== undefined) {
        ago = model.now - p.changed[key];
      }
      const tr = document.createElement('tr');
      tr.dataset.key = key;
      const cells = [['label', F.labelOf(key)], ['value', F.formatField(key, value, prefs.units)],
        ['age', age(ago)]];
      for (const [cls, text] of cells) {
        const td = document.createElement('td');
        td.className = cls;
        td.textContent = text;
        tr.append(td);
      }
      if (ago !== undefined) tr.cells[2].title = key === 'lat' || key === 'lon' || key === 'distance' ?
        'position age (seen_pos)' : 'since the value last changed';
      table.append(tr);
    }
    panel.replaceChildren(headRow, trail, table);
  }

  function select(hex) {
    const before = selected;
    selected = selected === hex ? null : hex;
    pendingSelect = null;
    for (const [h, v] of views) {
      const el = v.marker && v.marker.getElement();
      if (el) el.classList.toggle('selected', h === selected);
      if (v.marker) v.marker.setZIndexOffset(zOf(h));
    }
    if (before) restyleTrail(before);
    if (selected) restyleTrail(selected);
    const url = new URL(location.href);
    if (selected) url.searchParams.set('icao', selected);
    else url.searchParams.delete('icao');
    history.replaceState(null, '', url);
    drawList();
    drawPanel();
  }

  function drawStatus() {
    const positioned = [...model.planes.values()].filter((p) => M.hasPosition(p.data)).length;
    const far = M.farthest(model);
    const parts = [
      ['rate', model.rate === undefined ? '\u2014' : model.rate.toFixed(1), 'msg/s'],
      ['aircraft', String(model.planes.size), 'aircraft'],
      ['positioned', String(positioned), 'with a position'],
    ];
    if (model.receiver) {
      const label = far ? F.formatValue('distance', far.d, prefs.units) : '\u2014';
      const who = far ? ' (' + (model.planes.has(far.hex) ?
        labelOf(model.planes.get(far.hex).data) : far.hex.toUpperCase()) + ')' : '';
      parts.push(['farthest', label, 'farthest this hour' + who]);
    }
    document.getElementById('status').replaceChildren(...parts.map(([id, value, text]) => {
      const span = document.createElement('span');
      span.id = 'status-' + id;
      const b = document.createElement('b');
      b.textContent = value;
      span.append(b, ' ' + text);
      return span;
    }));
  }

  function setInitialView() {
    if (viewSet) return;
    if (model.receiver) {
      map.setView([model.receiver.lat, model.receiver.lon], 8);
      viewSet = true;
      return;
    }
    const at = [...model.planes.values()].filter((p) => M.hasPosition(p.data))
      .map((p) => [p.data.lat, p.data.lon]);
    if (at.length > 0) {
      map.fitBounds(L.latLngBounds(at).pad(0.2), {maxZoom: 10});
      viewSet = true;
    }
  }

  function redrawAll() {
    for (const hex of model.planes.keys()) updateMarker(hex);
    drawList();
    drawPanel();
    drawStatus();
  }

  function update(doc) {
    const started = performance.now();
    const change = M.update(model, doc);
    for (const hex of change.removed) removeView(hex);
    for (const hex of model.planes.keys()) updateMarker(hex);
    if (selected && !model.planes.has(selected)) select(selected);
    if (pendingSelect && model.planes.has(pendingSelect)) {
      const hex = pendingSelect;
      select(hex);
      const a = model.planes.get(hex).data;
      if (M.hasPosition(a)) {
        map.setView([a.lat, a.lon], Math.max(map.getZoom(), 8));
        viewSet = true;
      }
    }
    setInitialView();
    if (change.added.length || change.removed.length) drawColumnChooser();
    drawList();
    drawPanel();
    drawStatus();
    updates++;
    updateMs = performance.now() - started;
  }

  async function getJson(path) {
    const res = await fetch(path, {cache: 'no-store'});
    return res.ok ? res.json() : null;
  }

  async function poll() {
    try {
      const doc = await getJson('data/aircraft.json');
      if (doc) update(doc);
    } catch (e) {
      document.getElementById('status').textContent = 'no data: ' + e.message;
    }
    setTimeout(poll, 1000);
  }

  // The snapshots receiver.json announces, oldest first, each its own fetch; one that
  // is missing or broken is left out.
  async function loadHistory(count) {
    const n = Math.min(Math.max(0, Math.floor(count) || 0), 1000);
    const docs = await Promise.all([...Array(n).keys()].map((i) =>
      getJson('data/history_' + i + '.json').catch(() => null)));
    const good = docs.filter((d) => d && typeof d.now === 'number' && Array.isArray(d.aircraft))
      .sort((x, y) => x.now - y.now);
    for (const d of good) M.addHistory(model, d);
    historyLoaded = good.length;
  }

  async function loadOutline() {
    try {
      const doc = await getJson('data/outline.json');
      const points = doc && doc.actualRange && doc.actualRange.last24h &&
        doc.actualRange.last24h.points;
      drawOutline(points);
    } catch (e) {
      drawOutline(null);
    }
  }

  async function start() {
    let r = {};
    try {
      r = (await getJson('data/receiver.json')) || {};
    } catch (e) {
      r = {};
    }
    if (typeof r.lat === 'number' && typeof r.lon === 'number') model.receiver = {lat: r.lat, lon: r.lon};
    drawReceiver();
    setInitialView();
    drawGrid();
    await Promise.all([typeof r.history === 'number' ? loadHistory(r.history) : null, loadOutline()]);
    setInterval(loadOutline, 5 * 60 * 1000);
    poll();
  }

  // The controls.
  const unitsSelect = document.getElementById('units');
  const themeSelect = document.getElementById('theme');
  unitsSelect.replaceChildren(...Object.keys(F.UNITS).map((u) => new Option(u, u)));
  unitsSelect.value = prefs.units;
  themeSelect.value = prefs.theme;
  unitsSelect.addEventListener('change', () => {
    prefs.units = unitsSelect.value;
    savePrefs();
    readFilter();
    drawLegend();
    drawReceiver();
    redrawAll();
  });
  themeSelect.addEventListener('change', () => {
    prefs.theme = themeSelect.value;
    savePrefs();
    applyTheme();
  });
  if (darkQuery && darkQuery.addEventListener) darkQuery.addEventListener('change', applyTheme);

  function readFilter() {
    const factor = F.convert('altitude', 1, prefs.units).value;
    const feet = (id) => {
      const v = document.getElementById(id).value;
      return v === '' || !isFinite(Number(v)) ? undefined : Number(v) / factor;
    };
    filter.text = document.getElementById('search').value;
    filter.altMin = feet('alt-min');
    filter.altMax = feet('alt-max');
    filter.position = document.getElementById('position').value;
    document.querySelector('.alt-unit').textContent = unitLabel('altitude');
  }
  for (const id of ['search', 'alt-min', 'alt-max', 'position']) {
    document.getElementById(id).addEventListener('input', () => {
      readFilter();
      redrawAll();
    });
  }
  map.on('moveend zoomend', drawGrid);
  // One listener each for the list's headings and rows, which are redrawn each second.
  document.querySelector('#list thead').addEventListener('click', (e) => {
    const th = e.target.closest('th');
    if (th) sortBy(th.dataset.key);
  });
  document.querySelector('#list tbody').addEventListener('click', (e) => {
    const tr = e.target.closest('tr');
    if (tr) select(tr.dataset.hex);
  });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && selected && e.target.tagName !== 'INPUT') select(selected);
  });

  // For tests and the curious: what the page shows, read from the page itself.
  window.modesPage = {
    model,
    updates: () => updates,
    updateMs: () => updateMs,
    count: () => model.planes.size,
    historyLoaded: () => historyLoaded,
    outlinePoints: () => outlinePoints,
    positioned: () => [...model.planes.values()].filter((p) => M.hasPosition(p.data))
      .map((p) => p.data.hex),
    listed: () => [...document.querySelectorAll('#list tbody tr')].map((tr) => tr.dataset.hex),
    selected: () => selected,
    select,
    theme: () => document.documentElement.dataset.theme,
    altitudeColour: F.altitudeColour,
    altitudeHue: F.altitudeHue,
    // The altitude, the colour the marker's symbol is filled with and its trail's colours.
    colours(hex) {
      const p = model.planes.get(hex);
      const v = views.get(hex);
      if (!p || !v) return null;
      const el = v.marker && v.marker.getElement();
      return {alt: M.altitudeOf(p.data), marker: el ? el.querySelector('.body').getAttribute('fill') : null,
        trail: v.segments.map((s) => s.colour),
        trailPoints: v.segments.reduce((n, s) => n + s.line.getLatLngs().length, 0)};
    },
    markerPosition(hex) {
      const v = views.get(hex);
      if (!v || !v.marker) return null;
      const ll = v.marker.getLatLng();
      const box = v.marker.getElement().getBoundingClientRect();
      return {lat: ll.lat, lon: ll.lng, x: box.left + box.width / 2, y: box.top + box.height / 2};
    },
  };

  applyTheme();
  readFilter();
  drawLegend();
  drawColumnChooser();
  drawList();
  start();
})();
