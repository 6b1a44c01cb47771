'use strict';
// The main window. The page in the iframe is the generated page as the server repaired it for
// the browser; the window watches it: it keeps Enter from submitting it implicitly, shows its
// tooltips on hover and keyboard focus, notices when its form is posted (the post itself goes
// to the server as the browser sends it), and loads the newest page version whenever the
// processing thread has written one, keeping the scroll position.
(() => {
  const POLL_MS = 100;
  const REFRESH_GAP_MS = 2000;
  const frame = document.getElementById('browser');
  const statusbar = document.getElementById('statusbar');
  const stopButton = document.getElementById('stop-button');
  const tooltip = document.getElementById('tooltip');
  const offline = document.getElementById('offline');
  const messageBox = document.getElementById('message-box');
  const dismissAll = messageBox.querySelector('.dismiss-all');
  const aboutBox = document.getElementById('about-box');
  const messagesList = document.getElementById('messages-list');
  const folderDialog = document.getElementById('folder-dialog');
  const gisFiles = document.getElementById('gis-files');
  const menuButton = document.getElementById('system-menu-button');
  const menu = document.getElementById('system-menu');
  const connection = document.getElementById('connection');

  let state = null;
  let shownVersion = 0;     // the page version the frame shows or is loading
  let postPending = false;  // the frame's form was posted; its answer is on the way
  let messageShown = 0;     // seq of the message box open now (0: none)
  let acknowledged = 0;     // messages up to this seq are seen (a poll may still say less)
  let localMessage = false; // the message box shows a message of the window itself
  let folderId = 0;         // id of the folder dialog open now (0: none)
  let folderPath = '';
  let lastRefresh = 0;
  const scrollByPage = new Map();  // page title -> [x, y] when it was last left

  function post(url, fields) {
    return fetch(url, { method: 'POST', body: new URLSearchParams(fields || {}), cache: 'no-store' });
  }

  // ---- keys. Enter never submits the page implicitly (from a check box or a field), but it
  // presses a focused button and follows a focused link; Escape never closes the window. The
  // window's own dialogs and menu take both.
  function activates(target) {
    if (!target || !target.closest) return false;
    if (target.closest('a[href], button')) return true;
    return target.matches('input[type=submit], input[type=button], input[type=reset]');
  }
  function swallowKeys(event) {
    if (event.key !== 'Enter' && event.key !== 'Escape') return;
    if (event.target && event.target.closest && event.target.closest('dialog[open], #system-menu')) return;
    if (event.key === 'Escape') hideTooltip();
    if (event.key === 'Enter' && activates(event.target)) return;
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
  function frameScroll() {
    try {
      const doc = frame.contentDocument;
      if (!doc || !doc.title) return;
      scrollByPage.set(doc.title, [frame.contentWindow.scrollX, frame.contentWindow.scrollY]);
    } catch (e) { /* not a page of ours */ }
  }

  // ---- tooltips of the page: shown beside their cell on hover and on keyboard focus
  function prepareTooltips(doc) {
    for (const el of Array.from(doc.querySelectorAll('[title]'))) {
      const text = el.getAttribute('title').split('\n').map((line) => line.trim()).join('\n').trim();
      el.removeAttribute('title');
      if (!text) continue;
      el.dataset.tip = text;
      el.setAttribute('aria-description', text);
      // A cell whose control is disabled (or that has none) is still reached with Tab.
      if (!el.querySelector('input:not([disabled]), a[href]')) el.tabIndex = 0;
    }
    const tipOf = (target) => (target && target.closest ? target.closest('[data-tip]') : null);
    doc.addEventListener('mouseover', (event) => {
      const el = tipOf(event.target);
      if (el) showTooltip(el); else hideTooltip();
    });
    doc.addEventListener('mouseleave', hideTooltip);
    doc.addEventListener('focusin', (event) => {
      const el = tipOf(event.target);
      if (el) showTooltip(el); else hideTooltip();
    });
    doc.addEventListener('focusout', hideTooltip);
    frame.contentWindow.addEventListener('scroll', hideTooltip);
  }
  function showTooltip(el) {
    tooltip.textContent = el.dataset.tip;
    tooltip.hidden = false;
    const frameBox = frame.getBoundingClientRect();
    const box = el.getBoundingClientRect();
    const left = Math.min(frameBox.left + box.left, window.innerWidth - tooltip.offsetWidth - 4);
    let top = frameBox.top + box.bottom + 4;
    if (top + tooltip.offsetHeight > window.innerHeight) top = frameBox.top + box.top - tooltip.offsetHeight - 4;
    tooltip.style.left = Math.max(0, left) + 'px';
    tooltip.style.top = Math.max(0, top) + 'px';
  }
  function hideTooltip() {
    tooltip.hidden = true;
  }

  frame.addEventListener('load', () => {
    const wasPosted = postPending;
    postPending = false;
    hideTooltip();
    let doc = null;
    try {
      doc = frame.contentDocument;
    } catch (e) {
      doc = null;
    }
    if (!doc) {
      // The browser's own error page: a post the server cut off.
      if (wasPosted) {
        showLocalMessage('The window could not send that request (the server refused it).');
        shownVersion = -1;
        if (state) showNewestPage(state);
      }
      return;
    }
    const path = frame.contentWindow.location.pathname;
    shownVersion = frameVersion();
    doc.addEventListener('keydown', swallowKeys, true);
    doc.addEventListener('keypress', swallowKeys, true);
    doc.addEventListener('submit', () => { frameScroll(); postPending = true; }, true);
    doc.addEventListener('mousedown', closeMenu, true);
    if (path === '/_cg/page' && doc.contentType !== 'text/html') {
      // A post the server refused (too large, malformed): say so and show the page again.
      showLocalMessage('The window could not send that request:\n' + doc.body.innerText.trim());
      shownVersion = -1;
      if (state) showNewestPage(state);
      return;
    }
    prepareTooltips(doc);
    const kept = scrollByPage.get(doc.title);
    if (kept) frame.contentWindow.scrollTo(kept[0], kept[1]);
    if (state && !wasPosted && shownVersion > 0 && shownVersion < state.page_version) {
      // The browser's Back (or Forward) went to an older page. Back from the help page is the
      // page's own Back; anything else comes back to the newest page.
      if (state.page_help && doc.title !== 'Cindral Ground Help') {
        postPending = true;
        post('/_cg/page', { ReturnFromHelp: 'Back' }).finally(() => { postPending = false; });
        return;
      }
    }
    if (state) showNewestPage(state);
  });

  function showNewestPage(s) {
    if (postPending || s.page_version === shownVersion) return;
    if (shownVersion > 0 && s.page_version < shownVersion) return;
    frameScroll();
    shownVersion = s.page_version;
    const url = '/_cg/page?v=' + s.page_version;
    // Replacing keeps the browser's history to the pages the user moved between.
    try {
      if (frame.contentWindow.location.href !== 'about:blank') {
        frame.contentWindow.location.replace(url);
        return;
      }
    } catch (e) { /* an error page of the browser's own */ }
    frame.src = url;
  }

  // ---- status bar
  function timeLeft(seconds) {
    if (seconds < 60) return 'about ' + Math.max(5, Math.round(seconds / 5) * 5) + ' s left';
    if (seconds < 3600) return 'about ' + Math.round(seconds / 60) + ' min left';
    return 'about ' + (seconds / 3600).toFixed(1) + ' h left';
  }
  function renderStatusBar(s) {
    for (let pane = 0; pane < s.panes.length; ++pane) {
      let text = s.panes[pane];
      const barInPane = s.progress.some((bar) => bar.pane === pane && bar.visible);
      if (pane === 1 && s.run && s.run.seconds_left !== null && !barInPane) {
        text += (text ? ' \u2014 ' : '') + timeLeft(s.run.seconds_left);
      }
      const el = document.querySelector('#pane' + pane + ' .pane-text');
      if (el.textContent !== text) el.textContent = text;
    }
    stopButton.hidden = !s.run;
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
  stopButton.addEventListener('click', () => {
    stopButton.disabled = true;
    post('/_cg/stop').finally(() => { stopButton.disabled = false; });
  });

  // ---- message boxes: shown one at a time, in order; the processing never waits for them.
  // A burst can be dismissed at once; the list keeps every message.
  function renderMessages(s) {
    const list = messagesList.querySelector('.messages');
    const last = s.messages.length ? String(s.messages[s.messages.length - 1].seq) : '';
    if (list.childElementCount !== s.messages.length ||
        (list.lastElementChild ? list.lastElementChild.dataset.seq : '') !== last) {
      list.replaceChildren(...s.messages.map((m) => {
        const li = document.createElement('li');
        li.dataset.seq = m.seq;
        li.textContent = m.text;
        return li;
      }));
    }
    messagesList.querySelector('.none').hidden = s.messages.length > 0;
    messagesList.querySelector('.count').textContent =
      s.messages.length === 1 ? '1 message' : s.messages.length + ' messages';
    if (localMessage) return;
    acknowledged = Math.max(acknowledged, s.acknowledged);
    const pending = s.messages.filter((m) => m.seq > acknowledged);
    if (messageShown) {
      const more = pending.filter((m) => m.seq > messageShown).length;
      dismissAll.hidden = more === 0;
      dismissAll.textContent = 'Dismiss all (' + (more + 1) + ')';
      return;
    }
    if (!pending.length) return;
    messageShown = pending[0].seq;
    messageBox.querySelector('.message-text').textContent = pending[0].text;
    dismissAll.hidden = pending.length < 2;
    dismissAll.textContent = 'Dismiss all (' + pending.length + ')';
    messageBox.showModal();
  }
  function acknowledgeMessages(all) {
    if (localMessage) {
      localMessage = false;
      if (messageBox.open) messageBox.close();
      if (state) renderMessages(state);
      return;
    }
    let seq = messageShown;
    if (!seq) return;
    if (all && state && state.messages.length) seq = state.messages[state.messages.length - 1].seq;
    if (messageBox.open) messageBox.close();
    acknowledged = Math.max(acknowledged, seq);
    post('/_cg/message-ok', { seq: String(seq) }).finally(() => {
      messageShown = 0;
      if (state) renderMessages(state);
    });
  }
  function showLocalMessage(text) {
    if (messageBox.open) messageBox.close();
    messageShown = 0;
    localMessage = true;
    messageBox.querySelector('.message-text').textContent = text;
    dismissAll.hidden = true;
    messageBox.showModal();
  }
  messageBox.querySelector('.ok').addEventListener('click', () => acknowledgeMessages(false));
  dismissAll.addEventListener('click', () => acknowledgeMessages(true));
  messageBox.addEventListener('cancel', (event) => { event.preventDefault(); acknowledgeMessages(false); });

  // ---- the small system menu: Refresh, Messages, About. Arrow keys move, Escape closes.
  function menuItems() {
    return Array.from(menu.querySelectorAll('[role=menuitem]'));
  }
  function openMenu(focusFirst) {
    menu.hidden = false;
    menuButton.setAttribute('aria-expanded', 'true');
    if (focusFirst) menuItems()[0].focus();
  }
  function closeMenu() {
    if (menu.hidden) return;
    menu.hidden = true;
    menuButton.setAttribute('aria-expanded', 'false');
  }
  menuButton.addEventListener('click', () => {
    if (menu.hidden) openMenu(false); else closeMenu();
  });
  menuButton.addEventListener('keydown', (event) => {
    if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
      event.preventDefault();
      openMenu(true);
    }
  });
  menu.addEventListener('keydown', (event) => {
    const items = menuItems();
    const at = items.indexOf(document.activeElement);
    let next = -1;
    if (event.key === 'ArrowDown') next = (at + 1) % items.length;
    else if (event.key === 'ArrowUp') next = (at - 1 + items.length) % items.length;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = items.length - 1;
    else if (event.key === 'Escape' || event.key === 'Tab') {
      if (event.key === 'Escape') event.preventDefault();
      closeMenu();
      menuButton.focus();
      return;
    } else return;
    event.preventDefault();
    items[next].focus();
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
  document.getElementById('refresh-item').addEventListener('click', () => {
    closeMenu();
    refresh(true);
  });

  // ---- the GIS files of the output directory, each a download link
  function sizeText(bytes) {
    if (bytes >= 1048576) return (bytes / 1048576).toFixed(1) + ' MB';
    if (bytes >= 1024) return Math.round(bytes / 1024) + ' KB';
    return bytes + ' bytes';
  }
  async function showGisFiles() {
    let listing = { folder: '', files: [] };
    try {
      const reply = await fetch('/_cg/gis-files', { cache: 'no-store' });
      if (reply.ok) listing = await reply.json();
    } catch (e) {
      // the list stays empty
    }
    gisFiles.querySelector('.folder').textContent = listing.folder;
    gisFiles.querySelector('.files').replaceChildren(...listing.files.map((f) => {
      const li = document.createElement('li');
      const a = document.createElement('a');
      a.href = f.path.split('/').map(encodeURIComponent).join('/');
      a.textContent = f.name;
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = sizeText(f.bytes);
      li.append(a, ' ', size);
      return li;
    }));
    gisFiles.querySelector('.none').hidden = listing.files.length > 0;
    gisFiles.showModal();
  }
  document.getElementById('gis-files-item').addEventListener('click', () => {
    closeMenu();
    showGisFiles();
  });
  // The interpreter's map, of the table's first mission; it chooses the others itself.
  document.getElementById('map-item').addEventListener('click', () => {
    closeMenu();
    window.open('/_cg/map.html', '_blank');
  });
  for (const dialog of [aboutBox, messagesList, gisFiles]) {
    dialog.querySelector('.ok').addEventListener('click', () => dialog.close());
  }

  // ---- the disk may have changed while the window was elsewhere: a cheap look when it is
  // opened or regains focus while idle (a new page only when something changed)
  function refresh(force) {
    if (!force && (Date.now() - lastRefresh < REFRESH_GAP_MS || (state && (state.busy || state.run)))) return;
    lastRefresh = Date.now();
    post('/_cg/refresh' + (force ? '?force=1' : ''));
  }
  window.addEventListener('focus', () => refresh(false));
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'visible') refresh(false);
  });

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

  // ---- the state poll; when the program is gone the window greys out and says so
  function setOffline(text) {
    connection.textContent = text;
    if (text) offline.querySelector('p').textContent = text + ' This window no longer works.';
    document.body.classList.toggle('offline', text !== '');
    offline.hidden = text === '';
    if (text) {
      hideTooltip();
      stopButton.hidden = true;
      try {
        for (const img of frame.contentDocument.querySelectorAll('img[src*="in_progress"]')) img.style.visibility = 'hidden';
      } catch (e) { /* nothing to still */ }
    }
  }
  function apply(s) {
    state = s;
    setOffline('');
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
        setOffline('This window is no longer admitted: open the address cindral-ground printed.');
      }
    } catch (e) {
      setOffline('Cindral Ground is not running.');
    }
    setTimeout(poll, POLL_MS);
  }
  refresh(false);
  poll();
})();
