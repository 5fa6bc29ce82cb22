// What lies under the road layer. With a tile address in the page settings,
// the deployment's tiles; without one (no tile server is reachable here) a
// light map drawn from the host's own road table: water, parks and built-up
// land as light fills, every street in light grey on one canvas, the names
// of the town, its quarters and villages, and the streets' names from close by.
// The map hears 'tilesloaded' each time the view has been drawn.
(function () {
  'use strict';

  var S = window.MAP_SETTINGS || {};

  function tileBasemap(map) {
    var lm = map._leaflet;
    var tiles = L.tileLayer(S.tileUrl, {
      maxZoom: S.maxZoom || 19,
      subdomains: S.tileSubdomains || 'abc',
      attribution: S.tileAttribution || ''
    });
    tiles.on('load', function () { map._tilesLoaded(); });
    tiles.addTo(lm);
  }

  // Names on the map, each on a canvas of its own in the labels pane, never
  // one over another: the places first (the town and its villages at every
  // zoom, the quarters from close by), then the main roads' names from
  // mainLabelMinZoom, then every other street's from labelMinZoom. A street
  // is named once a view, along the longest piece of it the view shows.
  var LabelLayer = L.Layer.extend({
    initialize: function (streets, places) { this._streets = streets; this._places = places || []; },
    onAdd: function (lm) {
      this._canvases = ['place-labels', 'main-road-labels', 'street-labels'].map(function (cls) {
        var c = L.DomUtil.create('canvas', cls);
        c.style.pointerEvents = 'none';
        lm.getPane('labels').appendChild(c);
        return c;
      });
      lm.on('moveend zoomend resize', this._redraw, this);
      this._redraw();
    },
    onRemove: function (lm) {
      lm.off('moveend zoomend resize', this._redraw, this);
      this._canvases.forEach(function (c) { L.DomUtil.remove(c); });
    },
    setPlaces: function (places) { this._places = places; if (this._map) this._redraw(); },
    _prepare: function (c) {
      var lm = this._map, size = lm.getSize(), ratio = window.devicePixelRatio || 1;
      c.width = size.x * ratio;
      c.height = size.y * ratio;
      c.style.width = size.x + 'px';
      c.style.height = size.y + 'px';
      L.DomUtil.setPosition(c, lm.containerPointToLayerPoint([0, 0]));
      var ctx = c.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, size.x, size.y);
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.lineJoin = 'round';
      return ctx;
    },
    _redraw: function () {
      var lm = this._map, zoom = lm.getZoom();
      var ctxs = this._canvases.map(this._prepare, this);
      var placed = [];
      function free(box) {
        for (var k = 0; k < placed.length; k++) {
          var q = placed[k];
          if (box[0] < q[2] && box[2] > q[0] && box[1] < q[3] && box[3] > q[1]) return false;
        }
        placed.push(box);
        return true;
      }
      this._drawPlaces(ctxs[0], zoom, free);
      if (zoom >= (S.mainLabelMinZoom || 14)) this._drawStreets(ctxs[1], true, free);
      if (zoom >= (S.labelMinZoom || 16)) this._drawStreets(ctxs[2], false, free);
    },
    _drawPlaces: function (ctx, zoom, free) {
      var lm = this._map, size = lm.getSize();
      var looks = S.placeLabels || {};
      this._places.forEach(function (p) {
        var look = looks[p.kind];
        if (!look || zoom < look.minZoom || zoom > look.maxZoom) return;
        var at = lm.latLngToContainerPoint([p.lat, p.lng]);
        if (at.x < -100 || at.y < -30 || at.x > size.x + 100 || at.y > size.y + 30) return;
        ctx.font = look.font;
        var w = ctx.measureText(p.name).width, h = look.height;
        if (!free([at.x - w / 2 - 2, at.y - h / 2, at.x + w / 2 + 2, at.y + h / 2])) return;
        ctx.strokeStyle = 'rgba(255,255,255,0.9)';
        ctx.lineWidth = 3.5;
        ctx.strokeText(p.name, at.x, at.y);
        ctx.fillStyle = look.colour;
        ctx.fillText(p.name, at.x, at.y);
      });
    },
    _drawStreets: function (ctx, main, free) {
      var lm = this._map;
      var view = lm.getBounds().pad(0.05);
      ctx.font = main ? (S.mainLabelFont || 'bold 11px sans-serif') : (S.labelFont || '11px sans-serif');
      var colour = main ? (S.mainLabelColour || '#4a3a48') : (S.labelColour || '#5a5a5a');
      this._streets.forEach(function (street) {
        if (street.main !== main) return;
        if (main) return drawAlongChains(lm, ctx, street, view, free, colour);
        var best = null;
        street.lines.forEach(function (line) {
          if (!view.contains(line[0]) || !view.contains(line[line.length - 1])) return;
          var pts = line.map(function (p) { return lm.latLngToContainerPoint(p); });
          // A track that runs nearly straight carries its name end to end;
          // a bent one only along its longest piece.
          var a = pts[0], b = pts[pts.length - 1], straight = true;
          for (var i = 1; i < pts.length - 1 && straight; i++) {
            straight = L.LineUtil.pointToSegmentDistance(pts[i], a, b) <= 3;
          }
          if (!straight) {
            for (var j = 1; j < pts.length; j++) {
              if (!best || pts[j - 1].distanceTo(pts[j]) > best.len) best = { a: pts[j - 1], b: pts[j], len: pts[j - 1].distanceTo(pts[j]) };
            }
            return;
          }
          var len = a.distanceTo(b);
          if (!best || len > best.len) best = { a: a, b: b, len: len };
        });
        if (!best) return;
        var w = ctx.measureText(street.label).width;
        if (w + 8 > best.len) return;
        var mx = (best.a.x + best.b.x) / 2, my = (best.a.y + best.b.y) / 2;
        var angle = Math.atan2(best.b.y - best.a.y, best.b.x - best.a.x);
        if (angle > Math.PI / 2) angle -= Math.PI;
        if (angle < -Math.PI / 2) angle += Math.PI;
        var hw = (Math.abs(Math.cos(angle)) * w + Math.abs(Math.sin(angle)) * 12) / 2;
        var hh = (Math.abs(Math.sin(angle)) * w + Math.abs(Math.cos(angle)) * 12) / 2;
        if (!free([mx - hw, my - hh, mx + hw, my + hh])) return;
        drawTurned(ctx, street.label, mx, my, angle, colour);
      });
    }
  });

  // A name centred at (x, y) along a street, with a white halo.
  function drawTurned(ctx, text, x, y, angle, colour) {
    ctx.save();
    ctx.translate(x, y);
    ctx.rotate(angle);
    ctx.strokeStyle = 'rgba(255,255,255,0.9)';
    ctx.lineWidth = 3;
    ctx.strokeText(text, 0, 0);
    ctx.fillStyle = colour;
    ctx.fillText(text, 0, 0);
    ctx.restore();
  }

  // A main road's tracks joined end to end, so that its name finds room
  // along several of them from further out.
  function chainsOf(lines) {
    var same = function (a, b) { return Math.abs(a.lat - b.lat) < 1e-7 && Math.abs(a.lng - b.lng) < 1e-7; };
    var left = lines.map(function (l) { return l.slice(); }), out = [];
    while (left.length) {
      var chain = left.shift(), grown = true;
      while (grown) {
        grown = false;
        for (var i = 0; i < left.length; i++) {
          var l = left[i], head = chain[0], tail = chain[chain.length - 1];
          if (same(tail, l[0])) chain = chain.concat(l.slice(1));
          else if (same(tail, l[l.length - 1])) chain = chain.concat(l.slice(0, -1).reverse());
          else if (same(head, l[l.length - 1])) chain = l.slice(0, -1).concat(chain);
          else if (same(head, l[0])) chain = l.slice(1).reverse().concat(chain);
          else continue;
          left.splice(i, 1);
          grown = true;
          break;
        }
      }
      out.push(chain);
    }
    return out;
  }

  // The name along the first stretch of a chain, in view, that is long and
  // straight enough for it: tried at the middle, then at a third and two.
  function drawAlongChains(lm, ctx, street, view, free, colour) {
    if (!street.chains) street.chains = chainsOf(street.lines);
    var w = ctx.measureText(street.label).width;
    for (var c = 0; c < street.chains.length; c++) {
      var pts = street.chains[c].map(function (p) { return lm.latLngToContainerPoint(p); });
      var cum = [0];
      for (var i = 1; i < pts.length; i++) cum.push(cum[i - 1] + pts[i - 1].distanceTo(pts[i]));
      var total = cum[cum.length - 1];
      if (total < w + 8) continue;
      var at = function (d) {
        var k = 1;
        while (k < pts.length - 1 && cum[k] < d) k++;
        var seg = cum[k] - cum[k - 1], t = seg > 0 ? (d - cum[k - 1]) / seg : 0;
        return L.point(pts[k - 1].x + (pts[k].x - pts[k - 1].x) * t, pts[k - 1].y + (pts[k].y - pts[k - 1].y) * t);
      };
      var tries = [0.5, 1 / 3, 2 / 3];
      for (var n = 0; n < tries.length; n++) {
        var mid = total * tries[n], a = at(mid - w / 2 - 2), b = at(mid + w / 2 + 2), m = at(mid);
        if (!view.contains(lm.containerPointToLatLng(m))) continue;
        var straight = true;
        for (var j = 0; j < pts.length && straight; j++) {
          if (cum[j] > mid - w / 2 && cum[j] < mid + w / 2) straight = L.LineUtil.pointToSegmentDistance(pts[j], a, b) <= 4;
        }
        if (!straight) continue;
        var angle = Math.atan2(b.y - a.y, b.x - a.x);
        if (angle > Math.PI / 2) angle -= Math.PI;
        if (angle < -Math.PI / 2) angle += Math.PI;
        var hw = (Math.abs(Math.cos(angle)) * w + Math.abs(Math.sin(angle)) * 12) / 2;
        var hh = (Math.abs(Math.sin(angle)) * w + Math.abs(Math.cos(angle)) * 12) / 2;
        if (!free([m.x - hw, m.y - hh, m.x + hw, m.y + hh])) continue;
        drawTurned(ctx, street.label, m.x, m.y, angle, colour);
        return;
      }
    }
  }

  // Water, parks and built-up land as light fills, under the streets, from
  // the host's basemap.json. Without it the streets stand on the plain ground.
  function drawLand(lm, land) {
    var renderer = L.canvas({ pane: 'land', padding: 0.3 });
    var fills = S.landFills || {};
    ['built', 'park', 'water'].forEach(function (kind) {
      var look = fills[kind];
      if (!look) return;
      (land.areas || []).forEach(function (a) {
        if (a.kind !== kind || !a.ring || a.ring.length < 3) return;
        L.polygon(a.ring, {
          renderer: renderer, interactive: false, stroke: !!look.stroke, color: look.stroke,
          weight: 1, fillColor: look.fill, fillOpacity: 1, className: 'land-' + kind
        }).addTo(lm);
      });
    });
    // Taps go to the roads above, never to the land.
    if (renderer._container) renderer._container.style.pointerEvents = 'none';
  }

  function loadLand(lm, labels) {
    fetch(S.basemapPath || 'basemap.json').then(function (r) {
      if (!r.ok) throw new Error('HTTP ' + r.status);
      return r.json();
    }).then(function (land) {
      drawLand(lm, land);
      labels.setPlaces(land.places || []);
    }, function (e) {
      console.warn('map: no land for the basemap:', e && e.message);
    });
  }

  function ownBasemap(map) {
    var lm = map._leaflet;
    var renderer = L.canvas({ pane: 'basemap', padding: 0.3 });
    var I = window.TormelloMapInternals;
    // The same statement as the road layer's, so both share one reply.
    var st = I.roadStatement({}, []);
    var drawn = false;
    function weight() { return lm.getZoom() >= 15 ? 5 : lm.getZoom() >= 13 ? 2.5 : 1.2; }
    function load() {
      I.fetchRows(st.sql, 0, st.names).then(function (rows) {
        if (drawn) return;
        drawn = true;
        var byStreet = {};
        rows.forEach(function (r) {
          if (!r.values.street) return;
          var label = (r.values.street_type ? r.values.street_type + ' ' : '') + r.values.street;
          var entry = byStreet[label] || (byStreet[label] = { label: label, lines: [], main: false });
          if (r.values.frequency === '1.5') entry.main = true;
          r.lines.forEach(function (l) {
            entry.lines.push(l.map(function (p) { return L.latLng(p[0], p[1]); }));
          });
        });
        // Round ends: the grey streets are wide and opaque, and drawn once a view.
        var streets = new TormelloTracks.TrackLayer(TormelloTracks.TrackGeometry.of(rows), { renderer: renderer, lineCap: 'round' });
        var grey = { color: S.basemapStreetColour || '#d6d4d0', opacity: 1 };
        function restyle() {
          var st = { color: grey.color, opacity: grey.opacity, weight: weight() };
          streets.setStyles(function () { return st; });
        }
        restyle();
        streets.addTo(lm);
        lm.on('zoomend', restyle);
        var labels = new LabelLayer(Object.keys(byStreet).map(function (k) { return byStreet[k]; }));
        labels.addTo(lm);
        loadLand(lm, labels);
        afterPaint(function () { map._tilesLoaded(); });
        lm.on('moveend', function () { afterPaint(function () { map._tilesLoaded(); }); });
      }, function (e) {
        console.warn('map: no basemap from the host:', e && e.message);
        // Asked again when the user moves the map.
        lm.once('moveend', load);
      });
    }
    load();
  }

  function afterPaint(fn) { requestAnimationFrame(function () { requestAnimationFrame(fn); }); }

  window.TormelloBasemap = {
    add: function (map) {
      var lm = map._leaflet;
      lm.createPane('land').style.zIndex = 150;
      lm.createPane('basemap').style.zIndex = 200;
      lm.createPane('labels').style.zIndex = 350;
      if (S.tileUrl) tileBasemap(map);
      else ownBasemap(map);
    }
  };
})();
