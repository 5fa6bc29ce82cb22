// The map page's contract in a real browser: its globals and first view,
// the markers, the view statements, and the page events the app listens for.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, sharedHost, TABLE } from './harness.mjs';
import * as st from './statements.mjs';

let host, browser, rows;
sharedHost((shared) => ({ host, browser, rows } = shared));

const view = (map) => map.page.evaluate(() => {
  const lm = mapinstance._leaflet;
  const c = lm.getCenter();
  return { lat: c.lat, lng: c.lng, zoom: lm.getZoom() };
});

describe('the page as loaded', () => {
  test('defines the globals the statements address', async () => {
    const map = await openMap(browser, host.url);
    const g = await map.page.evaluate(() => ({
      map: mapinstance instanceof google.maps.Map,
      layer: fusionlayer,
      declared: 'fusionlayer' in window,
      snowplow: markerTormello instanceof google.maps.Marker && markerTormello._map === null,
      me: marker1 instanceof google.maps.Marker && marker1._map === mapinstance,
      clear: typeof clearMap === 'function' && clearMap.length === 0,
      types: google.maps.MapTypeId.ROADMAP,
    }));
    assert.deepEqual(g, { map: true, layer: null, declared: true, snowplow: true, me: true, clear: true, types: 'roadmap' });
    assert.deepEqual(map.errors, []);
    await map.close();
  });

  // The province in the address picks the first view; an unknown one gets
  // the first province's.
  const VIEWS = [
    { idprov: '1', lat: 44.6983, lng: 10.6312 },
    { idprov: '2', lat: 44.8015, lng: 10.3279 },
    { idprov: '99', lat: 44.6983, lng: 10.6312 },
    { idprov: '', lat: 44.6983, lng: 10.6312 },
  ];
  for (const v of VIEWS) {
    test(`idprov=${v.idprov} opens on its province`, async () => {
      const map = await openMap(browser, host.url, { idprov: v.idprov });
      const got = await view(map);
      assert.ok(Math.abs(got.lat - v.lat) < 1e-6 && Math.abs(got.lng - v.lng) < 1e-6, JSON.stringify(got));
      assert.equal(got.zoom, 14);
      await map.close();
    });
  }

  test('asks the page check "not loaded" until a layer is there, then "loaded"', async () => {
    const map = await openMap(browser, host.url);
    await map.load(st.checkPageLoaded());
    await map.waitEvent('map_js_not_loaded_event');
    assert.deepEqual(await map.takeEvents(), ['map_js_not_loaded_event']);
    await map.load(st.layerStatement(TABLE, st.OVERLAY_STYLES));
    await map.load(st.checkPageLoaded());
    await map.waitEvent('map_js_loaded_event');
    assert.deepEqual(await map.takeEvents(), ['map_js_loaded_event']);
    await map.close();
  });

  test('in legacy mode the events change only the fragment', async () => {
    const map = await openMap(browser, host.url);
    await map.load(st.checkPageLoaded('#'));
    await map.page.waitForFunction(() => location.hash === '#map_js_not_loaded_event');
    assert.equal(await map.page.evaluate(() => location.href), map.pageUrl + '#map_js_not_loaded_event');
    assert.deepEqual(await map.takeEvents(), []);
    assert.equal(await map.page.evaluate(() => !!mapinstance._leaflet), true, 'the page stays');
    await map.close();
  });
});

describe('the native variant', () => {
  // The native view evaluates the statements without their "javascript: "
  // and hears the "as3:" addresses they set. (Chromium lets a page open
  // only so many addresses of an unknown scheme, so one page per case.)
  const native = (statement) => statement.replace(/^javascript: /, '');
  const CASES = [
    { name: 'the page check', event: 'as3:map_js_not_loaded_event', run: (map) => map.evalJs(native(st.checkPageLoaded('as3:'))) },
    {
      name: 'a drag', event: 'as3:center_changed_event',
      async run(map) {
        await map.evalJs(native(st.enableListenDragMap('as3:')));
        await map.page.mouse.move(200, 300);
        await map.page.mouse.down();
        await map.page.mouse.move(240, 330, { steps: 8 });
        await map.page.mouse.up();
      },
    },
    {
      name: 'a tap on the snowplow', event: 'as3:marker_click_event',
      async run(map) {
        await map.evalJs(native(st.showTormelloOnMap(44.6975, 10.6290, 'as3:')));
        await map.view(44.6975, 10.6290, 15);
        const pin = await map.page.evaluate(() => {
          const r = markerTormello._lm._icon.getBoundingClientRect();
          return { x: r.left + r.width / 2, y: r.top + r.height / 3 };
        });
        await map.page.mouse.click(pin.x, pin.y);
      },
    },
  ];
  for (const c of CASES) {
    test(`${c.name} is reported as ${c.event}`, async () => {
      const map = await openMap(browser, host.url);
      await c.run(map);
      await map.waitEvent(c.event);
      assert.deepEqual([...new Set(await map.takeEvents())], [c.event]);
      assert.deepEqual(map.errors, []);
      await map.close();
    });
  }
});

describe('the markers', () => {
  let map;
  before(async () => { map = await openMap(browser, host.url); });
  after(() => map.close());

  const markerBox = (name) => map.page.evaluate((n) => {
    const m = window[n]._lm;
    if (!m || !m._map || !m._icon) return null;
    const r = m._icon.getBoundingClientRect();
    return { x: r.left, y: r.top, w: r.width, h: r.height, src: m._icon.getAttribute('src') };
  }, name);

  test('the position marker shows the position icon centred on its point, and hides and shows', async () => {
    assert.equal(await markerBox('marker1'), null, 'no position yet, nothing shown');
    await map.load(st.markerSetPosition('marker1', 44.6990, 10.6320));
    const at = await map.pixelOf(44.6990, 10.6320);
    const box = await markerBox('marker1');
    assert.equal(box.src, 'icons/icon-mypos.png');
    assert.deepEqual([box.x + box.w / 2, box.y + box.h / 2], [at.x, at.y]);
    await map.load(st.markerSetVisible('marker1', false));
    assert.equal(await markerBox('marker1'), null);
    await map.load(st.markerSetPosition('marker1', 44.7000, 10.6330));
    assert.equal(await markerBox('marker1'), null, 'a move keeps it hidden');
    await map.load(st.markerSetVisible('marker1', true));
    const moved = await markerBox('marker1');
    const at2 = await map.pixelOf(44.7000, 10.6330);
    assert.deepEqual([moved.x + moved.w / 2, moved.y + moved.h / 2], [at2.x, at2.y]);
  });

  test('the snowplow marker stands on its point and a tap on it is reported', async () => {
    await map.load(st.showTormelloOnMap(44.6975, 10.6290));
    const at = await map.pixelOf(44.6975, 10.6290);
    const box = await markerBox('markerTormello');
    assert.equal(box.src, 'icons/icon-tormello.svg');
    // A pin: its point, bottom centre, on the position.
    assert.ok(Math.abs(box.x + box.w / 2 - at.x) <= 1 && Math.abs(box.y + box.h - 1 - at.y) <= 1, JSON.stringify({ box, at }));
    await map.takeEvents();
    await map.page.mouse.click(box.x + box.w / 2, box.y + box.h / 3);
    await map.waitEvent('marker_click_event');
    assert.deepEqual([...new Set(await map.takeEvents())], ['marker_click_event']);
  });

  test('placed again, the snowplow moves; clearMap takes it away but leaves the position marker', async () => {
    await map.load(st.showTormelloOnMap(44.7010, 10.6350));
    const at = await map.pixelOf(44.7010, 10.6350);
    const box = await markerBox('markerTormello');
    assert.ok(Math.abs(box.x + box.w / 2 - at.x) <= 1);
    await map.load(st.layerStatement(TABLE, st.OVERLAY_STYLES));
    await map.load(st.clearMap);
    assert.equal(await markerBox('markerTormello'), null);
    assert.equal(await map.page.evaluate(() => fusionlayer), null);
    assert.notEqual(await markerBox('marker1'), null);
    await map.page.mouse.click(box.x + box.w / 2, box.y + box.h / 3);
    assert.deepEqual((await map.takeEvents(300)).filter((e) => e.includes('marker_click')), []);
  });
});

describe('the view', () => {
  let map;
  before(async () => { map = await openMap(browser, host.url); });
  after(() => map.close());

  test('panTo centres the point and keeps the zoom', async () => {
    await map.view(44.70, 10.63, 15);
    await map.load(st.panTo(44.7105, 10.6401));
    await map.settle();
    const v = await view(map);
    // Leaflet pans by whole pixels: within one pixel at this zoom.
    assert.ok(Math.abs(v.lat - 44.7105) < 1e-4 && Math.abs(v.lng - 10.6401) < 1e-4, JSON.stringify(v));
    assert.equal(v.zoom, 15, 'a pan is no zoom');
  });

  // Fitted to every point of a street's tracks: all of them in view, and
  // one zoom step closer some would fall out of the view less the page's
  // fit padding (or the closest zoom allowed).
  for (const street of ['dei Mille', 'Turati', "Sant'Ambrogio"]) {
    test(`fitting to the tracks of "${street}"`, async () => {
      const points = rows.filter((r) => r.street === street).flatMap((r) => r.points);
      assert.ok(points.length > 2);
      await map.load(st.mapPanToStreetName(points));
      await map.settle();
      const fit = await map.page.evaluate((pts) => {
        const lm = mapinstance._leaflet;
        const size = lm.getSize();
        const z = lm.getZoom();
        const inside = (zoom, pad) => {
          const c = lm.project(lm.getCenter(), zoom);
          return pts.every(([a, b]) => {
            const p = lm.project([a, b], zoom).subtract(c).add(size.divideBy(2));
            return p.x >= pad && p.y >= pad && p.x <= size.x - pad && p.y <= size.y - pad;
          });
        };
        return { zoom: z, now: inside(z, 0), closer: inside(z + 1, MAP_SETTINGS.fitPaddingPx) };
      }, points);
      assert.equal(fit.now, true);
      assert.ok(fit.zoom === 17 || fit.closer === false, JSON.stringify(fit));
    });
  }

  test('fitting to no points leaves the view', async () => {
    await map.view(44.70, 10.63, 15);
    await map.load(st.mapPanToStreetName([]));
    await map.settle();
    assert.deepEqual(await view(map), { lat: 44.70, lng: 10.63, zoom: 15 });
    assert.deepEqual(map.errors, []);
  });

  // LatLng as the statements write it: a third argument of false wraps
  // the longitude and clamps the latitude; true takes them as they are.
  const POINTS = [
    { args: [44.695, 10.629, false], want: [44.695, 10.629] },
    { args: [44.695, 190, false], want: [44.695, -170] },
    { args: [44.695, -190, false], want: [44.695, 170] },
    { args: [95, 10, false], want: [90, 10] },
    { args: [44.695, 190, true], want: [44.695, 190] },
    { args: [95, 10, true], want: [95, 10] },
    { args: [44.695, 180, false], want: [44.695, 180] },
  ];
  test('LatLng wraps unless told not to', async () => {
    const got = await map.page.evaluate((cases) => cases.map(({ args }) => {
      const p = new google.maps.LatLng(args[0], args[1], args[2]);
      return [p.lat(), p.lng()];
    }), POINTS);
    assert.deepEqual(got, POINTS.map((c) => c.want));
  });
});

describe('page events', () => {
  test('a drag of the map is reported once it starts, a plain tap is not', async () => {
    const map = await openMap(browser, host.url);
    await map.load(st.enableListenDragMap());
    await map.page.mouse.click(200, 200);
    assert.deepEqual(await map.takeEvents(300), []);
    await map.page.mouse.move(200, 300);
    await map.page.mouse.down();
    await map.page.mouse.move(230, 320, { steps: 5 });
    await map.page.mouse.move(260, 340, { steps: 5 });
    await map.page.mouse.up();
    await map.waitEvent('center_changed_event');
    assert.deepEqual(await map.takeEvents(), ['center_changed_event']);
    await map.close();
  });

  test('the tiles listener fires once, on the next view drawn', async () => {
    const map = await openMap(browser, host.url);
    // The first view has been drawn before the app listens.
    await map.page.waitForFunction(() => mapinstance._viewsDrawn >= 1);
    await map.load(st.enableListenMapFullyLoaded());
    assert.deepEqual(await map.takeEvents(300), []);
    await map.load(st.panTo(44.7050, 10.6350));
    await map.waitEvent('map_fullyloaded_event');
    assert.deepEqual(await map.takeEvents(), ['map_fullyloaded_event']);
    await map.load(st.panTo(44.7000, 10.6300));
    assert.deepEqual(await map.takeEvents(400), [], 'only once');
    await map.close();
  });
});
