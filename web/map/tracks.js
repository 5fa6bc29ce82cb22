// Many tracks as one Leaflet path on a canvas renderer. Leaflet would make
// one polyline per track, project each point into an object at every zoom
// and stroke each track by itself; with ten thousand tracks that is far too
// slow for a phone. Here the points are projected once, into flat arrays at
// zoom 0, and the tracks of one style are stroked in batches: those of one
// block of the table, a few at a time. Chromium rasterises a stroke of some
// sixteen tracks faster than one of each track or one of all of them, and
// square ends and mitred corners faster than round ones (tracks meet end to
// end and bend gently, so neither shows). A batch keeps its path for the
// zoom it was built at (pans only move it), and a new style table keeps
// every batch whose tracks stay together: restyling the network for one
// street rebuilds the few batches that street's tracks leave, and the rest
// only change colour.
//
// A layer that is restyled often (the road network, dimmed to pick out one
// street) can keep each style's strokes as a picture of its own, drawn
// opaque, and lay the pictures on the map canvas at their styles'
// opacities. A new opacity is then a new composite, not a new stroke of
// every track; a track that changes style repaints its own corner of the
// two pictures it leaves and joins. Opacity is thus applied to a style's
// tracks as a whole: where two of them overlap the colour is that of one.
(function () {
  'use strict';

  var MAX_LAT = 85.0511287798;

  // Zoom-0 world pixels, as Leaflet's spherical Mercator has them.
  function worldX(lng) { return 256 * (0.5 + lng / 360); }
  function worldY(lat) {
    var s = Math.sin(Math.max(-MAX_LAT, Math.min(MAX_LAT, lat)) * Math.PI / 180);
    return 256 * (0.5 - Math.log((1 + s) / (1 - s)) / (4 * Math.PI));
  }

  // The tracks' points, flat. Track t owns parts partOf[t] .. partOf[t+1]-1;
  // part k owns points start[k] .. start[k+1]-1.
  function TrackGeometry(rows) {
    var nParts = 0, nPoints = 0;
    rows.forEach(function (r) {
      r.lines.forEach(function (l) { nParts++; nPoints += l.length; });
    });
    this.count = rows.length;
    this.partOf = new Int32Array(rows.length + 1);
    this.start = new Int32Array(nParts + 1);
    this.x = new Float64Array(nPoints);
    this.y = new Float64Array(nPoints);
    this.box = new Float64Array(rows.length * 4);
    var part = 0, point = 0;
    var all = [Infinity, Infinity, -Infinity, -Infinity];
    for (var t = 0; t < rows.length; t++) {
      this.partOf[t] = part;
      var b = [Infinity, Infinity, -Infinity, -Infinity];
      var lines = rows[t].lines;
      for (var i = 0; i < lines.length; i++) {
        this.start[part++] = point;
        for (var j = 0; j < lines[i].length; j++) {
          var x = worldX(lines[i][j][1]), y = worldY(lines[i][j][0]);
          this.x[point] = x;
          this.y[point] = y;
          point++;
          if (x < b[0]) b[0] = x;
          if (y < b[1]) b[1] = y;
          if (x > b[2]) b[2] = x;
          if (y > b[3]) b[3] = y;
        }
      }
      for (var k = 0; k < 4; k++) this.box[t * 4 + k] = b[k];
      if (b[0] < all[0]) all[0] = b[0];
      if (b[1] < all[1]) all[1] = b[1];
      if (b[2] > all[2]) all[2] = b[2];
      if (b[3] > all[3]) all[3] = b[3];
    }
    this.partOf[rows.length] = part;
    this.start[part] = point;
    this.bounds = all;
  }

  // A large network's points go to the painting workers as soon as they
  // are projected, before any layer asks for a picture.
  TrackGeometry.of = function (rows) {
    if (rows.__geometry) return rows.__geometry;
    var geo = rows.__geometry = new TrackGeometry(rows), painter = window.TormelloTrackPainter;
    if (painter && painter.usable() && geo.count >= WORKER_MIN.tracks) setTimeout(function () { painter.give(geo); }, 0);
    return geo;
  };

  // How many tracks in view make a layer's first pictures worth painting on
  // the workers (see track-painter.js); fewer are stroked on the page.
  var WORKER_MIN = { tracks: 20000 };

  function sameStyle(a, b) {
    return a.color === b.color && a.weight === b.weight && a.opacity === b.opacity;
  }

  // The table's rows per batch block: a style's tracks of one block are
  // stroked together (some thirteen on average for the road network's
  // five styles), and a track changing style disturbs its block only.
  var BLOCK = 64;

  function sameTracks(a, b) {
    if (a.length !== b.length) return false;
    for (var i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
    return true;
  }

  // The pictures kept for a layer, at most (bytes), beyond which it strokes
  // every track straight onto the map canvas as it goes.
  var PAINT_BUDGET = 96 * 1024 * 1024;
  // A picture is repainted in squares of this many device pixels; a picture
  // whose style loses or gains more than MAX_CHANGED tracks is painted anew.
  var CELL = 32;
  var MAX_CHANGED = 2048;
  // Canvas's own default: a mitred corner reaches this many half widths out.
  var MITER_LIMIT = 10;

  function newCanvas(w, h) {
    if (typeof OffscreenCanvas === 'function') return new OffscreenCanvas(w, h);
    var c = document.createElement('canvas');
    c.width = w;
    c.height = h;
    return c;
  }

  // The tracks in one of two ascending lists and not in the other, or null
  // when there are more than `limit`.
  function changedTracks(a, b, limit) {
    var out = [], i = 0, j = 0;
    while (i < a.length || j < b.length) {
      if (j >= b.length || (i < a.length && a[i] < b[j])) out.push(a[i++]);
      else if (i >= a.length || b[j] < a[i]) out.push(b[j++]);
      else { i++; j++; continue; }
      if (out.length > limit) return null;
    }
    return out;
  }

  // Options: renderer (an L.Canvas), pane, keepPaints (a picture a style,
  // see above), paintWorkers (its first pictures painted on the workers).
  // Styles are given per track with setStyles; until then nothing is drawn.
  var TrackLayer = L.Path.extend({
    options: { interactive: false, stroke: true, weight: 0, lineCap: 'butt', lineJoin: 'miter', keepPaints: false, paintWorkers: false },

    initialize: function (geometry, options) {
      L.setOptions(this, options);
      this._geo = geometry;
      this._styles = [];                       // the distinct styles
      this._styleOf = new Int32Array(geometry.count);  // track -> index into _styles
      this._groups = [];                       // drawing order: [{ style, tracks }]
      this._rank = new Int32Array(geometry.count);     // track -> position in drawing order
      this._batches = [];                      // drawing order: [{ style, tracks, box, path }]
      this._pathScale = 0;                     // the zoom scale the batches' paths are for
      this._paints = [];                       // kept pictures: [{ color, weight, tracks, canvas, ctx }]
      this._paintKey = '';                     // the scale and canvas frame they are for
    },

    // A layer the page takes off and puts back in one go (a new style
    // table for the same rows) keeps its pictures; one left off lets go.
    onRemove: function () {
      var self = this;
      this._pending = null;
      this._settle();
      setTimeout(function () {
        if (self._map) return;
        self._paints = [];
        self._paintKey = '';
      }, 0);
      L.Path.prototype.onRemove.call(this);
    },

    // styleOf(t) gives { color, weight, opacity }.
    setStyles: function (styleOf) {
      var styles = [], index = new Int32Array(this._geo.count);
      for (var t = 0; t < index.length; t++) {
        var s = styleOf(t), k = -1;
        for (var j = 0; j < styles.length; j++) if (sameStyle(styles[j], s)) { k = j; break; }
        if (k < 0) { k = styles.length; styles.push({ color: s.color, weight: s.weight, opacity: s.opacity }); }
        index[t] = k;
      }
      return this.setStyleTable(styles, index);
    },

    // The same as a table: track t is drawn in styles[index[t]]. Heavier
    // lines lie over lighter ones; among equals, the style met first lies
    // lowest, and tracks keep the table's order.
    setStyleTable: function (styles, index) {
      var n = this._geo.count;
      var order = styles.map(function (_, k) { return k; });
      order.sort(function (a, b) { return (styles[a].weight - styles[b].weight) || (a - b); });
      var count = new Int32Array(styles.length);
      for (var t = 0; t < n; t++) count[index[t]]++;
      var groups = [], first = new Int32Array(styles.length), at = 0;
      order.forEach(function (k) {
        first[k] = at;
        groups.push({ style: styles[k], tracks: null, from: at, to: at + count[k] });
        at += count[k];
      });
      var all = new Int32Array(n), fill = first.slice();
      for (var u = 0; u < n; u++) {
        var r = fill[index[u]]++;
        all[r] = u;
        this._rank[u] = r;
      }
      groups.forEach(function (g) { g.tracks = all.subarray(g.from, g.to); });
      this._styles = styles;
      this._styleOf = index;
      this._groups = groups;
      this._batches = this._batchesOf(groups);
      var heaviest = 0;
      styles.forEach(function (s) { if (s.weight > heaviest) heaviest = s.weight; });
      this.options.weight = heaviest;
      if (this._map) this.redraw();
      return this;
    },

    // Each group's tracks cut at the blocks of the table; a batch with the
    // same tracks as one of the layout before keeps that one's path.
    _batchesOf: function (groups) {
      var old = new globalThis.Map();
      this._batches.forEach(function (b) {
        if (!b.path) return;
        var key = b.tracks.length ? Math.floor(b.tracks[0] / BLOCK) : -1;
        var list = old.get(key);
        if (list) list.push(b); else old.set(key, [b]);
      });
      var box = this._geo.box, batches = [];
      groups.forEach(function (g) {
        var tracks = g.tracks;
        g.batchFrom = batches.length;
        for (var i = 0; i < tracks.length;) {
          var block = Math.floor(tracks[i] / BLOCK), j = i + 1;
          while (j < tracks.length && Math.floor(tracks[j] / BLOCK) === block) j++;
          var part = tracks.subarray(i, j);
          var b = { style: g.style, tracks: part, box: null, path: null };
          var before = old.get(block);
          if (before) {
            for (var k = 0; k < before.length; k++) {
              if (sameTracks(before[k].tracks, part)) {
                b.box = before[k].box;
                b.path = before[k].path;
                before.splice(k, 1);
                break;
              }
            }
          }
          if (!b.box) {
            var bb = [Infinity, Infinity, -Infinity, -Infinity];
            for (var q = i; q < j; q++) {
              var t4 = tracks[q] * 4;
              if (box[t4] < bb[0]) bb[0] = box[t4];
              if (box[t4 + 1] < bb[1]) bb[1] = box[t4 + 1];
              if (box[t4 + 2] > bb[2]) bb[2] = box[t4 + 2];
              if (box[t4 + 3] > bb[3]) bb[3] = box[t4 + 3];
            }
            b.box = bb;
          }
          batches.push(b);
          i = j;
        }
        g.batchTo = batches.length;
      });
      return batches;
    },

    trackStyle: function (t) { return this._styles[this._styleOf[t]]; },

    // Zoom-0 world pixels to this map's layer pixels and back.
    _scale: function () { return this._map.options.crs.scale(this._map.getZoom()) / 256; },

    _project: function () {
      var s = this._scale(), o = this._map.getPixelOrigin(), b = this._geo.bounds;
      if (!isFinite(b[0])) { this._pxBounds = null; return; }
      var w = this.options.weight;
      this._pxBounds = L.bounds([b[0] * s - o.x - w, b[1] * s - o.y - w], [b[2] * s - o.x + w, b[3] * s - o.y + w]);
    },

    _update: function () {},

    _containsPoint: function () { return false; },

    // Where the view and the network stand at this zoom, in zoom-0 world
    // pixels (the view) and in layer pixels (the network's corner).
    _frame: function () {
      var r = this._renderer, s = this._scale(), o = this._map.getPixelOrigin(), view = r._bounds;
      var b = this._geo.bounds;
      return {
        s: s, o: o, ox: b[0] * s, oy: b[1] * s,
        vx0: (view.min.x + o.x) / s, vy0: (view.min.y + o.y) / s,
        vx1: (view.max.x + o.x) / s, vy1: (view.max.y + o.y) / s
      };
    },

    _inView: function (bb, f, weight) {
      var margin = weight / f.s;
      return !(bb[0] > f.vx1 + margin || bb[2] < f.vx0 - margin || bb[1] > f.vy1 + margin || bb[3] < f.vy0 - margin);
    },

    _updatePath: function () {
      var r = this._renderer;
      if (!r._drawing || !this._batches.length) return;
      var f = this._frame();
      if (f.s !== this._pathScale) {
        // Paths are in pixels of one zoom, from the network's corner.
        this._batches.forEach(function (b) { b.path = null; });
        this._pathScale = f.s;
      }
      if (this.options.keepPaints && this._composite(f)) {
        if (!this._pending) this._settle();
        return;
      }
      this._paints = [];
      this._paintKey = '';
      this._pending = null;
      var ctx = r._ctx;
      ctx.save();
      ctx.translate(f.ox - f.o.x, f.oy - f.o.y);
      ctx.lineCap = this.options.lineCap;
      ctx.lineJoin = this.options.lineJoin;
      var current = null;
      for (var i = 0; i < this._batches.length; i++) {
        var b = this._batches[i], st = b.style;
        if (!st.opacity || !st.weight || !this._inView(b.box, f, st.weight)) continue;
        if (!b.path) b.path = this._pathOf(b.tracks, f.s, f.ox, f.oy);
        if (st !== current) {
          ctx.globalAlpha = st.opacity;
          ctx.strokeStyle = st.color;
          ctx.lineWidth = st.weight;
          current = st;
        }
        ctx.stroke(b.path);
      }
      ctx.restore();
      this._settle();
    },

    // Resolves when every picture of the current styles is on the canvas:
    // at once, unless the workers are still painting them.
    painted: function () {
      if (!this._pending) return Promise.resolve();
      var self = this;
      return new Promise(function (resolve) { (self._waiters || (self._waiters = [])).push(resolve); });
    },

    _settle: function () {
      var list = this._waiters || [];
      this._waiters = [];
      list.forEach(function (fn) { fn(); });
    },

    // Lays each style's picture on the map canvas at its opacity, painting
    // the pictures the new styles lack; false when they would not fit.
    _composite: function (f) {
      var r = this._renderer, c = r._container, view = r._bounds;
      var shown = this._groups.filter(function (g) { return g.style.opacity && g.style.weight && g.tracks.length; });
      if (shown.length * c.width * c.height * 4 > PAINT_BUDGET) return false;
      var key = [f.s, f.o.x, f.o.y, view.min.x, view.min.y, view.max.x, view.max.y, c.width, c.height].join(' ');
      if (key !== this._paintKey) {
        this._paints = [];
        this._paintKey = key;
      }
      if (this._pending) {
        // Its pictures are on their way; a job for another view is left to lapse.
        if (this._pending.key === key) return true;
        this._pending = null;
      }
      if (!this._paintedOnce && !this._paints.length && this._fromWorkers(shown, f, key)) return true;
      this._paintedOnce = true;
      var old = this._paints, paints = [], ctx = r._ctx;
      for (var i = 0; i < shown.length; i++) {
        var p = this._paintFor(shown[i], old, f);
        paints.push(p);
        ctx.save();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.globalAlpha = shown[i].style.opacity;
        ctx.drawImage(p.canvas, 0, 0);
        ctx.restore();
      }
      this._paints = paints;
      return true;
    },

    // Hands the first painting of a large view to the workers; the layer
    // draws again when their strips are joined. False when they cannot.
    _fromWorkers: function (shown, f, key) {
      var P = window.TormelloTrackPainter;
      if (!this.options.paintWorkers || !P || !P.usable()) return false;
      var inView = 0;
      for (var i = 0; i < shown.length; i++) {
        for (var k = shown[i].batchFrom; k < shown[i].batchTo; k++) {
          if (this._inView(this._batches[k].box, f, shown[i].style.weight)) inView += this._batches[k].tracks.length;
        }
      }
      if (inView < WORKER_MIN.tracks) return false;
      var r = this._renderer, c = r._container, view = r._bounds, m = c.width / (view.max.x - view.min.x);
      var groups = shown.map(function (g) { return { color: g.style.color, weight: g.style.weight, tracks: g.tracks.slice() }; });
      var frame = {
        s: f.s, ox: f.ox, oy: f.oy, ox0: f.o.x, oy0: f.o.y, viewX: view.min.x, viewY: view.min.y, m: m,
        w: c.width, h: c.height, vx0: f.vx0, vy0: f.vy0, vx1: f.vx1, vy1: f.vy1
      };
      var style = { cap: this.options.lineCap, join: this.options.lineJoin, miter: MITER_LIMIT, reach: MITER_LIMIT / 2 + 1, block: BLOCK };
      var self = this, job = this._pending = { key: key }, calling = true;
      P.paint(this._geo, groups, frame, style, function (strips) {
        if (self._pending !== job) {
          (strips || []).forEach(function (st) { st.bitmaps.forEach(function (b) { b.close(); }); });
          return;
        }
        self._pending = null;
        // Without the workers this layer strokes on the page from now on.
        if (!strips) {
          self._paintedOnce = true;
          if (!calling) self.redraw();
          return;
        }
        if (self._paintKey === key) {
          self._paints = groups.map(function (g, gi) {
            var canvas = newCanvas(c.width, c.height), ctx = canvas.getContext('2d');
            strips.forEach(function (st) {
              ctx.drawImage(st.bitmaps[gi], 0, st.y0);
              st.bitmaps[gi].close();
            });
            return { color: g.color, weight: g.weight, tracks: g.tracks, canvas: canvas, ctx: ctx };
          });
        }
        // Laid at once rather than on the next frame: the canvas shows in
        // the frame after this either way.
        if (self._map) {
          self._renderer._redrawBounds = null;
          self._renderer._redraw();
        } else {
          self._settle();
        }
      });
      calling = false;
      return !!this._pending;
    },

    // A group's picture: a kept one in its colour and width with the same
    // tracks, or with a few more or fewer (then repainted where they lie),
    // or a new one.
    _paintFor: function (g, old, f) {
      var st = g.style, best = -1, bestChanged = null;
      for (var i = 0; i < old.length; i++) {
        var p = old[i];
        if (!p || p.color !== st.color || p.weight !== st.weight) continue;
        var changed = changedTracks(p.tracks, g.tracks, MAX_CHANGED);
        if (changed && (!bestChanged || changed.length < bestChanged.length)) {
          best = i;
          bestChanged = changed;
        }
      }
      if (best < 0) return this._newPaint(g, f);
      var kept = old[best];
      old[best] = null;
      if (bestChanged.length) this._repaint(kept, g, bestChanged, f);
      kept.tracks = g.tracks;
      return kept;
    },

    // The picture's context drawing in the layer's pixels, as the map
    // canvas's does, from the network's corner.
    _paintContext: function (ctx, f) {
      var r = this._renderer, view = r._bounds, m = r._container.width / (view.max.x - view.min.x);
      ctx.setTransform(m, 0, 0, m, -view.min.x * m, -view.min.y * m);
      ctx.translate(f.ox - f.o.x, f.oy - f.o.y);
      ctx.lineCap = this.options.lineCap;
      ctx.lineJoin = this.options.lineJoin;
      ctx.miterLimit = MITER_LIMIT;
      ctx.globalAlpha = 1;
      return m;
    },

    _newPaint: function (g, f) {
      var c = this._renderer._container, canvas = newCanvas(c.width, c.height);
      var ctx = canvas.getContext('2d'), st = g.style;
      this._paintContext(ctx, f);
      ctx.strokeStyle = st.color;
      ctx.lineWidth = st.weight;
      for (var i = g.batchFrom; i < g.batchTo; i++) {
        var b = this._batches[i];
        if (!this._inView(b.box, f, st.weight)) continue;
        if (!b.path) b.path = this._pathOf(b.tracks, f.s, f.ox, f.oy);
        ctx.stroke(b.path);
      }
      return { color: st.color, weight: st.weight, tracks: g.tracks, canvas: canvas, ctx: ctx };
    },

    // Clears the squares the changed tracks' strokes reach and strokes the
    // group's batches there again: the same strokes as a new picture's, so
    // the same pixels.
    _repaint: function (p, g, changed, f) {
      var c = this._renderer._container, view = this._renderer._bounds;
      var m = c.width / (view.max.x - view.min.x), box = this._geo.box;
      var cols = Math.ceil(c.width / CELL), rows = Math.ceil(c.height / CELL);
      var dirty = new Uint8Array(cols * rows), any = false;
      // A box in device pixels, widened by the stroke's reach.
      var reach = (MITER_LIMIT * p.weight / 2 + 2) * m;
      var cellsOf = function (bb, at, fn) {
        var x0 = Math.max(0, Math.floor(((bb[at] * f.s - f.o.x - view.min.x) * m - reach) / CELL));
        var y0 = Math.max(0, Math.floor(((bb[at + 1] * f.s - f.o.y - view.min.y) * m - reach) / CELL));
        var x1 = Math.min(cols - 1, Math.floor(((bb[at + 2] * f.s - f.o.x - view.min.x) * m + reach) / CELL));
        var y1 = Math.min(rows - 1, Math.floor(((bb[at + 3] * f.s - f.o.y - view.min.y) * m + reach) / CELL));
        for (var y = y0; y <= y1; y++) for (var x = x0; x <= x1; x++) if (fn(y * cols + x)) return true;
        return false;
      };
      var mark = function (k) { dirty[k] = 1; any = true; return false; };
      var isDirty = function (k) { return dirty[k] === 1; };
      for (var i = 0; i < changed.length; i++) cellsOf(box, changed[i] * 4, mark);
      if (!any) return;
      var ctx = p.ctx;
      ctx.save();
      ctx.setTransform(1, 0, 0, 1, 0, 0);
      ctx.beginPath();
      for (var y = 0; y < rows; y++) {
        for (var x = 0; x < cols;) {
          if (!dirty[y * cols + x]) { x++; continue; }
          var x0 = x;
          while (x < cols && dirty[y * cols + x]) x++;
          ctx.rect(x0 * CELL, y * CELL, (x - x0) * CELL, CELL);
        }
      }
      ctx.clip();
      ctx.clearRect(0, 0, c.width, c.height);
      this._paintContext(ctx, f);
      ctx.strokeStyle = g.style.color;
      ctx.lineWidth = g.style.weight;
      for (var j = g.batchFrom; j < g.batchTo; j++) {
        var b = this._batches[j];
        if (!cellsOf(b.box, 0, isDirty)) continue;
        if (!b.path) b.path = this._pathOf(b.tracks, f.s, f.ox, f.oy);
        ctx.stroke(b.path);
      }
      ctx.restore();
    },

    // The tracks' lines at scale s, from (ox, oy).
    _pathOf: function (tracks, s, ox, oy) {
      return window.TormelloTrackPainter.trackPath(this._geo, tracks, 0, tracks.length, s, ox, oy);
    },

    // The track nearest to a layer point whose drawn edge is within `reach`
    // pixels of it, or -1. Among equally near tracks the one on top wins.
    nearest: function (p, reach) {
      if (!this._map || !this._groups.length) return -1;
      var geo = this._geo, s = this._scale(), o = this._map.getPixelOrigin();
      var wx = (p.x + o.x) / s, wy = (p.y + o.y) / s;
      var r0 = (reach + this.options.weight / 2) / s;
      var best = -1, bestDistance = Infinity;
      for (var t = 0; t < geo.count; t++) {
        var b4 = t * 4;
        if (geo.box[b4] > wx + r0 || geo.box[b4 + 2] < wx - r0 ||
            geo.box[b4 + 1] > wy + r0 || geo.box[b4 + 3] < wy - r0) continue;
        var st = this._styles[this._styleOf[t]];
        if (!st.opacity || !st.weight) continue;
        for (var k = geo.partOf[t]; k < geo.partOf[t + 1]; k++) {
          for (var q = geo.start[k] + 1; q < geo.start[k + 1]; q++) {
            var d = L.LineUtil.pointToSegmentDistance(p,
                L.point(geo.x[q - 1] * s - o.x, geo.y[q - 1] * s - o.y),
                L.point(geo.x[q] * s - o.x, geo.y[q] * s - o.y)) - st.weight / 2;
            if (d > reach) continue;
            if (d < bestDistance || (d === bestDistance && this._rank[t] > this._rank[best])) {
              bestDistance = d;
              best = t;
            }
          }
        }
      }
      return best;
    }
  });

  window.TormelloTracks = { TrackGeometry: TrackGeometry, TrackLayer: TrackLayer, workerMin: WORKER_MIN };
})();
