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
