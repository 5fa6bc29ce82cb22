// The road layer in a real browser: the app's layer statements drawn with
// their styles, the highlighted street over the dimmed network, and taps on
// tracks reported with the tapped row's data.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, roadRows, startBrowser, startHost, TABLE } from './harness.mjs';
import * as st from './statements.mjs';
import {
  COLOURS, NATIVE_OVERLAY_STYLES, OVERLAY_STYLES, highlightStyles, layerStatement,
} from './statements.mjs';

let host, browser, rows;

before(async () => {
  host = await startHost();
  browser = await startBrowser();
  rows = await roadRows(host.url);
});
after(async () => {
  await browser?.close();
  await host?.stop();
});

const CLICK_FIELDS = ['trunk_code', 'street', 'notes', 'frequency', 'street_type', 'zone_code'];
const clickData = (row) => CLICK_FIELDS.map((c) => row[c]).join('|');

// Every track the page draws, in table order, with the style it drew it in.
async function drawnTracks(map) {
  return map.page.evaluate(() => {
    const layers = Object.values(mapinstance._tracks._layers);
    if (layers.length !== 1) return { layers: layers.length };
    const l = layers[0];
    const d = fusionlayer._drawing;
    return {
      layers: 1,
      tracks: d.rows.map((r, t) => ({ trunk: r.values.trunk_code, street: r.values.street, ...l.trackStyle(t), rank: l._rank[t] })),
    };
  });
}

function expectedOverlayStyle(row) {
  if (row.frequency === '0') return { color: COLOURS.cyan, weight: 1.4, opacity: 0.5 };
  if (row.frequency === '1.5') return { color: COLOURS.red, weight: 2.5, opacity: 0.7 };
  if (row.frequency === '7') return { color: COLOURS.blue, weight: 2.5, opacity: 0.7 };
  return { color: COLOURS.red, weight: 1.4, opacity: 0.7 };
}

function hex(c) {
  return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
}

// Metres between two [lat, lng] points near the province, and from a point
// to a segment: enough to pick tracks that stand alone.
const M_PER_DEG_LAT = 111320;
const mPerDegLng = (lat) => 111320 * Math.cos((lat * Math.PI) / 180);
function toMetres(p, ref) {
  return [(p[1] - ref[1]) * mPerDegLng(ref[0]), (p[0] - ref[0]) * M_PER_DEG_LAT];
}
function segmentDistance(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  const t = len2 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2)) : 0;
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

// A long segment of a track of the given frequency whose middle is at
// least `clear` metres from every other track.
function loneSegment(frequency, clear = 80) {
  for (const row of rows) {
    if (row.frequency !== frequency) continue;
    for (let i = 1; i < row.points.length; i++) {
      const a = row.points[i - 1], b = row.points[i];
      const mid = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
      const am = toMetres(a, mid), bm = toMetres(b, mid);
      if (Math.hypot(am[0] - bm[0], am[1] - bm[1]) < 90) continue;
      const near = clear / M_PER_DEG_LAT * 1.5;
      const lonely = rows.every((other) => {
        if (other === row) return true;
        if (!other.points.some((q) => Math.abs(q[0] - mid[0]) < near + 0.01 && Math.abs(q[1] - mid[1]) < near + 0.01)) return true;
        for (let k = 1; k < other.points.length; k++) {
          if (segmentDistance([0, 0], toMetres(other.points[k - 1], mid), toMetres(other.points[k], mid)) < clear) return false;
        }
        return true;
      });
      if (lonely) return { row, a, b, mid };
    }
  }
  throw new Error(`no lone track of frequency ${frequency}`);
}

describe('the road network overlay', () => {
  let map;
  before(async () => {
    map = await openMap(browser, host.url);
    await map.load(layerStatement(TABLE, OVERLAY_STYLES));
    assert.equal(await map.layerDrawn(), true);
  });
  after(() => map.close());

  test('draws every track of the table, each in the style its frequency asks', async () => {
    const drawn = await drawnTracks(map);
    assert.equal(drawn.layers, 1, 'one layer on the track renderer');
    assert.equal(drawn.tracks.length, rows.length);
    const wrong = [];
    drawn.tracks.forEach((t, i) => {
      const want = expectedOverlayStyle(rows[i]);
      if (t.trunk !== rows[i].trunk_code || t.color !== want.color || t.weight !== want.weight || t.opacity !== want.opacity) {
        wrong.push({ row: rows[i].trunk_code, drawn: t, want });
      }
    });
    assert.deepEqual(wrong.slice(0, 5), []);
  });

  // A lone track's middle on the layer's own canvas: its colour, at about
  // its opacity (the line may not cover the whole pixel).
  for (const [frequency, name] of [['0', 'no GPS'], ['1.5', 'high priority'], ['7', 'low priority']]) {
    test(`a ${name} track shows its colour on the canvas`, async () => {
      const seg = loneSegment(frequency);
      const want = expectedOverlayStyle(seg.row);
      await map.view(seg.mid[0], seg.mid[1], 17);
      const at = await map.pixelOf(seg.mid[0], seg.mid[1]);
      const [r, g, b, a] = await map.trackPixel(at.x, at.y);
      const [wr, wg, wb] = hex(want.color);
      assert.ok(Math.abs(r - wr) <= 12 && Math.abs(g - wg) <= 12 && Math.abs(b - wb) <= 12,
        `pixel ${[r, g, b]} for ${want.color}`);
      assert.ok(a <= Math.round(want.opacity * 255) + 2 && a >= want.opacity * 255 * 0.45, `alpha ${a} for ${want.opacity}`);
      // A little way off the line the canvas is empty.
      const off = await map.trackPixel(at.x + 20 * (seg.b[0] === seg.a[0] ? 0 : 1), at.y + 20 * (seg.b[0] === seg.a[0] ? 1 : 0));
      assert.equal(off[3], 0);
    });
  }

  test('weights written as texts draw the same', async () => {
    const m = await openMap(browser, host.url);
    await m.load(layerStatement(TABLE, OVERLAY_STYLES, { quoteWeights: true }));
    await m.layerDrawn();
    const drawn = await drawnTracks(m);
    const high = drawn.tracks.find((t, i) => rows[i].frequency === '1.5');
    assert.deepEqual({ ...high, trunk: undefined, street: undefined, rank: undefined },
      { trunk: undefined, street: undefined, rank: undefined, color: COLOURS.red, weight: 2.5, opacity: 0.7 });
    await m.close();
  });
});

describe('a highlighted street', () => {
  let map;
  before(async () => {
    map = await openMap(browser, host.url);
    await map.load(layerStatement(TABLE, OVERLAY_STYLES));
    await map.layerDrawn();
  });
  after(() => map.close());

  // The page must pick out the very tracks the host gives for the same
  // clause: apostrophes, accents, another letter case.
  const NAMES = ['dei Mille', "Sant'Ambrogio", "Dell'Unità d'Italia", 'Forlì', 'DEI MILLE', 'dei mille'];
  for (const name of NAMES) {
    test(`"${name}" stands out over the dimmed network`, async () => {
      await map.load(layerStatement(TABLE, highlightStyles(name)));
      await map.layerDrawn();
      const hostRows = await roadRows(host.url, `street like '${name.replace(/'/g, "\\'")}'`);
      assert.ok(hostRows.length > 0, 'the host knows the street');
      const chosen = new Set(hostRows.map((r) => r.trunk_code + '/' + r.street));
      const drawn = await drawnTracks(map);
      assert.equal(drawn.layers, 1, 'the new layer drew on the same tracks');
      const lit = drawn.tracks.filter((t) => t.color === COLOURS.highlight);
      assert.deepEqual(new Set(lit.map((t) => t.trunk + '/' + t.street)), chosen);
      for (const t of lit) assert.deepEqual([t.weight, t.opacity], [3.8, 0.7]);
      const dimmed = drawn.tracks.filter((t) => t.color !== COLOURS.highlight);
      for (const t of dimmed) assert.equal(t.opacity, 0.3);
      const lowestLit = Math.min(...lit.map((t) => t.rank));
      const highestDim = Math.max(...dimmed.map((t) => t.rank));
      assert.ok(lowestLit > highestDim, 'the street is drawn over every other track');
    });
  }

  test('on the canvas the street crossing another track shows its own colour', async () => {
    await map.load(layerStatement(TABLE, highlightStyles('dei Mille')));
    await map.layerDrawn();
    // Where the street meets the next track of the grid.
    const street = rows.filter((r) => r.street === 'dei Mille');
    const p = street[1].points[0];
    await map.view(p[0], p[1], 17);
    const at = await map.pixelOf(p[0], p[1]);
    const [r, g, b] = await map.trackPixel(at.x, at.y);
    const [wr, wg, wb] = hex(COLOURS.highlight);
    assert.ok(Math.abs(r - wr) <= 40 && g <= 60 && Math.abs(b - wb) <= 40, `pixel ${[r, g, b]}`);
  });

  test('a name that matches nothing leaves the whole network dimmed', async () => {
    await map.load(layerStatement(TABLE, highlightStyles('Nessuna Via Così')));
    await map.layerDrawn();
    const drawn = await drawnTracks(map);
    assert.equal(drawn.tracks.filter((t) => t.color === COLOURS.highlight).length, 0);
    assert.equal(drawn.tracks.length, rows.length);
  });
});

describe('a tap on a track', () => {
  let map, seg;
  before(async () => {
    map = await openMap(browser, host.url);
    await map.load(layerStatement(TABLE, OVERLAY_STYLES));
    await map.layerDrawn();
    seg = loneSegment('7');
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
    const { first, second, at } = joint();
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
function joint(clear = 40) {
  const near = clear / M_PER_DEG_LAT * 1.5 + 0.002;
  for (const row of rows) {
    for (const at of [row.points[0], row.points[row.points.length - 1]]) {
      const close = rows.filter((other) => other.points.some((q) => Math.abs(q[0] - at[0]) < near && Math.abs(q[1] - at[1]) < near))
        .filter((other) => {
          for (let k = 1; k < other.points.length; k++) {
            if (segmentDistance([0, 0], toMetres(other.points[k - 1], at), toMetres(other.points[k], at)) < clear) return true;
          }
          return false;
        });
      if (close.length !== 2) continue;
      const ends = close.map((r) => {
        const starts = r.points[0][0] === at[0] && r.points[0][1] === at[1];
        const ends = r.points[r.points.length - 1][0] === at[0] && r.points[r.points.length - 1][1] === at[1];
        if (!starts && !ends) return null;
        return { row: r, away: starts ? r.points[1] : r.points[r.points.length - 2] };
      });
      if (ends.some((e) => !e)) continue;
      const [u, v] = ends.map((e) => toMetres(e.away, at));
      const cos = (u[0] * v[0] + u[1] * v[1]) / (Math.hypot(...u) * Math.hypot(...v));
      if (cos > 0.5 || cos < -0.5 || Math.hypot(...u) < 15 || Math.hypot(...v) < 15) continue;
      return { first: ends[0], second: ends[1], at };
    }
  }
  throw new Error('no joint of two tracks alone');
}

describe('the variants', () => {
  test('the native view evaluates the statement without its scheme and hears "as3:" events', async () => {
    const map = await openMap(browser, host.url);
    await map.evalJs(layerStatement(TABLE, NATIVE_OVERLAY_STYLES, { p: 'as3:', scheme: '' }));
    await map.layerDrawn();
    const drawn = await drawnTracks(map);
    assert.ok(drawn.tracks.every((t) => t.weight === 2.5), 'every rule at 2.5');
    assert.ok(drawn.tracks.filter((t, i) => rows[i].frequency === '0').every((t) => t.color === COLOURS.cyan && t.opacity === 0.7));
    const seg = loneSegment('1.5');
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
    const seg = loneSegment('7');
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
      const seg = loneSegment('7');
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
