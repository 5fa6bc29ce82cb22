// The map page drawing the whole road network and restyling it for one
// street, in Chromium, against Leaflet's default SVG renderer drawing the
// same rows in the same styles, in the same run. Each figure is the median
// of several runs, from the start of the work to the end of the frame that
// shows it.
import { openMap, startBrowser, startHost, TABLE } from '../tests/web/harness.mjs';
import { OVERLAY_STYLES, highlightStyles, layerStatement } from '../tests/web/statements.mjs';

const RUNS = Number(process.env.MAP_BENCH_RUNS || 5);
const STREET = 'dei Mille';

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];

const host = await startHost();
let browser = null;
try {
  browser = await startBrowser();
  const map = await openMap(browser, host.url, { viewport: { width: 640, height: 960 } });
  const { page } = map;
  await page.waitForFunction(() => mapinstance._viewsDrawn >= 1);

  // The first layer of the page, with its query and the reply's parsing.
  const first = await page.evaluate(async (statement) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const t0 = performance.now();
    (0, eval)(statement);
    await fusionlayer._rowsPromise;
    await frame();
    return performance.now() - t0;
  },  layerStatement(TABLE, OVERLAY_STYLES).slice('javascript:'.length));

  // The page's own layers: a statement, then the frame that shows it.
  const ours = await page.evaluate(async ({ overlay, street, runs }) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    const timed = async (statement) => {
      await frame();
      const t0 = performance.now();
      (0, eval)(statement);
      await fusionlayer._rowsPromise;
      await frame();
      return performance.now() - t0;
    };
    const draw = [], restyle = [];
    for (let i = 0; i < runs; i++) {
      clearMap();
      await frame();
      draw.push(await timed(overlay));
      restyle.push(await timed(street));
    }
    return { draw, restyle, tracks: fusionlayer._drawing.rows.length };
  }, {
    overlay: layerStatement(TABLE, OVERLAY_STYLES).slice('javascript:'.length),
    street: layerStatement(TABLE, highlightStyles(STREET)).slice('javascript:'.length),
    runs: RUNS,
  });

  // The peer: one Leaflet polyline per track on the default SVG renderer,
  // styled by the same rules, the street's tracks brought to the front.
  const svg = await page.evaluate(async ({ runs, street }) => {
    const frame = () => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
    clearMap();
    const lm = mapinstance._leaflet;
    const st = TormelloMapInternals.roadStatement({}, []);
    const rows = await TormelloMapInternals.fetchRows(st.sql, 0, st.names);
    const overlay = (v) => (v.frequency === '0' ? { color: '#82CEF2', weight: 1.4, opacity: 0.5 }
      : v.frequency === '1.5' ? { color: '#9C3995', weight: 2.5, opacity: 0.7 }
        : v.frequency === '7' ? { color: '#0D76BD', weight: 2.5, opacity: 0.7 } : { color: '#9C3995', weight: 1.4, opacity: 0.7 });
    const dimmed = (v) => (v.street.toLowerCase() === street.toLowerCase() ? { color: '#ff00ff', weight: 3.8, opacity: 0.7 }
      : { ...overlay(v), opacity: 0.3 });
    const draw = [], restyle = [];
    for (let i = 0; i < runs; i++) {
      await frame();
      let t0 = performance.now();
      const group = L.layerGroup(rows.map((r) => L.polyline(r.lines, { ...overlay(r.values), interactive: false }))).addTo(lm);
      await frame();
      draw.push(performance.now() - t0);
      const lines = group.getLayers();
      await frame();
      t0 = performance.now();
      lines.forEach((l, k) => l.setStyle(dimmed(rows[k].values)));
      lines.forEach((l, k) => { if (rows[k].values.street.toLowerCase() === street.toLowerCase()) l.bringToFront(); });
      await frame();
      restyle.push(performance.now() - t0);
      group.remove();
    }
    return { draw, restyle, tracks: rows.length };
  }, { runs: RUNS, street: STREET });

  const d = median(ours.draw), r = median(ours.restyle);
  const sd = median(svg.draw), sr = median(svg.restyle);
  const fmt = (x) => x.toFixed(1).padStart(7);
  console.log(`map page: ${ours.tracks} tracks (peer: ${svg.tracks}), 640x960, view of province 1, median of ${RUNS} runs`);
  const verdict = (ms, ratio, limit) => (ms <= limit && ratio >= 5 ? 'met' : 'NOT met');
  console.log(`  draw the network:  canvas ${fmt(d)} ms   leaflet svg ${fmt(sd)} ms   ${(sd / d).toFixed(1)}x faster   (goal <= 100 ms, >= 5x): ${verdict(d, sd / d, 100)}`);
  console.log(`  restyle one street: canvas ${fmt(r)} ms   leaflet svg ${fmt(sr)} ms   ${(sr / r).toFixed(1)}x faster   (goal <= 50 ms, >= 5x): ${verdict(r, sr / r, 50)}`);
  console.log(`  first layer of the page, query and reply included: ${first.toFixed(1)} ms`);
  await map.close();
} finally {
  await browser?.close();
  await host.stop();
}
