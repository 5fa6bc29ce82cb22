// The map page's settings. A deployment edits this file; the host fills in
// only the road table and its key (in index.html).
var MAP_SETTINGS = {
  // Tiles under the road layer, e.g. 'https://{s}.tiles.example.org/{z}/{x}/{y}.png'.
  // Empty: the page draws its own light map from the road table.
  tileUrl: '',
  tileSubdomains: 'abc',
  tileAttribution: '',

  // The provider's pages the attribution links to. The app treats a
  // navigation whose address contains "www.google." or "maps.google." (its
  // googleSiteFragment and googleMapsSiteFragment settings) as the user
  // leaving the map and offers the way back, so these must contain one.
  termsUrl: 'https://www.google.com/intl/it_it/help/terms_maps.html',
  termsText: 'Termini di utilizzo',
  providerMapUrl: 'https://maps.google.com/maps?ll={lat},{lng}&z={zoom}',
  providerMapText: 'Mappa',

  // The view each province opens on (idprov); unknown ones open on the first.
  provinces: {
    '1': { center: [44.6983, 10.6312], zoom: 14 },
    '2': { center: [44.8015, 10.3279], zoom: 14 }
  },
  defaultProvince: '1',

  queryPath: '../fusiontables/v1/query',
  // The columns a tapped track reports, in the app's order.
  clickColumns: ['trunk_code', 'street', 'notes', 'frequency', 'street_type', 'zone_code'],
  // How far from a track's edge a tap still takes it, in CSS pixels: a
  // fingertip is some 8 mm wide.
  tapTolerancePx: 12,
  labelMinZoom: 16,
  // Main roads are named from further out, and places at the opening zoom.
  mainLabelMinZoom: 14,
  placeLabels: {
    town: { minZoom: 9, maxZoom: 15, font: 'bold 17px sans-serif', height: 20, colour: '#3c3c3c' },
    village: { minZoom: 11, maxZoom: 19, font: 'bold 13px sans-serif', height: 16, colour: '#4a4a4a' },
    quarter: { minZoom: 13, maxZoom: 16, font: 'italic 12px sans-serif', height: 14, colour: '#6b6660' }
  },
  // The land under the streets, from the host's basemap.json.
  basemapPath: 'basemap.json',
  landFills: {
    built: { fill: '#ebe6de' },
    park: { fill: '#d8e8cc' },
    water: { fill: '#c3dbee', stroke: '#a9cbe6' }
  },
  // The colour key: which colour is which priority (the road layer's colours).
  colourKey: [
    { colour: '#9C3995', text: 'Priorità alta' },
    { colour: '#0D76BD', text: 'Priorità bassa' },
    { colour: '#82CEF2', text: 'Senza GPS' }
  ],
  fitMaxZoom: 17,
  fitPaddingPx: 16,
  maxZoom: 19,
  animate: true,
  icons: {
    'icons/icon-mypos.png': { size: [32, 32], anchor: [16, 16] },
    'icons/icon-tormello.svg': { size: [36, 44], anchor: [18, 43] }
  }
};
