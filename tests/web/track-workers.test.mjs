// A large road layer's first pictures, painted in strips on workers: the
// layer says it has drawn only once they are on the canvas, they show what
// the page's own painting shows, a restyle keeps them, and without workers
// the page paints them itself. The table here is small, so the page is told
// to hand any view to the workers.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, sharedHost, TABLE } from './harness.mjs';
import { COLOURS, OVERLAY_STYLES, highlightStyles, layerStatement } from './statements.mjs';
import { againstFreshPainting, expectedOverlayStyle, hex, loneSegmentOf } from './roads.mjs';

let host, browser, rows;
sharedHost((shared) => ({ host, browser, rows } = shared));

describe('pictures painted on workers', () => {
  let street, other;
  before(() => {
    street = loneSegmentOf(rows, (r) => /^[A-Za-z ]+$/.test(r.street) && r.frequency === '1.5', 60);
    other = loneSegmentOf(rows, (r) => r.frequency === '7', 60);
  });

  // A page whose road layer gives any first painting to the workers;
  // `painter` may stand in for them. Counts the paintings they were given.
  async function page(painter = null) {
    const map = await openMap(browser, host.url, { viewport: { width: 640, height: 960 } });
    await map.page.evaluate((painter) => {
      TormelloTracks.workerMin.tracks = 1;
      const P = window.TormelloTrackPainter, paint = P.paint;
      window.__jobs = 0;
      P.paint = function (...a) {
        window.__jobs++;
        if (painter === 'failing') return setTimeout(() => a[4](null), 30);
        return paint.apply(this, a);
      };
    }, painter);
    // Both segments in the first view.
    await map.page.evaluate((pts) => mapinstance._leaflet.fitBounds(pts, { padding: [60, 60], maxZoom: 15, animate: false }),
      [street.mid, other.mid]);
    await map.settle();
    return map;
  }

  async function expectAt(map, seg, colour, opacity) {
    const at = await map.pixelOf(seg.mid[0], seg.mid[1]);
    const [r, g, b, a] = await map.trackPixel(at.x, at.y);
    const [wr, wg, wb] = hex(colour);
    const what = `${seg.row.street}: ${[r, g, b, a]} for ${colour} at ${opacity}`;
    assert.ok(Math.abs(r - wr) <= 12 && Math.abs(g - wg) <= 12 && Math.abs(b - wb) <= 12, what);
    assert.ok(a <= Math.round(opacity * 255) + 2 && a >= opacity * 255 * 0.45, what);
  }

  // Pixels further than a few levels from the page's own painting of the
  // same styles.
  const againstPage = (map) => againstFreshPainting(map, { onPage: true });

  test('the layer has drawn when the strips are on the canvas, as the page would paint them', async () => {
    const map = await page();
    try {
      await map.load(layerStatement(TABLE, OVERLAY_STYLES));
      assert.equal(await map.layerDrawn(), true);
      const state = await map.page.evaluate(() => ({ jobs: window.__jobs, pending: !!fusionlayer._drawing.layer._pending }));
      assert.deepEqual(state, { jobs: 1, pending: false });
      // No frame waited for: the pictures are there when the layer says so.
      for (const seg of [street, other]) {
        const want = expectedOverlayStyle(seg.row);
        await expectAt(map, seg, want.color, want.opacity);
      }
      const cmp = await againstPage(map);
      assert.ok(cmp.painted > 1000, 'the view shows tracks');
      assert.ok(cmp.differ <= cmp.painted / 1000, `${cmp.differ} of ${cmp.painted} pixels differ from the page's painting`);
      assert.deepEqual(map.errors, []);
    } finally {
      await map.close();
    }
  });

  test('a restyle after them keeps their pictures', async () => {
    const map = await page();
    try {
      await map.load(layerStatement(TABLE, OVERLAY_STYLES));
      await map.layerDrawn();
      const first = await map.page.evaluate(() => { window.__canvases = new Set(fusionlayer._drawing.layer._paints.map((p) => p.canvas)); return window.__canvases.size; });
      assert.ok(first >= 3);
      await map.load(layerStatement(TABLE, highlightStyles(street.row.street)));
      await map.layerDrawn();
      await map.settle();
      const state = await map.page.evaluate(() => ({
        jobs: window.__jobs,
        kept: fusionlayer._drawing.layer._paints.filter((p) => window.__canvases.has(p.canvas)).length,
      }));
      assert.equal(state.jobs, 1, 'a restyle paints on the page');
      assert.ok(state.kept >= 3, `${state.kept} pictures kept`);
      await expectAt(map, street, COLOURS.highlight, 0.7);
      await expectAt(map, other, COLOURS.blue, 0.3);
    } finally {
      await map.close();
    }
  });

  test('without workers the page paints the pictures itself', async () => {
    const map = await page('failing');
    try {
      await map.load(layerStatement(TABLE, OVERLAY_STYLES));
      assert.equal(await map.layerDrawn(), true);
      assert.equal(await map.page.evaluate(() => window.__jobs), 1);
      await map.settle();
      for (const seg of [street, other]) {
        const want = expectedOverlayStyle(seg.row);
        await expectAt(map, seg, want.color, want.opacity);
      }
      // A move of the map after it does not ask the workers again.
      await map.view(street.mid[0], street.mid[1], 16);
      await expectAt(map, street, COLOURS.red, 0.7);
      assert.equal(await map.page.evaluate(() => window.__jobs), 1);
    } finally {
      await map.close();
    }
  });
});
