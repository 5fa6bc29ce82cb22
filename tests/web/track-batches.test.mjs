// The road layer's batches of tracks: every track in one batch with its own
// style, and a restyle for one street keeping the drawn paths of every
// batch that street's tracks do not leave.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { openMap, sharedHost, TABLE } from './harness.mjs';
import { OVERLAY_STYLES, highlightStyles, layerStatement } from './statements.mjs';

let host, browser;
sharedHost((shared) => ({ host, browser } = shared));

describe('the batches of the road layer', () => {
let map;
before(async () => {
  map = await openMap(browser, host.url);
  await map.load(layerStatement(TABLE, OVERLAY_STYLES));
  assert.equal(await map.layerDrawn(), true);
  await map.settle();
});
after(() => map?.close());

// The batches as the page holds them; `mark` keeps their paths to compare.
const batches = (mark) => map.page.evaluate((mark) => {
  const l = fusionlayer._drawing.layer;
  if (mark) window.__paths = new Set(l._batches.map((b) => b.path));
  const seen = new Int32Array(l._geo.count);
  let wrongStyle = 0;
  const out = l._batches.map((b) => {
    b.tracks.forEach((t) => { seen[t]++; if (l.trackStyle(t) !== b.style) wrongStyle++; });
    return {
      kept: !!b.path && !!window.__paths && window.__paths.has(b.path),
      built: !!b.path,
      streets: Array.from(b.tracks, (t) => fusionlayer._drawing.rows[t].values.street),
      blocks: [...new Set(Array.from(b.tracks, (t) => Math.floor(t / 64)))],
    };
  });
  return { out, once: seen.every((n) => n === 1), wrongStyle };
}, mark);

test('a restyle for one street rebuilds only the batches of its blocks', async () => {
  const first = await batches(true);
  assert.ok(first.once, 'every track in exactly one batch');
  assert.equal(first.wrongStyle, 0);
  assert.ok(first.out.some((b) => b.built), 'drawn: the batches in view have their paths');
  assert.ok(first.out.every((b) => b.blocks.length === 1), 'a batch holds one block of the table');

  await map.load(layerStatement(TABLE, highlightStyles('dei Mille')));
  await map.layerDrawn();
  await map.settle();
  const after = await batches(false);
  assert.ok(after.once);
  assert.equal(after.wrongStyle, 0, 'each batch in the style of its tracks');
  const streetBlocks = new Set(after.out.filter((b) => b.streets.includes('dei Mille')).flatMap((b) => b.blocks));
  assert.ok(streetBlocks.size > 0, 'the street has tracks');
  const elsewhere = after.out.filter((b) => b.built && !streetBlocks.has(b.blocks[0]));
  assert.ok(elsewhere.length > 0);
  assert.deepEqual(elsewhere.filter((b) => !b.kept).length, 0, 'the batches the street leaves alone keep their paths');
  assert.ok(after.out.some((b) => b.built && !b.kept), 'the street\'s own batches are new');
});

test('another zoom draws every batch anew', async () => {
  await batches(true);
  await map.page.evaluate(() => mapinstance._leaflet.setZoom(mapinstance._leaflet.getZoom() + 1, { animate: false }));
  await map.settle();
  const zoomed = await batches(false);
  assert.equal(zoomed.out.filter((b) => b.kept && b.built).length, 0);
});
});
