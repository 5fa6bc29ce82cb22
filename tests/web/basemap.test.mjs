// Under the road layer: the page's own light map drawn from the host's road
// table (no tile server is reachable here), or a deployment's tiles when the
// page settings name them; and the attribution's links to the provider.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { openMap, REPO, sharedHost } from './harness.mjs';
import * as st from './statements.mjs';

let host, browser, rows;
sharedHost((shared) => ({ host, browser, rows } = shared));

// How many pixels of a canvas in a pane are drawn at all.
const inked = (map, selector) => map.page.evaluate((sel) => {
  const c = document.querySelector(sel);
  const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
  let n = 0;
  for (let i = 3; i < d.length; i += 4) if (d[i]) n++;
  return n;
}, selector);

describe('the page\'s own basemap', () => {
  let map;
  before(async () => {
    map = await openMap(browser, host.url);
    await map.page.waitForFunction(() => mapinstance._viewsDrawn >= 1);
  });
  after(() => map.close());

  test('draws every street of the table in light grey, and says the view is drawn', async () => {
    const base = await map.page.evaluate(() => {
      const pane = mapinstance._leaflet.getPane('basemap');
      const renderers = Object.values(mapinstance._leaflet._layers).filter((l) => l._geo && l._renderer && l._renderer.options.pane === 'basemap');
      return { canvases: pane.querySelectorAll('canvas').length, tracks: renderers.map((l) => l._geo.count), styles: renderers.map((l) => l._styles) };
    });
    assert.equal(base.canvases, 1);
    assert.deepEqual(base.tracks, [rows.length]);
    assert.equal(base.styles[0].length, 1, 'one style for all');
    const [r, g, b] = [1, 3, 5].map((i) => parseInt(base.styles[0][0].color.slice(i, i + 2), 16));
    assert.ok(Math.min(r, g, b) >= 0xc0 && Math.max(r, g, b) - Math.min(r, g, b) <= 16, base.styles[0][0].color);
    // A street's point is inked on the basemap's canvas.
    const p = rows[0].points[1];
    await map.view(p[0], p[1], 15);
    const at = await map.pixelOf(p[0], p[1]);
    const px = await map.page.evaluate(([x, y]) => {
      const c = mapinstance._leaflet.getPane('basemap').querySelector('canvas');
      const rect = c.getBoundingClientRect();
      return Array.from(c.getContext('2d').getImageData(Math.round(x - rect.left), Math.round(y - rect.top), 1, 1).data);
    }, [at.x, at.y]);
    assert.ok(px[3] > 200, `basemap pixel ${px}`);
  });

  test('names the streets only from close by', async () => {
    const p = rows.find((r) => r.street === 'dei Mille').points[0];
    await map.view(p[0], p[1], 15);
    await map.settle();
    assert.equal(await inked(map, 'canvas.street-labels'), 0, 'no names at zoom 15');
    await map.view(p[0], p[1], 16);
    await map.settle();
    assert.ok(await inked(map, 'canvas.street-labels') > 200, 'names at zoom 16');
  });

  test('the zoom for names is a setting', async () => {
    const m = await openMap(browser, host.url, { settings: { labelMinZoom: 17 } });
    await m.page.waitForFunction(() => mapinstance._viewsDrawn >= 1);
    const p = rows.find((r) => r.street === 'dei Mille').points[0];
    await m.view(p[0], p[1], 16);
    assert.equal(await inked(m, 'canvas.street-labels'), 0, 'no names at zoom 16');
    await m.view(p[0], p[1], 17);
    assert.ok(await inked(m, 'canvas.street-labels') > 200, 'names at zoom 17');
    await m.close();
  });

  test('each new view drawn is a "tilesloaded"', async () => {
    const before = await map.page.evaluate(() => mapinstance._viewsDrawn);
    await map.load(st.enableListenMapFullyLoaded());
    await map.load(st.panTo(44.70, 10.62));
    await map.waitEvent('map_fullyloaded_event');
    assert.ok(await map.page.evaluate(() => mapinstance._viewsDrawn) > before);
  });
});

describe('the land and the names', () => {
  let map, land;
  before(async () => {
    land = await (await fetch(host.url + 'app-services/basemap.json')).json();
    map = await openMap(browser, host.url);
    await map.page.waitForFunction(() => mapinstance._viewsDrawn >= 1);
    await map.page.waitForFunction(() => mapinstance._leaflet.getPane('land').querySelector('canvas'));
  });
  after(() => map.close());

  // The colour of the land canvas at a point, and of the page's setting for a kind.
  const landPixel = async (lat, lng) => {
    const at = await map.pixelOf(lat, lng);
    return map.page.evaluate(([x, y]) => {
      const c = mapinstance._leaflet.getPane('land').querySelector('canvas');
      const r = c.getBoundingClientRect();
      const k = c.width / r.width;
      return Array.from(c.getContext('2d').getImageData(Math.round((x - r.left) * k), Math.round((y - r.top) * k), 1, 1).data);
    }, [at.x, at.y]);
  };
  const fillOf = (kind) => map.page.evaluate((k) => MAP_SETTINGS.landFills[k].fill, kind);
  const near = (px, hex, tolerance = 6) => [1, 3, 5].every((i, n) => Math.abs(px[n] - parseInt(hex.slice(i, i + 2), 16)) <= tolerance);

  // A point well inside an area: for the river, between its banks; else
  // the middle of its outline.
  function inner(area) {
    const ring = area.ring;
    if (area.kind === 'water') {
      const half = ring.length / 2, i = Math.floor(half / 2);
      return [(ring[i][0] + ring[ring.length - 1 - i][0]) / 2, (ring[i][1] + ring[ring.length - 1 - i][1]) / 2];
    }
    const sum = ring.reduce((s, p) => [s[0] + p[0], s[1] + p[1]], [0, 0]);
    return [sum[0] / ring.length, sum[1] / ring.length];
  }

  const FILLS = [
    { kind: 'water', pick: (a) => a.kind === 'water' },
    { kind: 'park', pick: (a) => a.kind === 'park' && a.ring.length === 32 },
    { kind: 'built', pick: (a) => a.kind === 'built' && a.ring.length === 48 },
  ];
  for (const f of FILLS) {
    test(`${f.kind} is a light fill of its own colour`, async () => {
      const area = land.areas.find(f.pick);
      assert.ok(area, f.kind);
      const [lat, lng] = inner(area);
      await map.view(lat, lng, 15);
      const px = await landPixel(lat, lng);
      const want = await fillOf(f.kind);
      assert.ok(near(px, want), `${f.kind}: ${px} for ${want}`);
      assert.ok(Math.min(px[0], px[1], px[2]) >= 0xb0, `light: ${px}`);
    });
  }

  test('the fills lie under the streets and take no taps', async () => {
    const order = await map.page.evaluate(() => ['land', 'basemap', 'overlayPane'].map((p) => Number(getComputedStyle(mapinstance._leaflet.getPane(p)).zIndex)));
    assert.ok(order[0] < order[1] && order[1] < order[2], String(order));
    assert.equal(await map.page.evaluate(() => getComputedStyle(mapinstance._leaflet.getPane('land').querySelector('canvas')).pointerEvents), 'none');
  });

  // At the opening view the town and its quarters are named, and the main
  // roads from zoom 14; the other streets only from close by.
  const ZOOMS = [
    { zoom: 13, places: true, main: false, streets: false },
    { zoom: 14, places: true, main: true, streets: false },
    // Close by, the streets' names take the old centre from the town's.
    { zoom: 16, places: false, main: true, streets: true },
  ];
  for (const z of ZOOMS) {
    test(`at zoom ${z.zoom}: places ${z.places}, main roads ${z.main}, other streets ${z.streets}`, async () => {
      await map.view(44.6983, 10.6312, z.zoom);
      await map.settle();
      for (const [sel, want] of [['canvas.place-labels', z.places], ['canvas.main-road-labels', z.main], ['canvas.street-labels', z.streets]]) {
        const n = await inked(map, sel);
        assert.equal(n > 200, want, `${sel}: ${n} pixels`);
      }
    });
  }

  test('the town, a quarter and a village are named where they are', async () => {
    const town = land.places.find((p) => p.kind === 'town' && p.name === 'Reggio Emilia');
    const quarter = land.places.find((p) => p.kind === 'quarter');
    const village = land.places.find((p) => p.kind === 'village');
    for (const [p, zoom] of [[town, 14], [quarter, 14], [village, 14]]) {
      await map.view(p.lat, p.lng, zoom);
      await map.settle();
      const at = await map.pixelOf(p.lat, p.lng);
      // Ink on the place canvas right where the name is centred.
      const n = await map.page.evaluate(([x, y]) => {
        const c = document.querySelector('canvas.place-labels');
        const r = c.getBoundingClientRect();
        const k = c.width / r.width;
        const d = c.getContext('2d').getImageData(Math.round((x - r.left - 30) * k), Math.round((y - r.top - 6) * k), Math.round(60 * k), Math.round(12 * k)).data;
        let m = 0;
        for (let i = 3; i < d.length; i += 4) if (d[i]) m++;
        return m;
      }, [at.x, at.y]);
      assert.ok(n > 40, `${p.name}: ${n}`);
    }
  });

  test('a small colour key says which colour is which priority', async () => {
    const rows = await map.page.evaluate(() => Array.from(document.querySelectorAll('.colour-key .colour-key-row')).map((r) => ({
      text: r.textContent, colour: getComputedStyle(r.querySelector('span')).backgroundColor })));
    const rgb = (hex) => `rgb(${[1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)).join(', ')})`;
    assert.deepEqual(rows, [
      { text: 'Priorità alta', colour: rgb(st.COLOURS.red) },
      { text: 'Priorità bassa', colour: rgb(st.COLOURS.blue) },
      { text: 'Senza GPS', colour: rgb(st.COLOURS.cyan) },
    ]);
    const box = await map.page.locator('.colour-key').boundingBox();
    assert.ok(box.width < 160 && box.height < 70, JSON.stringify(box));
    assert.equal(await map.page.evaluate(() => getComputedStyle(document.querySelector('.colour-key')).pointerEvents), 'none');
  });
});

describe('the attribution', () => {
  // A tap on a link leaves the map for the provider's site: the app spots
  // the address by its "www.google." and "maps.google." fragments.
  const LINKS = [
    { name: 'terms', selector: 'a.terms-link', fragment: 'www.google.', also: '/help/terms_maps' },
    { name: 'provider map', selector: 'a.provider-link', fragment: 'maps.google.', also: 'll=44.69830,10.63120' },
  ];
  for (const link of LINKS) {
    test(`the ${link.name} link goes to the provider's site`, async () => {
      const map = await openMap(browser, host.url);
      const box = await map.page.locator(link.selector).boundingBox();
      await map.page.mouse.click(box.x + box.width / 2, box.y + box.height / 2);
      await map.waitEvent(link.fragment);
      const [url] = await map.takeEvents();
      assert.ok(url.includes(link.fragment) && url.includes(link.also), url);
      await map.close();
    });
  }

  test('the provider map link follows the view', async () => {
    const map = await openMap(browser, host.url);
    await map.view(44.71, 10.6, 15);
    const href = await map.page.locator('a.provider-link').getAttribute('href');
    assert.equal(href, 'https://maps.google.com/maps?ll=44.71000,10.60000&z=15');
    await map.close();
  });
});

describe('with a tile address in the page settings', () => {
  test('the tiles lie under the road layer, and their load is the "tilesloaded"', async () => {
    const png = readFileSync(path.join(REPO, 'web/map/icons/icon-mypos.png'));
    const asked = [];
    const map = await openMap(browser, host.url, {
      settings: { tileUrl: 'http://tiles.invalid/{z}/{x}/{y}.png', tileAttribution: 'Tiles: Test' },
      prepare: (page) => page.route('http://tiles.invalid/**', (route) => {
        asked.push(route.request().url());
        return route.fulfill({ status: 200, contentType: 'image/png', body: png });
      }),
    });
    await map.page.waitForFunction(() => mapinstance._viewsDrawn >= 1);
    assert.ok(asked.length > 0 && asked.every((u) => /^http:\/\/tiles\.invalid\/14\/\d+\/\d+\.png$/.test(u)), asked.slice(0, 3).join(' '));
    assert.equal(await map.page.evaluate(() => mapinstance._leaflet.getPane('basemap').querySelectorAll('canvas').length), 0);
    assert.match(await map.page.locator('.leaflet-control-attribution').innerText(), /Tiles: Test/);
    await map.load(st.enableListenMapFullyLoaded());
    await map.load(st.panTo(44.66, 10.66));
    await map.waitEvent('map_fullyloaded_event');
    await map.close();
  });
});
