// The map page drawing the whole road network and restyling it for one
// street, in Chromium, against Leaflet's default SVG renderer drawing the
// same rows in the same styles, in the same run: on the host's province
// (about 10,000 tracks) and on the same table grown tenfold. Every run gets
// a fresh page, so nothing of an earlier run (rows, drawings) is reused;
// each figure runs from the statement (the peer: from its query) to the
// animation frame after the one that lays its picture (the peer: the second
// after its paths are added), when the frame that shows it is out, and is
// the median of several runs.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { openMap, startBrowser, startHost, TABLE } from '../tests/web/harness.mjs';
import { OVERLAY_STYLES, highlightStyles, layerStatement } from '../tests/web/statements.mjs';

const RUNS = Number(process.env.MAP_BENCH_RUNS || 5);
const STREET = 'dei Mille';
const GROWTH = 10;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

// A data folder whose road table holds every track GROWTH times.
async function grownData() {
  const dir = mkdtempSync(path.join(tmpdir(), 'tormello-map-bench-'));
  const seed = await startHost({ data: dir });
  await seed.stop();
  const db = readdirSync(dir).find((f) => f.startsWith('roads-') && f.endsWith('.db'));
  if (!db) throw new Error('the host wrote no road table');
  const cols = 'location, street, street_type, trunk_code, frequency, notes, zone_code, length_m, lng0, lat0, lng1, lat1';
  const copies = Array.from({ length: GROWTH - 1 }, () => `INSERT INTO roads (${cols}) SELECT ${cols} FROM base;`).join('\n');
  execFileSync('sqlite3', [path.join(dir, db)],
    { input: `CREATE TEMP TABLE base AS SELECT * FROM roads;\nBEGIN;\n${copies}\nCOMMIT;\n` });
  return dir;
}

async function measure(browser, hostUrl) {
  const overlay = layerStatement(TABLE, OVERLAY_STYLES).slice('javascript:'.length);
  const street = layerStatement(TABLE, highlightStyles(STREET)).slice('javascript:'.length);
  const draw = [], restyle = [], svgDraw = [], svgRestyle = [];
  let tracks = 0, svgTracks = 0;
  const fresh = async () => {
    const map = await openMap(browser, hostUrl, { viewport: { width: 640, height: 960 } });
    await map.page.waitForFunction(() => mapinstance._viewsDrawn >= 1);
    return map;
  };
  for (let i = 0; i < RUNS; i++) {
    // The page's own layers: a statement, then the frame that shows it.
    let map = await fresh();
    const ours = await map.page.evaluate(async ({ overlay, street }) => {
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      const frame = () => new Promise((r) => requestAnimationFrame(() => r()));
      // The layer says it has drawn in the frame that lays its pictures (at
      // once, or when the workers hand them over); the next one is out.
      const timed = async (statement) => {
        await frames();
        const t0 = performance.now();
        (0, eval)(statement);
        if (!(await fusionlayer._drawn)) throw new Error('the layer drew nothing');
        await frame();
        const ms = performance.now() - t0;
        if (fusionlayer._drawing.layer._pending) throw new Error('the layer\'s pictures were still on their way');
        return ms;
      };
      const d = await timed(overlay);
      const r = await timed(street);
      return { d, r, tracks: fusionlayer._drawing ? fusionlayer._drawing.rows.length : 0 };
    }, { overlay, street });
    await map.close();
    draw.push(ours.d);
    restyle.push(ours.r);
    tracks = ours.tracks;

    // The peer: one Leaflet polyline per track on the default SVG renderer,
    // styled by the same rules, the street's tracks brought to the front.
    map = await fresh();
    const svg = await map.page.evaluate(async ({ street }) => {
      const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r())));
      const lm = mapinstance._leaflet;
      const st = TormelloMapInternals.roadStatement({}, []);
      const overlay = (v) => (v.frequency === '0' ? { color: '#82CEF2', weight: 1.4, opacity: 0.5 }
        : v.frequency === '1.5' ? { color: '#9C3995', weight: 2.5, opacity: 0.7 }
          : v.frequency === '7' ? { color: '#0D76BD', weight: 2.5, opacity: 0.7 } : { color: '#9C3995', weight: 1.4, opacity: 0.7 });
      const dimmed = (v) => (v.street.toLowerCase() === street.toLowerCase() ? { color: '#ff00ff', weight: 3.8, opacity: 0.7 }
        : { ...overlay(v), opacity: 0.3 });
      await frames();
      let t0 = performance.now();
      const rows = await TormelloMapInternals.fetchRows(st.sql, 0, st.names);
      const group = L.layerGroup(rows.map((r) => L.polyline(r.lines, { ...overlay(r.values), interactive: false }))).addTo(lm);
      await frames();
      const d = performance.now() - t0;
      const lines = group.getLayers();
      await frames();
      t0 = performance.now();
      lines.forEach((l, k) => l.setStyle(dimmed(rows[k].values)));
      lines.forEach((l, k) => { if (rows[k].values.street.toLowerCase() === street.toLowerCase()) l.bringToFront(); });
      await frames();
      return { d, r: performance.now() - t0, tracks: rows.length };
    }, { street: STREET });
    await map.close();
    svgDraw.push(svg.d);
    svgRestyle.push(svg.r);
    svgTracks = svg.tracks;
  }
  if (!tracks || tracks !== svgTracks) throw new Error(`tracks drawn: ${tracks}, by the peer: ${svgTracks}`);
  return { tracks, d: median(draw), r: median(restyle), sd: median(svgDraw), sr: median(svgRestyle) };
}

const fmt = (x) => x.toFixed(1).padStart(7);
// Two goals, each with its own verdict: the time, and five times the peer.
const verdict = (ms, ratio, limit) => `<= ${limit} ms: ${ms <= limit ? 'met' : 'NOT met'}; >= 5x: ${ratio >= 5 ? 'met' : 'NOT met'}`;
const print = (label, m, drawLimit, restyleLimit) => {
  console.log(`map page, ${label}: ${m.tracks} tracks, 640x960, view of province 1, fresh page per run, median of ${RUNS} runs`);
  console.log(`  draw the network${label === 'grown' ? ' (10x)' : ''}:  canvas ${fmt(m.d)} ms   leaflet svg ${fmt(m.sd)} ms   ${(m.sd / m.d).toFixed(1)}x faster   (goal ${verdict(m.d, m.sd / m.d, drawLimit)})`);
  console.log(`  restyle one street${label === 'grown' ? ' (10x)' : ''}: canvas ${fmt(m.r)} ms   leaflet svg ${fmt(m.sr)} ms   ${(m.sr / m.r).toFixed(1)}x faster   (goal ${verdict(m.r, m.sr / m.r, restyleLimit)})`);
};

let browser = null;
let host = await startHost();
let grown = null;
try {
  browser = await startBrowser();
  print('province', await measure(browser, host.url), 100, 50);
  await host.stop();
  grown = await grownData();
  host = await startHost({ data: grown });
  print('grown', await measure(browser, host.url), 200, 100);
} finally {
  await browser?.close();
  await host.stop();
  if (grown) rmSync(grown, { recursive: true, force: true });
}
