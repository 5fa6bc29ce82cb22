// What lies under the road layer. With a tile address in the page settings,
// the deployment's tiles; without one (no tile server is reachable here) a
// light map drawn from the host's own road table: every street in light grey
// on one canvas, and the street names along them at close zoom.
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

  // Street names: one per street and view, along the longest piece of the
  // street that the view shows, never over another name.
  var LabelLayer = L.Layer.extend({
    initialize: function (streets) { this._streets = streets; },
    onAdd: function (lm) {
      this._canvas = L.DomUtil.create('canvas', 'street-labels');
      this._canvas.style.pointerEvents = 'none';
      lm.getPane('labels').appendChild(this._canvas);
      lm.on('moveend zoomend resize', this._redraw, this);
      this._redraw();
    },
    onRemove: function (lm) {
      lm.off('moveend zoomend resize', this._redraw, this);
      L.DomUtil.remove(this._canvas);
    },
    _redraw: function () {
      var lm = this._map, c = this._canvas, size = lm.getSize();
      var ratio = window.devicePixelRatio || 1;
      c.width = size.x * ratio;
      c.height = size.y * ratio;
      c.style.width = size.x + 'px';
      c.style.height = size.y + 'px';
      L.DomUtil.setPosition(c, lm.containerPointToLayerPoint([0, 0]));
      var ctx = c.getContext('2d');
      ctx.setTransform(ratio, 0, 0, ratio, 0, 0);
      ctx.clearRect(0, 0, size.x, size.y);
      if (lm.getZoom() < (S.labelMinZoom || 16)) return;
      var view = lm.getBounds().pad(0.05);
      ctx.font = (S.labelFont || '11px sans-serif');
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.lineJoin = 'round';
      var placed = [];
      this._streets.forEach(function (street) {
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
        var box = [mx - hw, my - hh, mx + hw, my + hh];
        for (var k = 0; k < placed.length; k++) {
          var q = placed[k];
          if (box[0] < q[2] && box[2] > q[0] && box[1] < q[3] && box[3] > q[1]) return;
        }
        placed.push(box);
        ctx.save();
        ctx.translate(mx, my);
        ctx.rotate(angle);
        ctx.strokeStyle = 'rgba(255,255,255,0.9)';
        ctx.lineWidth = 3;
        ctx.strokeText(street.label, 0, 0);
        ctx.fillStyle = S.labelColour || '#5a5a5a';
        ctx.fillText(street.label, 0, 0);
        ctx.restore();
      });
    }
  });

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
          var entry = byStreet[label] || (byStreet[label] = { label: label, lines: [] });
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
        new LabelLayer(Object.keys(byStreet).map(function (k) { return byStreet[k]; })).addTo(lm);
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
      lm.createPane('basemap').style.zIndex = 200;
      lm.createPane('labels').style.zIndex = 350;
      if (S.tileUrl) tileBasemap(map);
      else ownBasemap(map);
    }
  };
})();
