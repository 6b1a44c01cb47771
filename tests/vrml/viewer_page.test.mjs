// The window's 3-D view in Debian's chromium: the program makes the ortho and VRML world of a
// small simulated mission, serves its window, and the VRML link of the log opens the viewer,
// which shows the world, switches viewpoints and plays the fly-around. Screenshots go to
// CG_VRML_ARTIFACTS.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from '../e2e/node_modules/playwright-core/index.mjs';

const program = process.env.CG_PROGRAM;
const artifacts = process.env.CG_VRML_ARTIFACTS ?? path.join(os.tmpdir(), 'cg-vrml-artifacts');

describe('3-D view of a world in the window', () => {
  let root;
  let server;
  let context;
  let viewer;
  let address;
  const pageErrors = [];

  before(async () => {
    assert.ok(program, 'CG_PROGRAM names the built program');
    fs.mkdirSync(artifacts, { recursive: true });
    root = fs.mkdtempSync(path.join(os.tmpdir(), 'cg-viewer-'));
    const disc = path.join(root, 'disc');
    const out = path.join(root, 'out');
    const env = { ...process.env, HOME: root, XDG_CONFIG_HOME: path.join(root, 'config') };
    execFileSync(program, ['simulate', disc, '--runs', '1', '--lines', '800', '--name',
                           '250815_1420_Viewer'], { env, stdio: 'ignore' });
    execFileSync(program, ['process', '--ortho', '--vrml', '--input', disc, '--output', out],
                 { env, stdio: 'ignore' });
    delete env.DISPLAY;
    server = spawn(program, ['serve', '--input', disc, '--output', out, '--no-browser'],
                   { env, stdio: ['ignore', 'pipe', 'inherit'] });
    address = await new Promise((resolve, reject) => {
      let printed = '';
      server.stdout.on('data', (chunk) => {
        printed += chunk;
        const match = /ready at (http:\/\/\S+)/.exec(printed);
        if (match) resolve(match[1]);
      });
      server.on('exit', (code) => reject(new Error(`serve ended with ${code}: ${printed}`)));
    });
    const profile = path.join(root, 'profile');
    context = await chromium.launchPersistentContext(profile, {
      executablePath: '/usr/bin/chromium',
      headless: true,
      viewport: { width: 1200, height: 800 },
      // WebGL without a GPU: the software renderer.
      args: ['--no-sandbox', '--use-angle=swiftshader', '--enable-unsafe-swiftshader',
             '--no-first-run', '--disable-background-networking', '--disable-component-update',
             '--disable-sync'],
    });
    context.on('page', (p) => p.on('pageerror', (e) => pageErrors.push(e.message)));
    const window = context.pages()[0] ?? await context.newPage();
    await window.goto(address);
    const frame = window.frameLocator('#browser');
    const link = frame.locator('a', { hasText: 'view' });
    await link.waitFor({ timeout: 30000 });
    [viewer] = await Promise.all([context.waitForEvent('page'), link.click()]);
    viewer.on('pageerror', (e) => pageErrors.push(e.message));
    await viewer.waitForSelector('body[data-ready="true"]', { timeout: 120000 });
  });

  after(async () => {
    if (context) await context.close();
    if (server && server.exitCode === null) {
      server.kill('SIGINT');
      await new Promise((resolve) => server.once('exit', resolve));
    }
    if (root) fs.rmSync(root, { recursive: true, force: true });
  });

  test('the VRML link opens the viewer on the log\'s world', async () => {
    assert.match(viewer.url(), /\/_cg\/viewer\.html#\/.*\/vrml\/250815_1420_Viewer_1_ortho\.wrl$/);
    assert.equal(await viewer.locator('#world-name').textContent(),
                 '250815_1420_Viewer_1_ortho.wrl');
    assert.match(await viewer.locator('#status').textContent(),
                 /^\d+ terrain tiles, 15 viewpoints\.$/);
    await viewer.screenshot({ path: path.join(artifacts, 'viewer-first-viewpoint.png') });
    assert.deepEqual(pageErrors, []);
  });

  test('the world\'s viewpoints are offered and change the view', async () => {
    const options = await viewer.locator('#viewpoints option').allTextContents();
    assert.deepEqual(options, [
      'High satelite view', 'Low satelite view', 'Looking NW (high)', 'Looking N  (high)',
      'Looking NE (high)', 'Looking W  (high)', 'Looking straight down', 'Looking E  (high)',
      'Looking SW (high)', 'Looking S  (high)', 'Looking SE (high)', 'Flying East',
      'Flying South', 'Flying West', 'Flying North',
    ]);
    const shots = [];
    for (const [label, file] of [['Looking N  (high)', 'viewer-looking-n.png'],
                                 ['Looking SE (high)', 'viewer-looking-se.png'],
                                 ['Flying North', 'viewer-flying-north.png']]) {
      await viewer.selectOption('#viewpoints', { label });
      await viewer.waitForTimeout(300);
      shots.push(await viewer.locator('#view canvas').screenshot({ path: path.join(artifacts, file) }));
    }
    assert.ok(!shots[0].equals(shots[1]) && !shots[1].equals(shots[2]));
  });

  test('the fly-around moves the view round the scene', async () => {
    await viewer.click('#fly');
    assert.equal(await viewer.locator('#fly').textContent(), 'Stop flying');
    const frames = [];
    for (const seconds of [1, 37.5, 75, 112.5]) {
      await viewer.evaluate((t) => window.cgFlyAt(t), seconds);
      await viewer.waitForTimeout(300);
      frames.push(await viewer.locator('#view canvas').screenshot({
        path: path.join(artifacts, `viewer-fly-around-${seconds}s.png`),
      }));
    }
    for (let i = 1; i < frames.length; i++) assert.ok(!frames[i].equals(frames[i - 1]));
    assert.deepEqual(pageErrors, []);
  });

  test('the viewer reads only worlds the window links to', async () => {
    const cases = [
      ['/etc/passwd.wrl', /cannot be read: Not found/],
      [path.join(root, 'disc', '250815_1420_Viewer_1.plf'), /No world to show/],
      ['//example.com/x.wrl', /No world to show/],
      [`${root}/out/vrml/../vrml/x.wrl`, /No world to show/],
    ];
    for (const [world, expected] of cases) {
      // A page of its own for each: a change of the address after '#' alone reloads nothing.
      const probe = await context.newPage();
      await probe.goto(`${address.replace(/\/\?.*$/, '')}/_cg/viewer.html#${encodeURIComponent(world)}`);
      await probe.waitForFunction(() => document.getElementById('status').textContent !==
                                        'Loading the world...');
      assert.match(await probe.locator('#status').textContent(), expected, world);
      await probe.close();
    }
  });
});
