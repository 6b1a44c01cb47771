'use strict';
// The interpreter's map: a mission's (or a run's) imagery and heat over its flight lines, roads
// and rivers, with the table of isolated heat sources. The imagery is each export's Cloud
// Optimized GeoTIFF, drawn into tiles by the program (or, with "?imagery=cog", read by the
// browser with range requests); the rest comes from /_cg/map-data. Review and
// correction (map_edit.js) change the heat layers here until they are saved.
(() => {
  const statusEl = document.getElementById('status');
  const choiceEl = document.getElementById('map-choice');
  const layerList = document.getElementById('layer-list');
  const tbody = document.querySelector('#source-table tbody');
  const pointerEl = document.getElementById('pointer');
  const mapEl = document.getElementById('map');

  function setStatus(text, error) {
    statusEl.textContent = text;
    statusEl.classList.toggle('error', !!error);
  }
  if (!window.ol || !window.proj4) {
    setStatus('OpenLayers is not installed with this program (run scripts/setup.sh and build ' +
              'again): the map cannot be shown.', true);
    return;
  }

  // ---- styles, as the incident package draws them
  const fill = (color) => new ol.style.Fill({ color });
  const stroke = (color, width, lineDash) => new ol.style.Stroke({ color, width, lineDash });
  const STYLES = {
    heat_perimeter: new ol.style.Style({ stroke: stroke('#e00000', 3) }),
    intense_heat: new ol.style.Style({ fill: fill('rgba(220, 0, 0, 0.6)'), stroke: stroke('#a00000', 1) }),
    scattered_heat: new ol.style.Style({ fill: fill('rgba(255, 140, 0, 0.55)'), stroke: stroke('#c06000', 1) }),
    isolated_heat: new ol.style.Style({
      image: new ol.style.Circle({ radius: 6, fill: fill('#ff3300'), stroke: stroke('#ffffff', 2) }) }),
    rejected: new ol.style.Style({
      image: new ol.style.RegularShape({ points: 4, radius: 7, radius2: 0, angle: Math.PI / 4,
                                         stroke: stroke('#9a9a9a', 3) }) }),
    flights: new ol.style.Style({ stroke: stroke('#00b7ff', 2, [8, 6]) }),
    highways: new ol.style.Style({ stroke: stroke('#00c000', 2) }),
    interst: new ol.style.Style({ stroke: stroke('#2050ff', 2.5) }),
    hydrolin: new ol.style.Style({ stroke: stroke('#00e0e0', 1.5) }),
  };
  const SELECTED = new ol.style.Style({
    image: new ol.style.Circle({ radius: 9, fill: fill('#ffff00'), stroke: stroke('#0033ff', 3) }) });
  // Layer list entries above the imagery, top first: [key, legend name, swatch class, colour].
  const LEGEND = [
    ['isolated_heat', 'Isolated Heat Source', 'point', '#ff3300'],
    ['rejected', 'Rejected', 'point', '#9a9a9a'],
    ['heat_perimeter', 'Heat Perimeter', 'line', '#e00000'],
    ['intense_heat', 'Intense Heat', 'fill', 'rgba(220, 0, 0, 0.6)'],
    ['scattered_heat', 'Scattered Heat', 'fill', 'rgba(255, 140, 0, 0.55)'],
    ['flights', 'Flight lines', 'line', '#00b7ff'],
    ['interst', 'Interstates', 'line', '#2050ff'],
    ['highways', 'Highways', 'line', '#00c000'],
    ['hydrolin', 'Rivers', 'line', '#00e0e0'],
  ];

  const sources = {};
  const vectorLayers = {};
  const roads = new ol.source.Vector();  // roads and rivers: one source, a layer per kind
  for (const [key] of LEGEND) {
    const road = key === 'highways' || key === 'interst' || key === 'hydrolin';
    sources[key] = road ? roads : new ol.source.Vector();
    vectorLayers[key] = new ol.layer.Vector({
      source: sources[key],
      style: road ? (f) => (f.get('layer') === key ? STYLES[key] : null) : STYLES[key],
    });
  }
  const imageryGroup = new ol.layer.Group({ layers: [] });
  const drawOrder = ['hydrolin', 'highways', 'interst', 'flights', 'scattered_heat', 'intense_heat',
                     'heat_perimeter', 'rejected', 'isolated_heat'];
  const map = new ol.Map({
    target: mapEl,
    keyboardEventTarget: mapEl,
    layers: [imageryGroup, ...drawOrder.map((key) => vectorLayers[key])],
    view: new ol.View({ center: [0, 0], zoom: 2 }),
    controls: ol.control.defaults.defaults().extend([new ol.control.ScaleLine({ units: 'metric' })]),
  });

  // ---- readouts
  function latLonText(coordinate) {
    const [lon, lat] = ol.proj.toLonLat(coordinate);
    return Math.abs(lat).toFixed(5) + (lat < 0 ? ' S' : ' N') + ', ' +
           Math.abs(lon).toFixed(5) + (lon < 0 ? ' W' : ' E');
  }
  map.on('pointermove', (event) => { pointerEl.textContent = latLonText(event.coordinate); });
  mapEl.addEventListener('mouseleave', () => { pointerEl.textContent = '-'; });

  // ---- the layer list with its legend
  function addLayerItem(name, layer, swatchClass, colour) {
    const li = document.createElement('li');
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.checked = layer.getVisible();
    box.addEventListener('change', () => layer.setVisible(box.checked));
    const swatch = document.createElement('span');
    swatch.className = 'swatch ' + swatchClass;
    if (swatchClass === 'line') swatch.style.borderColor = colour;
    else swatch.style.background = colour;
    label.append(box, swatch, name);
    li.append(label);
    layerList.append(li);
  }
  function buildLayerList(imageLayers) {
    layerList.replaceChildren();
    for (const [key, name, swatchClass, colour] of LEGEND) {
      addLayerItem(name, vectorLayers[key], swatchClass, colour);
    }
    for (const [layer, label] of imageLayers.slice().reverse()) {
      addLayerItem(label, layer, 'fill', 'linear-gradient(90deg, #111, #eee)');
    }
  }

  // ---- imagery: each export's COG, either read by the browser with range requests and drawn
  // with WebGL ("?imagery=cog"), or drawn into tiles by the program ("?imagery=tiles")
  const IMAGERY = new URLSearchParams(location.search).get('imagery') === 'cog' ? 'cog' : 'tiles';
  const encodePath = (path) => path.split('/').map(encodeURIComponent).join('/');
  function imageSource(img) {
    if (IMAGERY === 'tiles') {
      return new ol.source.XYZ({
        url: '/_cg/map-tile/{z}/{x}/{y}.png?image=' + encodeURIComponent(img.url),
        tileSize: 512, maxZoom: 18, transition: 0, interpolate: false });
    }
    return new ol.source.GeoTIFF({
      sources: [{ url: encodePath(img.url) }],
      convertToRGB: !img.mosaic,  // the orthos' palette
      normalize: true, wrapX: false, interpolate: false });
  }
  // OpenLayers reads COGs with geotiff.js, which only that way of showing imagery needs.
  function geotiffLoaded() {
    if (IMAGERY !== 'cog' || window.GeoTIFF) return Promise.resolve();
    return new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = '/_cg/ol/geotiff.js';
      script.onload = script.onerror = resolve;
      document.head.append(script);
    });
  }
  function imageryLayers(imagery) {
    for (const img of imagery) {
      if (img.epsg && img.proj4 && !proj4.defs(img.epsg)) proj4.defs(img.epsg, img.proj4);
    }
    ol.proj.proj4.register(proj4);
    // A mission's mosaic already shows its runs together, in coarser pixels: the runs' own
    // images are drawn over it only once the view is finer than the mosaic's pixels, so the
    // whole mission opens with one image to draw instead of one per run.
    const mosaic = imagery.find((img) => img.mosaic && img.pixel_m > 0 && img.bounds);
    const mosaicResolution = mosaic &&
      mosaic.pixel_m / Math.cos((mosaic.bounds[1] + mosaic.bounds[3]) / 2 * Math.PI / 180);
    return imagery.map((img) => {
      const options = { source: imageSource(img) };
      if (mosaic && !img.mosaic) options.maxResolution = mosaicResolution;
      if (img.bounds) options.extent = ol.proj.transformExtent(img.bounds, 'EPSG:4326', 'EPSG:3857');
      const layer = IMAGERY === 'tiles' ? new ol.layer.Tile(options) : new ol.layer.WebGLTile(options);
      return [layer, img.mosaic ? 'Mosaic ' + img.label : 'Ortho ' + img.label];
    });
  }

  // ---- the isolated sources' table, linked both ways with the map's selection
  const geojson = new ol.format.GeoJSON({ dataProjection: 'EPSG:4326', featureProjection: 'EPSG:3857' });
  let selected = null;
  const selectStyle = (feature) => (feature === selected ? SELECTED : STYLES.isolated_heat);
  vectorLayers.isolated_heat.setStyle(selectStyle);

  function timeText(iso) {
    return iso ? iso.slice(5, 10) + ' ' + iso.slice(11, 19) + 'Z' : '-';
  }
  function sourceNumber(feature) {
    return feature.get('number') || '+';
  }
  function sortedSources() {
    const list = sources.isolated_heat.getFeatures();
    return list.sort((a, b) => (a.get('number') || 1e9) - (b.get('number') || 1e9) ||
                               (a.get('added_at') || '').localeCompare(b.get('added_at') || ''));
  }
  function rowFor(feature) {
    return tbody.querySelector('tr[data-uid="' + ol.util.getUid(feature) + '"]');
  }
  function renderTable() {
    const rows = sortedSources().map((feature) => {
      const tr = document.createElement('tr');
      tr.dataset.uid = ol.util.getUid(feature);
      const [lon, lat] = ol.proj.toLonLat(feature.getGeometry().getCoordinates());
      // A source the interpreter added has no sighting: no counts and no time.
      const added = feature.get('added_at') || (!feature.get('first_seen') &&
        !feature.get('max_cnt_a') && !feature.get('max_cnt_b'));
      const counts = added ? 'added' :
        'A ' + feature.get('max_cnt_a') + ' / B ' + feature.get('max_cnt_b');
      const cells = [String(sourceNumber(feature)),
                     Math.abs(lat).toFixed(5) + (lat < 0 ? ' S' : ' N'),
                     Math.abs(lon).toFixed(5) + (lon < 0 ? ' W' : ' E'),
                     timeText(feature.get('first_seen')), counts];
      for (const text of cells) {
        const td = document.createElement('td');
        td.textContent = text;
        tr.append(td);
      }
      tr.setAttribute('aria-label', 'Isolated heat source ' + sourceNumber(feature) + ': ' +
                      cells[1] + ', ' + cells[2] + ', first seen ' + cells[3] + ', counts ' + counts);
      tr.setAttribute('aria-selected', feature === selected ? 'true' : 'false');
      tr.tabIndex = -1;
      tr.addEventListener('click', () => selectSource(feature, true));
      return tr;
    });
    tbody.replaceChildren(...rows);
    document.getElementById('no-sources').hidden = rows.length > 0;
    const current = (selected && rowFor(selected)) || rows[0];
    if (current) current.tabIndex = 0;
  }
  function selectSource(feature, centre) {
    selected = feature && sources.isolated_heat.hasFeature(feature) ? feature : null;
    vectorLayers.isolated_heat.changed();
    for (const tr of tbody.rows) {
      const on = selected !== null && tr.dataset.uid === String(ol.util.getUid(selected));
      tr.setAttribute('aria-selected', on ? 'true' : 'false');
      tr.tabIndex = on ? 0 : -1;
      if (on) tr.scrollIntoView({ block: 'nearest' });
    }
    if (!selected && tbody.rows.length) tbody.rows[0].tabIndex = 0;
    if (selected && centre) {
      map.getView().animate({ center: selected.getGeometry().getCoordinates(), duration: 250 });
    }
    document.getElementById('reject').disabled = !selected;
  }
  tbody.addEventListener('keydown', (event) => {
    const rows = Array.from(tbody.rows);
    const at = rows.indexOf(event.target);
    if (at < 0) return;
    let next = -1;
    if (event.key === 'ArrowDown') next = Math.min(rows.length - 1, at + 1);
    else if (event.key === 'ArrowUp') next = Math.max(0, at - 1);
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = rows.length - 1;
    else if (event.key === 'Enter' || event.key === ' ') {
      event.preventDefault();
      rows[at].click();
      return;
    } else return;
    event.preventDefault();
    for (const tr of rows) tr.tabIndex = -1;
    rows[next].tabIndex = 0;
    rows[next].focus();
  });

  // ---- loading a mission's or a run's map
  let current = null;  // the map data shown
  let fitted = false;
  function featuresOf(collection) {
    return geojson.readFeatures(collection || { type: 'FeatureCollection', features: [] });
  }
  function fillHeat(data) {
    for (const key of ['heat_perimeter', 'intense_heat', 'scattered_heat', 'isolated_heat', 'rejected']) {
      sources[key].clear();
    }
    for (const feature of featuresOf(data.heat)) {
      const key = feature.get('layer');
      if (sources[key]) sources[key].addFeature(feature);
    }
    selected = null;
    renderTable();
    selectSource(null, false);
  }
  function fitView(data) {
    const extent = ol.extent.createEmpty();
    for (const key of ['flights', 'heat_perimeter', 'isolated_heat', 'intense_heat', 'scattered_heat']) {
      if (sources[key].getFeatures().length) ol.extent.extend(extent, sources[key].getExtent());
    }
    if (ol.extent.isEmpty(extent)) return;
    map.getView().fit(extent, { padding: [30, 30, 30, 30], maxZoom: 16 });
    fitted = true;
  }
  function choiceQuery(kind, name) {
    return (kind === 'group' ? 'group=' : 'run=') + encodeURIComponent(name);
  }
  async function fetchData(query) {
    const early = window.cgMapDataRequest;  // asked for before the libraries were read
    window.cgMapDataRequest = null;
    const reply = early && early.query === query ? await early.reply :
      await fetch('/_cg/map-data' + (query ? '?' + query : ''), { cache: 'no-store' });
    if (!reply.ok) throw new Error((await reply.text()).trim() || 'the map could not be read');
    return reply.json();
  }
  function fillChoices(data) {
    choiceEl.replaceChildren(...data.choices.map((c) => {
      const option = document.createElement('option');
      option.value = choiceQuery(c.kind, c.name);
      option.textContent = (c.kind === 'group' ? 'Mission ' : 'Run ') + c.name;
      option.selected = c.kind === data.kind && c.name === data.name;
      return option;
    }));
  }
  async function load(query, keepView) {
    setStatus('Loading the map...');
    let data;
    try {
      data = await fetchData(query);
    } catch (e) {
      setStatus('The map cannot be shown: ' + e.message, true);
      return;
    }
    await geotiffLoaded();
    current = data;
    document.title = 'Cindral Ground map: ' + data.name;
    fillChoices(data);
    const images = imageryLayers(data.imagery);
    imageryGroup.getLayers().clear();
    for (const [layer] of images) imageryGroup.getLayers().push(layer);
    sources.flights.clear();
    sources.flights.addFeatures(featuresOf(data.flights));
    sources.highways.clear();
    sources.highways.addFeatures(featuresOf(data.map_layers));
    fillHeat(data);
    buildLayerList(images);
    if (!keepView || !fitted) fitView(data);
    const summary = sources.isolated_heat.getFeatures().length + ' isolated heat sources';
    setStatus(data.heat_error ? 'The heat map cannot be read: ' + data.heat_error :
              !data.editable ? 'No heat map yet for ' + data.name + '.' : summary + '.', !!data.heat_error);
    whenShown(images.map(([layer]) => layer.getSource()));
    if (window.cgMapEditor) window.cgMapEditor.loaded(data);
  }
  // The map is shown once every image has read its header and the view has drawn all it needs:
  // the time from opening the page is kept for the browser test.
  function whenShown(imageSources) {
    const ready = imageSources.map((source) => new Promise((resolve) => {
      if (source.getState() !== 'loading') return resolve();
      source.on('change', () => { if (source.getState() !== 'loading') resolve(); });
    }));
    Promise.all(ready).then(() => {
      map.once('rendercomplete', () => {
        if (!window.cgMapOpenedMs) window.cgMapOpenedMs = performance.now();
        document.body.dataset.ready = 'true';
      });
      map.render();
    });
  }
  function queryOf(data) {
    return data ? choiceQuery(data.kind, data.name) : '';
  }

  window.cgMap = map;  // for the browser tests and the console
  const context = {
    map, sources, vectorLayers, geojson, setStatus, renderTable, selectSource,
    selected: () => selected,
    current: () => current,
    reload: () => load(queryOf(current), true),
  };
  if (window.CgMapEditor) window.cgMapEditor = new window.CgMapEditor(context);

  choiceEl.addEventListener('change', () => {
    if (window.cgMapEditor && !window.cgMapEditor.mayLeave()) {
      choiceEl.value = queryOf(current);
      return;
    }
    history.replaceState(null, '', '?' + choiceEl.value);
    fitted = false;
    load(choiceEl.value, false);
  });
  load(window.cgMapDataRequest ? window.cgMapDataRequest.query : '', false);
})();
