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

  TrackGeometry.of = function (rows) {
    return rows.__geometry || (rows.__geometry = new TrackGeometry(rows));
  };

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

  // Options: renderer (an L.Canvas), pane. Styles are given per track with
  // setStyles; until then nothing is drawn.
  var TrackLayer = L.Path.extend({
    options: { interactive: false, stroke: true, weight: 0, lineCap: 'butt', lineJoin: 'miter' },

    initialize: function (geometry, options) {
      L.setOptions(this, options);
      this._geo = geometry;
      this._styles = [];                       // the distinct styles
      this._styleOf = new Int32Array(geometry.count);  // track -> index into _styles
      this._groups = [];                       // drawing order: [{ style, tracks }]
      this._rank = new Int32Array(geometry.count);     // track -> position in drawing order
      this._batches = [];                      // drawing order: [{ style, tracks, box, path }]
      this._pathScale = 0;                     // the zoom scale the batches' paths are for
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

    _updatePath: function () {
      var r = this._renderer;
      if (!r._drawing || !this._batches.length) return;
      var ctx = r._ctx, geo = this._geo, s = this._scale(), o = this._map.getPixelOrigin();
      if (s !== this._pathScale) {
        // Paths are in pixels of one zoom, from the network's corner.
        this._batches.forEach(function (b) { b.path = null; });
        this._pathScale = s;
      }
      var ox = geo.bounds[0] * s, oy = geo.bounds[1] * s;
      var view = r._bounds;
      var vx0 = (view.min.x + o.x) / s, vy0 = (view.min.y + o.y) / s;
      var vx1 = (view.max.x + o.x) / s, vy1 = (view.max.y + o.y) / s;
      ctx.save();
      ctx.translate(ox - o.x, oy - o.y);
      ctx.lineCap = this.options.lineCap;
      ctx.lineJoin = this.options.lineJoin;
      var current = null;
      for (var i = 0; i < this._batches.length; i++) {
        var b = this._batches[i], st = b.style;
        if (!st.opacity || !st.weight) continue;
        var margin = st.weight / s, bb = b.box;
        if (bb[0] > vx1 + margin || bb[2] < vx0 - margin || bb[1] > vy1 + margin || bb[3] < vy0 - margin) continue;
        if (!b.path) b.path = this._pathOf(b.tracks, s, ox, oy);
        if (st !== current) {
          ctx.globalAlpha = st.opacity;
          ctx.strokeStyle = st.color;
          ctx.lineWidth = st.weight;
          current = st;
        }
        ctx.stroke(b.path);
      }
      ctx.restore();
    },

    // The tracks' lines at scale s, from (ox, oy).
    _pathOf: function (tracks, s, ox, oy) {
      var geo = this._geo, X = geo.x, Y = geo.y, partOf = geo.partOf, start = geo.start;
      // Points closer than this to the last one drawn add nothing visible.
      var near = 0.6;
      var path = new Path2D();
      for (var i = 0; i < tracks.length; i++) {
        var t = tracks[i];
        for (var k = partOf[t]; k < partOf[t + 1]; k++) {
          var p = start[k], end = start[k + 1];
          if (end - p < 2) continue;
          var lx = X[p] * s - ox, ly = Y[p] * s - oy;
          path.moveTo(lx, ly);
          for (p++; p < end; p++) {
            var x = X[p] * s - ox, y = Y[p] * s - oy;
            if (p < end - 1 && Math.abs(x - lx) + Math.abs(y - ly) < near) continue;
            path.lineTo(x, y);
            lx = x;
            ly = y;
          }
        }
      }
      return path;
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

  window.TormelloTracks = { TrackGeometry: TrackGeometry, TrackLayer: TrackLayer };
})();
