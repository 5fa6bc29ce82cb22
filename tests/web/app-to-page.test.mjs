// The app and the page together: the statements the headless app sends are
// evaluated in the real page, and what the page reports goes back to the
// app. Streets with odd names (quotes, a backslash, a line break, letters
// beyond ASCII) come from the host's data and must be found as they stand.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { decodeEvent, openMap, roadRows, startApp, startBrowser, startHost, TABLE } from './harness.mjs';
import { OVERLAY_STYLES, layerStatement } from './statements.mjs';

// Lone streets south of the town, in one zone whose snowplow stands
// on the second one.
const ODD = [
  { street: 'Dell\'Orto "Vecchio"', type: 'Via', trunk: '901', frequency: '1.5', lat: 44.5600 },
  { street: 'Back\\Slash', type: 'Vicolo', trunk: '902', frequency: '7', lat: 44.5640 },
  { street: 'Città\nNuova Ünïcode', type: 'Piazza', trunk: '903', frequency: '7', lat: 44.5680 },
  { street: 'Corte 50%41 #2\tbis', type: 'Corte', trunk: '904', frequency: '1.5', lat: 44.5720 },
  // A bar inside a name, where the page joins the fields with bars.
  { street: 'Strada 1|2', type: 'Via', trunk: '906', frequency: '7', lat: 44.5800 },
  // A wildcard of LIKE in a name, with a street it would also pick out.
  { street: 'Via_Uno', type: 'Via', trunk: '907', frequency: '7', lat: 44.5840 },
];
const LOOKALIKE = { street: 'ViaXUno', type: 'Via', trunk: '908', frequency: '7', lat: 44.5880 };
// A name that is markup, for the info window.
const MARKUP = { street: '<img src=x onerror="window.__ran=1">&amp;', type: 'Via', trunk: '905', frequency: '7', lat: 44.5760 };
const SCENARIO = {
  clock: '2015-02-05 11:00:00',
  speed: 0,
  service: { start: '2015-02-05 06:00:00', stop: '' },
  tracks: [...ODD, MARKUP, LOOKALIKE].map((o) => ({
    street: o.street, type: o.type, trunk: o.trunk, frequency: o.frequency, zone: 'Z31', notes: 'n "1"',
    points: [[10.4500, o.lat], [10.4530, o.lat + 0.0002], [10.4560, o.lat + 0.0004]],
  })),
  passages: ODD.map((o) => ({ street: o.street, type: o.type, end: '2015-02-05 10:30:00.0' })),
  positions: [{ zone: 'Z31', street: ODD[1].street, type: ODD[1].type, trunk: ODD[1].trunk }],
};

let host, browser, app, map, rows;

before(async () => {
  host = await startHost({ scenario: SCENARIO });
  browser = await startBrowser();
  rows = await roadRows(host.url);
  app = await startApp(host.url);
  // A first start without registering, up to the map.
  await app.run('wait 1000');
  await app.run('tap "Prosegui"');
  await app.run('tap "Prosegui"');
  await app.run('wait 3000');
  map = await openMap(browser, host.url);
});
after(async () => {
  await map?.close();
  await app?.stop();
  await browser?.close();
  await host?.stop();
});

async function send(statements) {
  for (const s of statements) await map.load(s);
}

// Every track the page draws, with its style.
const drawn = () => map.page.evaluate(() => {
  const l = fusionlayer._drawing.layer;
  return fusionlayer._drawing.rows.map((r, t) => ({ ...r.values, ...l.trackStyle(t) }));
});

describe('from the app to the page and back', () => {
  test('the start-up statements draw the whole network and set the listeners', async () => {
    const statements = await app.statements();
    assert.ok(statements.some((s) => s.includes('FusionTablesLayer')), JSON.stringify(statements));
    await send(statements);
    assert.equal(await map.layerDrawn(), true);
    const tracks = await drawn();
    assert.equal(tracks.length, rows.length);
    for (const o of ODD) {
      const t = tracks.find((x) => x.trunk_code === o.trunk && x.zone_code === 'Z31');
      assert.equal(t.street, o.street);
      const want = { '0': ['#82CEF2', 1.4, 0.5], '1.5': ['#9C3995', 2.5, 0.7], '7': ['#0D76BD', 2.5, 0.7] }[o.frequency];
      assert.deepEqual([t.color, t.weight, t.opacity], want);
    }
    assert.deepEqual(map.errors, []);
  });

  for (const [i, o] of ODD.entries()) {
    test(`a tap on "${o.street}" in the page opens its card, and the card's button highlights it`, async () => {
      if (i > 0) await app.run('tap "Indietro"');
      await app.run('wait 1000');
      await map.view(o.lat + 0.0002, 10.4530, 17);
      const at = await map.pixelOf(o.lat + 0.0002, 10.4530);
      await map.takeEvents();
      await map.page.mouse.click(at.x, at.y);
      await map.waitEvent('layer_clicked_event_');
      const [location] = map.events.splice(0);
      assert.equal(decodeEvent(location.slice(map.base.length)),
        `layer_clicked_event_${o.trunk}|${o.street}|n "1"|${o.frequency}|${o.type}|Z31`);
      // The app hears the address as the page set it (the runner puts the
      // page's folder before it).
      const heard = await app.run(`page ${location.slice(map.base.length)}`);
      assert.equal(heard.cancelled, true, JSON.stringify(heard));
      await app.run('wait 1000');
      const card = await app.texts();
      assert.ok(card.some((t) => t.startsWith(`${o.type} ${o.street}`)), JSON.stringify(card));

      await app.run('tap "Informazioni sul"');
      await app.run('wait 1000');
      await app.run('tap "Tormello"');
      await app.run('wait 1000');
      const statements = await app.statements();
      await send(statements);
      await map.layerDrawn();
      const lit = (await drawn()).filter((t) => t.color === '#ff00ff').map((t) => t.street);
      assert.deepEqual(lit, [o.street], JSON.stringify(statements));
    });
  }

  test('the snowplow stands on its track, and a tap on it tells its street', async () => {
    const box = await map.page.evaluate(() => {
      const m = markerTormello._lm;
      const ll = m.getLatLng();
      const r = m._icon.getBoundingClientRect();
      return { lat: ll.lat, lng: ll.lng, x: r.left + r.width / 2, y: r.top + r.height / 3 };
    });
    // Three points: the third (n / 2 rounded up).
    assert.deepEqual([box.lat, box.lng], [ODD[1].lat + 0.0004, 10.4560]);
    await map.view(box.lat, box.lng, 17);
    const pin = await map.page.evaluate(() => {
      const r = markerTormello._lm._icon.getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height / 3 };
    });
    await map.takeEvents();
    await map.page.mouse.click(pin.x, pin.y);
    await map.waitEvent('marker_click_event');
    const location = map.events.splice(0).find((u) => u.endsWith('marker_click_event'));
    const heard = await app.run(`page ${location.slice(map.base.length)}`);
    assert.equal(heard.cancelled, true, JSON.stringify(heard));
    await app.run('wait 500');
    const texts = await app.texts();
    assert.ok(texts.some((t) => t.includes(`Lo tormello si trova in: ${ODD[1].type} ${ODD[1].street}`)), JSON.stringify(texts));
  });
});

// Tracks a few km from one another, directly or through others: one town's
// street of that name.
function townsOf(rows, km = 3) {
  const dist = ([a, b], [c, d]) => Math.hypot((c - a) * 111.195, (d - b) * 111.195 * Math.cos(a * Math.PI / 180));
  const near = (r, s) => r.points.some((p) => s.points.some((q) => dist(p, q) <= km));
  const towns = [];
  for (const r of rows) {
    const joined = towns.filter((t) => t.some((s) => near(r, s)));
    const merged = [r, ...joined.flat()];
    for (const t of joined) towns.splice(towns.indexOf(t), 1);
    towns.push(merged);
  }
  return towns;
}

describe('a street found with the search bar', () => {
  test('is highlighted, and the view fitted to its tracks in the town nearest the view', async () => {
    await app.run('tap "OK"');
    await app.statements();
    const field = 'root/toolbarContainer/toolbar/searchToolbar/label_txt';
    await app.run(`tap ${field}`);
    await app.run(`type ${field} dei Mil`);
    await app.run('wait 500');
    const tapped = await app.run('tap root/toolbarContainer/toolbar/autocompList/autoCompContainer/row_0');
    assert.equal(tapped.ok, true, JSON.stringify(tapped));
    await app.run('wait 2000');
    const statements = await app.statements();
    assert.ok(statements.some((s) => s.includes('mapinstance.fitBounds(')), JSON.stringify(statements));
    const mille = rows.filter((r) => r.street === 'dei Mille');
    const centre = await map.page.evaluate(() => { const c = mapinstance._leaflet.getCenter(); return [c.lat, c.lng]; });
    const gap = (t) => Math.min(...t.flatMap((r) => r.points.map(([a, b]) => Math.hypot(a - centre[0], b - centre[1]))));
    const towns = townsOf(mille).sort((a, b) => gap(a) - gap(b));
    await send(statements);
    await map.layerDrawn();
    await map.settle();
    const lit = (await drawn()).filter((t) => t.color === '#ff00ff').map((t) => t.street);
    assert.deepEqual(lit, mille.map(() => 'dei Mille'), 'every town\'s street is highlighted');
    const outside = (pts) => map.page.evaluate((p) => {
      const b = mapinstance._leaflet.getBounds();
      return p.filter(([a, c]) => !b.contains([a, c])).length;
    }, pts);
    assert.equal(await outside(towns[0].flatMap((r) => r.points)), 0);
    for (const t of towns.slice(1)) {
      const pts = t.flatMap((r) => r.points);
      assert.equal(await outside(pts), pts.length, 'a farther town stays out of the view');
    }
  });
});

describe('a layer that keeps its info windows', () => {
  test('shows the tapped row as text, never as markup', async () => {
    const m = await openMap(browser, host.url);
    await m.load(layerStatement(TABLE, OVERLAY_STYLES, { suppress: false }));
    await m.layerDrawn();
    await m.view(MARKUP.lat + 0.0002, 10.4530, 17);
    const at = await m.pixelOf(MARKUP.lat + 0.0002, 10.4530);
    await m.page.mouse.click(at.x, at.y);
    await m.waitEvent('layer_clicked_event_905');
    const popup = await m.page.locator('.leaflet-popup-content').innerText();
    assert.ok(popup.includes(`street: ${MARKUP.street}`), popup);
    assert.equal(await m.page.evaluate(() => window.__ran), undefined);
    assert.equal(await m.page.locator('.leaflet-popup-content img').count(), 0);
    await m.close();
  });
});
