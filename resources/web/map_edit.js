'use strict';
// Review and correction on the interpreter's map: the tools (select, add a source, edit
// outlines, measure), rejecting the chosen source (also with Delete), Undo, and Save, which
// sends the changes made since the last save to the program. Every change is kept with the
// time it was made and with what undoes it until it is saved.
window.CgMapEditor = class {
  constructor(ctx) {
    this.ctx = ctx;
    this.changes = [];  // {change, undo}, oldest first: what Save sends and Undo takes back
    this.tool = 'select';
    this.buttons = {
      reject: document.getElementById('reject'),
      undo: document.getElementById('undo'),
      save: document.getElementById('save'),
    };
    this.measureEl = document.getElementById('measure-result');
    this.measureSource = new ol.source.Vector();
    ctx.map.addLayer(new ol.layer.Vector({
      source: this.measureSource,
      style: new ol.style.Style({
        stroke: new ol.style.Stroke({ color: '#ffffff', width: 2, lineDash: [6, 4] }),
        fill: new ol.style.Fill({ color: 'rgba(255, 255, 255, 0.2)' }),
      }),
      zIndex: 10,
    }));
    this.makeInteractions();
    for (const button of document.querySelectorAll('#tools .tool')) {
      button.addEventListener('click', () => this.useTool(button.id.replace('tool-', '')));
    }
    this.buttons.reject.addEventListener('click', () => this.rejectSelected());
    this.buttons.undo.addEventListener('click', () => this.undo());
    this.buttons.save.addEventListener('click', () => this.save());
    document.addEventListener('keydown', (event) => {
      if (event.key !== 'Delete' || !ctx.selected()) return;
      if (event.target.closest && event.target.closest('input, select, textarea')) return;
      event.preventDefault();
      this.rejectSelected();
    });
    window.addEventListener('beforeunload', (event) => {
      if (this.changes.length) event.preventDefault();
    });
    this.useTool('select');
  }

  makeInteractions() {
    const { map, sources, vectorLayers } = this.ctx;
    this.pick = new ol.interaction.Select({
      layers: [vectorLayers.isolated_heat], hitTolerance: 6, style: null });
    this.pick.on('select', (event) => {
      this.ctx.selectSource(event.selected[0] || null, false);
      this.pick.getFeatures().clear();
    });
    this.draw = new ol.interaction.Draw({ source: sources.isolated_heat, type: 'Point' });
    this.draw.on('drawend', (event) => this.added(event.feature));
    this.outline = new ol.interaction.Select({
      layers: [vectorLayers.heat_perimeter, vectorLayers.intense_heat, vectorLayers.scattered_heat],
      hitTolerance: 5 });
    this.modify = new ol.interaction.Modify({
      features: this.outline.getFeatures(),
      deleteCondition: (event) => ol.events.condition.altKeyOnly(event) &&
                                  ol.events.condition.singleClick(event) });
    this.modify.on('modifystart', (event) => {
      this.before = new Map(event.features.getArray().map((f) => [f, f.getGeometry().clone()]));
    });
    this.modify.on('modifyend', (event) => {
      for (const feature of event.features.getArray()) this.reshaped(feature);
    });
    this.measure = {
      distance: new ol.interaction.Draw({ source: this.measureSource, type: 'LineString' }),
      area: new ol.interaction.Draw({ source: this.measureSource, type: 'Polygon' }),
    };
    for (const draw of Object.values(this.measure)) {
      draw.on('drawstart', (event) => {
        this.measureSource.clear();
        event.feature.getGeometry().on('change', (e) => this.showMeasure(e.target));
      });
      draw.on('drawend', (event) => this.showMeasure(event.feature.getGeometry()));
    }
    this.all = [this.pick, this.draw, this.outline, this.modify, ...Object.values(this.measure)];
    for (const interaction of this.all) {
      interaction.setActive(false);
      map.addInteraction(interaction);
    }
  }

  useTool(tool) {
    this.tool = tool;
    for (const button of document.querySelectorAll('#tools .tool')) {
      button.setAttribute('aria-pressed', button.id === 'tool-' + tool ? 'true' : 'false');
    }
    for (const interaction of this.all) interaction.setActive(false);
    this.outline.getFeatures().clear();
    const active = { select: [this.pick], add: [this.draw], edit: [this.outline, this.modify],
                     distance: [this.measure.distance], area: [this.measure.area] }[tool];
    for (const interaction of active) interaction.setActive(true);
    if (tool !== 'distance' && tool !== 'area') {
      this.measureSource.clear();
      this.measureEl.textContent = '';
    }
  }

  showMeasure(geometry) {
    const options = { projection: this.ctx.map.getView().getProjection() };
    if (geometry instanceof ol.geom.Polygon) {
      const m2 = ol.sphere.getArea(geometry, options);
      this.measureEl.textContent = 'Area: ' + (m2 / 10000).toFixed(2) + ' hectares (' +
                                   (m2 / 4046.8564224).toFixed(2) + ' acres)';
    } else {
      const m = ol.sphere.getLength(geometry, options);
      this.measureEl.textContent = 'Distance: ' +
        (m >= 1000 ? (m / 1000).toFixed(2) + ' km' : m.toFixed(0) + ' m') +
        ' (' + (m / 1609.344).toFixed(2) + ' miles)';
    }
  }

  geometryJson(geometry) {
    return this.ctx.geojson.writeGeometryObject(geometry, { decimals: 8 });
  }

  record(change, undo) {
    change.at = new Date().toISOString();
    this.changes.push({ change, undo });
    this.updateButtons();
  }

  updateButtons() {
    const editable = !!(this.ctx.current() && this.ctx.current().editable);
    this.buttons.undo.disabled = this.changes.length === 0;
    this.buttons.save.disabled = this.changes.length === 0 || !editable;
    this.buttons.save.textContent = this.changes.length ? 'Save (' + this.changes.length + ')' : 'Save';
    this.buttons.save.setAttribute('aria-label', this.changes.length ?
      'Save ' + this.changes.length + (this.changes.length === 1 ? ' change' : ' changes') : 'Save');
  }

  rejectSelected() {
    const { sources } = this.ctx;
    const feature = this.ctx.selected();
    if (!feature) return;
    sources.isolated_heat.removeFeature(feature);
    feature.set('layer', 'rejected');
    feature.set('rejected_at', new Date().toISOString());
    sources.rejected.addFeature(feature);
    this.record({ kind: 'reject', layer: 'isolated_heat', geometry: this.geometryJson(feature.getGeometry()) },
                () => {
                  sources.rejected.removeFeature(feature);
                  feature.set('layer', 'isolated_heat');
                  feature.unset('rejected_at');
                  sources.isolated_heat.addFeature(feature);
                });
    this.ctx.renderTable();
    this.ctx.selectSource(null, false);
    this.ctx.setStatus('Rejected isolated heat source ' + (feature.get('number') || '+') + ' (not saved yet).');
  }

  added(feature) {
    const { sources } = this.ctx;
    feature.setProperties({ layer: 'isolated_heat', number: null, added_at: new Date().toISOString() });
    this.record({ kind: 'add', layer: 'isolated_heat', geometry: this.geometryJson(feature.getGeometry()) },
                () => sources.isolated_heat.removeFeature(feature));
    // The table is drawn once the feature is in the source (after this event).
    setTimeout(() => {
      this.ctx.renderTable();
      this.ctx.selectSource(feature, false);
    }, 0);
    this.ctx.setStatus('Added an isolated heat source (not saved yet).');
  }

  reshaped(feature) {
    const before = this.before && this.before.get(feature);
    if (!before) return;
    this.record({ kind: 'reshape', layer: feature.get('layer'), geometry: this.geometryJson(feature.getGeometry()) },
                () => feature.setGeometry(before));
    this.ctx.setStatus('Changed an outline of the ' + feature.get('layer').replace('_', ' ') + ' (not saved yet).');
  }

  undo() {
    const last = this.changes.pop();
    if (!last) return;
    last.undo();
    this.ctx.renderTable();
    this.ctx.selectSource(null, false);
    this.updateButtons();
    this.ctx.setStatus('Undone: ' + last.change.kind + '.');
  }

  async save() {
    const data = this.ctx.current();
    if (!data || !this.changes.length) return;
    this.buttons.save.disabled = true;
    this.ctx.setStatus('Saving...');
    const query = (data.kind === 'group' ? 'group=' : 'run=') + encodeURIComponent(data.name);
    let answer = { saved: false, text: 'The program did not answer.' };
    try {
      const reply = await fetch('/_cg/map-save?' + query, {
        method: 'POST', cache: 'no-store', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(this.changes.map((c) => c.change)),
      });
      answer = await reply.json();
    } catch (e) {
      answer.text = 'The corrections were not saved: ' + e.message;
    }
    if (!answer.saved) {
      this.ctx.setStatus(answer.text, true);
      this.updateButtons();
      return;
    }
    this.changes = [];
    this.updateButtons();
    await this.ctx.reload();
    this.ctx.setStatus(answer.text);
  }

  // Changes not saved yet may be thrown away only when the user says so.
  mayLeave() {
    return !this.changes.length ||
      window.confirm(this.changes.length + ' changes are not saved. Leave them unsaved?');
  }

  loaded() {
    this.outline.getFeatures().clear();
    this.updateButtons();
  }
};
