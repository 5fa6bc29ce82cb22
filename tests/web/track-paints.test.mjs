// The road layer's kept pictures, one a style: a restyle lays them on the
// canvas at the new opacities and repaints only where tracks change style.
// What shows must be what a fresh painting of the same styles shows, in the
// view of the restyle and after the user moves the map.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, sharedHost, TABLE } from './harness.mjs';
import { COLOURS, OVERLAY_STYLES, highlightStyles, layerStatement } from './statements.mjs';
import { againstFreshPainting, expectedOverlayStyle, hex, loneSegmentOf } from './roads.mjs';

let host, browser, rows;
sharedHost((shared) => ({ host, browser, rows } = shared));

const lower = (s) => s.toLowerCase();
// Names a like clause takes as they are: no wildcard, no quote.
const plainName = (r) => /^[A-Za-z ]+$/.test(r.street);

describe('the kept pictures of the road layer', () => {
  let map, streetA, streetB, other;
  before(async () => {
    // Three streets a few hundred metres apart: two of high priority, one of low.
    streetA = loneSegmentOf(rows, (r) => plainName(r) && r.frequency === '1.5', 60);
    const near = (r) => r.points.some((p) => Math.abs(p[0] - streetA.mid[0]) < 0.004 && Math.abs(p[1] - streetA.mid[1]) < 0.0055);
    const notYet = (r) => ![streetA, streetB].some((s) => s && lower(s.row.street) === lower(r.street));
    streetB = loneSegmentOf(rows, (r) => plainName(r) && r.frequency === '7' && notYet(r) && near(r), 60);
    other = loneSegmentOf(rows, (r) => r.frequency === '1.5' && notYet(r) && near(r), 60);
    map = await openMap(browser, host.url);
    await map.load(layerStatement(TABLE, OVERLAY_STYLES));
    assert.equal(await map.layerDrawn(), true);
    await showAll();
  });
  after(() => map?.close());

  // One view with the three segments in it.
  async function showAll() {
    await map.page.evaluate((pts) => mapinstance._leaflet.fitBounds(pts, { padding: [40, 40], maxZoom: 17, animate: false }),
      [streetA.mid, streetB.mid, other.mid]);
    await map.settle();
  }

  async function restyle(styles) {
    await map.load(layerStatement(TABLE, styles));
    await map.layerDrawn();
    await map.settle();
  }

  // The canvas at a segment's middle: its colour at about its opacity.
  async function expectAt(seg, colour, opacity) {
    const at = await map.pixelOf(seg.mid[0], seg.mid[1]);
    const [r, g, b, a] = await map.trackPixel(at.x, at.y);
    const [wr, wg, wb] = hex(colour);
    const what = `${seg.row.street} (${seg.row.frequency}): ${[r, g, b, a]} for ${colour} at ${opacity}`;
    assert.ok(Math.abs(r - wr) <= 12 && Math.abs(g - wg) <= 12 && Math.abs(b - wb) <= 12, what);
    assert.ok(a <= Math.round(opacity * 255) + 2 && a >= opacity * 255 * 0.45, what);
  }

  const paintsNow = () => map.page.evaluate(() => {
    const l = fusionlayer._drawing.layer;
    const before = window.__canvases || new Set();
    window.__canvases = new Set(l._paints.map((p) => p.canvas));
    return { count: l._paints.length, kept: l._paints.filter((p) => before.has(p.canvas)).length };
  });

  const againstFresh = () => againstFreshPainting(map);

  test('a restyle for one street keeps the pictures and shows the street over the dimmed network', async () => {
    assert.ok((await paintsNow()).count >= 3, 'one picture a style of the overlay');
    await expectAt(streetA, COLOURS.red, 0.7);
    await restyle(highlightStyles(streetA.row.street));
    const paints = await paintsNow();
    assert.ok(paints.kept >= 3, `the dimmed styles keep their pictures (${paints.kept} of ${paints.count})`);
    await expectAt(streetA, COLOURS.highlight, 0.7);
    await expectAt(streetB, COLOURS.blue, 0.3);
    await expectAt(other, COLOURS.red, 0.3);
    const cmp = await againstFresh();
    assert.ok(cmp.painted > 1000, 'the view shows tracks');
    assert.ok(cmp.differ <= 8, `${cmp.differ} of ${cmp.painted} pixels differ from a fresh painting`);
  });

  test('another street takes the highlight: the first goes back among the dimmed', async () => {
    await restyle(highlightStyles(streetA.row.street));
    await restyle(highlightStyles(streetB.row.street));
    await expectAt(streetB, COLOURS.highlight, 0.7);
    await expectAt(streetA, COLOURS.red, 0.3);
    await expectAt(other, COLOURS.red, 0.3);
    const cmp = await againstFresh();
    assert.ok(cmp.differ <= 8, `${cmp.differ} of ${cmp.painted} pixels differ from a fresh painting`);
  });

  test('back to the overlay, every track in its own colour at its own opacity', async () => {
    await restyle(highlightStyles(streetB.row.street));
    await restyle(OVERLAY_STYLES);
    for (const seg of [streetA, streetB, other]) {
      const want = expectedOverlayStyle(seg.row);
      await expectAt(seg, want.color, want.opacity);
    }
    const cmp = await againstFresh();
    assert.ok(cmp.differ <= 8, `${cmp.differ} of ${cmp.painted} pixels differ from a fresh painting`);
  });

  test('a pan and a zoom after a restyle keep it', async () => {
    await restyle(highlightStyles(streetA.row.street));
    for (const zoom of [15, 17]) {
      for (const [seg, colour, opacity] of [[streetA, COLOURS.highlight, 0.7], [other, COLOURS.red, 0.3]]) {
        await map.view(seg.mid[0], seg.mid[1], zoom);
        await expectAt(seg, colour, opacity);
      }
    }
    await showAll();
    await expectAt(streetA, COLOURS.highlight, 0.7);
    await expectAt(streetB, COLOURS.blue, 0.3);
  });
});

// A repaint clears as far as the strokes reach, not only the boxes of the
// tracks' points: a wide line lying just above a square's edge leaves
// nothing of itself below it when it changes style.
describe('a repaint reaches as far as the strokes', () => {
  test('a wide track moved to a thin style leaves no trace past its square', async () => {
    const map = await openMap(browser, host.url);
    try {
      const left = await map.page.evaluate(async () => {
        const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
        const lm = mapinstance._leaflet, r = L.canvas({ padding: 0 }).addTo(lm);
        await frames();
        const m = r._container.width / (r._bounds.max.x - r._bounds.min.x);
        // Device row 318.5: a line 6 wide covers 315.5-321.5, over the
        // edge of the squares at 320.
        const at = (dx, dy) => lm.layerPointToLatLng([dx / m + r._bounds.min.x, dy / m + r._bounds.min.y]);
        const a = at(100, 318.5), b = at(300, 318.5), c = at(100, 100), d = at(300, 100);
        const rows = [
          { values: {}, lines: [[[a.lat, a.lng], [b.lat, b.lng]]] },
          { values: {}, lines: [[[c.lat, c.lng], [d.lat, d.lng]]] },
        ];
        const wide = { color: '#ff0000', weight: 6, opacity: 1 }, thin = { color: '#0000ff', weight: 2, opacity: 1 };
        const layer = new TormelloTracks.TrackLayer(TormelloTracks.TrackGeometry.of(rows), { renderer: r, keepPaints: true });
        layer.setStyleTable([wide], new Int32Array([0, 0]));
        layer.addTo(lm);
        await frames();
        layer.setStyleTable([wide, thin], new Int32Array([1, 0]));
        await frames();
        const px = (y) => Array.from(r._container.getContext('2d').getImageData(200 * m, y * m, 1, 1).data);
        return { below: px(320.5), thin: px(318.5), kept: layer._paints.length };
      });
      assert.equal(left.kept, 2);
      assert.deepEqual(left.thin.slice(0, 3), [0, 0, 255], 'the thin line shows');
      assert.equal(left.below[3], 0, `below the thin line the canvas is empty: ${left.below}`);
    } finally {
      await map.close();
    }
  });
});
