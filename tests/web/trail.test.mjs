// The snowplow's trail in the real page: after "Localizza" the app's own
// statements start a trail on the snowplow's track; as the snowplow moves,
// the marker follows and each new track joins the trail, drawn thin, over
// the road network and under the marker, taking no taps from the tracks.
// Clearing the map takes the trail away with the marker.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, startApp, startBrowser, startHost } from './harness.mjs';
import { TRAIL, clearMap, clearTrail, markerSetPosition, trailLine } from './statements.mjs';

// Three tracks of one zone in a row, east of the town, the snowplow on the first.
const TRACKS = [
  { street: 'Della Scia', type: 'Via', trunk: '951', points: [[10.6500, 44.6900], [10.6520, 44.6905], [10.6540, 44.6910]] },
  { street: 'Della Scia', type: 'Via', trunk: '952', points: [[10.6540, 44.6910], [10.6560, 44.6915], [10.6580, 44.6920]] },
  { street: 'Dietro la Scia', type: 'Vicolo', trunk: '953', points: [[10.6580, 44.6920], [10.6580, 44.6940], [10.6580, 44.6960]] },
];
const SCENARIO = {
  clock: '2015-02-05 11:00:00',
  speed: 0,
  service: { start: '2015-02-05 06:00:00', stop: '' },
  tracks: TRACKS.map((t) => ({ ...t, frequency: '1.5', zone: 'Z51' })),
  passages: [{ street: 'Della Scia', type: 'Via', end: '2015-02-05 10:30:00.0' }],
  positions: [{ zone: 'Z51', street: 'Della Scia', type: 'Via', trunk: '951' }],
};
const latLngs = (t) => t.points.map(([lng, lat]) => [lat, lng]);
// The marker's point on a track: of three points the last (the app's
// middle, rounded up).
const markerPoint = (t) => latLngs(t)[2];

let host, browser, app, map, placed;

before(async () => {
  host = await startHost({ scenario: SCENARIO });
  browser = await startBrowser();
  app = await startApp(host.url);
  await app.run('wait 1000');
  await app.run('tap "Prosegui"');
  await app.run('tap "Prosegui"');
  await app.run('wait 3000');
  map = await openMap(browser, host.url, { viewport: { width: 640, height: 760 } });
  for (const s of await app.statements()) await map.load(s);
  await map.layerDrawn();
  const data = ['951', 'Della Scia', '', '1.5', 'Via', 'Z51'].map(encodeURIComponent).join('%7C');
  await app.run(`page layer_clicked_event_${data}`);
  await app.run('wait 1000');
  await app.run('tap "Informazioni sul"');
  await app.run('wait 1000');
  await app.run('tap "Localizza"');
  await app.run('wait 2000');
  placed = await app.statements();
  for (const s of placed) await map.load(s);
  await map.layerDrawn();
  await map.view(44.6930, 10.6540, 16);
});
after(async () => {
  await map?.close();
  await app?.stop();
  await browser?.close();
  await host?.stop();
});

// The trail as the page holds and draws it.
const trail = () => map.page.evaluate(() => trailTormello.map((line) => {
  const el = line._lp && line._lp._path;
  return {
    path: line.getPath().map((ll) => [ll.lat(), ll.lng()]),
    drawn: !!(el && el.isConnected),
    pane: el ? el.closest('.leaflet-pane').className : null,
    stroke: el && el.getAttribute('stroke'),
    width: el && el.getAttribute('stroke-width'),
    opacity: el && el.getAttribute('stroke-opacity'),
    taps: el ? getComputedStyle(el).pointerEvents : null,
  };
}));
const marker = () => map.page.evaluate(() => {
  const ll = markerTormello._lm.getLatLng();
  return [ll.lat, ll.lng];
});
// What is drawn on top at a point of the map (raised by `up` pixels), by its kind.
const topAt = (lat, lng, up = 0) => map.page.evaluate(([a, b, dy]) => {
  const p = mapinstance._leaflet.latLngToContainerPoint([a, b]);
  const r = mapinstance._leaflet.getContainer().getBoundingClientRect();
  const el = document.elementsFromPoint(p.x + r.left, p.y + r.top - dy)[0];
  return el ? (el.classList.contains('leaflet-marker-icon') ? 'marker' : el.tagName.toLowerCase()) : null;
}, [lat, lng, up]);

// The colour on screen at a point of the map: the page's own picture,
// read back through a canvas of the page.
const pixelAt = async (lat, lng) => {
  const p = await map.pixelOf(lat, lng);
  const shot = (await map.page.screenshot()).toString('base64');
  return map.page.evaluate(([data, x, y]) => new Promise((resolve) => {
    const img = new Image();
    img.onload = () => {
      const c = document.createElement('canvas');
      c.width = img.width;
      c.height = img.height;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0);
      resolve(Array.from(g.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)));
    };
    img.src = 'data:image/png;base64,' + data;
  }), [shot, p.x, p.y]);
};
// The trail's deep red over the basemap or a street, unlike the marker's orange.
const trailLike = ([r, g, b]) => r > 170 && g < 90 && b < 100;

describe('the snowplow trail', () => {
  test("Localizza's own statements start a trail on the snowplow's track", async () => {
    assert.ok(placed.includes(clearTrail), JSON.stringify(placed));
    assert.ok(placed.indexOf(clearTrail) < placed.findIndex((s) => s.includes('Polyline')), 'emptied, then started');
    const t = await trail();
    assert.equal(t.length, 1);
    assert.deepEqual(t[0].path, latLngs(TRACKS[0]));
    assert.deepEqual([t[0].drawn, t[0].stroke, t[0].width, t[0].opacity],
      [true, TRAIL.colour, String(TRAIL.weight), String(TRAIL.opacity)]);
    assert.deepEqual(await marker(), markerPoint(TRACKS[0]));
    assert.deepEqual(map.errors, []);
  });

  test('lies over the road network and under the marker', async () => {
    const z = await map.page.evaluate(() => {
      const lm = mapinstance._leaflet;
      const zi = (el) => Number(getComputedStyle(el).zIndex);
      return {
        tracks: zi(mapinstance._tracks._container.closest('.leaflet-pane')),
        trail: zi(trailTormello[0]._lp._path.closest('.leaflet-pane')),
        markers: zi(lm.getPane('markerPane')),
      };
    });
    assert.ok(z.tracks < z.trail && z.trail < z.markers, JSON.stringify(z));
    // The pin stands on its point: just above it, the pin covers the trail.
    assert.equal(await topAt(...markerPoint(TRACKS[0]), 4), 'marker');
    const [a, b] = latLngs(TRACKS[0]);
    const between = await pixelAt((a[0] + b[0]) / 2, (a[1] + b[1]) / 2);
    assert.ok(trailLike(between), `the trail's colour over the highlighted track: ${between}`);
  });

  test('grows as the snowplow moves, each track once', async () => {
    for (const [i, moves] of [[1, true], [2, true], [1, false]]) {
      const at = markerPoint(TRACKS[i]);
      await map.load(markerSetPosition('markerTormello', at[0], at[1]));
      if (moves) await map.load(trailLine(latLngs(TRACKS[i])));
      assert.deepEqual(await marker(), at);
    }
    const t = await trail();
    assert.deepEqual(t.map((l) => l.path), TRACKS.map(latLngs));
    assert.ok(t.every((l) => l.drawn && l.taps === 'none'), JSON.stringify(t));
    await map.settle();
    await map.page.screenshot({ path: process.env.TRAIL_SHOT || '/tmp/tormello-trail.png' });
  });

  test('a tap on the trail reaches the track under it', async () => {
    const [a, b] = latLngs(TRACKS[2]);
    const p = await map.pixelOf((a[0] + b[0]) / 2, (a[1] + b[1]) / 2);
    await map.takeEvents();
    await map.page.mouse.click(p.x, p.y);
    const events = await map.takeEvents(300);
    assert.ok(events.some((e) => e.startsWith('layer_clicked_event_953|Dietro la Scia|')), JSON.stringify(events));
  });

  test('clearing the map takes the trail with the marker; a new showing starts empty', async () => {
    await map.load(clearMap);
    assert.deepEqual(await map.page.evaluate(() => ({
      lines: trailTormello.length,
      paths: document.querySelectorAll('.leaflet-tormelloPolylines-pane path').length,
      marker: markerTormello._map,
    })), { lines: 0, paths: 0, marker: null });
    await map.load(trailLine(latLngs(TRACKS[0])));
    await map.load(trailLine(latLngs(TRACKS[1])));
    await map.load(clearTrail);
    assert.deepEqual(await trail(), []);
    assert.deepEqual(map.errors, []);
  });
});
