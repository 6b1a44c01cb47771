// The window's 3-D view of a VRML world: three.js (served by the program) loads the world the
// page linked to, the world's prepared viewpoints are offered in a list, the mouse turns, moves
// and zooms the view, and the fly-around plays the world's own 150-second tour.
//
// The world is named after '#' by its absolute path; only worlds the server hands out (those of
// the output directory's logs) can be read, and the path never leaves this server.

const status = document.getElementById('status');
const list = document.getElementById('viewpoints');
const flyButton = document.getElementById('fly');

function say(text, isError = false) {
  status.textContent = text;
  status.classList.toggle('error', isError);
}

// The world's path from the address, or null when it is not a plain absolute path to a .wrl.
function worldPath() {
  let path;
  try {
    path = decodeURIComponent(location.hash.slice(1));
  } catch {
    return null;
  }
  if (!path.startsWith('/') || path.startsWith('//') || !path.endsWith('.wrl')) return null;
  if (path.split('/').some((part) => part === '..' || part === '.')) return null;
  return path;
}

// ---- what the loader leaves out: viewpoints and the fly-around ----

// The world's viewpoints and fly-around, which the program writes beside the world (as
// <world>_views.json) from the same values as the world's text: every view where the world
// puts it, and the tour's keys evenly spread over its cycle. Null when the world has none (one
// made by an older version).
async function readViews(THREE, worldUrl) {
  let data;
  try {
    const response = await fetch(worldUrl.replace(/\.wrl$/, '_views.json'),
                                 { credentials: 'same-origin' });
    if (!response.ok) return null;
    data = await response.json();
  } catch {
    return null;
  }
  const place = ({ position, orientation }) => {
    const axis = new THREE.Vector3(orientation[0], orientation[1], orientation[2]);
    return {
      position: new THREE.Vector3(...position),
      quaternion: axis.lengthSq() > 0
          ? new THREE.Quaternion().setFromAxisAngle(axis.normalize(), orientation[3])
          : new THREE.Quaternion(),
    };
  };
  const keys = data.tour.keys.map((key, i, all) => ({ t: i / (all.length - 1), ...place(key) }));
  return {
    views: data.views.map((view) => ({ description: view.description, ...place(view) })),
    tour: keys.length > 1 ? { keys, cycle: data.tour.seconds } : null,
  };
}

// three.js lays an ElevationGrid's rows along x and its columns along z, the transpose of the
// VRML layout (vertex (i, j) at (xSpacing i, height, zSpacing j), i along x): each patch, its
// texture with it, would be mirrored about its diagonal. Put the vertices and texture
// coordinates where VRML puts them; the mirror also turned the triangles over.
function straightenElevationGrid(geometry) {
  const position = geometry.getAttribute('position');
  const uv = geometry.getAttribute('uv');
  let xStep = Infinity;
  let zStep = Infinity;
  let xMax = 0;
  let zMax = 0;
  for (let i = 0; i < position.count; i++) {
    const x = position.getX(i);
    const z = position.getZ(i);
    if (x > 1e-9) xStep = Math.min(xStep, x);
    if (z > 1e-9) zStep = Math.min(zStep, z);
    xMax = Math.max(xMax, x);
    zMax = Math.max(zMax, z);
  }
  if (!Number.isFinite(xStep) || !Number.isFinite(zStep)) return;
  for (let i = 0; i < position.count; i++) {
    const row = position.getX(i);  // three put the row number times xSpacing here
    const column = position.getZ(i);
    position.setXYZ(i, column * xStep / zStep, position.getY(i), row * zStep / xStep);
    if (uv) uv.setXY(i, zMax > 0 ? column / zMax : 0, xMax > 0 ? row / xMax : 0);
  }
  for (let i = 0; i + 2 < position.count; i += 3) {
    for (const attribute of [position, uv]) {
      if (!attribute) continue;
      for (let c = 0; c < attribute.itemSize; c++) {
        const a = attribute.getComponent(i + 1, c);
        attribute.setComponent(i + 1, c, attribute.getComponent(i + 2, c));
        attribute.setComponent(i + 2, c, a);
      }
    }
  }
  position.needsUpdate = true;
  if (uv) uv.needsUpdate = true;
  geometry.deleteAttribute('normal');
  geometry.computeVertexNormals();
  geometry.computeBoundingBox();
  geometry.computeBoundingSphere();
}

// ---- the view ----

async function main() {
  const path = worldPath();
  if (!path) {
    say('No world to show: the address names no VRML world (.wrl) of the output directory.', true);
    return;
  }
  const name = path.slice(path.lastIndexOf('/') + 1);
  document.getElementById('world-name').textContent = name;
  document.title = `${name} - Cindral Ground 3-D view`;

  let THREE;
  let VRMLLoader;
  let OrbitControls;
  try {
    THREE = await import('three');
    ({ VRMLLoader } = await import('/_cg/three/examples/jsm/loaders/VRMLLoader.js'));
    ({ OrbitControls } = await import('/_cg/three/examples/jsm/controls/OrbitControls.js'));
  } catch {
    say('The 3-D view needs three.js, which is not installed with this program.', true);
    return;
  }

  const url = path.split('/').map(encodeURIComponent).join('/');
  const response = await fetch(url, { credentials: 'same-origin' });
  if (!response.ok) {
    say(`The world cannot be read: ${(await response.text()).trim() || response.status}`, true);
    return;
  }
  const text = await response.text();
  const folder = url.slice(0, url.lastIndexOf('/') + 1);

  let scene;
  try {
    scene = new VRMLLoader().parse(text, folder);
  } catch (error) {
    say(`The world cannot be read: ${error.message}`, true);
    return;
  }
  let tiles = 0;
  const skies = new Set();
  scene.traverse((object) => {
    if (!object.isMesh) return;
    if (object.material.map && object.geometry.type === 'BufferGeometry') {
      straightenElevationGrid(object.geometry);
      tiles++;
    }
    // A textured shape without a Material node is unlit in VRML: its texture as it is.
    if (object.material.isMeshPhongMaterial && object.material.map) {
      object.material = new THREE.MeshBasicMaterial({ map: object.material.map,
                                                      side: object.material.side });
    }
    if (object.geometry.type === 'SphereGeometry' && object.material.side === THREE.BackSide) {
      skies.add(object.parent);
    }
  });

  const container = document.getElementById('view');
  let renderer;
  try {
    renderer = new THREE.WebGLRenderer({ antialias: true });
  } catch {
    say('This browser cannot draw 3-D (no WebGL).', true);
    return;
  }
  renderer.setPixelRatio(window.devicePixelRatio);
  renderer.setSize(container.clientWidth, container.clientHeight);
  container.appendChild(renderer.domElement);

  const bounds = new THREE.Box3().setFromObject(scene);
  const size = bounds.getSize(new THREE.Vector3()).length();
  const camera = new THREE.PerspectiveCamera(45, container.clientWidth / container.clientHeight,
                                             Math.max(size / 5000, 0.1), size * 20);
  const controls = new OrbitControls(camera, renderer.domElement);
  controls.enableDamping = false;

  const recorded = await readViews(THREE, url);
  const views = recorded?.views ?? [];
  const tour = recorded?.tour ?? null;
  let flying = null;  // start time of the fly-around, or null

  // Looks from a viewpoint; the mouse then turns the view about the point ahead of it at the
  // distance of the scene's centre. The controls aim the camera with the world's up, which
  // leaves the roll of a view straight down open; a point a hair towards the view's own top
  // keeps that view's north at the top.
  function showView(view) {
    const ahead = new THREE.Vector3(0, 0, -1).applyQuaternion(view.quaternion);
    const top = new THREE.Vector3(0, 1, 0).applyQuaternion(view.quaternion);
    const centre = bounds.getCenter(new THREE.Vector3());
    const distance = Math.max(centre.distanceTo(view.position), 1);
    camera.position.copy(view.position);
    controls.target.copy(view.position).addScaledVector(ahead, distance)
        .addScaledVector(top, distance * 1e-3);
    controls.update();
  }

  function stopFlying() {
    flying = null;
    controls.enabled = true;
    flyButton.textContent = 'Fly around';
  }

  views.forEach((view, i) => list.add(new Option(view.description, String(i))));
  list.disabled = views.length === 0;
  list.addEventListener('change', () => {
    stopFlying();
    showView(views[Number(list.value)]);
  });
  flyButton.disabled = !tour;
  flyButton.addEventListener('click', () => {
    if (flying !== null) {
      stopFlying();
      return;
    }
    flying = performance.now();
    controls.enabled = false;
    flyButton.textContent = 'Stop flying';
  });

  function flyAt(seconds) {
    const f = (seconds % tour.cycle) / tour.cycle;
    const keys = tour.keys;
    let i = 0;
    while (i + 2 < keys.length && keys[i + 1].t < f) i++;
    const span = keys[i + 1].t - keys[i].t;
    const s = span > 0 ? Math.min(Math.max((f - keys[i].t) / span, 0), 1) : 0;
    camera.position.lerpVectors(keys[i].position, keys[i + 1].position, s);
    camera.quaternion.slerpQuaternions(keys[i].quaternion, keys[i + 1].quaternion, s);
  }

  const background = new THREE.Color(0x4a4436);
  renderer.setClearColor(background);
  window.addEventListener('resize', () => {
    camera.aspect = container.clientWidth / container.clientHeight;
    camera.updateProjectionMatrix();
    renderer.setSize(container.clientWidth, container.clientHeight);
  });
  // The sky and ground spheres (10 km across in the loader) travel with the eye and reach
  // beyond the scene, so they stay behind everything from every viewpoint.
  const skyScale = camera.far * 0.5 / 10000;
  renderer.setAnimationLoop(() => {
    if (flying !== null) flyAt((performance.now() - flying) / 1000);
    for (const sky of skies) {
      sky.position.copy(camera.position);
      sky.scale.setScalar(skyScale);
    }
    renderer.render(scene, camera);
  });

  if (views.length > 0) showView(views[0]);
  say(recorded ? `${tiles} terrain tiles, ${views.length} viewpoints.`
               : `${tiles} terrain tiles; this world's viewpoints were not recorded (make its VRML ` +
                 'again to have them).');
  document.body.dataset.ready = 'true';
  // For tests and for a link to a moment of the tour: the view at a time of the fly-around.
  window.cgFlyAt = (seconds) => {
    if (!tour) return false;
    flying = null;
    controls.enabled = false;
    flyAt(seconds);
    return true;
  };
}

main();
