// The road layer in a real browser: the app's layer statements drawn with
// their styles, and the highlighted street over the dimmed network.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, roadRows, sharedHost, TABLE } from './harness.mjs';
import { COLOURS, OVERLAY_STYLES, highlightStyles, layerStatement } from './statements.mjs';

let host, browser, rows;
sharedHost((shared) => ({ host, browser, rows } = shared));

import { drawnTracks, expectedOverlayStyle, hex, loneSegment } from './roads.mjs';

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
      const seg = loneSegment(rows, frequency);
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

// Each rule's where clause against the host's rows, worked out here: the
// track takes the style of the last rule it meets.
describe('rules of every kind', () => {
  const style = (n) => ({ color: `#${String(n).padStart(2, '0').repeat(3)}`, weight: String(1 + n / 10), opacity: 0.5 });
  const never = () => false;
  const CASES = {
    'one of each clause': [
      [null, () => true],
      ["frequency = '7' AND zone_code = 'Z3'", (r) => r.frequency === '7' && r.zone_code === 'Z3'],
      ["street_type IN ('Piazza', 'Corso')", (r) => r.street_type === 'Piazza' || r.street_type === 'Corso'],
      ["street like 'dei %'", (r) => /^dei /i.test(r.street)],
      ["no_such_column = 'x'", never],
      ["frequency = ", never],
      ["zone_code = 'Z3' AND street_type = 'Via' AND frequency IN ('1.5', '0')",
        (r) => r.zone_code === 'Z3' && r.street_type === 'Via' && (r.frequency === '1.5' || r.frequency === '0')],
    ],
    'more rules than one mask holds': [
      ["frequency = '0'", (r) => r.frequency === '0'],
      ...Array.from({ length: 31 }, () => ["frequency = 'none'", never]),
      ["frequency = '7'", (r) => r.frequency === '7'],
    ],
  };
  for (const [name, rules] of Object.entries(CASES)) {
    test(name, async () => {
      const map = await openMap(browser, host.url);
      const styles = rules.map(([where], n) => ({ where, ...style(n + 1) }));
      await map.load(layerStatement(TABLE, styles));
      await map.layerDrawn();
      const drawn = await drawnTracks(map);
      assert.equal(drawn.tracks.length, rows.length);
      const wrong = [];
      const counts = new Array(rules.length + 1).fill(0);
      drawn.tracks.forEach((t, i) => {
        let want = 0;
        rules.forEach(([, meets], n) => { if (meets(rows[i])) want = n + 1; });
        counts[want]++;
        const w = want ? style(want) : { color: '#9C3995', weight: '1.4', opacity: 0.7 };
        if (t.color !== w.color || t.weight !== Number(w.weight) || t.opacity !== w.opacity) {
          wrong.push({ row: rows[i].trunk_code, drawn: t, want: w });
        }
      });
      assert.deepEqual(wrong.slice(0, 5), []);
      // The fixture must give each rule that can match a track of its own.
      rules.forEach(([, meets], n) => { if (meets !== never) assert.ok(counts[n + 1] > 0, `rule ${n + 1} decides no track`); });
      await map.close();
    });
  }
});

// The one request the page sends for the road network, byte for byte as it
// leaves the browser: the edge keeps the reply under these bytes and is
// warmed with them (host/lib/AppRequests.cpp says the same literal).
describe('the road network request', () => {
  const NETWORK = '/fusiontables/v1/query?sql=SELECT%20location%2C%20trunk_code%2C%20street%2C%20notes%2C%20' +
    `frequency%2C%20street_type%2C%20zone_code%20FROM%20${TABLE}&key=tormello-local-key`;
  for (const [name, styles] of [['the overlay', OVERLAY_STYLES], ["a highlighted Sant'Ambrogio", highlightStyles("Sant'Ambrogio")]]) {
    test(`for ${name} is the network's query, once`, async () => {
      const asked = [];
      const map = await openMap(browser, host.url, {
        prepare: (page) => page.on('request', (req) => {
          const u = new URL(req.url());
          if (u.pathname.includes('/fusiontables/')) asked.push(u.pathname + u.search);
        }),
      });
      await map.load(layerStatement(TABLE, styles));
      assert.equal(await map.layerDrawn(), true);
      assert.deepEqual(asked, [NETWORK]);
      await map.close();
    });
  }
});

// A statement with an apostrophe leaves the browser with it as %27, though
// encodeURIComponent keeps it: the page's bytes are the browser's.
test('an apostrophe in a statement leaves the browser as %27', async () => {
  const asked = [];
  const map = await openMap(browser, host.url, {
    prepare: (page) => page.on('request', (req) => {
      const u = new URL(req.url());
      if (u.pathname.includes('/fusiontables/')) asked.push(u.pathname + u.search);
    }),
  });
  await map.page.evaluate((t) => TormelloMapInternals.fetchRows(`SELECT location FROM ${t} WHERE street = 'Sant\\'Ambrogio'`, 0, ['location']), TABLE);
  assert.deepEqual(asked.filter((a) => a.includes('WHERE')), ['/fusiontables/v1/query?sql=SELECT%20location%20FROM%20' + TABLE +
    '%20WHERE%20street%20%3D%20%27Sant%5C%27Ambrogio%27&key=tormello-local-key']);
  await map.close();
});
