// The window through a real shift: a first run on a fresh machine, tooltips and the keyboard,
// a long table that keeps its place, a burst of failures, files changed behind the window's
// back, clients that trickle, a post too large, and the program going away.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { simulate, truncatedCopy, startServer, stopServer, launchBrowser, Window } from './window.mjs';

const root = fs.mkdtempSync(path.join(os.tmpdir(), 'cindral-ground-e2e-shift-'));
const home = path.join(root, 'home');
const mission = path.join(root, 'mission');
const output = path.join(home, 'CindralData');  // the default, which nothing has made yet
const big = '250815_1420_SimFire_1';
const big2 = '250815_1420_SimFire_2';
const odd = '250815_1420_Odd#x%y?_1';
const plain = '250815_1420_Plain_1';
const junk = Array.from({ length: 24 }, (_, i) => `250815_1420_Junk_${String(i + 1).padStart(2, '0')}`);

let server;
let browser;
let win;

before(async () => {
  fs.mkdirSync(home, { recursive: true });
  simulate(mission, 2, 30000, '250815_1420_SimFire');
  truncatedCopy(path.join(mission, `${big}.plf`), path.join(mission, `${odd}.plf`), 400);
  truncatedCopy(path.join(mission, `${big}.plf`), path.join(mission, `${plain}.plf`), 400);
  for (const name of junk) fs.writeFileSync(path.join(mission, `${name}.plf`), Buffer.alloc(1001, 7));
  server = await startServer({ home, input: mission });
  browser = await launchBrowser({ width: 1100, height: 700 });
  const page = browser.context.pages()[0] || await browser.context.newPage();
  win = new Window(page);
  await page.goto(server.address);
  await win.waitForIdlePage(30000);
});

after(async () => {
  if (browser) await browser.close();
  await stopServer(server);
  fs.rmSync(root, { recursive: true, force: true });
});

const row = (title) => win.frame.locator('tr[align=center]', { has: win.frame.locator(`td:first-child b`, { hasText: title }) });
const boxOf = (title, column) => row(title).locator(`input[name^="${column}"]`);

// Ticks the boxes (log title, column letter) and presses Create in one step on the page shown:
// the window may show a newer page version at any moment (a look at the disk), and ticks made on
// a page already replaced would never be posted. A page replaced during the step itself is
// ticked again once the newer one has loaded.
async function createWith(boxes) {
  for (let attempt = 1; ; ++attempt) {
    await win.settle();
    const f = await win.framePage();
    try {
      await f.evaluate((list) => {
        for (const [title, column] of list) {
          const row = [...document.querySelectorAll('tr[align=center]')].find(
            (tr) => tr.querySelector('td:first-child b')?.textContent.includes(title));
          row.querySelector(`input[name^="${column}"]`).checked = true;
        }
        // Pressed once this evaluation has returned: the post navigates the frame away.
        const create = document.querySelector('input[value="Create Selected Products"]');
        setTimeout(() => create.click(), 0);
      }, boxes);
      return;
    } catch (e) {
      if (attempt >= 3 || !/context was destroyed|detached/i.test(String(e))) throw e;
    }
  }
}

test('a first run on a fresh machine makes the output directory and says so', { timeout: 120000 }, async () => {
  assert.equal(fs.existsSync(output), false);
  await createWith([[plain, 'C']]);
  // A 400-line log is done in a moment: the page after the run is waited for, not its Stop.
  await row(plain).locator('a', { hasText: 'tiff' }).waitFor({ timeout: 60000 });
  await win.settle();
  await win.waitForIdlePage();
  assert.equal(await win.page.locator('#message-box[open]').count(), 0, 'no message box');
  assert.equal(await win.pane(1), `Created the output directory ${output}/`);
  assert.ok(fs.existsSync(path.join(output, `${plain}_clean.tif`)));
  assert.equal(await row(plain).locator('a', { hasText: 'tiff' }).count(), 1);
  await win.screenshot('first-run.png');
});

test('files changed behind the window show when it regains focus or is reloaded', { timeout: 120000 }, async () => {
  // An ortho made elsewhere appears on focus (the window asks for a cheap look at the disk).
  fs.writeFileSync(path.join(output, `${odd}_ortho.tif`), 'II*\0');
  // The window looks at the disk at most every two seconds; the first run may have ended sooner.
  await win.page.waitForTimeout(2500);
  await win.page.evaluate(() => window.dispatchEvent(new Event('focus')));
  await row(odd).locator('a', { hasText: 'tiff' }).waitFor({ timeout: 10000 });
  // A deleted product's links go after a reload.
  fs.rmSync(path.join(output, `${plain}_clean.tif`));
  await win.page.reload();
  await win.waitForIdlePage(30000);
  await boxOf(plain, 'C').waitFor({ timeout: 10000 });
  assert.equal(await row(plain).locator('a', { hasText: 'tiff' }).count(), 0);
  // And the menu's Refresh makes a new page on request.
  const before = (await win.state()).page_version;
  await win.page.locator('#system-menu-button').click();
  await win.page.locator('#refresh-item').click();
  await win.page.waitForFunction((v) => fetch('/_cg/state').then((r) => r.json()).then((s) => s.page_version > v), before);
});

test('every tooltip of the page shows for its cell on hover and on keyboard focus', { timeout: 120000 }, async () => {
  await win.settle();
  await win.page.waitForTimeout(500);
  await win.settle();
  const f = await win.framePage();
  assert.equal(await f.locator('span[title]').count(), 0, 'no tooltip span left outside the table');
  const tips = win.frame.locator('[data-tip]');
  const texts = await tips.evaluateAll((els) => els.map((el) => [el.tagName, el.dataset.tip]));
  // Five column headers, the red Ortho cells of the 25 logs without elevation data, the VRML
  // and mosaic cells of an ortho without elevation data, the four datum and projection
  // choices not offered, the time zone field, and the incident's name, number, interpreter,
  // the geometry and the output CRS.
  assert.equal(texts.length, 5 + 25 + 2 + 4 + 1 + 5, JSON.stringify(texts));
  assert.ok(texts.every(([tag]) => tag === 'TD' || tag === 'TH'));
  for (const expected of ['The original strip chart image\ncreated on the aircraft.',
                          'No NED data (terrain\nelevation) available.',
                          'This option is not currently available.']) {
    assert.ok(texts.some(([, t]) => t === expected), expected);
  }
  const tooltip = win.page.locator('#tooltip');
  for (let i = 0; i < texts.length; ++i) {
    const cell = tips.nth(i);
    await cell.scrollIntoViewIfNeeded();
    const box = await cell.boundingBox();
    await win.page.mouse.move(0, 0);
    // The cell's corner: a disabled control in it takes no pointer events.
    const frameBox = await win.page.locator('#browser').boundingBox();
    await win.page.mouse.move(frameBox.x + box.x + 2, frameBox.y + box.y + 2);
    await tooltip.waitFor({ state: 'visible', timeout: 5000 });
    assert.equal(await tooltip.textContent(), texts[i][1], `hover ${i}`);
    if (i === 1) await win.screenshot('tooltip.png');
    await win.page.mouse.move(0, 0);
    await tooltip.waitFor({ state: 'hidden', timeout: 5000 });
    await cell.evaluate((el) => (el.querySelector('input:not([disabled]), a[href]') || el).focus());
    await tooltip.waitFor({ state: 'visible', timeout: 5000 });
    assert.equal(await tooltip.textContent(), texts[i][1], `focus ${i}`);
  }
  await win.page.keyboard.press('Escape');
  await tooltip.waitFor({ state: 'hidden', timeout: 5000 });
});

test('the keyboard: Enter presses buttons only, the menu moves and closes, every box is named', { timeout: 120000 }, async () => {
  const version = (await win.state()).page_version;
  await boxOf(big, 'C').focus();
  await win.page.keyboard.press('Enter');
  await win.page.waitForTimeout(500);
  assert.equal((await win.state()).page_version, version, 'Enter on a check box submits nothing');
  assert.equal(await boxOf(big, 'C').isChecked(), false);

  // Every check box and radio button has a name from its row and column.
  for (const [role, name] of [['checkbox', `Clean: ${big}`], ['checkbox', `Ortho: ${big}`],
                              ['checkbox', `Include in mosaic: ${odd}`], ['radio', 'Datum: WGS-84'],
                              ['radio', 'Projection: UTM']]) {
    assert.equal(await win.frame.getByRole(role, { name, exact: true }).count(), 1, name);
  }
  const nameless = await (await win.framePage()).locator('input[type=checkbox]:not([aria-label]), input[type=radio]:not([aria-label])').count();
  assert.equal(nameless, 0);

  await win.page.locator('#system-menu-button').focus();
  await win.page.keyboard.press('ArrowDown');
  assert.equal(await win.page.evaluate(() => document.activeElement.id), 'refresh-item');
  await win.page.keyboard.press('ArrowDown');
  assert.equal(await win.page.evaluate(() => document.activeElement.id), 'messages-item');
  await win.page.keyboard.press('End');
  assert.equal(await win.page.evaluate(() => document.activeElement.id), 'about-item');
  await win.page.keyboard.press('ArrowDown');
  assert.equal(await win.page.evaluate(() => document.activeElement.id), 'refresh-item');
  await win.page.keyboard.press('Escape');
  assert.equal(await win.page.locator('#system-menu').isHidden(), true);
  assert.equal(await win.page.evaluate(() => document.activeElement.id), 'system-menu-button');

  // Enter on a focused button presses it.
  await win.frame.locator('input[name="Help"]').focus();
  await win.page.keyboard.press('Enter');
  await win.frame.locator('input[name="ReturnFromHelp"]').waitFor({ timeout: 10000 });
  await win.frame.locator('input[name="ReturnFromHelp"]').focus();
  await win.page.keyboard.press('Enter');
  await win.waitForIdlePage(10000);

  // The folder picker draws its folders with the program's own icons.
  await win.frame.locator('input[name="BrowseDest"]').click();
  await win.page.locator('#folder-list .folder').first().waitFor({ timeout: 10000 });
  const icon = await win.page.locator('#folder-list .folder').first().evaluate((el) => getComputedStyle(el).backgroundImage);
  assert.match(icon, /\/_cg\/folder\.svg/);
  assert.equal(await win.page.evaluate(async () => (await fetch('/_cg/folder_up.svg')).status), 200);
  await win.screenshot('folder-picker.png');
  await win.page.locator('#folder-cancel').click();
  await win.waitForIdlePage(10000);
});

test('links to products whose names hold #, ? or % reach their files', { timeout: 120000 }, async () => {
  await createWith([[odd, 'C']]);
  const jpg = row(odd).locator('a', { hasText: 'jpg' });
  await jpg.waitFor({ timeout: 60000 });
  await win.settle();
  await win.waitForIdlePage();
  const href = await jpg.getAttribute('href');
  assert.equal(href, `${output}/jpeg/250815_1420_Odd%23x%25y%3F_1_clean.jpg`);
  const [shown] = await Promise.all([win.page.waitForEvent('popup'), jpg.click()]);
  await shown.waitForLoadState();
  assert.equal(await shown.evaluate(() => document.contentType), 'image/jpeg');
  await shown.close();
});

test('browser Back on the help page is the page\'s own Back', { timeout: 120000 }, async () => {
  await win.frame.locator('input[name="Help"]').click();
  await win.frame.locator('input[name="ReturnFromHelp"]').waitFor({ timeout: 10000 });
  await win.page.evaluate(() => history.back());
  await win.waitForIdlePage(10000);
  await win.page.waitForFunction(() => fetch('/_cg/state').then((r) => r.json()).then((s) => !s.page_help));
  await win.page.waitForTimeout(800);
  assert.equal(await win.frame.locator('input[name="ReturnFromHelp"]').count(), 0, 'it does not bounce back');
});

function trickle(port, count) {
  const sockets = [];
  let timer = null;
  for (let i = 0; i < count; ++i) {
    const socket = net.connect(port, '127.0.0.1');
    socket.on('error', () => {});
    sockets.push(socket);
  }
  const head = 'GET /_cg/state HTTP/1.1\r\nHost: x\r\nX-Slow: ';
  let at = 0;
  timer = setInterval(() => {
    const byte = at < head.length ? head[at] : 'a';
    ++at;
    for (const s of sockets) if (!s.destroyed) s.write(byte);
  }, 100);
  return () => {
    clearInterval(timer);
    for (const s of sockets) s.destroy();
  };
}

test('a long run under a hundred trickling clients: the place is kept, progress and the time left show, the status bar stops it', { timeout: 180000 }, async () => {
  const stopTrickling = trickle(server.port, 100);
  try {
    await win.settle();
    await boxOf(big2, 'C').scrollIntoViewIfNeeded();
    // Clean and Ortho of both long logs: long enough to watch and stop on a fast machine.
    for (const name of [big, big2]) {
      await boxOf(name, 'C').check();
      await boxOf(name, 'O').check();
    }
    const scrolled = await (await win.framePage()).evaluate(() => window.scrollY);
    assert.ok(scrolled > 100, 'the table is longer than the window: ' + scrolled);
    await win.frame.locator('input[value="Create Selected Products"]').click();
    await win.frame.locator('input[value="Stop Processing"]').waitFor({ timeout: 30000 });
    await win.page.locator('#statusbar .progress:not([hidden])').first().waitFor({ timeout: 30000 });
    const positions = new Set();
    let left = '';
    const deadline = Date.now() + 60000;
    while (Date.now() < deadline && (positions.size < 3 || !left)) {
      for (const v of await win.page.locator('#statusbar .progress:not([hidden])').evaluateAll(
        (bars) => bars.map((bar) => bar.getAttribute('aria-valuenow')))) positions.add(v);
      const pane1 = await win.pane(1);
      assert.match(pane1, /^Product [1-6] of 6: (Clean|Ortho|VRML|Mosaic) of 250815_1420_SimFire/);
      if (/about .* left$/.test(pane1)) left = pane1;
      await win.page.waitForTimeout(100);
    }
    assert.ok(positions.size >= 3, 'the progress moved: ' + [...positions].join(','));
    assert.ok(left, 'the time left was estimated');
    const f = await win.framePage();
    assert.ok(await f.evaluate(() => window.scrollY) > 100, 'the running page keeps the place');
    await win.screenshot('running-with-stop.png');
    await win.page.locator('#stop-button').click();
    await win.waitForIdlePage(60000);
    assert.equal(await win.page.locator('#stop-button').isHidden(), true);
    assert.equal(fs.existsSync(path.join(output, `${big2}_ortho.tif`)), false, 'stopped before the end');
  } finally {
    stopTrickling();
  }
});

test('a burst of failures: every message kept in the list, the rest dismissed at once', { timeout: 120000 }, async () => {
  await createWith(junk.map((name) => [name, 'C']));
  const box = win.page.locator('#message-box[open]');
  await box.waitFor({ timeout: 30000 });
  await win.waitForIdlePage();
  const dismiss = box.locator('.dismiss-all');
  await win.page.waitForFunction(() => document.querySelector('#message-box .dismiss-all').textContent === 'Dismiss all (24)');
  await win.screenshot('message-burst.png');
  await dismiss.click();
  await win.page.waitForTimeout(500);
  assert.equal(await win.page.locator('#message-box[open]').count(), 0);
  await win.page.locator('#system-menu-button').click();
  await win.page.locator('#messages-item').click();
  const items = await win.page.locator('#messages-list[open] li').allTextContents();
  assert.equal(items.filter((t) => t.startsWith('This file has a record size that Cindral no longer supports.')).length, 24);
  await win.page.locator('#messages-list .ok').click();
});

// Pads the shown page's form and presses Create in one step: the window may show a newer page
// version at any moment (a look at the disk), and padding added to a page already replaced would
// never be sent.
async function postWithPadding(bytes) {
  await win.settle();
  const f = await win.framePage();
  await f.evaluate((size) => {
    const field = document.createElement('input');
    field.type = 'hidden';
    field.name = 'Padding';
    field.value = 'x'.repeat(size);
    document.forms[0].appendChild(field);
    const create = document.querySelector('input[value="Create Selected Products"]');
    setTimeout(() => create.click(), 0);
  }, bytes);
}

test('a post above the library\'s 8 KB is taken; one above 4 MB is refused in words, not with a blank frame', { timeout: 120000 }, async () => {
  await postWithPadding(100 * 1024);
  await win.waitForIdlePage();
  assert.equal(await win.page.locator('#message-box[open]').count(), 0);

  // A page shown newer at the moment of the press takes the post's place; press again then.
  const box = win.page.locator('#message-box[open]');
  for (let attempt = 0; attempt < 3 && !(await box.count()); ++attempt) {
    await postWithPadding(5 * 1024 * 1024);
    await box.waitFor({ timeout: 15000 }).catch(() => {});
  }
  await box.waitFor({ timeout: 1000 });
  assert.match(await box.locator('.message-text').textContent(), /could not send that request/);
  await box.locator('.ok').click();
  await win.waitForIdlePage(30000);
});

test('when the program is gone the window greys out and says so', { timeout: 60000 }, async () => {
  await stopServer(server);
  await win.page.locator('#offline').waitFor({ state: 'visible', timeout: 10000 });
  assert.equal(await win.page.evaluate(() => document.body.classList.contains('offline')), true);
  assert.match(await win.page.locator('#offline').textContent(), /not running/);
  await win.screenshot('offline.png');
});
