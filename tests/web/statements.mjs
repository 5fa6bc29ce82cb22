// The statements the app sends to the map page, written out the way the
// app writes them, so the tests feed the page the very texts it must take.
// `p` is the event prefix: '' normally, '#' in legacy mode, 'as3:' native.

export const latLng = (lat, lng, noWrap = false) => `new google.maps.LatLng(${lat}, ${lng}, ${noWrap})`;

export const panTo = (lat, lng) => `javascript: mapinstance.panTo(${latLng(lat, lng)});`;

export const clearMap = 'javascript:clearMap();';

export const checkPageLoaded = (p = '') =>
  `javascript: if(mapinstance && fusionlayer){ window.location.href = '${p}map_js_loaded_event'; } ` +
  `else {window.location.href = '${p}map_js_not_loaded_event';};`;

export const enableListenDragMap = (p = '') =>
  "javascript: google.maps.event.addListener(mapinstance, 'dragstart', function() { " +
  `window.location.href = '${p}center_changed_event'; });`;

export const enableListenMapFullyLoaded = (p = '') =>
  "javascript: google.maps.event.addListenerOnce(mapinstance, 'tilesloaded', function() { " +
  `window.location.href = '${p}map_fullyloaded_event'; });`;

export const markerSetPosition = (name, lat, lng) => `javascript: ${name}.setPosition(${latLng(lat, lng)}); `;
export const markerSetVisible = (name, shown) => `javascript: ${name}.setVisible(${shown}); `;

export const showTormelloOnMap = (lat, lng, p = '') =>
  `javascript: var myLL= new google.maps.LatLng(${lat}, ${lng}); markerTormello.setPosition(myLL); ` +
  "markerTormello.setMap(mapinstance); google.maps.event.addListener(markerTormello, 'click', function(event) {" +
  `\t window.location.href = '${p}marker_click_event';});`;

export const mapPanToStreetName = (points) =>
  'javascript: var trackCoord = [' +
  points.map(([lat, lng]) => ` new google.maps.LatLng(${lat}, ${lng}),`).join('') +
  '];' +
  ' var myBounds = new google.maps.LatLngBounds();for (var i = 0; i < trackCoord.length; i++) {  ' +
  'myBounds.extend(trackCoord[i]);}; mapinstance.fitBounds(myBounds);' +
  ' mapinstance.fitBounds(myBounds);';

export const COLOURS = { red: '#9C3995', blue: '#0D76BD', cyan: '#82CEF2', highlight: '#ff00ff' };

// The road network coloured by priority, rule by rule.
export const OVERLAY_STYLES = [
  { where: null, color: COLOURS.red, weight: '1.4', opacity: 0.7 },
  { where: "frequency = '0'", color: COLOURS.cyan, weight: '1.4', opacity: 0.5 },
  { where: "frequency = '1.5'", color: COLOURS.red, weight: '2.5', opacity: 0.7 },
  { where: "frequency = '7'", color: COLOURS.blue, weight: '2.5', opacity: 0.7 },
];

// The native variant draws every rule at 2.5.
export const NATIVE_OVERLAY_STYLES = [
  { where: null, color: COLOURS.red, weight: '2.5', opacity: 0.7 },
  { where: "frequency = '0'", color: COLOURS.cyan, weight: '2.5', opacity: 0.7 },
  { where: "frequency = '1.5'", color: COLOURS.red, weight: '2.5', opacity: 0.7 },
  { where: "frequency = '7'", color: COLOURS.blue, weight: '2.5', opacity: 0.7 },
];

// A name as it sits in the highlighted street's where clause: inside a
// quoted SQL text inside a quoted JavaScript text.
export const nameInLayerStatement = (name) => name.replace(/'/g, "\\\\'");

export const highlightStyles = (name, colour = COLOURS.highlight, noGpsWeight = '1.4') => [
  { where: null, color: colour, weight: '3', opacity: 0.8 },
  { where: "frequency = '0'", color: COLOURS.cyan, weight: noGpsWeight, opacity: 0.3 },
  { where: "frequency = '1.5'", color: COLOURS.red, weight: '2.5', opacity: 0.3 },
  { where: "frequency = '7'", color: COLOURS.blue, weight: '2.5', opacity: 0.3 },
  { where: `street like '${nameInLayerStatement(name)}'`, color: colour, weight: '3.8', opacity: 0.7 },
];

// The layer statement of either kind. `quoteWeights` writes the weights as
// texts, as a setting's text may be spliced in.
export function layerStatement(table, styles, { p = '', quoteWeights = false, scheme = 'javascript: ', suppress = true } = {}) {
  const w = (v) => (quoteWeights ? `'${v}'` : v);
  const rules = styles
    .map((s) => `{${s.where ? ` where: "${s.where}",` : ''} polylineOptions: { strokeColor: '${s.color}', ` +
      `strokeWeight: ${w(s.weight)}, strokeOpacity: ${s.opacity} } }`)
    .join(', ');
  return `${scheme}if(fusionlayer){fusionlayer.setMap(null);fusionlayer=null;}; ` +
    `fusionlayer = new google.maps.FusionTablesLayer({ suppressInfoWindows: ${suppress}, ` +
    `query: { select: 'location', from: '${table}' }, styles: [${rules}] }); ` +
    'fusionlayer.setMap(mapinstance); ' +
    "google.maps.event.addListener(fusionlayer, 'click', function(event) { " +
    `window.location.href = '${p}layer_clicked_event_' + event.row.trunk_code.value + '|' + event.row.street.value + ` +
    "'|' + event.row.notes.value + '|' + event.row.frequency.value + '|' + event.row.street_type.value + " +
    "'|' + event.row.zone_code.value; });";
}

// The snowplow's trail: one line a track it has been on, in the page's
// list trailTormello; a new showing of the snowplow empties the list.
export const TRAIL = { colour: '#C0262D', weight: 3, opacity: 0.85 };
export const trailLine = (points) =>
  'javascript: trailTormello.push(new google.maps.Polyline({ path: [' +
  points.map(([lat, lng]) => latLng(lat, lng)).join(', ') +
  `], strokeColor: '${TRAIL.colour}', strokeOpacity: ${TRAIL.opacity}, strokeWeight: ${TRAIL.weight}, map: mapinstance }));`;
export const clearTrail = 'javascript: trailTormello.forEach(function (line) { line.setMap(null); }); trailTormello = [];';
