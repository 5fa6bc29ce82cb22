// Taps on the road layer in a real browser: the tapped row's data reported
// within a finger's reach, the variants' events, and odd query replies.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, sharedHost, TABLE } from './harness.mjs';
import * as st from './statements.mjs';
import { COLOURS, NATIVE_OVERLAY_STYLES, OVERLAY_STYLES, layerStatement } from './statements.mjs';

let host, browser, rows;
sharedHost((shared) => ({ host, browser, rows } = shared));

import { clickData, drawnTracks, joint, loneSegment } from './roads.mjs';

describe('a tap on a track', () => {
  let map, seg;
  before(async () => {
    map = await openMap(browser, host.url);
    await map.load(layerStatement(TABLE, OVERLAY_STYLES));
    await map.layerDrawn();
    seg = loneSegment(rows, '7');
    await map.view(seg.mid[0], seg.mid[1], 17);
  });
  after(() => map.close());

  // Points along the normal of the segment, from its middle, in pixels.
  async function across(offset) {
    const a = await map.pixelOf(seg.a[0], seg.a[1]);
    const b = await map.pixelOf(seg.b[0], seg.b[1]);
    const m = await map.pixelOf(seg.mid[0], seg.mid[1]);
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    return { x: m.x - ((b.y - a.y) / len) * offset, y: m.y + ((b.x - a.x) / len) * offset };
  }

  const TAPS = [
    { name: 'on the line', offset: 0, hits: true },
    { name: 'a few pixels off, within a finger', offset: 9, hits: true },
    { name: 'on the other side, within a finger', offset: -13, hits: true },
    { name: 'beyond a finger', offset: 1.25 + 12 + 4, hits: false },
    { name: 'far away', offset: 45, hits: false },
  ];
  for (const tap of TAPS) {
    test(`${tap.name} ${tap.hits ? 'reports the row' : 'reports nothing'}`, async () => {
      await map.takeEvents();
      const p = await across(tap.offset);
      await map.page.mouse.click(p.x, p.y);
      const events = await map.takeEvents(tap.hits ? 0 : 400);
      if (tap.hits) {
        await map.waitEvent('layer_clicked_event_');
        const all = events.concat(await map.takeEvents());
        assert.deepEqual(all, ['layer_clicked_event_' + clickData(seg.row)]);
      } else {
        assert.deepEqual(events, []);
      }
    });
  }

  test('of two tracks within reach, the nearer one is reported', async () => {
    // Two tracks meet at an angle with no third one near: a tap beside one
    // of them, within reach of both, goes to the one it is nearer.
    const { first, second, at } = joint(rows);
    await map.view(at[0], at[1], 18);
    const j = await map.pixelOf(at[0], at[1]);
    const along = await map.pixelOf(first.away[0], first.away[1]);
    const other = await map.pixelOf(second.away[0], second.away[1]);
    const len = Math.hypot(along.x - j.x, along.y - j.y);
    const ux = (along.x - j.x) / len, uy = (along.y - j.y) / len;
    // 8 px along the first track, 3 px beside it, on the side away from the second.
    let nx = -uy, ny = ux;
    if (nx * (other.x - j.x) + ny * (other.y - j.y) > 0) { nx = -nx; ny = -ny; }
    await map.takeEvents();
    await map.page.mouse.click(j.x + ux * 8 + nx * 3, j.y + uy * 8 + ny * 3);
    await map.waitEvent('layer_clicked_event_');
    assert.deepEqual(await map.takeEvents(), ['layer_clicked_event_' + clickData(first.row)]);
    // And the same beside the second track.
    const len2 = Math.hypot(other.x - j.x, other.y - j.y);
    const vx = (other.x - j.x) / len2, vy = (other.y - j.y) / len2;
    let mx = -vy, my = vx;
    if (mx * (along.x - j.x) + my * (along.y - j.y) > 0) { mx = -mx; my = -my; }
    await map.page.mouse.click(j.x + vx * 8 + mx * 3, j.y + vy * 8 + my * 3);
    await map.waitEvent('layer_clicked_event_');
    assert.deepEqual(await map.takeEvents(), ['layer_clicked_event_' + clickData(second.row)]);
    await map.view(seg.mid[0], seg.mid[1], 17);
  });
});

// An end point where exactly two tracks meet at a good angle (over 60
// degrees) and no third track comes within `clear` metres.

describe('the variants', () => {
  test('the native view evaluates the statement without its scheme and hears "as3:" events', async () => {
    const map = await openMap(browser, host.url);
    await map.evalJs(layerStatement(TABLE, NATIVE_OVERLAY_STYLES, { p: 'as3:', scheme: '' }));
    await map.layerDrawn();
    const drawn = await drawnTracks(map);
    assert.ok(drawn.tracks.every((t) => t.weight === 2.5), 'every rule at 2.5');
    assert.ok(drawn.tracks.filter((t, i) => rows[i].frequency === '0').every((t) => t.color === COLOURS.cyan && t.opacity === 0.7));
    const seg = loneSegment(rows, '1.5');
    await map.view(seg.mid[0], seg.mid[1], 17);
    const at = await map.pixelOf(seg.mid[0], seg.mid[1]);
    await map.page.mouse.click(at.x, at.y);
    await map.waitEvent('as3:layer_clicked_event_');
    assert.deepEqual(await map.takeEvents(), ['as3:layer_clicked_event_' + clickData(seg.row)]);
    assert.deepEqual(map.errors, []);
    await map.close();
  });

  test('clearMap removes the layer and the next overlay draws it again', async () => {
    const map = await openMap(browser, host.url);
    await map.load(layerStatement(TABLE, OVERLAY_STYLES));
    await map.layerDrawn();
    await map.load('javascript:clearMap();');
    await map.settle();
    assert.equal(await map.page.evaluate(() => fusionlayer), null);
    assert.equal(await map.page.evaluate(() => Object.keys(mapinstance._tracks._layers).length), 0);
    const seg = loneSegment(rows, '7');
    await map.view(seg.mid[0], seg.mid[1], 17);
    const at = await map.pixelOf(seg.mid[0], seg.mid[1]);
    assert.equal((await map.trackPixel(at.x, at.y))[3], 0, 'nothing drawn');
    await map.page.mouse.click(at.x, at.y);
    assert.deepEqual(await map.takeEvents(300), []);
    await map.load(layerStatement(TABLE, OVERLAY_STYLES));
    await map.layerDrawn();
    assert.ok((await map.trackPixel(at.x, at.y))[3] > 0, 'drawn again');
    await map.close();
  });
});

describe('odd replies from the query API', () => {
  const GOOD = (trunk, lat) => [{ geometry: { type: 'LineString', coordinates: [[10.45, lat], [10.46, lat]] } },
    trunk, 'Buona', '', '7', 'Via', 'Z1'];
  const REPLIES = [
    {
      name: 'rows with broken geometry or too few fields are left out',
      body: JSON.stringify({ rows: [GOOD('g1', 44.55), [null, 'x1'], ['text', 'x2'], [{ geometry: { type: 'Point', coordinates: [10.45, 44.5] } }, 'x3'],
        [], [{ geometry: { type: 'LineString', coordinates: [[10.45, 'a'], [10.46]] } }, 'x4'],
        [{ geometry: { type: 'MultiLineString', coordinates: [[[10.45, 44.56], [10.46, 44.56]], [[10.47, 44.56], [10.48, 44.56]]] } }, 'm1', 'Multi', '', '1.5', 'Via', 'Z1'],
        GOOD('g2', 44.57)] }),
      drawn: ['g1', 'm1', 'g2'],
    },
    { name: 'a reply without rows draws nothing', body: JSON.stringify({ kind: 'fusiontables#sqlresponse', columns: [] }), drawn: [] },
    { name: 'a reply that is no JSON draws nothing', body: '<html>oops</html>', drawn: null },
    { name: 'a refused query draws nothing', status: 500, body: '', drawn: null },
  ];
  for (const r of REPLIES) {
    test(r.name, async () => {
      const map = await openMap(browser, host.url, {
        prepare: (page) => page.route('**/fusiontables/v1/query?**', (route) =>
          route.fulfill({ status: r.status || 200, contentType: 'application/json', body: r.body })),
      });
      await map.load(layerStatement(TABLE, OVERLAY_STYLES));
      const ok = await map.layerDrawn();
      if (r.drawn === null) {
        assert.equal(ok, false);
        assert.equal(await map.page.evaluate(() => fusionlayer._drawing), null);
      } else {
        assert.equal(ok, true);
        const trunks = await map.page.evaluate(() => fusionlayer._drawing.rows.filter((row) => row.lines.length).map((row) => row.values.trunk_code));
        assert.deepEqual(trunks, r.drawn);
      }
      // The page goes on: the check answers, the map moves.
      await map.load(st.checkPageLoaded());
      await map.waitEvent('map_js_loaded_event');
      assert.deepEqual(map.errors.filter((e) => !e.includes('Failed to load resource')), []);
      await map.close();
    });
  }
});

describe('a finger on a touch screen', () => {
  // A phone's screen has two or three device pixels to the CSS pixel.
  for (const scale of [1, 2, 3]) {
    test(`a tap beside a track takes the track (${scale} device pixels a pixel)`, async () => {
      const context = await browser.newContext({ viewport: { width: 480, height: 640 }, hasTouch: true, deviceScaleFactor: scale });
      const seg = loneSegment(rows, '7');
      const map = await openMap(context, host.url);
      await map.load(layerStatement(TABLE, OVERLAY_STYLES));
      await map.layerDrawn();
      await map.view(seg.mid[0], seg.mid[1], 17);
      const a = await map.pixelOf(seg.a[0], seg.a[1]);
      const b = await map.pixelOf(seg.b[0], seg.b[1]);
      const m = await map.pixelOf(seg.mid[0], seg.mid[1]);
      const len = Math.hypot(b.x - a.x, b.y - a.y);
      const nx = -(b.y - a.y) / len, ny = (b.x - a.x) / len;
      // The line is drawn where the point is, at this scale too.
      const [, , , alpha] = await map.trackPixel(m.x, m.y);
      assert.ok(alpha > 100, `alpha ${alpha} on the line`);
      await map.page.touchscreen.tap(m.x + nx * 10, m.y + ny * 10);
      await map.waitEvent('layer_clicked_event_');
      assert.deepEqual(await map.takeEvents(), ['layer_clicked_event_' + clickData(seg.row)]);
      await map.page.touchscreen.tap(m.x + nx * 20, m.y + ny * 20);
      assert.deepEqual(await map.takeEvents(400), []);
      await map.close();
      await context.close();
    });
  }
});
