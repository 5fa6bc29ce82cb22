// The views the app fits for the user, the app's own statements evaluated
// in the real page: "Localizza" brings the street and the snowplow into
// sight together (and keeps a view that shows both), and a street chosen
// from the search shows the town nearest the view, not every town with
// that name.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { cpSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openMap, REPO, startApp, startBrowser, startHost } from './harness.mjs';

// The same name in two towns 25 km apart: two short tracks near the first
// view's centre (44.6983, 10.6312) and one in the other town. The
// snowplow of the near street's zone stands 6 km south-east, out of a
// town-sized view.
const NAME = 'XX Settembre Doppia';
const NEAR = [
  [[10.6300, 44.7000], [10.6330, 44.7010]],
  [[10.6345, 44.7015], [10.6370, 44.7030]],
];
const FAR = [[[10.3270, 44.8010], [10.3300, 44.8020]]];
const PLOW = [[10.7000, 44.6600], [10.7010, 44.6605], [10.7020, 44.6610]];
const SCENARIO = {
  clock: '2015-02-05 11:00:00',
  speed: 0,
  service: { start: '2015-02-05 06:00:00', stop: '' },
  tracks: [
    ...NEAR.map((points, i) => ({ street: NAME, type: 'Via', trunk: `41${i}`, frequency: '1.5', zone: 'Z40', points })),
    ...FAR.map((points, i) => ({ street: NAME, type: 'Via', trunk: `42${i}`, frequency: '1.5', zone: 'Z41', points })),
    { street: 'Lontana del Tormello', type: 'Strada', trunk: '430', frequency: '7', zone: 'Z40', points: PLOW },
  ],
  passages: [{ street: NAME, type: 'Via', end: '2015-02-05 10:30:00.0' }],
  positions: [{ zone: 'Z40', street: 'Lontana del Tormello', type: 'Strada', trunk: '430' }],
};
const latLngs = (tracks) => tracks.flat().map(([lng, lat]) => [lat, lng]);

let host, browser, app, map, assets;

before(async () => {
  host = await startHost({ scenario: SCENARIO });
  browser = await startBrowser();
  // Without the packaged street list the app reads the names from the
  // host's table, this run's streets included.
  assets = mkdtempSync(path.join(tmpdir(), 'tormello-assets-'));
  cpSync(path.join(REPO, 'assets'), assets, { recursive: true });
  rmSync(path.join(assets, 'data/streetnames.dat'));
  app = await startApp(host.url, { args: ['--assets', assets] });
  await app.run('wait 1000');
  await app.run('tap "Prosegui"');
  await app.run('tap "Prosegui"');
  await app.run('wait 3000');
  // A phone's map area at 640x960.
  map = await openMap(browser, host.url, { viewport: { width: 640, height: 760 } });
  for (const s of await app.statements()) await map.load(s);
});
after(async () => {
  await map?.close();
  await app?.stop();
  await browser?.close();
  await host?.stop();
  if (assets) rmSync(assets, { recursive: true, force: true });
});

const inView = (points) => map.page.evaluate((pts) => {
  const b = mapinstance._leaflet.getBounds();
  return pts.map(([a, c]) => b.contains([a, c]));
}, points);
const zoom = () => map.page.evaluate(() => mapinstance._leaflet.getZoom());
const marker = () => map.page.evaluate(() => {
  const ll = markerTormello._lm.getLatLng();
  return [ll.lat, ll.lng];
});

describe('Localizza', () => {
  let keep;

  test('brings the street and the snowplow into sight together', async () => {
    await map.view(44.6983, 10.6312, 15);
    assert.deepEqual(await inView([latLngs([PLOW])[2]]), [false], 'the snowplow starts out of sight');
    const data = ['411', NAME, 'n', '1.5', 'Via', 'Z40'].map(encodeURIComponent).join('%7C');
    await app.run(`page layer_clicked_event_${data}`);
    await app.run('wait 1000');
    await app.run('tap "Informazioni sul"');
    await app.run('wait 1000');
    await app.run('tap "Localizza"');
    await app.run('wait 1000');
    await app.run('wait 1000');
    const statements = await app.statements();
    keep = statements.find((s) => s.includes('keepShown'));
    assert.ok(keep, JSON.stringify(statements));
    assert.ok(statements.indexOf(keep) > statements.findIndex((s) => s.includes('markerTormello.setPosition')),
      'the view follows the marker');
    for (const s of statements) await map.load(s);
    await map.settle();
    const plow = await marker();
    assert.deepEqual(await inView([plow, ...latLngs(NEAR)]), [true, true, true, true, true]);
    assert.deepEqual(await inView(latLngs(FAR)), [false, false], 'the other town stays out');
    assert.ok(await zoom() >= 13, `a street-sized view, not a region (zoom ${await zoom()})`);
    assert.deepEqual(map.errors, []);
  });

  test('keeps a view that already shows both, zoom and all', async () => {
    const plow = await marker();
    await map.view((plow[0] + 44.7) / 2, (plow[1] + 10.634) / 2, 12);
    assert.deepEqual(await inView([plow, ...latLngs(NEAR)]), [true, true, true, true, true]);
    const before = await map.page.evaluate(() => mapinstance._leaflet.getCenter());
    await map.load(keep);
    await map.settle();
    assert.equal(await zoom(), 12);
    const now = await map.page.evaluate(() => mapinstance._leaflet.getCenter());
    assert.deepEqual([now.lat, now.lng], [before.lat, before.lng]);
  });

  test('on the native view too, where the statement comes without its scheme', async () => {
    await map.view(44.80, 10.33, 15);
    await map.evalJs(keep.slice('javascript: '.length));
    await map.settle();
    assert.deepEqual(await inView([await marker(), ...latLngs(NEAR)]), [true, true, true, true, true]);
  });
});

describe('a street chosen from the search', () => {
  let fit;

  test('shows its tracks in the town nearest the view', async () => {
    await app.run('tap "OK"');
    await app.statements();
    const field = 'root/toolbarContainer/toolbar/searchToolbar/label_txt';
    await app.run(`tap ${field}`);
    await app.run(`type ${field} Doppia`);
    await app.run('wait 500');
    const tapped = await app.run('tap root/toolbarContainer/toolbar/autocompList/autoCompContainer/row_0');
    assert.equal(tapped.ok, true, JSON.stringify(tapped));
    await app.run('wait 2000');
    const statements = await app.statements();
    fit = statements.find((s) => s.includes('streetGroups'));
    assert.ok(fit, JSON.stringify(statements));
    await map.view(44.69, 10.62, 11);
    for (const s of statements) await map.load(s);
    await map.settle();
    assert.deepEqual(await inView(latLngs(NEAR)), [true, true, true, true]);
    assert.deepEqual(await inView(latLngs(FAR)), [false, false]);
    assert.ok(await zoom() >= 15, `close enough to tap (zoom ${await zoom()})`);
  });

  test('and the other town when the view is there', async () => {
    await map.view(44.79, 10.31, 11);
    await map.load(fit);
    await map.settle();
    assert.deepEqual(await inView(latLngs(FAR)), [true, true]);
    assert.deepEqual(await inView(latLngs(NEAR)), [false, false, false, false]);
    assert.deepEqual(map.errors, []);
  });
});
