// The part of the google.maps namespace that the app's statements use, drawn
// with Leaflet: Map, LatLng, LatLngBounds, Marker, Polyline, FusionTablesLayer,
// MapTypeId and event. Nothing beyond what the statements call is offered.
//
// The road layers read their rows from the host's Fusion query API and draw
// every track on one canvas renderer per map (see tracks.js); the rows and
// their projected points are kept, so the next layer over the same table
// only restyles them. Taps are matched to the nearest track within a finger's
// reach by the page itself, not by the renderer's own hit test, so a tap
// between two tracks goes to the closer one.
(function () {
  'use strict';

  var S = window.MAP_SETTINGS || {};

  // ---- events ------------------------------------------------------------

  function addListener(target, name, fn, once) {
    var all = target.__listeners || (target.__listeners = {});
    var list = all[name] || (all[name] = []);
    var entry = { fn: fn, once: once };
    list.push(entry);
    return {
      remove: function () {
        var i = list.indexOf(entry);
        if (i >= 0) list.splice(i, 1);
      }
    };
  }

  function hasListeners(target, name) {
    var list = target.__listeners && target.__listeners[name];
    return !!(list && list.length);
  }

  // Each listener runs even when an earlier one throws; the error is
  // reported afterwards, as the page's other errors are.
  function trigger(target, name, arg) {
    var list = target.__listeners && target.__listeners[name];
    if (!list) return;
    list.slice().forEach(function (entry) {
      if (entry.once) {
        var i = list.indexOf(entry);
        if (i < 0) return;
        list.splice(i, 1);
      }
      try {
        entry.fn.call(target, arg);
      } catch (e) {
        setTimeout(function () { throw e; });
      }
    });
  }

  var event = {
    addListener: function (target, name, fn) { return addListener(target, name, fn, false); },
    addListenerOnce: function (target, name, fn) { return addListener(target, name, fn, true); }
  };

  // ---- values ------------------------------------------------------------

  function LatLng(lat, lng, noWrap) {
    lat = Number(lat);
    lng = Number(lng);
    if (!noWrap) {
      lat = Math.max(-90, Math.min(90, lat));
      if (lng < -180 || lng > 180) lng = ((lng + 180) % 360 + 360) % 360 - 180;
    }
    this._lat = lat;
    this._lng = lng;
  }
  LatLng.prototype.lat = function () { return this._lat; };
  LatLng.prototype.lng = function () { return this._lng; };
  LatLng.prototype.toString = function () { return '(' + this._lat + ', ' + this._lng + ')'; };

  function toLeaflet(ll) { return L.latLng(ll.lat(), ll.lng()); }
  function fromLeaflet(ll) { return new LatLng(ll.lat, ll.lng, true); }

  function LatLngBounds(sw, ne) {
    this._b = null;
    if (sw) this.extend(sw);
    if (ne) this.extend(ne);
  }
  LatLngBounds.prototype.contains = function (ll) {
    return !!this._b && this._b.contains(toLeaflet(ll));
  };
  LatLngBounds.prototype.extend = function (ll) {
    var p = toLeaflet(ll);
    if (!isFinite(p.lat) || !isFinite(p.lng)) return this;
    if (this._b) this._b.extend(p);
    else this._b = L.latLngBounds(p, p);
    return this;
  };

  var MapTypeId = { ROADMAP: 'roadmap' };

  // ---- map ---------------------------------------------------------------

  function Map(div, opts) {
    opts = opts || {};
    var self = this;
    this.mapTypeId = opts.mapTypeId || MapTypeId.ROADMAP;
    var lm = L.map(div, {
      center: opts.center ? toLeaflet(opts.center) : L.latLng(0, 0),
      zoom: typeof opts.zoom === 'number' ? opts.zoom : 2,
      zoomControl: false,
      attributionControl: false,
      fadeAnimation: S.animate !== false,
      zoomAnimation: S.animate !== false,
      markerZoomAnimation: S.animate !== false,
      maxZoom: S.maxZoom || 19
    });
    L.control.zoom({ position: 'bottomright' }).addTo(lm);
    this._leaflet = lm;
    this._tracks = L.canvas({ padding: 0.1 });
    this._layers = [];
    lm.on('dragstart', function () { trigger(self, 'dragstart'); });
    lm.on('click', function (e) { self._click(e); });
  }
  Map.prototype.panTo = function (ll) {
    this._leaflet.panTo(toLeaflet(ll), { animate: S.animate !== false });
  };
  // The view as the statements read it: what is in sight, and its centre.
  Map.prototype.getBounds = function () {
    var b = this._leaflet.getBounds();
    return new LatLngBounds(fromLeaflet(b.getSouthWest()), fromLeaflet(b.getNorthEast()));
  };
  Map.prototype.getCenter = function () { return fromLeaflet(this._leaflet.getCenter()); };
  Map.prototype.fitBounds = function (bounds) {
    if (!bounds || !bounds._b || !bounds._b.isValid()) return;
    this._leaflet.fitBounds(bounds._b, {
      padding: [S.fitPaddingPx || 0, S.fitPaddingPx || 0],
      maxZoom: S.fitMaxZoom || 17,
      animate: S.animate !== false
    });
  };
  // The basemap (or the tile layer) says when it has drawn the view.
  Map.prototype._tilesLoaded = function () {
    this._viewsDrawn = (this._viewsDrawn || 0) + 1;
    trigger(this, 'tilesloaded');
  };
  Map.prototype._click = function (e) {
    var p = e.layerPoint;
    for (var i = this._layers.length - 1; i >= 0; i--) {
      var hit = this._layers[i]._hit(p);
      if (hit) {
        this._layers[i]._clicked(hit, e);
        return;
      }
    }
    trigger(this, 'click', { latLng: fromLeaflet(e.latlng) });
  };

  // ---- markers -----------------------------------------------------------

  var iconSizes = {};
  // An icon's picture decides its size; a known icon may name its anchor
  // (the position dot sits on its centre, a pin on its point).
  function iconFor(url, done) {
    var known = (S.icons || {})[url];
    function make(w, h) {
      var anchor = known && known.anchor ? known.anchor : [Math.round(w / 2), h];
      return L.icon({ iconUrl: url, iconSize: [w, h], iconAnchor: anchor });
    }
    if (known && known.size) return done(make(known.size[0], known.size[1]));
    if (iconSizes[url]) return done(make(iconSizes[url][0], iconSizes[url][1]));
    var img = new Image();
    img.onload = function () {
      iconSizes[url] = [img.naturalWidth, img.naturalHeight];
      done(make(img.naturalWidth, img.naturalHeight));
    };
    img.onerror = function () { done(null); };
    img.src = url;
  }

  function Marker(opts) {
    opts = opts || {};
    this._position = opts.position || null;
    this._map = null;
    this._visible = opts.visible !== false;
    this._icon = null;
    this._lm = null;
    var self = this;
    if (opts.icon) {
      iconFor(opts.icon, function (icon) {
        self._icon = icon;
        if (self._lm && icon) self._lm.setIcon(icon);
      });
    }
    if (opts.map) this.setMap(opts.map);
  }
  Marker.prototype._sync = function () {
    var show = this._map && this._position && this._visible;
    if (!show) {
      if (this._lm) this._lm.remove();
      return;
    }
    if (!this._lm) {
      var self = this;
      var o = { keyboard: false };
      if (this._icon) o.icon = this._icon;
      this._lm = L.marker(toLeaflet(this._position), o);
      this._lm.on('click', function (e) { trigger(self, 'click', { latLng: fromLeaflet(e.latlng) }); });
    } else {
      this._lm.setLatLng(toLeaflet(this._position));
    }
    if (this._lm._map !== this._map._leaflet) this._lm.addTo(this._map._leaflet);
  };
  Marker.prototype.setPosition = function (ll) { this._position = ll || null; this._sync(); };
  Marker.prototype.setMap = function (map) {
    if (this._lm && this._map && this._map !== map) this._lm.remove();
    this._map = map || null;
    this._sync();
  };
  Marker.prototype.setVisible = function (v) { this._visible = !!v; this._sync(); };

  // ---- polylines ---------------------------------------------------------

  // A line through a path of points, drawn in a pane of its own above the
  // road tracks and below the markers, so a trail lies under the marker it
  // follows. It takes no taps: a tap on it reaches the track beneath.
  var POLYLINE_PANE = 'tormelloPolylines';

  function Polyline(opts) {
    opts = opts || {};
    this._path = [];
    this._map = null;
    this._lp = null;
    this._style = { color: '#000000', weight: 3, opacity: 1 };
    this.setOptions(opts);
  }
  Polyline.prototype.setOptions = function (opts) {
    opts = opts || {};
    if (opts.strokeColor !== undefined) this._style.color = String(opts.strokeColor);
    if (opts.strokeWeight !== undefined && isFinite(opts.strokeWeight)) this._style.weight = Number(opts.strokeWeight);
    if (opts.strokeOpacity !== undefined && isFinite(opts.strokeOpacity)) this._style.opacity = Number(opts.strokeOpacity);
    if (this._lp) this._lp.setStyle(this._style);
    if (opts.path !== undefined) this.setPath(opts.path);
    if (opts.map !== undefined) this.setMap(opts.map);
  };
  Polyline.prototype.setPath = function (path) {
    this._path = (path || []).filter(function (ll) {
      return ll && isFinite(ll.lat()) && isFinite(ll.lng());
    });
    if (this._lp) this._lp.setLatLngs(this._path.map(toLeaflet));
  };
  Polyline.prototype.getPath = function () { return this._path.slice(); };
  Polyline.prototype.getMap = function () { return this._map; };
  Polyline.prototype.setMap = function (map) {
    map = map || null;
    if (this._lp) {
      this._lp.remove();
      this._lp = null;
    }
    this._map = map;
    if (!map) return;
    var lm = map._leaflet;
    if (!lm.getPane(POLYLINE_PANE)) lm.createPane(POLYLINE_PANE).style.zIndex = 450;
    this._lp = L.polyline(this._path.map(toLeaflet), {
      pane: POLYLINE_PANE,
      interactive: false,
      color: this._style.color,
      weight: this._style.weight,
      opacity: this._style.opacity,
      lineCap: 'round',
      lineJoin: 'round'
    }).addTo(lm);
  };

  // ---- road rows ---------------------------------------------------------

  var QUERY_PATH = S.queryPath || '../fusiontables/v1/query';
  var rowCache = {};

  function columnText(c) {
    return /^[A-Za-z_]\w*$/.test(c) ? c : "'" + String(c).replace(/[\\']/g, '\\$&') + "'";
  }

  // The lines of a geometry value, each as [[lat, lng], ...].
  function linesOf(g) {
    if (!g || typeof g !== 'object') return [];
    if (g.geometry) return linesOf(g.geometry);
    var flip = function (pts) {
      return (pts || []).filter(function (p) {
        return Array.isArray(p) && isFinite(p[0]) && isFinite(p[1]);
      }).map(function (p) { return [Number(p[1]), Number(p[0])]; });
    };
    if (g.type === 'LineString') return [flip(g.coordinates)];
    if (g.type === 'MultiLineString') return (g.coordinates || []).map(flip);
    if (g.type === 'GeometryCollection') return [].concat.apply([], (g.geometries || []).map(linesOf));
    return [];
  }

  // The rows of one statement, fetched once per page: [{ values, lines }].
  // A failed fetch is forgotten, so the next layer asks again.
  function fetchRows(sql, geometryIndex, names) {
    if (rowCache[sql]) return rowCache[sql];
    var url = QUERY_PATH + '?sql=' + encodeURIComponent(sql) + '&key=' + encodeURIComponent(window.FUSION_KEY || '');
    var p = (storedDoc ? storedReply(storedDoc, names) : fetch(url).then(function (r) {
      if (!r.ok) throw new Error('query refused: ' + r.status);
      return r.json();
    })).then(function (doc) {
      return (doc.rows || []).map(function (r) {
        var values = {};
        names.forEach(function (n, i) {
          if (i !== geometryIndex) values[n] = r[i] === null || r[i] === undefined ? '' : String(r[i]);
        });
        var lines = linesOf(r[geometryIndex]).filter(function (l) { return l.length >= 2; });
        return { values: values, lines: lines };
      });
    });
    rowCache[sql] = p;
    p.catch(function () { if (rowCache[sql] === p) delete rowCache[sql]; });
    return p;
  }

  // Rows the app kept from an earlier reply, given to a page opened without
  // its host: { columns: [...], rows: [[...], ...] }. While they are there,
  // every statement is answered from them, whatever its table.
  var storedDoc = null;

  function feedStoredRows(doc) {
    storedDoc = doc && Array.isArray(doc.columns) && Array.isArray(doc.rows) ? doc : null;
    rowCache = {};
  }

  // The stored rows in a statement's column order; a column they lack
  // fails the statement, as the service would.
  function storedReply(doc, names) {
    var at = names.map(function (n) { return doc.columns.indexOf(n); });
    if (at.indexOf(-1) >= 0) return Promise.reject(new Error('no such column'));
    return Promise.resolve({
      rows: doc.rows.filter(Array.isArray).map(function (r) {
        return at.map(function (i) { return r[i]; });
      })
    });
  }

  // The statement for a layer's rows: its geometry, the click data's
  // columns and any more it names, from its table.
  function roadStatement(q, extraColumns) {
    q = q || {};
    var names = [q.select || 'location'];
    (S.clickColumns || []).concat(extraColumns || []).forEach(function (c) {
      if (names.indexOf(c) < 0) names.push(c);
    });
    var sql = 'SELECT ' + names.map(columnText).join(', ') + ' FROM ' + (q.from || window.FUSION_TABLE);
    if (q.where) sql += ' WHERE ' + q.where;
    return { sql: sql, names: names };
  }

  // ---- the road layer ----------------------------------------------------

  var DEFAULT_STYLE = { color: '#9C3995', weight: 1.4, opacity: 0.7 };

  function compileStyles(styles) {
    return (styles || []).map(function (st) {
      var o = st.polylineOptions || {};
      var rule = { test: null, style: {} };
      if (st.where !== undefined && st.where !== null && String(st.where).trim() !== '') {
        var w = FusionWhere.parse(st.where);
        rule.test = w ? w.test : function () { return false; };
        rule.columns = w ? w.columns : [];
        rule.conditions = w ? w.conditions : [];
        rule.never = !w;
        if (!w) console.warn('map: a style whose where clause does not read:', st.where);
      }
      if (o.strokeColor !== undefined) rule.style.color = String(o.strokeColor);
      if (o.strokeWeight !== undefined && isFinite(o.strokeWeight)) rule.style.weight = Number(o.strokeWeight);
      if (o.strokeOpacity !== undefined && isFinite(o.strokeOpacity)) rule.style.opacity = Number(o.strokeOpacity);
      return rule;
    });
  }

  // The tracks of one set of rows on one map, as one path on the map's
  // track renderer. Only one layer draws with them at a time; a layer that
  // lets go leaves them for the next one until the statement that replaced
  // it has run.
  function Drawing(rows, map) {
    this.rows = rows;
    this.map = map;
    this.owner = null;
    this.shown = false;
    this.layer = new TormelloTracks.TrackLayer(TormelloTracks.TrackGeometry.of(rows), { renderer: map._tracks, keepPaints: true, paintWorkers: true });
  }
  Drawing.prototype.show = function () {
    if (this.shown) return;
    this.layer.addTo(this.map._leaflet);
    this.shown = true;
  };
  Drawing.prototype.hide = function () {
    if (!this.shown) return;
    this.layer.remove();
    this.shown = false;
  };
  // The distinct values of one column over a set of rows, and each row's
  // place among them (-1 where the row lacks the column); made once a set.
  function columnOf(rows, name) {
    var all = rows.__columns || (rows.__columns = new globalThis.Map());
    var col = all.get(name);
    if (col) return col;
    var ids = new Int32Array(rows.length), values = [], seen = new globalThis.Map();
    for (var t = 0; t < rows.length; t++) {
      var v = rows[t].values[name];
      if (v === undefined || v === null) { ids[t] = -1; continue; }
      v = String(v);
      var k = seen.get(v);
      if (k === undefined) { k = values.length; values.push(v); seen.set(v, k); }
      ids[t] = k;
    }
    col = { ids: ids, values: values };
    all.set(name, col);
    return col;
  }

  // Which rules each track meets, one bit a rule. A condition is tried once
  // for each distinct value of its column rather than once a track: the
  // app restyles the whole network to pick out one street, and ten thousand
  // tracks share a few thousand names and three frequencies. Each column
  // the rules compare gives every one of its values the rules that value
  // does not spoil; a track meets the rules all its columns leave it.
  function ruleMasks(rows, rules) {
    var n = rows.length, all = 0, byColumn = new globalThis.Map();
    for (var r = 0; r < rules.length; r++) {
      if (rules[r].never) continue;
      all |= 1 << r;
      (rules[r].conditions || []).forEach(function (c) {
        var list = byColumn.get(c.column);
        if (list) list.push({ rule: r, test: c.test }); else byColumn.set(c.column, [{ rule: r, test: c.test }]);
      });
    }
    var masks = new Int32Array(n).fill(all);
    byColumn.forEach(function (conditions, name) {
      var col = columnOf(rows, name), ruled = 0;
      conditions.forEach(function (c) { ruled |= 1 << c.rule; });
      // A track without the column meets none of the rules that compare it.
      var free = all & ~ruled, kept = new Int32Array(col.values.length).fill(all);
      for (var k = 0; k < kept.length; k++) {
        for (var i = 0; i < conditions.length; i++) {
          if (!conditions[i].test(col.values[k])) kept[k] &= ~(1 << conditions[i].rule);
        }
      }
      var ids = col.ids;
      for (var t = 0; t < n; t++) masks[t] &= ids[t] < 0 ? free : kept[ids[t]];
    });
    return masks;
  }

  function maskKey(mask, count) {
    var key = '';
    for (var i = 0; i < count; i++) key += mask & (1 << i) ? '1' : '0';
    return key;
  }

  // Styles every track by the rules that match it: tracks matched by the
  // same rules share one style. More rules than a mask holds go row by row.
  Drawing.prototype.apply = function (layer) {
    var rows = this.rows, rules = layer._rules, index = new Int32Array(rows.length);
    var masks = rules.length <= 32 ? ruleMasks(rows, rules) : null;
    var byRules = new globalThis.Map(), styles = [], lastKey = null, k = -1;
    for (var t = 0; t < rows.length; t++) {
      var key = masks ? masks[t] : layer._matching(rows[t].values);
      if (key !== lastKey) {
        k = byRules.get(key);
        if (k === undefined) {
          k = styles.length;
          styles.push(layer._styleOfRules(masks ? maskKey(key, rules.length) : key));
          byRules.set(key, k);
        }
        lastKey = key;
      }
      index[t] = k;
    }
    this.layer.setStyleTable(styles, index);
  };

  function drawingsOf(rows) { return rows.__drawings || (rows.__drawings = []); }

  function FusionTablesLayer(opts) {
    opts = opts || {};
    this._opts = opts;
    this._map = null;
    this._drawing = null;
    this._rules = compileStyles(opts.styles);
    this._rowsPromise = null;
  }

  // The rows with the click data and every column the styles compare; when
  // the table lacks one of those, the styles that name it match nothing.
  FusionTablesLayer.prototype._rows = function () {
    if (this._rowsPromise) return this._rowsPromise;
    var extra = [];
    this._rules.forEach(function (r) { (r.columns || []).forEach(function (c) { extra.push(c); }); });
    var full = roadStatement(this._opts.query, extra), plain = roadStatement(this._opts.query, []);
    var p = fetchRows(full.sql, 0, full.names);
    if (full.sql !== plain.sql) p = p.catch(function () { return fetchRows(plain.sql, 0, plain.names); });
    var self = this;
    this._rowsPromise = p;
    p.catch(function () { self._rowsPromise = null; });
    return p;
  };

  // Which rules a row's values meet, as a text of one mark per rule.
  FusionTablesLayer.prototype._matching = function (values) {
    var key = '', rules = this._rules;
    for (var i = 0; i < rules.length; i++) key += !rules[i].test || rules[i].test(values) ? '1' : '0';
    return key;
  };

  // Later rules win over earlier ones, property by property.
  FusionTablesLayer.prototype._styleOfRules = function (key) {
    var s = { color: DEFAULT_STYLE.color, weight: DEFAULT_STYLE.weight, opacity: DEFAULT_STYLE.opacity };
    var rules = this._rules;
    for (var i = 0; i < rules.length; i++) {
      if (key[i] !== '1') continue;
      var st = rules[i].style;
      if (st.color !== undefined) s.color = st.color;
      if (st.weight !== undefined) s.weight = st.weight;
      if (st.opacity !== undefined) s.opacity = st.opacity;
    }
    return s;
  };

  FusionTablesLayer.prototype.setMap = function (map) {
    map = map || null;
    if (map === this._map) return;
    if (this._map) this._release();
    this._map = map;
    if (!map) return;
    map._layers.push(this);
    var self = this;
    this._drawn = this._rows().then(function (rows) {
      if (self._map !== map) return false;
      self._draw(rows);
      var layer = self._drawing.layer;
      return new Promise(function (resolve) {
        // Leaflet repaints on the next frame; this one runs after it. A
        // large network's first pictures may still be on the workers.
        requestAnimationFrame(function () { layer.painted().then(function () { resolve(true); }); });
      });
    }, function (e) {
      console.warn('map: the road layer has no rows:', e && e.message);
      return false;
    });
  };

  FusionTablesLayer.prototype._draw = function (rows) {
    var map = this._map;
    var list = drawingsOf(rows);
    var d = null;
    for (var i = 0; i < list.length; i++) {
      if (list[i].map === map && !list[i].owner) { d = list[i]; break; }
    }
    if (!d) {
      d = new Drawing(rows, map);
      list.push(d);
    }
    d.owner = this;
    this._drawing = d;
    d.apply(this);
    d.show();
  };

  FusionTablesLayer.prototype._release = function () {
    var map = this._map;
    var i = map._layers.indexOf(this);
    if (i >= 0) map._layers.splice(i, 1);
    var d = this._drawing;
    this._drawing = null;
    if (!d) return;
    d.owner = null;
    // The statement that drops a layer usually makes the next one at once:
    // its tracks stay drawn until that statement has run.
    Promise.resolve().then(function () {
      if (!d.owner) d.hide();
    });
  };

  // The nearest track within a finger's reach of a point (layer pixels).
  FusionTablesLayer.prototype._hit = function (p) {
    var d = this._drawing;
    if (!d || !d.shown) return null;
    var t = d.layer.nearest(p, S.tapTolerancePx || 0);
    return t < 0 ? null : { index: t, row: d.rows[t] };
  };

  // The app's click listener puts the values straight into an address,
  // which the browser then reads as a URL: a backslash would turn into a
  // slash, line breaks and tabs would vanish, '#' would start a fragment
  // and '%' would start an escape. Those few are percent-encoded here. A
  // '|' would split a value in two, the bar being what the fields are
  // joined with; the browser writes those bars as %7C, so a bar inside a
  // value takes the other escape the app reads, %u007C. The app splits the
  // click data at its bars, then decodes each field once, so it reads
  // every value as it stands.
  function addressSafe(v) {
    return String(v).replace(/[%\\\t\n\r#|]/g, function (c) {
      if (c === '|') return '%u007C';
      return '%' + ('0' + c.charCodeAt(0).toString(16).toUpperCase()).slice(-2);
    });
  }

  FusionTablesLayer.prototype._clicked = function (hit, e) {
    var row = {};
    Object.keys(hit.row.values).forEach(function (c) {
      row[c] = { columnName: c, value: addressSafe(hit.row.values[c]) };
    });
    var latLng = fromLeaflet(e.latlng);
    if (!this._opts.suppressInfoWindows) {
      var html = Object.keys(row).map(function (c) {
        var esc = function (t) { return String(t).replace(/[&<>"']/g, function (ch) { return '&#' + ch.charCodeAt(0) + ';'; }); };
        return '<b>' + esc(c) + '</b>: ' + esc(row[c].value);
      }).join('<br>');
      L.popup().setLatLng(e.latlng).setContent(html).openOn(this._map._leaflet);
    }
    trigger(this, 'click', { row: row, latLng: latLng });
  };

  window.google = window.google || {};
  window.google.maps = {
    Map: Map,
    LatLng: LatLng,
    LatLngBounds: LatLngBounds,
    Marker: Marker,
    Polyline: Polyline,
    FusionTablesLayer: FusionTablesLayer,
    MapTypeId: MapTypeId,
    event: event,
    feedStoredRows: feedStoredRows
  };
  // For the page's own basemap, not for the app.
  window.TormelloMapInternals = { fetchRows: fetchRows, roadStatement: roadStatement };
})();
