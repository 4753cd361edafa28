// The map page: the receiver, range rings, every aircraft with a position as a symbol
// turned to its track with its callsign (or address) and a trail, and a sortable list
// of every aircraft. Reads /data/receiver.json once and /data/aircraft.json each second.
// With no tile URL (the usual offline case) the map is a plain grid of meridians and
// parallels on the Web Mercator projection.
(function () {
  'use strict';
  const NM = 1852;
  const RINGS_NM = [50, 100, 150, 200];
  const TRAIL_POINTS = 60;
  const GRID_STEPS = [0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 20, 30];
  const config = window.MODES_CONFIG || {tiles: ''};

  const map = L.map('map', {zoomSnap: 0.25, worldCopyJump: true}).setView([48.6, 2.35], 7);
  if (config.tiles) {
    L.tileLayer(config.tiles, {maxZoom: 18, attribution: 'tiles: ' + config.tiles}).addTo(map);
  }
  const gridLayer = L.layerGroup().addTo(map);
  const ringLayer = L.layerGroup().addTo(map);
  const trailLayer = L.layerGroup().addTo(map);
  const aircraftLayer = L.layerGroup().addTo(map);

  const planes = new Map();  // hex -> {data, marker, trail, points}
  let selected = null;
  let sortKey = 'seen';
  let sortUp = true;
  let receiver = null;
  let viewSet = false;
  let updates = 0;

  function drawGrid() {
    if (config.tiles) return;
    gridLayer.clearLayers();
    const b = map.getBounds();
    const span = Math.max(b.getNorth() - b.getSouth(), 1e-6);
    const step = GRID_STEPS.find((s) => span / s <= 12) || 30;
    const style = {color: '#bbb', weight: 1, interactive: false};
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
    if (!receiver) return;
    const at = [receiver.lat, receiver.lon];
    L.circleMarker(at, {radius: 5, color: '#000', fillColor: '#fff', fillOpacity: 1,
      weight: 2}).bindTooltip('receiver').addTo(ringLayer);
    for (const nm of RINGS_NM) {
      L.circle(at, {radius: nm * NM, color: '#888', weight: 1, fill: false, interactive: false})
        .addTo(ringLayer);
      const top = L.latLng(receiver.lat + nm * NM / 111320, receiver.lon);
      L.marker(top, {interactive: false, icon: L.divIcon({className: 'ring-label',
        html: nm + ' NM', iconSize: [40, 12], iconAnchor: [20, 12]})}).addTo(ringLayer);
    }
  }

  function iconHtml(label) {
    // A plane pointing north, turned by its track through the group's transform.
    return '<svg width="24" height="24" viewBox="0 0 24 24"><g transform="rotate(0 12 12)">' +
      '<path class="body" d="M12 1 L14 9 L22 13 L22 15 L14 13 L13.5 19 L16 21 L16 22 L12 21' +
      ' L8 22 L8 21 L10.5 19 L10 13 L2 15 L2 13 L10 9 Z"/></g></svg>' +
      '<span class="label"></span>';
  }

  function labelOf(a) {
    return a.flight || a.hex.toUpperCase();
  }

  function altitudeOf(a) {
    return a.alt_baro !== undefined ? a.alt_baro : a.alt_geom;
  }

  function updateMarker(p) {
    const a = p.data;
    if (a.lat === undefined || a.lon === undefined) {
      if (p.marker) {
        aircraftLayer.removeLayer(p.marker);
        p.marker = null;
      }
      return;
    }
    const at = L.latLng(a.lat, a.lon);
    if (!p.marker) {
      p.marker = L.marker(at, {icon: L.divIcon({className: 'ac-icon', html: iconHtml(),
        iconSize: [24, 24], iconAnchor: [12, 12]}), keyboard: false});
      p.marker.on('click', () => select(a.hex));
      p.marker.addTo(aircraftLayer);
      p.trail = L.polyline([], {color: '#1f5fbf', weight: 2, opacity: 0.6, interactive: false})
        .addTo(trailLayer);
    } else {
      p.marker.setLatLng(at);
    }
    const el = p.marker.getElement();
    if (el) {
      el.dataset.hex = a.hex;
      el.classList.toggle('selected', a.hex === selected);
      el.querySelector('g').setAttribute('transform', 'rotate(' + (a.track || 0) + ' 12 12)');
      el.querySelector('.label').textContent = labelOf(a);
    }
    const last = p.points[p.points.length - 1];
    if (!last || last.lat !== at.lat || last.lng !== at.lng) {
      p.points.push(at);
      if (p.points.length > TRAIL_POINTS) p.points.shift();
      p.trail.setLatLngs(p.points);
    }
  }

  function removePlane(hex) {
    const p = planes.get(hex);
    if (p.marker) aircraftLayer.removeLayer(p.marker);
    if (p.trail) trailLayer.removeLayer(p.trail);
    planes.delete(hex);
    if (selected === hex) selected = null;
  }

  function sortValue(a, key) {
    if (key === 'alt') {
      const v = altitudeOf(a);
      return v === 'ground' ? 0 : v;
    }
    return a[key];
  }

  function compare(x, y) {
    const a = sortValue(x, sortKey);
    const b = sortValue(y, sortKey);
    if (a === b) return x.hex < y.hex ? -1 : 1;
    if (a === undefined) return 1;
    if (b === undefined) return -1;
    const order = a < b ? -1 : 1;
    return sortUp ? order : -order;
  }

  function cell(value) {
    const td = document.createElement('td');
    td.textContent = value === undefined ? '' : value;
    return td;
  }

  function drawList() {
    const body = document.querySelector('#list tbody');
    const rows = [...planes.values()].map((p) => p.data).sort(compare);
    body.replaceChildren(...rows.map((a) => {
      const tr = document.createElement('tr');
      tr.dataset.hex = a.hex;
      if (a.hex === selected) tr.classList.add('selected');
      tr.append(cell(a.hex.toUpperCase()), cell(a.flight), cell(a.squawk), cell(altitudeOf(a)),
        cell(a.gs === undefined ? undefined : Math.round(a.gs)),
        cell(a.track === undefined ? undefined : Math.round(a.track)),
        cell(a.seen === undefined ? undefined : a.seen.toFixed(0)));
      tr.addEventListener('click', () => select(a.hex));
      return tr;
    }));
    for (const th of document.querySelectorAll('#list th')) {
      th.classList.toggle('sorted-up', th.dataset.key === sortKey && sortUp);
      th.classList.toggle('sorted-down', th.dataset.key === sortKey && !sortUp);
    }
  }

  function select(hex) {
    selected = selected === hex ? null : hex;
    for (const p of planes.values()) {
      const el = p.marker && p.marker.getElement();
      if (el) el.classList.toggle('selected', p.data.hex === selected);
    }
    drawList();
  }

  function setInitialView() {
    if (viewSet) return;
    if (receiver) {
      map.setView([receiver.lat, receiver.lon], 8);
      viewSet = true;
      return;
    }
    const at = [...planes.values()].filter((p) => p.marker).map((p) => p.marker.getLatLng());
    if (at.length > 0) {
      map.fitBounds(L.latLngBounds(at).pad(0.2));
      viewSet = true;
    }
  }

  function update(doc) {
    const seen = new Set();
    for (const a of doc.aircraft) {
      seen.add(a.hex);
      let p = planes.get(a.hex);
      if (!p) {
        p = {data: a, marker: null, trail: null, points: []};
        planes.set(a.hex, p);
      }
      p.data = a;
      updateMarker(p);
    }
    for (const hex of [...planes.keys()]) if (!seen.has(hex)) removePlane(hex);
    setInitialView();
    drawList();
    const positioned = [...planes.values()].filter((p) => p.marker).length;
    document.getElementById('status').textContent = planes.size + ' aircraft, ' + positioned +
      ' with a position, ' + doc.messages + ' messages';
    updates++;
  }

  async function poll() {
    try {
      const res = await fetch('data/aircraft.json', {cache: 'no-store'});
      if (res.ok) update(await res.json());
    } catch (e) {
      document.getElementById('status').textContent = 'no data: ' + e.message;
    }
    setTimeout(poll, 1000);
  }

  async function start() {
    try {
      const res = await fetch('data/receiver.json', {cache: 'no-store'});
      const r = res.ok ? await res.json() : {};
      if (r.lat !== undefined && r.lon !== undefined) receiver = {lat: r.lat, lon: r.lon};
    } catch (e) {
      receiver = null;
    }
    drawReceiver();
    setInitialView();
    drawGrid();
    poll();
  }

  for (const th of document.querySelectorAll('#list th')) {
    th.addEventListener('click', () => {
      if (sortKey === th.dataset.key) sortUp = !sortUp;
      else {
        sortKey = th.dataset.key;
        sortUp = true;
      }
      drawList();
    });
  }
  map.on('moveend zoomend', drawGrid);

  // For tests and the curious: what the page shows, read from the page itself.
  window.modesPage = {
    updates: () => updates,
    count: () => planes.size,
    positioned: () => [...planes.values()].filter((p) => p.marker).map((p) => p.data.hex),
    selected: () => selected,
    markerPosition(hex) {
      const p = planes.get(hex);
      if (!p || !p.marker) return null;
      const ll = p.marker.getLatLng();
      const box = p.marker.getElement().getBoundingClientRect();
      return {lat: ll.lat, lon: ll.lng, x: box.left + box.width / 2, y: box.top + box.height / 2};
    },
  };
  start();
})();
