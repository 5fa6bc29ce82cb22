// What the map page's browser tests share: a tormello-host on a free
// loopback port, Debian's Chromium driven by Playwright, and a page that
// records the locations it sets instead of following them, as the app's
// web view does.
import assert from 'node:assert/strict';
import { after, before } from 'node:test';
import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
export const REPO = path.resolve(here, '../..');
export const TABLE = '1tormelloRoadNetworkLocalTable00000000001';
export const KEY = 'tormello-local-key';

function binDir() {
  if (process.env.TORMELLO_BIN) return process.env.TORMELLO_BIN;
  return path.join(REPO, 'build/bin');
}

// Starts the host (with a scenario text when given, on a data folder of
// its own when given) and resolves its address once it prints it.
// An event address as the app reads it: both escapes, %XX (UTF-8) and
// %uXXXX, replaced by their characters.
export function decodeEvent(u) {
  return u.split(/(%u[0-9A-Fa-f]{4})/).map((part, i) =>
    i % 2 ? String.fromCharCode(parseInt(part.slice(2), 16)) : decodeURIComponent(part)).join('');
}

export async function startHost({ scenario, data } = {}) {
  const exe = path.join(binDir(), 'tormello-host');
  if (!existsSync(exe)) throw new Error(`no ${exe}: build first (make build)`);
  const args = ['--port', '0'];
  if (data) args.push('--data', data);
  let scratch = null;
  if (scenario) {
    scratch = mkdtempSync(path.join(tmpdir(), 'tormello-web-'));
    const file = path.join(scratch, 'scenario.json');
    writeFileSync(file, JSON.stringify(scenario));
    args.push('--scenario', file);
  }
  const child = spawn(exe, args, { stdio: ['ignore', 'pipe', 'pipe'] });
  // A run that ends early (a failed hook, a timeout) takes its host along.
  const reap = () => { if (child.exitCode === null) child.kill('SIGTERM'); };
  process.once('exit', reap);
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const url = await new Promise((resolve, reject) => {
    let out = '';
    const timer = setTimeout(() => reject(new Error('the host said nothing in 20 s: ' + stderr)), 20000);
    child.stdout.on('data', (d) => {
      out += d;
      const m = /listening on (http\S+)/.exec(out);
      if (m) {
        clearTimeout(timer);
        resolve(m[1]);
      }
    });
    child.on('exit', (code) => {
      clearTimeout(timer);
      reject(new Error(`the host stopped (${code}): ${stderr}`));
    });
  });
  return {
    url,
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.kill('SIGTERM');
        await gone;
      }
      if (scratch) rmSync(scratch, { recursive: true, force: true });
    },
  };
}

export async function startBrowser() {
  const executablePath = process.env.CHROMIUM || '/usr/bin/chromium';
  if (!existsSync(executablePath)) throw new Error(`no browser at ${executablePath} (Debian package chromium)`);
  const args = [];
  // Chromium's sandbox refuses to start as root.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  if (process.env.CHROMIUM_FLAGS) args.push(...process.env.CHROMIUM_FLAGS.split(' ').filter(Boolean));
  return chromium.launch({ executablePath, args });
}

// Rows of the road table straight from the host, as the test's own
// reference: [{ trunk_code, street, ..., points: [[lat, lng], ...] }].
export async function roadRows(hostUrl, where = '') {
  const cols = ['trunk_code', 'street', 'notes', 'frequency', 'street_type', 'zone_code'];
  const sql = `SELECT location, ${cols.join(', ')} FROM ${TABLE}${where ? ' WHERE ' + where : ''}`;
  const res = await fetch(`${hostUrl}fusiontables/v1/query?sql=${encodeURIComponent(sql)}&key=${KEY}`);
  if (!res.ok) throw new Error(`query refused: ${res.status} ${await res.text()}`);
  const doc = await res.json();
  return (doc.rows || []).map((r) => {
    const row = { points: r[0].geometry.coordinates.map((p) => [p[1], p[0]]) };
    cols.forEach((c, i) => { row[c] = r[i + 1]; });
    return row;
  });
}

// Opens the map page as the app does. Every location the page sets is
// recorded in `events` and cancelled (a 204 keeps the page), except the
// page's own address; "as3:" locations are recorded as the native view
// would hear them.
// The host, a browser and the host's road rows for a whole test file:
// started before its first test (then handed to `ready`), stopped after
// its last.
export function sharedHost(ready) {
  const shared = {};
  before(async () => {
    shared.host = await startHost();
    shared.browser = await startBrowser();
    shared.rows = await roadRows(shared.host.url);
    ready(shared);
  });
  after(async () => {
    await shared.browser?.close();
    await shared.host?.stop();
  });
}

export async function openMap(browser, hostUrl, { idprov = '1', viewport = { width: 480, height: 640 },
  settings = null, animate = false, prepare = null } = {}) {
  // A browser, or a context of one that a test set up itself.
  const own = typeof browser.newContext === 'function';
  const context = own ? await browser.newContext({ viewport }) : browser;
  const page = await context.newPage();
  const events = [];
  const errors = [];
  page.on('pageerror', (e) => errors.push(e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  const pageUrl = `${hostUrl}app-services/mappa-11.php?idprov=${idprov}&nc=${Date.now()}`;
  await page.route('**/*', async (route, req) => {
    const url = req.url();
    if (url.endsWith('/map-settings.js') && (settings || !animate)) {
      const res = await route.fetch();
      let body = await res.text();
      body += `\nMAP_SETTINGS.animate = ${animate ? 'true' : 'false'};\n`;
      if (settings) body += `Object.assign(MAP_SETTINGS, ${JSON.stringify(settings)});\n`;
      return route.fulfill({ response: res, body });
    }
    if (req.isNavigationRequest() && req.frame() === page.mainFrame() && url !== pageUrl) {
      events.push(url);
      return route.fulfill({ status: 204 });
    }
    return route.continue();
  });
  page.on('request', (req) => { if (req.url().startsWith('as3:')) events.push(req.url()); });
  if (prepare) await prepare(page);
  await page.goto(pageUrl);
  await page.waitForFunction(() => window.mapinstance && window.mapinstance._leaflet);
  return {
    page,
    events,
    errors,
    pageUrl,
    base: `${hostUrl}app-services/`,
    close: () => (own ? context.close() : page.close()),
    // The page evaluates a statement as the app's web view does with a
    // "javascript:" address: the script after the scheme, in the page's
    // global scope. (Loaded as an address instead, Chromium would replace
    // the page with a statement's value when that is a text.)
    async load(statement) {
      assert(statement.startsWith('javascript:'), statement);
      await page.evaluate((s) => { (0, eval)(s); }, statement.slice('javascript:'.length));
    },
    // The native view's evalJs: the text as it is, no address decoding.
    async evalJs(statement) {
      await page.evaluate((s) => { (0, eval)(s); }, statement);
    },
    // The events set as a location since the last call, as the app sees
    // them: relative to the page's folder, percent-decoded.
    async takeEvents(waitMs = 0) {
      if (waitMs) await page.waitForTimeout(waitMs);
      const out = events.splice(0).map((u) => decodeEvent(u.startsWith(this.base) ? u.slice(this.base.length) : u));
      return out;
    },
    async waitEvent(name, timeout = 20000) {
      const t0 = Date.now();
      for (;;) {
        const found = events.findIndex((u) => decodeEvent(u).includes(name));
        if (found >= 0) return;
        if (Date.now() - t0 > timeout) throw new Error(`no ${name} in ${timeout} ms; saw ${JSON.stringify(events)}`);
        await page.waitForTimeout(20);
      }
    },
    // Resolves when the current layer has drawn its rows.
    async layerDrawn() {
      return page.evaluate(() => window.fusionlayer && window.fusionlayer._drawn);
    },
    async settle() {
      await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    },
    // Sets the view without going through the app's statements.
    async view(lat, lng, zoom) {
      await page.evaluate(([a, b, z]) => mapinstance._leaflet.setView([a, b], z, { animate: false }), [lat, lng, zoom]);
      await this.settle();
    },
    // A point's position in the page, in CSS pixels.
    async pixelOf(lat, lng) {
      return page.evaluate(([a, b]) => {
        const p = mapinstance._leaflet.latLngToContainerPoint([a, b]);
        const r = mapinstance._leaflet.getContainer().getBoundingClientRect();
        return { x: p.x + r.left, y: p.y + r.top };
      }, [lat, lng]);
    },
    // The colour of the road layer's own canvas at a page point.
    async trackPixel(x, y) {
      return page.evaluate(([px, py]) => {
        const c = mapinstance._tracks._container;
        const r = c.getBoundingClientRect();
        const k = c.width / r.width;
        const d = c.getContext('2d').getImageData(Math.round((px - r.left) * k), Math.round((py - r.top) * k), 1, 1).data;
        return [d[0], d[1], d[2], d[3]];
      }, [x, y]);
    },
  };
}

// The headless app against a host, driven one runner command at a time;
// each command's JSON reply comes back parsed.
export async function startApp(hostUrl, { now = '2015-02-05T11:00:00', args = [] } = {}) {
  const exe = path.join(binDir(), 'tormello');
  if (!existsSync(exe)) throw new Error(`no ${exe}: build first (make build)`);
  const storage = mkdtempSync(path.join(tmpdir(), 'tormello-app-'));
  const child = spawn(exe, ['--headless', '--host', hostUrl, '--storage', storage, '--now', now, ...args, '--script', '-'],
    { stdio: ['pipe', 'pipe', 'pipe'], env: { ...process.env, QT_QPA_PLATFORM: 'offscreen', TZ: 'Europe/Rome' } });
  process.once('exit', () => { if (child.exitCode === null) child.kill('SIGTERM'); });
  let buffer = '';
  const waiting = [];
  const lines = [];
  child.stdout.on('data', (d) => {
    buffer += d;
    let nl;
    while ((nl = buffer.indexOf('\n')) >= 0) {
      const line = buffer.slice(0, nl);
      buffer = buffer.slice(nl + 1);
      if (!line.trim()) continue;
      if (waiting.length) waiting.shift()(line);
      else lines.push(line);
    }
  });
  let stderr = '';
  child.stderr.on('data', (d) => { stderr += d; });
  const next = () => new Promise((resolve, reject) => {
    if (lines.length) return resolve(lines.shift());
    const timer = setTimeout(() => reject(new Error('the app did not answer: ' + stderr)), 30000);
    waiting.push((l) => { clearTimeout(timer); resolve(l); });
  });
  return {
    async run(command) {
      child.stdin.write(command + '\n');
      return JSON.parse(await next());
    },
    async statements() { return (await this.run('statements')).statements; },
    async texts() { return (await this.run('texts')).texts; },
    async stop() {
      if (child.exitCode === null) {
        const gone = new Promise((r) => child.once('exit', r));
        child.stdin.end();
        setTimeout(() => child.kill('SIGTERM'), 2000).unref();
        await gone;
      }
      rmSync(storage, { recursive: true, force: true });
    },
  };
}
