// The VRML worlds of the demo mission in real viewers: the program simulates the demo mission
// and makes its orthos and worlds; then tovrmlx3d converts every world, three.js's VRMLLoader
// loads it, and view3dscene renders viewpoints and the fly-around into PNGs (kept as test
// artefacts in CG_VRML_ARTIFACTS). Any warning a viewer gives about a world fails the test.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const program = process.env.CG_PROGRAM;
const artifacts = process.env.CG_VRML_ARTIFACTS ?? path.join(os.tmpdir(), 'cg-vrml-artifacts');

function run(command, args, options = {}) {
  const result = spawnSync(command, args, { encoding: 'utf8', timeout: 600_000, ...options });
  if (result.error) throw result.error;
  return result;
}

// The text between a node's opening brace and its matching closing brace.
function blockAfter(text, at) {
  const open = text.indexOf('{', at);
  let depth = 0;
  for (let i = open; i < text.length; i++) {
    if (text[i] === '{') depth++;
    if (text[i] === '}' && --depth === 0) return text.slice(open + 1, i);
  }
  return text.slice(open + 1);
}

// Each ElevationGrid of a world: its dimensions and the number of heights it lists.
function elevationGrids(text) {
  const grids = [];
  for (let at = text.indexOf('ElevationGrid {'); at >= 0;
       at = text.indexOf('ElevationGrid {', at + 1)) {
    const body = blockAfter(text, at);
    const x = Number(/xDimension\s+(\d+)/.exec(body)[1]);
    const z = Number(/zDimension\s+(\d+)/.exec(body)[1]);
    const heights = /height\s*\[([^\]]*)\]/.exec(body)[1].trim().split(/[\s,]+/).filter(Boolean);
    grids.push({ x, z, heights: heights.map(Number) });
  }
  return grids;
}

// A world with its fly-around made to run from the start as the first viewpoint, so that a
// batch renderer (which binds viewpoints without the events a user's choice sends) plays it.
function flyAroundCopy(text) {
  const at = text.indexOf('DEF rotationView Viewpoint {');
  const end = text.indexOf('}\n', at) + 2;
  const view = text.slice(at, end);
  let copy = text.slice(0, at) + text.slice(end);
  copy = copy.replace('\tenabled FALSE', '\tenabled TRUE')
      .replace(/ROUTE rotationView\.isBound[^\n]*\n/, '')
      .replace(/ROUTE rotationView\.bindTime[^\n]*\n/, '');
  const body = copy.indexOf('Transform {');
  return copy.slice(0, body) + view + copy.slice(body);
}

describe('VRML worlds of the demo mission', () => {
  let work;
  let worlds = [];

  before(() => {
    assert.ok(program, 'CG_PROGRAM names the built program');
    work = fs.mkdtempSync(path.join(os.tmpdir(), 'cg-vrml-'));
    const disc = path.join(work, 'disc');
    const out = path.join(work, 'out');
    const env = { ...process.env, HOME: work, XDG_CONFIG_HOME: work };
    const sim = run(program, ['simulate', disc], { env });
    assert.equal(sim.status, 0, sim.stdout + sim.stderr);
    const made = run(program, ['process', '--ortho', '--vrml', '--input', disc, '--output', out],
                     { env });
    assert.equal(made.status, 0, made.stdout + made.stderr);
    const folder = path.join(out, 'vrml');
    worlds = fs.readdirSync(folder).filter((n) => n.endsWith('.wrl')).sort()
        .map((n) => path.join(folder, n));
    fs.mkdirSync(artifacts, { recursive: true });
  });

  after(() => {
    if (work) fs.rmSync(work, { recursive: true, force: true });
  });

  test('every log of the mission has its world', () => {
    assert.deepEqual(worlds.map((w) => path.basename(w)), [
      '250815_1420_SimFire_1_ortho.wrl', '250815_1420_SimFire_2_ortho.wrl',
      '250815_1420_SimFire_3_ortho.wrl',
    ]);
  });

  test('tovrmlx3d converts every world without a word', () => {
    for (const world of worlds) {
      const converted = run('tovrmlx3d', [world, '--encoding', 'classic'],
                            { env: { ...process.env, HOME: work }, maxBuffer: 1 << 30 });
      assert.equal(converted.status, 0, converted.stderr);
      assert.equal(converted.stderr, '', `${path.basename(world)}: ${converted.stderr}`);
      assert.match(converted.stdout, /ElevationGrid/);
    }
  });

  test('every texture a world names lies beside it', () => {
    for (const world of worlds) {
      const text = fs.readFileSync(world, 'utf8');
      const urls = [...text.matchAll(/url \["([^"]+)"\]/g)].map((m) => m[1]);
      assert.ok(urls.length > 4);
      for (const url of urls) {
        assert.ok(fs.existsSync(path.join(path.dirname(world), url)), `${world}: ${url}`);
      }
    }
  });

  test('three.js VRMLLoader: one textured mesh per tile, every grid complete', async () => {
    // The loader's texture requests need a DOM image; under node they only have to be made.
    globalThis.document ??= {
      createElementNS: () => ({ style: {}, addEventListener() {}, removeEventListener() {} }),
    };
    const { VRMLLoader } =
        await import('../../third_party/three/node_modules/three/examples/jsm/loaders/VRMLLoader.js');
    for (const world of worlds) {
      const name = path.basename(world, '.wrl');
      const text = fs.readFileSync(world, 'utf8');
      const warnings = [];
      const warn = console.warn;
      console.warn = (...args) => warnings.push(args.join(' '));
      let scene;
      try {
        scene = new VRMLLoader().parse(text, path.dirname(world) + '/');
      } finally {
        console.warn = warn;
      }
      assert.deepEqual(warnings, [], name);

      const tiles = fs.readdirSync(path.dirname(world))
          .filter((n) => new RegExp(`^${name}_r\\d+c\\d+\\.jpg$`).test(n));
      const grids = elevationGrids(text);
      assert.equal(grids.length, tiles.length, name);
      for (const grid of grids) assert.equal(grid.heights.length, grid.x * grid.z, name);

      // Terrain patches are textured meshes of their own geometry; the logos are textured boxes
      // and the sky is an untextured sphere.
      const patches = [];
      scene.traverse((o) => {
        if (o.isMesh && o.material.map && o.geometry.type === 'BufferGeometry') patches.push(o);
      });
      assert.equal(patches.length, tiles.length, name);
      patches.forEach((mesh, i) => {
        const { x, z } = grids[i];
        const position = mesh.geometry.getAttribute('position');
        assert.equal(position.count, (x - 1) * (z - 1) * 6, `${name} patch ${i}`);
        for (let v = 0; v < position.count; v++) assert.ok(Number.isFinite(position.getY(v)));
      });
    }
  });

  test('view3dscene renders viewpoints and the fly-around without a warning', () => {
    const home = path.join(work, 'view3dscene-home');
    const log = path.join(home, '.config', 'view3dscene', 'view3dscene.log');
    // Lines about the machine (no sound device, configuration order), not about the world.
    const machine = /OpenAL|ApplicationConfig|Sound:/;
    const render = (file, args, png) => {
      fs.rmSync(log, { force: true });
      const shot = run('xvfb-run', ['-a', '-s', '-screen 0 1280x1024x24', 'view3dscene', file,
                                    '--geometry', '800x600', ...args, png],
                       { env: { ...process.env, HOME: home }, cwd: path.dirname(file) });
      assert.equal(shot.status, 0, shot.stdout + shot.stderr);
      assert.ok(fs.statSync(png).size > 10_000, `${png} is nearly empty`);
      const warnings = fs.readFileSync(log, 'utf8').split('\n')
          .filter((l) => /warning|error/i.test(l) && !machine.test(l));
      assert.deepEqual(warnings, [], path.basename(file));
    };
    const world = worlds[0];
    const name = path.basename(world, '.wrl');
    // By index in file order: 0 the high satellite view, 3 "Looking N  (high)", 10 "Looking SE
    // (high)", 14 "Flying North".
    const views = [['0', 'high-satellite'], ['3', 'looking-n'],
                   ['10', 'looking-se'], ['14', 'flying-north']];
    for (const [view, label] of views) {
      render(world, ['--viewpoint', view, '--screenshot', '0'],
             path.join(artifacts, `${name}-${label}.png`));
    }
    const fly = path.join(path.dirname(world), `${name}-fly-around.wrl`);
    fs.writeFileSync(fly, flyAroundCopy(fs.readFileSync(world, 'utf8')));
    const frames = [1, 37.5, 75, 112.5].map((t) => {
      const png = path.join(artifacts, `${name}-fly-around-${t}s.png`);
      render(fly, ['--screenshot', String(t)], png);
      return fs.readFileSync(png);
    });
    // The viewpoint moves: no two frames a quarter of the loop apart are the same picture.
    for (let i = 1; i < frames.length; i++) assert.ok(!frames[i].equals(frames[i - 1]));
  });
});
