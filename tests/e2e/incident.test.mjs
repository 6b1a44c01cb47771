// The incident package from the window in a real browser: the incident and the product settings
// typed on the options page by keyboard and kept in the profile, "Make incident package" beside a
// mission's mosaic, the links to the package's files, and corrections saved on the map (of the
// mission and of one run) followed by the mission's heat map and its package.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { Window, artifacts, launchBrowser, program, simulate, startServer, stopServer } from './window.mjs';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'cindral-ground-incident-'));
const input = path.join(root, 'mission');
const output = path.join(root, 'products');
const group = '250816_2210_SimNight';
const env = { ...process.env, HOME: root, XDG_CONFIG_HOME: path.join(root, 'config') };
const profile = path.join(root, 'config', 'CindralDsp', 'CindralGroundHtml.ini');

let server;
let browser;
let page;
let w;

// An outside tool's output; null when it is missing, except under CI where that fails.
function outside(tool, args) {
  const run = spawnSync(tool, args, { encoding: 'utf8' });
  if (run.error) {
    if (process.env.CI) throw new Error(tool + ' is needed: ' + run.error.message);
    return null;
  }
  assert.equal(run.status, 0, run.stderr);
  return run.stdout;
}

function packageFile(suffix) {
  const dir = path.join(output, 'incident');
  const name = fs.readdirSync(dir).find((n) => n.endsWith(suffix) && !n.startsWith('.'));
  assert.ok(name, 'a package file ' + suffix + ' in ' + fs.readdirSync(dir).join(', '));
  return path.join(dir, name);
}

function isolatedCount(gpkg, layer) {
  const text = outside('ogrinfo', ['-ro', '-so', gpkg, layer]);
  return text === null ? null : Number(/Feature Count: (\d+)/.exec(text)[1]);
}

// The window's own fetch, so the request carries its session.
const fetchText = (url) => page.evaluate(async (u) => {
  const reply = await fetch(u, { cache: 'no-store' });
  return { status: reply.status, text: await reply.text() };
}, url);

async function saveChanges(query, changes) {
  return page.evaluate(async ([q, body]) => {
    const reply = await fetch('/_cg/map-save?' + q, {
      method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
    return { status: reply.status, ...(await reply.json()) };
  }, [query, changes]);
}

async function isolatedSources(query) {
  const { text } = await fetchText('/_cg/map-data?' + query);
  return JSON.parse(text).heat.features.filter((f) => f.properties.layer === 'isolated_heat');
}

// Clicks a control of the page that posts it, then waits until the processing thread has
// written its pages (`pages` more than the one shown) and the window shows the idle page.
async function postAndSettle(control, pages = 1, timeout = 60000) {
  const shown = (await w.state()).page_version;
  await control.click();
  await page.waitForFunction(async ([v, n]) => {
    const s = await (await fetch('/_cg/state')).json();
    return s.page_version >= v + n && !s.busy && !s.run;
  }, [shown, pages], { timeout, polling: 250 });
  await w.settle();
  await w.waitForIdlePage();
}

before(async () => {
  simulate(input, 2, 1500, group);
  execFileSync(program, ['process', '--input', input, '--output', output, '--ortho', '--mosaic'],
               { env, stdio: 'ignore' });
  server = await startServer({ home: root, input, output });
  browser = await launchBrowser({ width: 1280, height: 1100 });
  page = browser.context.pages()[0] || await browser.context.newPage();
  w = new Window(page);
  await page.goto(server.address);
  await w.waitForIdlePage();
});

after(async () => {
  if (browser) await browser.close();
  await stopServer(server);
  fs.rmSync(root, { recursive: true, force: true });
});

test('the settings typed on the options page by keyboard are kept in the profile and shown again', { timeout: 120000 }, async () => {
  const f = w.frame;
  await f.getByLabel('Incident name:').focus();
  await page.keyboard.type('Black Range');
  await page.keyboard.press('Tab');
  await page.keyboard.type('VIC-BR-2025-014');
  await page.keyboard.press('Tab');
  await page.keyboard.type('Stop Helper');  // neither the Stop nor the Help button
  await page.keyboard.press('Tab');         // the geometry: classic, then exact
  await page.keyboard.press('ArrowRight');
  await page.keyboard.press('Tab');         // GIS exports, turned off
  await page.keyboard.press('Space');
  await page.keyboard.press('Tab');         // heat map, left on
  await page.keyboard.press('Tab');
  await page.keyboard.type('EPSG:26910');
  await f.getByLabel('Paper:').selectOption('a4');
  assert.equal(await f.locator('input[name="Geometry"][value="exact"]').isChecked(), true);
  assert.equal(await f.getByLabel('GIS exports').isChecked(), false);
  await w.screenshot('options-incident-settings.png');

  await postAndSettle(f.locator('input[value="Create Selected Products"]'));
  // The page may also have been renewed by the window's own look at the disk: the post is
  // handled once the profile holds the name.
  const profileText = () => (fs.existsSync(profile) ? fs.readFileSync(profile, 'utf8') : '');
  for (let waited = 0; !profileText().includes('Name=Black Range') && waited < 30000; waited += 200) {
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  await w.settle();
  const ini = profileText();
  for (const line of ['Name=Black Range', 'Number=VIC-BR-2025-014', 'Interpreter=Stop Helper',
                      'Paper=a4', 'Geometry=exact', 'Gis=0', 'Heat=1', 'Crs=EPSG:26910']) {
    assert.ok(ini.includes(line), line + ' in\n' + ini);
  }
  // A new page of the window shows them as kept.
  await page.reload();
  await w.waitForIdlePage();
  assert.equal(await f.getByLabel('Incident name:').inputValue(), 'Black Range');
  assert.equal(await f.getByLabel('Interpreter:').inputValue(), 'Stop Helper');
  assert.equal(await f.getByLabel('Output CRS:').inputValue(), 'EPSG:26910');
  assert.equal(await f.getByLabel('Paper:').inputValue(), 'a4');
  assert.equal(await f.getByLabel('heat map').isChecked(), true);
  assert.equal(await f.getByLabel('GIS exports').isChecked(), false);

  // A CRS the files cannot be in is refused with a message and kept out of the profile.
  await f.getByLabel('Output CRS:').fill('EPSG:4326');
  await f.locator('input[value="Create Selected Products"]').click();
  await page.locator('#message-box[open]').waitFor({ timeout: 30000 });
  assert.match(await page.locator('#message-box .message-text').textContent(), /^The output CRS was not changed: /);
  await page.locator('#message-box .ok').click();
  assert.ok(fs.readFileSync(profile, 'utf8').includes('Crs=EPSG:26910'));
});

test('Make incident package beside the mosaic makes the package, and the job table links its files', { timeout: 300000 }, async () => {
  const f = w.frame;
  await w.settle();
  // The run's pages (with Stop in the status bar), then the idle page again.
  await postAndSettle(f.getByRole('button', { name: 'Make incident package' }), 2, 240000);
  const said = (await w.state()).messages.map((m) => m.text).join('\n');
  assert.match(said, /incident package 250816_2210_Black_Range_map\.pdf/);
  const links = f.locator('a[href*="/incident/"]');
  assert.deepEqual(await links.allTextContents(), ['pdf', 'gpkg', 'shp', 'kmz', 'log']);
  await w.screenshot('job-table-package-links.png');
  const prefix = group.slice(0, 11) + '_Black_Range_';
  for (const href of await links.evaluateAll((as) => as.map((a) => a.getAttribute('href')))) {
    assert.ok(decodeURIComponent(href).includes('/incident/' + prefix), href);
    const reply = await fetchText(href);
    assert.equal(reply.status, 200, href);
    assert.ok(reply.text.length > 100, href);
    if (href.endsWith('.pdf')) assert.ok(reply.text.startsWith('%PDF'), href);
  }
  const log = (await fetchText(await links.nth(4).getAttribute('href'))).text;
  assert.match(log, /^Incident: Black Range \(VIC-BR-2025-014\)$/m);
  assert.match(log, /^Interpreter: Stop Helper$/m);
  const info = outside('ogrinfo', ['-ro', '-so', packageFile('_heat.gpkg'), 'heat_perimeter']);
  if (info !== null) assert.match(info, /NAD83 \/ UTM zone 10N/);
});

test('corrections saved on the map are followed by the mission\'s heat map and its package', { timeout: 300000 }, async () => {
  const gpkg = packageFile('_heat.gpkg');
  const before = isolatedCount(gpkg, 'isolated_heat');

  // A source rejected on the mission's map leaves the package's layer and is in its log.
  const mission = await isolatedSources('group=' + group);
  assert.ok(mission.length >= 3, 'isolated sources to correct');
  const reject = (feature) => ({ kind: 'reject', layer: 'isolated_heat', geometry: feature.geometry });
  let answer = await saveChanges('group=' + group, [reject(mission[0])]);
  assert.equal(answer.saved, true, answer.text);
  assert.match(answer.text, /\nThe incident package 250816_2210_Black_Range_map\.pdf was made again\.$/);
  if (before !== null) assert.equal(isolatedCount(gpkg, 'isolated_heat'), before - 1);
  let log = fs.readFileSync(packageFile('_log.txt'), 'utf8');
  assert.match(log, /CORRECTIONS BY THE INTERPRETER\n {2}\S+ {2}250816_2210_SimNight {2}rejected isolated heat source/);

  // A source rejected on a run's map leaves the mission's merged map at once, and the package.
  const run = group + '_1';
  const runSources = await isolatedSources('run=' + run);
  const lonLat = (feature) => feature.geometry.coordinates;
  const kept = (await isolatedSources('group=' + group)).map(lonLat);
  const target = runSources.find((s) => kept.some((k) =>
    Math.hypot(k[0] - lonLat(s)[0], k[1] - lonLat(s)[1]) < 1e-6));
  assert.ok(target, 'a source of the run still on the mission\'s map');
  answer = await saveChanges('run=' + run, [reject(target)]);
  assert.equal(answer.saved, true, answer.text);
  assert.match(answer.text, /\nThe mission's heat map 250816_2210_SimNight_heat\.gpkg and the incident package \S+ were made again\.$/);
  const after = (await isolatedSources('group=' + group)).map(lonLat);
  assert.ok(!after.some((k) => Math.hypot(k[0] - lonLat(target)[0], k[1] - lonLat(target)[1]) < 2e-4),
            'the run\'s rejected source left the mission\'s map');
  if (before !== null) assert.equal(isolatedCount(gpkg, 'isolated_heat'), before - 2);
  log = fs.readFileSync(packageFile('_log.txt'), 'utf8');
  assert.match(log, new RegExp(` {2}${run} {2}rejected isolated heat source`));
});
