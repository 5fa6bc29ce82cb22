// The copy of the map page in the application directory, opened from a
// file: address as the app does without its host: the rows the app hands
// it draw the road layer, and nothing is asked of any host.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { REPO, startBrowser } from './harness.mjs';
import { drawnTracks, expectedOverlayStyle } from './roads.mjs';
import { OVERLAY_STYLES, layerStatement } from './statements.mjs';

const PAGE = path.join(REPO, 'assets/map/index.html');
const COLUMNS = ['location', 'trunk_code', 'street', 'notes', 'frequency', 'street_type', 'zone_code'];
const NASTY = 'Via "Roma\'); alert(1); //\n</script>';

function line(lng, lat) {
  return { geometry: { type: 'LineString', coordinates: [[lng, lat], [lng + 0.002, lat + 0.001]] } };
}
const ROWS = [
  [line(10.630, 44.698), 'T1', 'Emilia', '', '1.5', 'Via', 'Z1'],
  [line(10.635, 44.699), 'T2', NASTY, 'x', '7', 'Via', 'Z2'],
  [line(10.640, 44.700), 'T3', 'Roma', '', '0', 'Piazza', 'Z3'],
];

describe('the local page fed with stored rows', () => {
  let browser, context, page;
  const asked = [];
  const errors = [];
  before(async () => {
    assert.ok(existsSync(PAGE), `no ${PAGE}: the build copies the page there`);
    browser = await startBrowser();
    context = await browser.newContext({ viewport: { width: 480, height: 640 } });
    page = await context.newPage();
    page.on('request', (r) => { if (!r.url().startsWith('file:')) asked.push(r.url()); });
    page.on('pageerror', (e) => errors.push(e.message));
    await page.goto(pathToFileURL(PAGE).href + '?idprov=1&nc=1');
    await page.waitForFunction(() => window.mapinstance && window.mapinstance._leaflet);
  });
  after(async () => { await context?.close(); await browser?.close(); });

  test('loads its scripts and Leaflet from beside it', async () => {
    assert.equal(await page.evaluate(() => typeof L === 'object' && typeof google.maps.feedStoredRows), 'function');
    assert.deepEqual(errors, []);
  });

  test('draws the rows it was given, in their styles, asking no host', async () => {
    // As the app sends it: a JSON literal, then the layer on any table.
    const doc = JSON.stringify({ columns: COLUMNS, rows: ROWS });
    await page.evaluate((s) => { (0, eval)(s); }, `google.maps.feedStoredRows(${doc});`);
    await page.evaluate((s) => { (0, eval)(s); },
      layerStatement('1someTableTheRowsDoNotName', OVERLAY_STYLES).slice('javascript:'.length));
    assert.equal(await page.evaluate(() => fusionlayer._drawn), true);
    const drawn = await drawnTracks({ page });
    assert.equal(drawn.layers, 1);
    assert.deepEqual(drawn.tracks.map((t) => [t.trunk, t.street]), ROWS.map((r) => [r[1], r[2]]));
    drawn.tracks.forEach((t, i) => {
      const want = expectedOverlayStyle({ frequency: ROWS[i][4] });
      assert.deepEqual([t.color, t.weight, t.opacity], [want.color, want.weight, want.opacity], t.trunk);
    });
    assert.deepEqual(asked.filter((u) => u.includes('query')), []);
  });

  // Rows without a column the statement names fail it, as the service
  // would: the layer falls back to the statement without its styles' columns.
  test('rows lacking a column answer no statement that names it', async () => {
    const cols = COLUMNS.filter((c) => c !== 'zone_code');
    const rows = ROWS.map((r) => r.filter((_, i) => i !== 6));
    const failed = await page.evaluate(([c, r]) => {
      google.maps.feedStoredRows({ columns: c, rows: r });
      return TormelloMapInternals.fetchRows('SELECT location, zone_code FROM t', 0, ['location', 'zone_code'])
        .then(() => false, () => true);
    }, [cols, rows]);
    assert.equal(failed, true);
    const got = await page.evaluate(() => TormelloMapInternals.fetchRows('SELECT location, street FROM t', 0,
      ['location', 'street']).then((rs) => rs.map((x) => x.values.street)));
    assert.deepEqual(got, ROWS.map((r) => r[2]));
  });
});
