// What the browser tests share: the program serving a directory, Debian's chromium driven by
// playwright-core, and the window's pieces as a person would reach them.
import assert from 'node:assert/strict';
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

export const program = process.env.CG_PROGRAM;
export const artifacts = process.env.CG_E2E_ARTIFACTS || path.join(os.tmpdir(), 'cindral-ground-e2e-artifacts');
assert.ok(program, 'CG_PROGRAM names the built cindral-ground');
fs.mkdirSync(artifacts, { recursive: true });

export function simulate(dir, runs, lines, name) {
  execFileSync(program, ['simulate', dir, '--runs', String(runs), '--lines', String(lines), '--name', name],
               { stdio: 'ignore' });
}

// A log of the first `records` records of another.
export function truncatedCopy(from, to, records) {
  const bytes = fs.readFileSync(from).subarray(0, records * 8560);
  fs.writeFileSync(to, bytes);
}

// cindral-ground serve with its own profile (and home, so the default output directory is
// the test's); resolves with { process, address, port }.
export function startServer({ home, input, output, extraArgs = [] }) {
  return new Promise((resolve, reject) => {
    const env = { ...process.env, HOME: home, XDG_CONFIG_HOME: path.join(home, 'config') };
    delete env.DISPLAY;
    delete env.WAYLAND_DISPLAY;
    const args = ['serve', '--input', input, '--no-browser', ...extraArgs];
    if (output) args.push('--output', output);
    const child = spawn(program, args, { env, stdio: ['ignore', 'pipe', 'pipe'] });
    let out = '';
    let done = false;
    child.stdout.on('data', (chunk) => {
      out += chunk;
      const match = /ready at (http:\/\/\S+)/.exec(out);
      if (match && !done) {
        done = true;
        resolve({ process: child, address: match[1], port: Number(new URL(match[1]).port), output: () => out });
      }
    });
    child.stderr.on('data', (chunk) => process.stderr.write(chunk));
    child.on('exit', (code) => { if (!done) reject(new Error('serve ended with ' + code + ': ' + out)); });
  });
}

export async function stopServer(server) {
  if (!server || server.process.exitCode !== null) return;
  server.process.kill('SIGINT');
  await new Promise((resolve) => server.process.once('exit', resolve));
}

export async function launchBrowser(viewport = { width: 1280, height: 900 }) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'cindral-ground-e2e-profile-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    acceptDownloads: true,
    viewport,
    args: ['--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return {
    context,
    async close() {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// The window's pieces on one page.
export class Window {
  constructor(page) {
    this.page = page;
    this.frame = page.frameLocator('#browser');
  }

  async framePage() {
    const handle = await this.page.waitForSelector('#browser');
    const f = await handle.contentFrame();
    await f.waitForLoadState('load');
    return f;
  }

  async state() {
    return this.page.evaluate(async () => (await fetch('/_cg/state')).json());
  }

  async waitForIdlePage(timeout = 120000) {
    await this.frame.locator('input[value="Create Selected Products"]').waitFor({ timeout });
  }

  // Until the frame shows the newest page version, loaded.
  async settle(timeout = 30000) {
    await this.page.waitForFunction(async () => {
      const s = await (await fetch('/_cg/state')).json();
      const f = document.getElementById('browser');
      const m = /[?&]v=(\d+)/.exec(f.contentWindow.location.search);
      return m && Number(m[1]) === s.page_version && f.contentDocument.readyState === 'complete';
    }, null, { timeout, polling: 100 });
  }

  async pane(n) {
    return this.page.locator(`#pane${n} .pane-text`).textContent();
  }

  async screenshot(name) {
    await this.page.screenshot({ path: path.join(artifacts, name) });
  }
}
