// The first pictures of a large road layer, painted on several threads.
// Stroking some sixty thousand tracks in view takes Chromium's software
// canvas well over a frame, on one core. Here each worker holds a copy of
// the tracks' points and paints one horizontal strip of every style's
// picture; the page joins the strips. Only a layer's first painting comes
// this way: later ones (a pan, a zoom) stroke on the page as before, so the
// network never blinks out while the user moves the map.
(function () {
  'use strict';

  // The lines of tracks[from, to) at scale s, from (ox, oy): the page's and
  // the workers' one way of drawing a track, so a strip painted on a worker
  // holds the same points as the page's own picture. It uses nothing around
  // it, as the workers get it as a text.
  function trackPath(geo, tracks, from, to, s, ox, oy) {
    var X = geo.x, Y = geo.y, partOf = geo.partOf, start = geo.start, path = new Path2D();
    // Points closer than this to the last one drawn add nothing visible.
    var near = 0.6;
    for (var i = from; i < to; i++) {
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
  }

  // The worker's own code, sent to it as a text: the page may be opened
  // from a file, where a worker script by address is refused.
  function workerMain() {
    var geo = null;
    self.onmessage = function (e) {
      var m = e.data;
      if (m.geometry) {
        geo = m.geometry;
        // Once through every track, so the first picture runs compiled code.
        var all = new Int32Array(geo.partOf.length - 1);
        for (var a = 0; a < all.length; a++) all[a] = a;
        for (var w = 0; w < all.length; w += 64) trackPath(geo, all, w, Math.min(all.length, w + 64), 1, 0, 0);
        return;
      }
      var f = m.frame, h = f.y1 - f.y0, out = [];
      // The strip in zoom-0 world pixels, widened by the widest stroke.
      var top = ((f.y0 / f.m) + f.viewY + f.oy0) / f.s, bottom = ((f.y1 / f.m) + f.viewY + f.oy0) / f.s;
      for (var gi = 0; gi < m.groups.length; gi++) {
        var g = m.groups[gi];
        var canvas = new OffscreenCanvas(f.w, h), ctx = canvas.getContext('2d');
        ctx.setTransform(f.m, 0, 0, f.m, -f.viewX * f.m, -f.viewY * f.m - f.y0);
        ctx.translate(f.ox - f.ox0, f.oy - f.oy0);
        ctx.lineCap = m.cap;
        ctx.lineJoin = m.join;
        ctx.miterLimit = m.miter;
        ctx.strokeStyle = g.color;
        ctx.lineWidth = g.weight;
        var margin = m.reach * g.weight / f.s, t = g.tracks;
        // The batches a page would stroke, one block of the table each, but
        // only their tracks that reach into the strip: stroking the rest
        // would cost as much and leave nothing here.
        var seen = g.weight / f.s, keep = [];
        for (var i = 0; i < t.length;) {
          var block = Math.floor(t[i] / m.block), j = i;
          keep.length = 0;
          for (; j < t.length && Math.floor(t[j] / m.block) === block; j++) {
            var b4 = t[j] * 4, bx = geo.box;
            if (bx[b4 + 1] > bottom + margin || bx[b4 + 3] < top - margin) continue;
            if (bx[b4] > f.vx1 + seen || bx[b4 + 2] < f.vx0 - seen || bx[b4 + 1] > f.vy1 + seen || bx[b4 + 3] < f.vy0 - seen) continue;
            keep.push(t[j]);
          }
          if (keep.length) ctx.stroke(trackPath(geo, keep, 0, keep.length, f.s, f.ox, f.oy));
          i = j;
        }
        out.push(canvas.transferToImageBitmap());
      }
      self.postMessage({ job: m.job, y0: f.y0, bitmaps: out }, out);
    };
  }

  var workers = null, broken = false, jobs = 0, waiting = {};

  function usable() {
    return !broken && typeof Worker === 'function' && typeof OffscreenCanvas === 'function' &&
        typeof Blob === 'function' && typeof URL !== 'undefined' && !!URL.createObjectURL;
  }

  // Some cores for the page, the rest for the browser and the app.
  function count() {
    var n = (navigator.hardwareConcurrency || 2) - 1;
    return Math.max(2, Math.min(4, n));
  }

  function fail() {
    broken = true;
    (workers || []).forEach(function (w) { w.terminate(); });
    workers = null;
    Object.keys(waiting).forEach(function (k) { var j = waiting[k]; delete waiting[k]; j.done(null); });
  }

  function start() {
    if (workers || !usable()) return workers;
    try {
      var url = URL.createObjectURL(new Blob([trackPath.toString() + '\n(' + workerMain.toString() + ')();'], { type: 'text/javascript' }));
      workers = [];
      for (var i = 0; i < count(); i++) {
        var w = new Worker(url);
        w.onmessage = onResult;
        w.onerror = fail;
        w.geometry = null;
        workers.push(w);
      }
    } catch (e) {
      fail();
    }
    return workers;
  }

  function onResult(e) {
    var m = e.data, job = waiting[m.job];
    if (!job) { m.bitmaps.forEach(function (b) { b.close(); }); return; }
    job.strips.push(m);
    if (job.strips.length < job.parts) return;
    delete waiting[m.job];
    job.done(job.strips);
  }

  // Hands the tracks' points to every worker, once a geometry: a copy each,
  // moved rather than cloned.
  function give(geo) {
    if (!start()) return false;
    workers.forEach(function (w) {
      if (w.geometry === geo) return;
      var copy = { x: geo.x.slice(), y: geo.y.slice(), partOf: geo.partOf.slice(), start: geo.start.slice(), box: geo.box.slice() };
      w.postMessage({ geometry: copy }, [copy.x.buffer, copy.y.buffer, copy.partOf.buffer, copy.start.buffer, copy.box.buffer]);
      w.geometry = geo;
    });
    return true;
  }

  // Paints the groups' pictures (w by h device pixels, `frame` placing the
  // layer in them) and calls done([{ y0, bitmaps }]) with every strip, or
  // done(null) when the workers cannot.
  function paint(geo, groups, frame, style, done) {
    if (!give(geo)) return done(null);
    var job = ++jobs, parts = workers.length, h = frame.h;
    waiting[job] = { parts: parts, strips: [], done: done };
    var step = Math.ceil(h / parts);
    workers.forEach(function (w, k) {
      var y0 = Math.min(h, k * step), y1 = Math.min(h, (k + 1) * step);
      var f = {};
      for (var key in frame) f[key] = frame[key];
      f.y0 = y0;
      f.y1 = Math.max(y1, y0 + 1);
      w.postMessage({
        job: job, frame: f, cap: style.cap, join: style.join, miter: style.miter, reach: style.reach, block: style.block,
        groups: groups.map(function (g) { return { color: g.color, weight: g.weight, tracks: g.tracks }; })
      });
    });
  }

  window.TormelloTrackPainter = { usable: usable, give: give, paint: paint, trackPath: trackPath };
})();
