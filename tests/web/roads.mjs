// What the road layer's browser tests share: the host's rows as the
// reference, the page's drawn tracks, and tracks that stand alone on the map
// so a tap or a pixel can only be theirs.
import { COLOURS } from './statements.mjs';

export const CLICK_FIELDS = ['trunk_code', 'street', 'notes', 'frequency', 'street_type', 'zone_code'];
export const clickData = (row) => CLICK_FIELDS.map((c) => row[c]).join('|');

// The canvas as it stands against the canvas once every picture is painted
// anew (on the page itself with onPage, never on workers): how many pixels
// differ by more than a few levels. Colours are compared as they are laid
// (times their alpha): a faint edge pixel reads back with a colour far off
// by rounding alone.
export async function againstFreshPainting(map, { onPage = false } = {}) {
  return map.page.evaluate(async (onPage) => {
    const l = fusionlayer._drawing.layer, c = mapinstance._tracks._container;
    const read = () => c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    const kept = read();
    l._paints = [];
    l._paintKey = '';
    if (onPage) l._paintedOnce = true;
    l.redraw();
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    const fresh = read();
    let differ = 0, painted = 0;
    for (let i = 0; i < kept.length; i += 4) {
      if (fresh[i + 3]) painted++;
      let d = Math.abs(kept[i + 3] - fresh[i + 3]);
      for (let k = 0; k < 3; k++) d = Math.max(d, Math.abs(kept[i + k] * kept[i + 3] - fresh[i + k] * fresh[i + 3]) / 255);
      if (d > 12) differ++;
    }
    return { differ, painted };
  }, onPage);
}

// Every track the page draws, in table order, with the style it drew it in.
export async function drawnTracks(map) {
  return map.page.evaluate(() => {
    const layers = Object.values(mapinstance._tracks._layers);
    if (layers.length !== 1) return { layers: layers.length };
    const l = layers[0];
    const d = fusionlayer._drawing;
    return {
      layers: 1,
      tracks: d.rows.map((r, t) => ({ trunk: r.values.trunk_code, street: r.values.street, ...l.trackStyle(t), rank: l._rank[t] })),
    };
  });
}

export function expectedOverlayStyle(row) {
  if (row.frequency === '0') return { color: COLOURS.cyan, weight: 1.4, opacity: 0.5 };
  if (row.frequency === '1.5') return { color: COLOURS.red, weight: 2.5, opacity: 0.7 };
  if (row.frequency === '7') return { color: COLOURS.blue, weight: 2.5, opacity: 0.7 };
  return { color: COLOURS.red, weight: 1.4, opacity: 0.7 };
}

export function hex(c) {
  return [1, 3, 5].map((i) => parseInt(c.slice(i, i + 2), 16));
}

// Metres between two [lat, lng] points near the province, and from a point
// to a segment: enough to pick tracks that stand alone.
export const M_PER_DEG_LAT = 111320;
const mPerDegLng = (lat) => 111320 * Math.cos((lat * Math.PI) / 180);
export function toMetres(p, ref) {
  return [(p[1] - ref[1]) * mPerDegLng(ref[0]), (p[0] - ref[0]) * M_PER_DEG_LAT];
}
export function segmentDistance(p, a, b) {
  const dx = b[0] - a[0], dy = b[1] - a[1];
  const len2 = dx * dx + dy * dy;
  const t = len2 ? Math.max(0, Math.min(1, ((p[0] - a[0]) * dx + (p[1] - a[1]) * dy) / len2)) : 0;
  return Math.hypot(p[0] - a[0] - t * dx, p[1] - a[1] - t * dy);
}

// A long segment of a track of the given frequency whose middle is at
// least `clear` metres from every other track.
const lone = new Map();
export function loneSegment(rows, frequency, clear = 80) {
  const key = frequency + '/' + clear;
  if (!lone.has(key)) lone.set(key, findLoneSegment(rows, (row) => row.frequency === frequency, clear, `of frequency ${frequency}`));
  return lone.get(key);
}

// The same for the first track `pick` accepts.
export function loneSegmentOf(rows, pick, clear = 80) {
  return findLoneSegment(rows, pick, clear, 'of that kind');
}

function findLoneSegment(rows, pick, clear, what) {
  for (const row of rows) {
    if (!pick(row)) continue;
    for (let i = 1; i < row.points.length; i++) {
      const a = row.points[i - 1], b = row.points[i];
      const mid = [(a[0] + b[0]) / 2, (a[1] + b[1]) / 2];
      const am = toMetres(a, mid), bm = toMetres(b, mid);
      if (Math.hypot(am[0] - bm[0], am[1] - bm[1]) < 90) continue;
      const near = clear / M_PER_DEG_LAT * 1.5;
      const lonely = rows.every((other) => {
        if (other === row) return true;
        if (!other.points.some((q) => Math.abs(q[0] - mid[0]) < near + 0.01 && Math.abs(q[1] - mid[1]) < near + 0.01)) return true;
        for (let k = 1; k < other.points.length; k++) {
          if (segmentDistance([0, 0], toMetres(other.points[k - 1], mid), toMetres(other.points[k], mid)) < clear) return false;
        }
        return true;
      });
      if (lonely) return { row, a, b, mid };
    }
  }
  throw new Error(`no lone track ${what}`);
}

export function joint(rows, clear = 40) {
  const near = clear / M_PER_DEG_LAT * 1.5 + 0.002;
  for (const row of rows) {
    for (const at of [row.points[0], row.points[row.points.length - 1]]) {
      const close = rows.filter((other) => other.points.some((q) => Math.abs(q[0] - at[0]) < near && Math.abs(q[1] - at[1]) < near))
        .filter((other) => {
          for (let k = 1; k < other.points.length; k++) {
            if (segmentDistance([0, 0], toMetres(other.points[k - 1], at), toMetres(other.points[k], at)) < clear) return true;
          }
          return false;
        });
      if (close.length !== 2) continue;
      const ends = close.map((r) => {
        const starts = r.points[0][0] === at[0] && r.points[0][1] === at[1];
        const ends = r.points[r.points.length - 1][0] === at[0] && r.points[r.points.length - 1][1] === at[1];
        if (!starts && !ends) return null;
        return { row: r, away: starts ? r.points[1] : r.points[r.points.length - 2] };
      });
      if (ends.some((e) => !e)) continue;
      const [u, v] = ends.map((e) => toMetres(e.away, at));
      const cos = (u[0] * v[0] + u[1] * v[1]) / (Math.hypot(...u) * Math.hypot(...v));
      if (cos > 0.5 || cos < -0.5 || Math.hypot(...u) < 15 || Math.hypot(...v) < 15) continue;
      return { first: ends[0], second: ends[1], at };
    }
  }
  throw new Error('no joint of two tracks alone');
}

