'use strict';
// The main window. The page in the iframe is the generated page exactly as written; the window
// only watches it: it swallows Enter and Escape there, notices when its form is posted (the
// post itself goes to the server as the browser sends it), and loads the newest page version
// whenever the processing thread has written one.
(() => {
  const POLL_MS = 100;
  const frame = document.getElementById('browser');
  const statusbar = document.getElementById('statusbar');
  const messageBox = document.getElementById('message-box');
  const aboutBox = document.getElementById('about-box');
  const messagesList = document.getElementById('messages-list');
  const folderDialog = document.getElementById('folder-dialog');
  const menuButton = document.getElementById('system-menu-button');
  const menu = document.getElementById('system-menu');
  const connection = document.getElementById('connection');

  let state = null;
  let shownVersion = 0;     // the page version the frame shows or is loading
  let postPending = false;  // the frame's form was posted; its answer is on the way
  let messageShown = 0;     // seq of the message box open now (0: none)
  let folderId = 0;         // id of the folder dialog open now (0: none)
  let folderPath = '';

  function post(url, fields) {
    return fetch(url, { method: 'POST', body: new URLSearchParams(fields), cache: 'no-store' });
  }

  // ---- keys: Enter and Escape never reach the page (so Enter never presses its first submit
  // button) nor close the window; the window's own dialogs still take them.
  function swallowKeys(event) {
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    if (event.target && event.target.closest && event.target.closest('dialog[open]')) return;
    event.preventDefault();
    event.stopPropagation();
  }
  document.addEventListener('keydown', swallowKeys, true);
  document.addEventListener('keypress', swallowKeys, true);

  function frameVersion() {
    try {
      const match = /[?&]v=(\d+)/.exec(frame.contentWindow.location.search);
      return match ? Number(match[1]) : 0;
    } catch (e) {
      return 0;
    }
  }

  frame.addEventListener('load', () => {
    postPending = false;
    const doc = frame.contentDocument;
    if (!doc) return;
    shownVersion = frameVersion();
    doc.addEventListener('keydown', swallowKeys, true);
    doc.addEventListener('keypress', swallowKeys, true);
    doc.addEventListener('submit', () => { postPending = true; }, true);
    doc.addEventListener('mousedown', closeMenu, true);
    if (state) showNewestPage(state);
  });

  function showNewestPage(s) {
    if (postPending || s.page_version <= shownVersion) return;
    shownVersion = s.page_version;
    frame.src = '/_cg/page?v=' + s.page_version;
  }

  // ---- status bar
  function renderStatusBar(s) {
    for (let pane = 0; pane < s.panes.length; ++pane) {
      const text = document.querySelector('#pane' + pane + ' .pane-text');
      if (text.textContent !== s.panes[pane]) text.textContent = s.panes[pane];
    }
    const scale = statusbar.clientWidth / (s.pane_width * s.panes.length);
    const seen = new Set();
    for (const bar of s.progress) {
      const id = 'progress-' + bar.id;
      seen.add(id);
      let el = document.getElementById(id);
      if (!el) {
        el = document.createElement('div');
        el.id = id;
        el.className = 'progress';
        el.setAttribute('role', 'progressbar');
        const fill = document.createElement('div');
        fill.className = 'fill';
        el.appendChild(fill);
        statusbar.appendChild(el);
      }
      el.hidden = !bar.visible;
      el.classList.toggle('blocks', !bar.smooth);
      el.style.left = (bar.left * scale) + 'px';
      el.style.width = Math.max(0, (bar.right - bar.left) * scale) + 'px';
      el.style.top = bar.top + 'px';
      el.style.height = Math.max(0, bar.bottom - bar.top) + 'px';
      el.setAttribute('aria-label', bar.label);
      el.setAttribute('aria-valuemin', bar.lower);
      el.setAttribute('aria-valuemax', bar.upper);
      el.setAttribute('aria-valuenow', bar.pos);
      const span = bar.upper - bar.lower;
      const fraction = span > 0 ? (bar.pos - bar.lower) / span : 0;
      el.firstChild.style.width = (Math.min(1, Math.max(0, fraction)) * 100) + '%';
    }
    for (const el of Array.from(statusbar.querySelectorAll('.progress'))) {
      if (!seen.has(el.id)) el.remove();
    }
  }

  // ---- message boxes: shown one at a time, in order; the processing never waits for them
  function renderMessages(s) {
    const list = messagesList.querySelector('.messages');
    if (list.childElementCount !== s.messages.length ||
        (s.messages.length && list.lastElementChild.dataset.seq !== String(s.messages[s.messages.length - 1].seq))) {
      list.replaceChildren(...s.messages.map((m) => {
        const li = document.createElement('li');
        li.dataset.seq = m.seq;
        li.textContent = m.text;
        return li;
      }));
    }
    messagesList.querySelector('.none').hidden = s.messages.length > 0;
    if (messageShown) return;
    const next = s.messages.find((m) => m.seq > s.acknowledged);
    if (!next) return;
    messageShown = next.seq;
    messageBox.querySelector('.message-text').textContent = next.text;
    messageBox.showModal();
  }
  function acknowledgeMessage() {
    const seq = messageShown;
    if (!seq) return;
    if (messageBox.open) messageBox.close();
    post('/_cg/message-ok', { seq: String(seq) }).finally(() => {
      if (state && state.acknowledged < seq) state.acknowledged = seq;
      messageShown = 0;
      if (state) renderMessages(state);
    });
  }
  messageBox.querySelector('.ok').addEventListener('click', acknowledgeMessage);
  messageBox.addEventListener('cancel', (event) => { event.preventDefault(); acknowledgeMessage(); });

  // ---- the small system menu with the About box
  function closeMenu() {
    menu.hidden = true;
    menuButton.setAttribute('aria-expanded', 'false');
  }
  menuButton.addEventListener('click', () => {
    menu.hidden = !menu.hidden;
    menuButton.setAttribute('aria-expanded', String(!menu.hidden));
  });
  document.addEventListener('mousedown', (event) => {
    if (!menu.contains(event.target) && event.target !== menuButton) closeMenu();
  });
  document.getElementById('about-item').addEventListener('click', () => {
    closeMenu();
    aboutBox.showModal();
  });
  document.getElementById('messages-item').addEventListener('click', () => {
    closeMenu();
    messagesList.showModal();
  });
  for (const dialog of [aboutBox, messagesList]) {
    dialog.querySelector('.ok').addEventListener('click', () => dialog.close());
  }

  // ---- the folder picker, opened while the processing thread waits for a folder
  async function showFolder(path) {
    const reply = await fetch('/_cg/folders?path=' + encodeURIComponent(path), { cache: 'no-store' });
    if (!reply.ok) return false;
    const listing = await reply.json();
    folderPath = listing.path;
    document.getElementById('folder-status').textContent = listing.status;
    folderDialog.dataset.path = listing.path;
    const up = document.getElementById('folder-up');
    up.hidden = !listing.parent;
    up.dataset.path = listing.parent;
    const list = document.getElementById('folder-list');
    list.replaceChildren(...listing.folders.map((name) => {
      const button = document.createElement('button');
      button.type = 'button';
      button.className = 'folder';
      button.setAttribute('role', 'treeitem');
      button.textContent = name;
      button.dataset.path = (listing.path === '/' ? '' : listing.path) + '/' + name;
      return button;
    }));
    return true;
  }
  function renderFolderDialog(s) {
    const wanted = s.folder_dialog;
    if (!wanted) {
      if (folderDialog.open) folderDialog.close();
      folderId = 0;
      return;
    }
    if (wanted.id === folderId) return;
    folderId = wanted.id;
    document.getElementById('folder-title').textContent = wanted.title;
    document.getElementById('folder-status').textContent = wanted.status;
    folderPath = wanted.start;
    showFolder(wanted.start).then((ok) => { if (!ok) showFolder('/'); });
    folderDialog.showModal();
  }
  function answerFolder(fields) {
    const id = folderId;
    if (!id) return;
    if (folderDialog.open) folderDialog.close();
    post('/_cg/folder-answer', Object.assign({ id: String(id) }, fields));
  }
  document.getElementById('folder-tree').addEventListener('click', (event) => {
    const target = event.target.closest('.folder');
    if (target && target.dataset.path) showFolder(target.dataset.path);
  });
  document.getElementById('folder-ok').addEventListener('click', () => answerFolder({ choice: 'ok', path: folderPath }));
  document.getElementById('folder-cancel').addEventListener('click', () => answerFolder({ choice: 'cancel' }));
  folderDialog.addEventListener('cancel', (event) => { event.preventDefault(); answerFolder({ choice: 'cancel' }); });

  // ---- the state poll
  function apply(s) {
    state = s;
    connection.textContent = '';
    if (document.title !== s.caption) document.title = s.caption;
    document.body.classList.toggle('busy', s.busy);
    aboutBox.querySelector('.version').textContent = s.version;
    renderStatusBar(s);
    showNewestPage(s);
    renderMessages(s);
    renderFolderDialog(s);
  }
  async function poll() {
    try {
      const reply = await fetch('/_cg/state', { cache: 'no-store' });
      if (reply.ok) {
        apply(await reply.json());
      } else if (reply.status === 403) {
        connection.textContent = 'This window is no longer admitted: open the address cindral-ground printed.';
      }
    } catch (e) {
      connection.textContent = 'Cindral Ground is not running.';
    }
    setTimeout(poll, POLL_MS);
  }
  poll();
})();
