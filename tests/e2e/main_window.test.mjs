// The main window in a real browser: cindral-ground serves a small simulated mission and
// Debian's chromium (through playwright-core) uses the window as a person would.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium, request as apiRequest } from 'playwright-core';

const program = process.env.CG_PROGRAM;
const artifacts = process.env.CG_E2E_ARTIFACTS || path.join(os.tmpdir(), 'cindral-ground-e2e-artifacts');
assert.ok(program, 'CG_PROGRAM names the built cindral-ground');
fs.mkdirSync(artifacts, { recursive: true });

// A long enough root that the folder picker's status text is shortened (over 35 characters).
const root = fs.mkdtempSync(path.join(os.tmpdir(), 'cindral-ground-e2e-'));
const missionA = path.join(root, 'mission-a');
const missionLong = path.join(root, 'mission-long');
const output = path.join(root, 'products');
const boldLog = '250815_1420_Zeta<b>bold_1.plf';

let server;
let profile;
let address;
let context;
let page;
const messagesSeen = [];

function simulate(dir, runs, lines, name) {
  execFileSync(program, ['simulate', dir, '--runs', String(runs), '--lines', String(lines), '--name', name],
               { stdio: 'ignore' });
}

function startServer() {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, XDG_CONFIG_HOME: path.join(root, 'config') };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    server = spawn(program, ['serve', '--input', missionA, '--output', output, '--no-browser'],
                   { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    server.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /ready at (http:\/\/\S+)/.exec(out);
      if (match && !address) {
        address = match[1];
        resolve();
      }
    });
    server.stderr.on('data', (chunk) => process.stderr.write(chunk));
    server.on('exit', (code) => { if (!address) reject(new Error('serve ended with ' + code + ': ' + out)); });
  });
}

const frame = () => page.frameLocator('#browser');

// The generated page shown in the window, once its document has loaded.
async function framePage() {
  const handle = await page.waitForSelector('#browser');
  const f = await handle.contentFrame();
  await f.waitForLoadState('load');
  return f;
}

// Message boxes are modal; whatever a product reports is acknowledged and remembered.
async function dismissMessages() {
  for (;;) {
    const open = await page.locator('#message-box[open]').count();
    if (!open) return;
    messagesSeen.push(await page.locator('#message-box .message-text').textContent());
    await page.locator('#message-box .ok').click();
    await page.waitForTimeout(100);
  }
}

async function waitForIdlePage(timeout = 120000) {
  const deadline = Date.now() + timeout;
  while (Date.now() < deadline) {
    await dismissMessages();
    const idle = await frame().locator('input[value="Create Selected Products"]').count().catch(() => 0);
    if (idle) return;
    await page.waitForTimeout(100);
  }
  throw new Error('the idle page did not come back');
}

// The text of the page the frame shows, as the server sent it.
async function frameText() {
  const f = await framePage();
  return f.evaluate(async () => (await fetch(location.href)).text());
}

function rawRequest(pathName, headers) {
  const url = new URL(address);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: url.hostname, port: url.port, path: pathName, headers }, (res) => {
      res.resume();
      res.on('end', () => resolve(res.statusCode));
    });
    req.on('error', reject);
    req.end();
  });
}

before(async () => {
  simulate(missionA, 2, 15000, '250815_1420_SimFire');
  fs.copyFileSync(path.join(missionA, '250815_1420_SimFire_2.plf'), path.join(missionA, boldLog));
  simulate(missionLong, 1, 40000, '250816_0930_LongBurn');
  fs.mkdirSync(output, { recursive: true });
  await startServer();
  // A fresh browser profile, removed afterwards.
  profile = fs.mkdtempSync(path.join(os.tmpdir(), 'cindral-ground-e2e-profile-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 900 },
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  page = context.pages()[0] || await context.newPage();
  await page.goto(address);
  await waitForIdlePage(30000);
});

after(async () => {
  if (context) await context.close();
  if (server) {
    server.kill('SIGINT');
    await new Promise((resolve) => server.once('exit', resolve));
  }
  fs.rmSync(root, { recursive: true, force: true });
  if (profile) fs.rmSync(profile, { recursive: true, force: true });
});

test('the idle page shows every log with its cells, the caption and the status bar', { timeout: 180000 }, async () => {
  assert.equal(new URL(page.url()).search, '', 'the token is traded for a cookie and leaves the address');
  assert.equal(await page.title(), 'CindralGroundHtml');
  assert.equal(await page.locator('#pane0').textContent(), 'Select options for desired products.');
  const background = await page.locator('#statusbar').evaluate((el) => getComputedStyle(el).backgroundColor);
  assert.equal(background, 'rgb(204, 226, 236)');

  const f = frame();
  const rows = f.locator('table').nth(1).locator('tr[align=center]');
  assert.equal(await rows.count(), 3);
  const names = await rows.locator('td:first-child').allTextContents();
  const records = (name) => fs.statSync(path.join(missionA, name)).size / 8560;
  assert.deepEqual(names, [
    `250815_1420_SimFire_1 (${records('250815_1420_SimFire_1.plf')})`,
    `250815_1420_SimFire_2 (${records('250815_1420_SimFire_2.plf')})`,
    `250815_1420_Zeta<b>bold_1 (${records(boldLog)})`,
  ]);
  for (let n = 1; n <= 3; ++n) {
    assert.equal(await f.locator(`#C${n}`).isEnabled(), true, `C${n}`);
    assert.equal(await f.locator(`#O${n}`).isEnabled(), n < 3, `O${n}: NED only for the SimFire group`);
    assert.equal(await f.locator(`#V${n}`).isDisabled(), true, `V${n}`);
    assert.equal(await f.locator(`#M${n}`).isDisabled(), true, `M${n}`);
  }
  // The aircraft's strip chart links, and the pictures served for the res:// URLs.
  assert.equal(await rows.nth(0).locator('a', { hasText: 'tiff' }).count(), 1);
  const logo = f.locator('img[width="173"]');
  assert.equal(await logo.evaluate((img) => img.complete && img.naturalWidth > 0), true);
  await page.screenshot({ path: path.join(artifacts, 'idle.png') });
});

test('a log named with <b> shows the tag as text', { timeout: 180000 }, async () => {
  const cell = frame().locator('td', { hasText: 'Zeta<b>bold_1' });
  assert.equal(await cell.count(), 1);
  assert.equal(await cell.locator('b b').count(), 0, 'no bold element made from the name');
  assert.equal(await cell.locator('b').textContent(), '250815_1420_Zeta<b>bold_1');
});

test('ticking Ortho enables and ticks VRML and enables the mosaic box; unticking undoes it', { timeout: 180000 }, async () => {
  const f = frame();
  await f.locator('#O1').check();
  assert.equal(await f.locator('#V1').isEnabled(), true);
  assert.equal(await f.locator('#V1').isChecked(), true);
  assert.equal(await f.locator('#M1').isEnabled(), true);
  assert.equal(await f.locator('#M1').isChecked(), false);
  await f.locator('#O1').uncheck();
  assert.equal(await f.locator('#V1').isDisabled(), true);
  assert.equal(await f.locator('#V1').isChecked(), false);
  assert.equal(await f.locator('#M1').isDisabled(), true);
});

test('Enter and Escape never submit the page', { timeout: 180000 }, async () => {
  const before = await page.evaluate(async () => (await (await fetch('/_cg/state')).json()).page_version);
  await frame().locator('#C1').focus();
  await page.keyboard.press('Enter');
  await page.keyboard.press('Escape');
  await page.locator('#pane0').click();
  await page.keyboard.press('Enter');
  await page.waitForTimeout(800);
  const afterVersion = await page.evaluate(async () => (await (await fetch('/_cg/state')).json()).page_version);
  assert.equal(afterVersion, before);
  assert.equal(await frame().locator('#C1').isChecked(), false);
});

test('Help and Back restore the page exactly', { timeout: 180000 }, async () => {
  const before = await frameText();
  assert.match(before, /Create Selected Products/);
  await frame().locator('input[name="Help"]').click();
  await frame().locator('input[name="ReturnFromHelp"]').waitFor();
  const help = await framePage();
  assert.equal(await help.title(), 'Cindral Ground Help');
  await frame().locator('input[name="ReturnFromHelp"]').click();
  await waitForIdlePage();
  assert.equal(await frameText(), before);
});

test('the About box opens from the system menu', { timeout: 180000 }, async () => {
  await page.locator('#system-menu-button').click();
  await page.locator('#about-item').click();
  const about = page.locator('#about-box[open]');
  await about.waitFor();
  assert.match(await about.textContent(), /CindralGroundHtml Version v2\.9/);
  await about.locator('.ok').click();
  assert.equal(await page.locator('#about-box[open]').count(), 0);
});

test('Create with Clean on two logs: running page, moving progress, then links that download', { timeout: 180000 }, async () => {
  const f = frame();
  await f.locator('#C1').check();
  await f.locator('#C2').check();
  await f.locator('input[value="Create Selected Products"]').click();

  await f.locator('input[value="Stop Processing"]').waitFor({ timeout: 30000 });
  await f.locator('img[src="/_cg/res/in_progress.svg"]').first().waitFor({ timeout: 30000 });
  const positions = new Set();
  let screenshotTaken = false;
  let captionSeen = '';
  const deadline = Date.now() + 120000;
  while (Date.now() < deadline) {
    await dismissMessages();
    const now = await page.locator('#statusbar .progress:not([hidden])').evaluateAll(
      (bars) => bars.map((bar) => Number(bar.getAttribute('aria-valuenow'))));
    for (const value of now) positions.add(value);
    const title = await page.title();
    if (title !== 'CindralGroundHtml') captionSeen = title;
    if (!screenshotTaken && now.length && await f.locator('img[src="/_cg/res/in_progress.svg"]').count()) {
      await page.screenshot({ path: path.join(artifacts, 'running.png') });
      screenshotTaken = true;
    }
    if (await f.locator('input[value="Create Selected Products"]').count()) break;
    await page.waitForTimeout(50);
  }
  await waitForIdlePage();
  assert.ok(screenshotTaken, 'the running page with a progress bar was seen');
  assert.ok(positions.size >= 3, 'the progress bar moved: ' + [...positions].join(','));
  assert.match(captionSeen, /250815_1420_SimFire_[12]\.plf$/, 'the caption names the log being made');
  assert.equal(await page.locator('#pane0').textContent(), 'Select options for desired products.');

  for (const n of [1, 2]) {
    const title = `250815_1420_SimFire_${n}`;
    const cell = f.locator('tr[align=center]').nth(n - 1).locator('td').nth(2);
    const tiff = cell.locator('a', { hasText: 'tiff' });
    const jpg = cell.locator('a', { hasText: 'jpg' });
    assert.equal(await tiff.getAttribute('href'), `${output}/${title}_clean.tif`);
    assert.equal(await jpg.getAttribute('href'), `${output}/jpeg/${title}_clean.jpg`);

    // The link opens a tab that turns into the download (reported on the window) and closes.
    const [download] = await Promise.all([page.waitForEvent('download'), tiff.click()]);
    assert.equal(download.suggestedFilename(), `${title}_clean.tif`);
    const saved = path.join(root, `download_${n}.tif`);
    await download.saveAs(saved);
    assert.deepEqual(fs.readFileSync(saved), fs.readFileSync(`${output}/${title}_clean.tif`));

    const [shown] = await Promise.all([page.waitForEvent('popup'), jpg.click()]);
    await shown.waitForLoadState();
    assert.equal(await shown.evaluate(() => document.contentType), 'image/jpeg', 'the JPEG is shown');
    await shown.close();
  }
  // The row not chosen still offers its Clean box.
  assert.equal(await f.locator('#C1').count(), 0);
  assert.equal(await f.locator('#C3').isEnabled(), true);
});

test('the folder picker changes the input directory and the table', { timeout: 180000 }, async () => {
  const f = frame();
  await f.locator('input[name="BrowseSrc"]').click();
  const dialog = page.locator('#folder-dialog[open]');
  await dialog.waitFor();
  assert.equal(await page.locator('#folder-title').textContent(), 'Current Selection');
  const status = page.locator('#folder-status');
  assert.ok(missionA.length > 35);
  await page.waitForFunction((text) => document.getElementById('folder-status').textContent === text,
                             missionA.slice(0, 35) + '...');
  await page.locator('#folder-up').click();
  await page.locator('#folder-list .folder', { hasText: 'mission-long' }).waitFor();
  const listed = await page.locator('#folder-list .folder').allTextContents();
  assert.deepEqual(listed, ['mission-a', 'mission-long', 'products'], 'folders only, no files');
  await page.locator('#folder-list .folder', { hasText: 'mission-long' }).click();
  await page.waitForFunction((text) => document.getElementById('folder-status').textContent === text,
                             (missionLong.length > 35 ? missionLong.slice(0, 35) + '...' : missionLong));
  assert.ok((await status.textContent()).length <= 38);
  await page.locator('#folder-ok').click();

  await frame().locator('td', { hasText: '250816_0930_LongBurn_1' }).waitFor({ timeout: 30000 });
  assert.equal(await frame().locator('tr[align=center]').count(), 1);
  assert.equal(await frame().locator('td[width="200"]').first().textContent(), missionLong + '/');
});

test('Stop during a longer Clean leaves no Clean files and returns to the idle page', { timeout: 180000 }, async () => {
  const f = frame();
  await f.locator('#C1').check();
  await f.locator('input[value="Create Selected Products"]').click();
  await f.locator('img[src="/_cg/res/in_progress.svg"]').waitFor({ timeout: 30000 });
  await page.locator('#statusbar .progress:not([hidden])').first().waitFor({ timeout: 30000 });
  await dismissMessages();
  await f.locator('input[value="Stop Processing"]').click();
  await waitForIdlePage();
  const left = fs.readdirSync(output, { recursive: true }).filter((name) => String(name).includes('LongBurn'));
  assert.deepEqual(left, []);
  assert.equal(await frame().locator('#C1').isEnabled(), true);
  assert.equal(await page.locator('#statusbar .progress:not([hidden])').count(), 0);
});

test('requests without the token or with a foreign Host header are refused', { timeout: 180000 }, async () => {
  const url = new URL(address);
  const cookies = await context.cookies(url.origin);
  const session = cookies.find((c) => c.name === `cg_session_${url.port}`);
  assert.ok(session, 'the window holds the session cookie');
  assert.equal(session.httpOnly, true);
  assert.equal(session.sameSite, 'Strict');
  const cookie = `cg_session_${url.port}=${session.value}`;

  assert.equal(await rawRequest('/', {}), 403, 'no token, no cookie');
  assert.equal(await rawRequest('/_cg/state', {}), 403);
  assert.equal(await rawRequest('/?token=0' + url.searchParams.get('token').slice(1), {}), 403);
  assert.equal(await rawRequest('/_cg/state', { Cookie: cookie }), 200, 'the window itself');
  assert.equal(await rawRequest('/_cg/state', { Cookie: cookie, Host: `attacker.example:${url.port}` }), 403);
  assert.equal(await rawRequest(url.pathname + url.search, { Host: `attacker.example:${url.port}` }), 403);

  const stranger = await apiRequest.newContext();
  const reply = await stranger.get(url.origin + '/');
  assert.equal(reply.status(), 403);
  await stranger.dispose();
});

test('message boxes come in order, the run does not wait for them, and the window lists them', { timeout: 180000 }, async () => {
  const bad = path.join(root, 'mission-bad');
  fs.mkdirSync(bad);
  fs.writeFileSync(path.join(bad, '250817_1000_Broken_1.plf'), Buffer.alloc(1001, 7));
  await dismissMessages();
  await frame().locator('input[name="BrowseSrc"]').click();
  await page.locator('#folder-dialog[open]').waitFor();
  await page.waitForFunction(() => /mission-long$/.test(document.getElementById('folder-dialog').dataset.path || ''));
  await page.locator('#folder-up').click();
  await page.locator('#folder-list .folder', { hasText: 'mission-bad' }).click();
  await page.waitForFunction(() => /mission-bad$/.test(document.getElementById('folder-dialog').dataset.path || ''));
  await page.locator('#folder-ok').click();
  await frame().locator('td', { hasText: '250817_1000_Broken_1' }).waitFor({ timeout: 30000 });

  await frame().locator('#C1').check();
  await frame().locator('input[value="Create Selected Products"]').click();
  const box = page.locator('#message-box[open]');
  await box.waitFor({ timeout: 30000 });
  // The run ends while the first box is still waiting for its OK.
  await frame().locator('input[value="Create Selected Products"]').waitFor({ timeout: 30000 });
  const texts = [];
  while (await box.count()) {
    texts.push(await box.locator('.message-text').textContent());
    await box.locator('.ok').click();
    await page.waitForTimeout(400);
  }
  // The historic text, then the file and its size.
  assert.ok(texts[0].startsWith('This file has a record size that Cindral no longer supports.\n'), texts[0]);
  assert.ok(texts[0].includes('250817_1000_Broken_1.plf: 1001 bytes'), texts[0]);

  await page.locator('#system-menu-button').click();
  await page.locator('#messages-item').click();
  const items = await page.locator('#messages-list[open] li').allTextContents();
  assert.deepEqual(items.slice(-texts.length), texts);
  await page.locator('#messages-list .ok').click();
});
