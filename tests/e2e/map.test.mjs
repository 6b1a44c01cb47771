// The interpreter's map in a real browser: a processed five-run mission opened from the job
// table, its layers and isolated heat sources, the table and the map choosing each other, a
// rejection, an added source and a moved perimeter vertex saved, reloaded, read back by ogrinfo
// and kept by a later processing run, and the whole review done from the keyboard.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { artifacts, launchBrowser, program, simulate, startServer, stopServer } from './window.mjs';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'cindral-ground-map-'));
const input = path.join(root, 'mission');
const output = path.join(root, 'products');
const group = '250815_1420_SimFire';
const gpkg = path.join(output, 'gis', group + '_heat.gpkg');

let server;
let browser;
let page;

// ogrinfo is an outside tool: without it the checks that need it are skipped, except under CI.
function ogrinfo(args) {
  const run = spawnSync('ogrinfo', args, { encoding: 'utf8' });
  if (run.error) {
    if (process.env.CI) throw new Error('ogrinfo is needed: ' + run.error.message);
    return null;
  }
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}
function featureCount(layer) {
  const text = ogrinfo(['-ro', '-so', gpkg, layer]);
  return text === null ? null : Number(/Feature Count: (\d+)/.exec(text)[1]);
}

async function shot(name) {
  await page.screenshot({ path: path.join(artifacts, name) });
}

// Until `mapPage` shows its imagery and heat, or fails at once with what the map says when it
// shows an error instead (OpenLayers not installed, the map's data unreadable).
async function mapReady(mapPage, timeout) {
  const shown = await mapPage.waitForFunction(() => {
    if (document.body && document.body.dataset.ready === 'true') return 'ready';
    const status = document.getElementById('status');
    return status && status.classList.contains('error') ? status.textContent : false;
  }, null, { timeout, polling: 200 });
  const outcome = await shown.jsonValue();
  assert.equal(outcome, 'ready', 'the map says: ' + outcome);
}

// Until the map shows its imagery and heat; returns the milliseconds from opening the page.
async function mapShown() {
  await mapReady(page, 120000);
  return page.evaluate(() => Math.round(window.cgMapOpenedMs));
}

const mapState = () => page.evaluate(() => {
  const layers = Object.fromEntries(window.cgMap.getLayers().getArray().map((l, k) => [k, l]));
  const features = (key) => Object.values(layers).flatMap((l) => (l.getSource && l.getSource() &&
    l.getSource().getFeatures ? l.getSource().getFeatures() : [])).filter((f) => f.get('layer') === key);
  return {
    centre: window.cgMap.getView().getCenter(),
    isolated: features('isolated_heat').length,
    rejected: features('rejected').length,
    perimeter: features('heat_perimeter').map((f) => f.getGeometry().getCoordinates()),
  };
});

before(async () => {
  simulate(input, 5, 2000, group);
  execFileSync(program, ['process', '--input', input, '--output', output, '--all'],
               { env: { ...process.env, HOME: root, XDG_CONFIG_HOME: path.join(root, 'config') },
                 stdio: 'ignore' });
  server = await startServer({ home: root, input, output });
  browser = await launchBrowser({ width: 1400, height: 900 });
  page = browser.context.pages()[0] || await browser.context.newPage();
  await page.goto(server.address);
});

after(async () => {
  if (browser) await browser.close();
  await stopServer(server);
  fs.rmSync(root, { recursive: true, force: true });
});

test('the map opens from the job table with the mission\'s layers and every isolated source', { timeout: 300000 }, async () => {
  const table = page.frameLocator('#browser');
  const groupLink = table.locator(`a[href="/_cg/map.html?group=${group}"]`);
  await groupLink.waitFor({ timeout: 60000 });
  assert.equal(await table.locator('a[href^="/_cg/map.html?run="]').count(), 5, 'a map link per run');
  const [mapPage] = await Promise.all([browser.context.waitForEvent('page'), groupLink.click()]);
  page = mapPage;
  const openedMs = await mapShown();
  console.log(`# the map of the 5-run mission showed its imagery and heat after ${openedMs} ms`);
  const timings = await page.evaluate(() => {
    const entries = performance.getEntriesByType('resource');
    const end = (part) => Math.round(Math.max(0, ...entries.filter((e) => e.name.includes(part))
      .map((e) => e.responseEnd)));
    return { data: end('/_cg/map-data'), ol: end('/_cg/ol/ol.js'), tiles: end('/_cg/map-tile/'),
             count: entries.filter((e) => e.name.includes('/_cg/map-tile/')).length };
  });
  console.log(`# the map's data came after ${timings.data} ms, OpenLayers after ${timings.ol} ms, ` +
              `the last of ${timings.count} tiles after ${timings.tiles} ms`);
  await shot('map-opened.png');

  const legend = await page.locator('#layer-list li').allTextContents();
  for (const name of ['Heat Perimeter', 'Intense Heat', 'Scattered Heat', 'Isolated Heat Source',
                      'Rejected', 'Flight lines', 'Highways', 'Rivers']) {
    assert.ok(legend.some((t) => t.trim() === name), name + ' in ' + legend.join('|'));
  }
  assert.equal(legend.filter((t) => t.includes('Ortho ')).length, 5, 'five run images');
  assert.equal(legend.filter((t) => t.includes('Mosaic ')).length, 1, 'the mosaic');
  assert.ok(await page.locator('.ol-scale-line').isVisible());
  const tile = await page.evaluate(async () => {
    const entry = performance.getEntriesByType('resource').find((e) => e.name.includes('/_cg/map-tile/'));
    const reply = await fetch(entry.name);
    return [reply.status, reply.headers.get('content-type')];
  });
  assert.deepEqual(tile, [200, 'image/png']);

  const rows = page.locator('#source-table tbody tr');
  const sources = featureCount('isolated_heat');
  assert.ok((await rows.count()) > 3);
  if (sources !== null) assert.equal(await rows.count(), sources, 'every isolated source of the mission');
  assert.equal(await page.locator('#source-table caption').textContent(), 'Isolated heat sources');

  // The pointer's position: the centre of the map is in the mission (central Oregon).
  await page.mouse.move(450, 450);
  assert.match(await page.locator('#pointer').textContent(), /^4\d\.\d{5} N, 12\d\.\d{5} W$/);

  // The burning front close up: its perimeter around intense and scattered heat.
  await page.evaluate(() => {
    const layer = window.cgMap.getAllLayers().find((l) => l.getSource().getFeatures &&
      l.getSource().getFeatures().some((f) => f.get('layer') === 'heat_perimeter'));
    window.cgMap.getView().fit(layer.getSource().getExtent(), { padding: [40, 40, 40, 40], maxZoom: 16 });
  });
  await page.waitForFunction(() => new Promise((resolve) => {
    window.cgMap.once('rendercomplete', () => resolve(true));
    window.cgMap.render();
  }), null, { timeout: 60000 });
  await shot('map-heat.png');
  // So close, the runs' own images, finer than the mosaic, are drawn over it.
  const orthoTiles = await page.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => e.name.includes('/_cg/map-tile/') && e.name.includes('_ortho.tif')).length);
  assert.ok(orthoTiles > 0, 'tiles of the runs\' orthos drawn close up');
});

test('a row choice moves the map to its source, and a source chosen on the map chooses its row', { timeout: 120000 }, async () => {
  const rows = page.locator('#source-table tbody tr');
  const before = (await mapState()).centre;
  await rows.nth(2).click();
  await page.waitForTimeout(600);  // the view glides there
  const after = await page.evaluate(() => {
    const row = document.querySelector('#source-table tbody tr[aria-selected="true"]');
    return { centre: window.cgMap.getView().getCenter(), number: row && row.cells[0].textContent };
  });
  assert.equal(after.number, '3');
  assert.ok(Math.hypot(after.centre[0] - before[0], after.centre[1] - before[1]) > 10, 'the view moved');
  const source = await page.evaluate(() => {
    const layer = window.cgMap.getAllLayers().find((l) => l.getSource().getFeatures &&
      l.getSource().getFeatures().some((f) => f.get('layer') === 'isolated_heat'));
    const f = layer.getSource().getFeatures().find((g) => g.get('number') === 3);
    return f.getGeometry().getCoordinates();
  });
  assert.ok(Math.hypot(after.centre[0] - source[0], after.centre[1] - source[1]) < 1, 'centred on it');

  // Chosen on the map: the fifth source's point.
  const pixel = await page.evaluate(() => {
    const layer = window.cgMap.getAllLayers().find((l) => l.getSource().getFeatures &&
      l.getSource().getFeatures().some((f) => f.get('layer') === 'isolated_heat'));
    const f = layer.getSource().getFeatures().find((g) => g.get('number') === 5);
    window.cgMap.getView().setCenter(f.getGeometry().getCoordinates());
    window.cgMap.renderSync();
    return window.cgMap.getPixelFromCoordinate(f.getGeometry().getCoordinates());
  });
  const box = await page.locator('#map').boundingBox();
  await page.mouse.click(box.x + pixel[0], box.y + pixel[1]);
  await page.waitForFunction(() => {
    const row = document.querySelector('#source-table tbody tr[aria-selected="true"]');
    return row && row.cells[0].textContent === '5';
  }, null, { timeout: 5000 });
  await shot('map-source-chosen.png');
});

test('a rejection, an added source and a moved perimeter vertex survive Save, a reload, ogrinfo and a later run', { timeout: 300000 }, async () => {
  const rowsBefore = await page.locator('#source-table tbody tr').count();
  const rejectedNumber = await page.locator('#source-table tbody tr[aria-selected="true"] td').first().textContent();
  await page.locator('#reject').click();
  assert.equal(await page.locator('#source-table tbody tr').count(), rowsBefore - 1);

  // A source added beside the map's centre.
  const box = await page.locator('#map').boundingBox();
  await page.locator('#tool-add').click();
  await page.mouse.click(box.x + box.width / 2 + 60, box.y + box.height / 2 + 40);
  await page.waitForFunction((n) => document.querySelectorAll('#source-table tbody tr').length === n,
                             rowsBefore, { timeout: 5000 });

  // The perimeter's first vertex, dragged 30 px right and 20 px down.
  await page.locator('#tool-edit').click();
  const perimeterOf = () => {
    const layer = window.cgMap.getAllLayers().find((l) => l.getSource().getFeatures &&
      l.getSource().getFeatures().some((f) => f.get('layer') === 'heat_perimeter'));
    return layer.getSource().getFeatures().find((f) => f.get('layer') === 'heat_perimeter');
  };
  await page.evaluate((find) => {
    const perimeter = eval(find)();
    window.cgMap.getView().fit(perimeter.getGeometry().getExtent(), { padding: [80, 80, 80, 80], maxZoom: 18 });
  }, `(${perimeterOf})`);
  await page.waitForTimeout(800);  // drawn, so the map knows what lies under each pixel
  const vertex = await page.evaluate((find) => {
    const map = window.cgMap;
    const perimeter = eval(find)();
    // A vertex where the drawn perimeter is the outline on top (the one a click chooses).
    for (const at of perimeter.getGeometry().getCoordinates()[0][0]) {
      const pixel = map.getPixelFromCoordinate(at);
      const hits = map.getFeaturesAtPixel(pixel, { hitTolerance: 3 }).map((f) => f.get('layer'));
      if (hits[0] === 'heat_perimeter') return { at, pixel };
    }
    const first = perimeter.getGeometry().getCoordinates()[0][0][0];
    return { none: map.getFeaturesAtPixel(map.getPixelFromCoordinate(first), { hitTolerance: 3 })
      .map((f) => String(f.get('layer'))), pixel: map.getPixelFromCoordinate(first), size: map.getSize() };
  }, `(${perimeterOf})`);
  assert.ok(vertex && !vertex.none, 'a vertex of the perimeter on top: ' + JSON.stringify(vertex));
  await page.mouse.click(box.x + vertex.pixel[0], box.y + vertex.pixel[1]);
  await page.waitForTimeout(600);  // a single click is told from a double one after 250 ms
  await page.mouse.move(box.x + vertex.pixel[0], box.y + vertex.pixel[1]);
  await page.mouse.down();
  await page.mouse.move(box.x + vertex.pixel[0] + 15, box.y + vertex.pixel[1] + 10, { steps: 4 });
  await page.mouse.move(box.x + vertex.pixel[0] + 30, box.y + vertex.pixel[1] + 20, { steps: 4 });
  await page.mouse.up();
  assert.match(await page.locator('#status').textContent(), /Changed an outline of the heat perimeter/);
  assert.equal(await page.locator('#save').getAttribute('aria-label'), 'Save 3 changes');
  await shot('map-edited.png');

  await page.locator('#save').click();
  await page.waitForFunction(() => /^Saved 3 changes to /.test(document.getElementById('status').textContent),
                             null, { timeout: 60000 });
  assert.match(await page.locator('#status').textContent(), /_heat\.gpkg and .*_heat\.kmz\./);

  await page.reload();
  await mapShown();
  const state = await mapState();
  assert.equal(state.rejected, 1);
  assert.equal(await page.locator('#source-table tbody tr').count(), rowsBefore);
  assert.equal(await page.locator('#source-table tbody tr td:last-child', { hasText: /^added$/ }).count(), 1,
               'the added source is still told apart');
  const moved = state.perimeter.some((poly) => poly.some((ring) => ring.some((p) =>
    Math.hypot(p[0] - vertex.at[0], p[1] - vertex.at[1]) < 0.5)));
  assert.equal(moved, false, 'the old vertex is gone from the perimeter');
  await shot('map-saved-and-reloaded.png');

  const rejectedLayer = ogrinfo(['-ro', '-al', '-q', gpkg, 'rejected']);
  if (rejectedLayer !== null) {
    assert.match(rejectedLayer, /rejected_at \(DateTime\) = \d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d/);
    assert.equal(featureCount('rejected'), 1);
    assert.equal(featureCount('isolated_heat'), rowsBefore);
  }
  const log = fs.readFileSync(path.join(output, 'gis', group + '_interpreter_log.txt'), 'utf8');
  const listed = await page.evaluate(async () => (await (await fetch('/_cg/gis-files')).json()).files.map((f) => f.name));
  assert.ok(listed.includes(group + '_interpreter_log.txt'), 'the log among the GIS files');
  assert.equal(log.trim().split('\n').length, 3, log);
  assert.match(log, new RegExp(`rejected isolated heat source ${rejectedNumber} at `));

  // A later processing run that makes the mission's heat map anew keeps the corrections.
  fs.rmSync(path.join(output, group + '_mosaic.tif'));
  const run = spawnSync(program, ['process', '--input', input, '--output', output, '--mosaic'],
                        { encoding: 'utf8', env: { ...process.env, HOME: root, XDG_CONFIG_HOME: path.join(root, 'config') } });
  assert.match(run.stderr, /3 corrections of the interpreter kept/);
  if (rejectedLayer !== null) assert.equal(featureCount('rejected'), 1);
});

test('the review by keyboard: rows, Delete, Undo and every control with a visible focus', { timeout: 120000 }, async () => {
  await page.reload();
  await mapShown();
  const rowsBefore = await page.locator('#source-table tbody tr').count();
  const visited = [];
  for (let k = 0; k < 40; ++k) {
    await page.keyboard.press('Tab');
    const focus = await page.evaluate(() => {
      const el = document.activeElement;
      const style = getComputedStyle(el);
      const label = el.labels && el.labels.length ? el.labels[0].textContent.trim() : '';
      return { tag: el.tagName, id: el.id,
               name: el.getAttribute('aria-label') || label || el.getAttribute('title') || el.textContent.trim(),
               outline: style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0,
               row: !!el.closest('#source-table tbody') };
    });
    visited.push(focus);
    assert.ok(focus.outline, `visible focus on ${focus.tag}#${focus.id} ${focus.name}`);
    assert.ok(focus.name, `an accessible name for ${focus.tag}#${focus.id}`);
    if (focus.row) break;
  }
  const ids = visited.map((f) => f.id);
  for (const id of ['map-choice', 'tool-select', 'tool-add', 'tool-edit', 'tool-distance', 'tool-area', 'map']) {
    assert.ok(ids.includes(id), id + ' is reached by Tab: ' + ids.join(','));
  }
  assert.ok(visited[visited.length - 1].row, 'the table rows are reached by Tab');
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('Enter');
  const chosen = await page.locator('#source-table tbody tr[aria-selected="true"]').getAttribute('aria-label');
  assert.match(chosen, /^Isolated heat source 2: \d+\.\d{5} N, \d+\.\d{5} W, first seen /);
  await page.keyboard.press('Delete');
  assert.equal(await page.locator('#source-table tbody tr').count(), rowsBefore - 1);
  assert.match(await page.locator('#status').textContent(), /Rejected isolated heat source 2/);
  await page.locator('#undo').focus();
  await page.keyboard.press('Enter');
  assert.equal(await page.locator('#source-table tbody tr').count(), rowsBefore);
  assert.equal(await page.locator('#save').isDisabled(), true, 'nothing left to save');
  await shot('map-keyboard.png');
});

test('the measuring tool gives distances and areas (hectares and acres) as on the ground', { timeout: 60000 }, async () => {
  // At 2 m of the web map a pixel, a pixel is 2 cos(latitude) m on the ground.
  const ground = await page.evaluate(() => {
    const view = window.cgMap.getView();
    view.setResolution(2);
    window.cgMap.renderSync();
    const lat = ol.proj.toLonLat(view.getCenter())[1];
    return 2 * Math.cos(lat * Math.PI / 180);
  });
  const box = await page.locator('#map').boundingBox();
  const x = box.x + box.width / 2 - 100;
  const y = box.y + box.height / 2 - 100;
  const result = page.locator('#measure-result');

  await page.locator('#tool-distance').click();
  await page.mouse.click(x, y);
  await page.mouse.dblclick(x + 150, y);
  const distance = await result.textContent();
  const [, value, unit] = /^Distance: ([\d.]+) (km|m) \([\d.]+ miles\)$/.exec(distance) || [];
  const metres = Number(value) * (unit === 'km' ? 1000 : 1);
  assert.ok(Math.abs(metres - 150 * ground) < 0.01 * 150 * ground, `${distance}, ${150 * ground} m expected`);

  await page.locator('#tool-area').click();
  for (const [dx, dy] of [[0, 0], [200, 0], [200, 200], [0, 200]]) await page.mouse.click(x + dx, y + dy);
  await page.mouse.click(x, y);  // back on the first corner: the area is closed
  const text = await result.textContent();
  const [, ha, acres] = /^Area: ([\d.]+) hectares \(([\d.]+) acres\)$/.exec(text) || [];
  const m2 = (200 * ground) ** 2;
  assert.ok(Math.abs(Number(ha) * 10000 - m2) < 0.01 * m2, `${text}, ${m2} m2 expected`);
  assert.ok(Math.abs(Number(acres) - m2 / 4046.8564224) < 0.01 * m2 / 4046.8564224, text);
  await shot('map-measured.png');
  await page.locator('#tool-select').click();
});

test('the system menu opens the map', { timeout: 60000 }, async () => {
  const main = browser.context.pages()[0];
  await main.bringToFront();
  await main.locator('#system-menu-button').click();
  const [mapPage] = await Promise.all([browser.context.waitForEvent('page'),
                                       main.locator('#map-item').click()]);
  await mapReady(mapPage, 60000);
  assert.equal(await mapPage.locator('#map-choice option:checked').textContent(), 'Mission ' + group);
  await mapPage.close();
});

test('the imagery read as COGs by range requests, for comparison', { timeout: 300000 }, async () => {
  const cogPage = await browser.context.newPage();
  await cogPage.goto(`${new URL(server.address).origin}/_cg/map.html?group=${group}&imagery=cog`);
  await mapReady(cogPage, 240000);
  const ms = await cogPage.evaluate(() => Math.round(window.cgMapOpenedMs));
  console.log(`# the same map with its imagery read as COGs (WebGL) showed after ${ms} ms`);
  const ranges = await cogPage.evaluate(() => performance.getEntriesByType('resource')
    .filter((e) => e.name.endsWith('_ortho.tif')).length);
  assert.ok(ranges >= 5, 'each run\'s COG read');
  await cogPage.screenshot({ path: path.join(artifacts, 'map-cog.png') });
  await cogPage.close();
});
