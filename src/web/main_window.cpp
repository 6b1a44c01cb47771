/*
 * Holds the browser side of the main window as three string literals: a fixed shell document, the
 * stylesheet it links and the script it loads last. Nothing is filled in on the C++ side; the
 * script keeps fetching /_cg/state and paints the title, panes, progress bars, newest page,
 * message boxes and folder dialog from that JSON. The user's answers travel back as form-encoded
 * posts to /_cg/message-ok and /_cg/folder-answer. The three texts are tied together only by
 * element ids, class names and paths spelled out by hand, so a rename in one has to be carried
 * into the others.
 */
#include "web/main_window.h"

namespace cg::web {

// The markup starts out empty where the state will go: the iframe has no src and stays blank until
// the script sees a page version above 0, and the panes, message text and folder list are filled
// in later. The script element stands at the end of the body because the script looks up its
// elements the moment it runs; earlier in the document those lookups would give null and attaching
// the first listener would throw. Pane ids count from 0: entry n of the state's panes goes into
// the .pane-text of #pane n, so a third entry would need a #pane2 here first.
std::string_view MainWindowHtml() {
  // The view points into the literal, which lives as long as the program, so a caller may keep it
  // without copying. Its length is found by scanning to the first NUL, so the text must not
  // contain one. A raw literal keeps line breaks and backslashes as written and ends at the first
  // closing parenthesis followed by CG and a double quote, so that sequence must not occur inside.
  // In the folder dialog the .. button sits beside folder-list, not in it, because the script
  // replaces all children of that list for each listing and would otherwise delete the button.
  return R"CG(<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>CindralGroundHtml</title>
<link rel="stylesheet" href="/_cg/main.css">
</head>
<body>
<div id="menubar">
  <button id="system-menu-button" type="button" aria-haspopup="menu" aria-expanded="false"
          title="System menu">&#9776;</button>
  <div id="system-menu" role="menu" hidden>
    <button type="button" role="menuitem" id="messages-item">Messages...</button>
    <hr>
    <button type="button" role="menuitem" id="about-item">About CindralGroundHtml...</button>
  </div>
  <span id="connection" role="status"></span>
</div>
<iframe id="browser" name="browser" title="Cindral Ground Options"></iframe>
<div id="statusbar" role="status">
  <div class="pane" id="pane0" title="CindralGnd - status of single file processing"><span class="pane-text"></span></div>
  <div class="pane" id="pane1" title="CindralGnd - status of full processing"><span class="pane-text"></span></div>
</div>

<dialog id="message-box" aria-labelledby="message-box-title">
  <h1 id="message-box-title">CindralGroundHtml</h1>
  <p class="message-text"></p>
  <div class="buttons"><button type="button" class="ok" autofocus>OK</button></div>
</dialog>

<dialog id="about-box" aria-labelledby="about-title">
  <h1 id="about-title">About CindralGroundHtml</h1>
  <p><b>CindralGroundHtml</b> Version <span class="version"></span></p>
  <p>Ground processing of airborne infrared line scanner logs.</p>
  <div class="buttons"><button type="button" class="ok" autofocus>OK</button></div>
</dialog>

<dialog id="messages-list" aria-labelledby="messages-title">
  <h1 id="messages-title">Messages</h1>
  <ol class="messages"></ol>
  <p class="none">No messages have been shown.</p>
  <div class="buttons"><button type="button" class="ok" autofocus>OK</button></div>
</dialog>

<dialog id="folder-dialog" aria-labelledby="folder-title">
  <h1 id="folder-title">Current Selection</h1>
  <p id="folder-status" role="status"></p>
  <div id="folder-tree" role="tree" aria-label="Folders">
    <button type="button" id="folder-up" class="folder up">..</button>
    <div id="folder-list"></div>
  </div>
  <div class="buttons">
    <button type="button" id="folder-ok">OK</button>
    <button type="button" id="folder-cancel">Cancel</button>
  </div>
</dialog>
<script src="/_cg/main.js"></script>
</body>
</html>
)CG";
}

// The body is a full-height flex column: menu bar and status bar keep their own height and the
// iframe takes the rest, with min-height 0 so that it can shrink in a low window instead of
// pushing the status bar out. The system menu sets display: flex, which beats the browser's
// built-in rule for the hidden attribute; without the extra [hidden] rule the menu would stay
// visible when the script hides it. Progress bars are hidden by that attribute too, and work
// without such a rule only because .progress sets no display of its own.
std::string_view MainWindowStyle() {
  // Backslashes reach the browser untouched, so the content values are CSS escapes for the folder
  // and arrow signs, not C++ ones. The status bar is position: relative because the script places
  // progress bars in it by absolute pixel offsets; being appended after the panes, they are
  // painted over them. The blocks pattern repeats every 10 pixels, 8 filled and 2 clear, so a fill
  // 50 pixels wide shows five blocks. Message texts are set as plain text, and white-space:
  // pre-wrap is what keeps their line breaks visible; word-break lets a long path wrap inside the
  // dialog's 640 pixel limit.
  return R"CG(html, body { height: 100%; margin: 0; }
body {
  display: flex; flex-direction: column; background: #ece9d8;
  font: 13px Arial, "Liberation Sans", sans-serif;
}
body.busy, body.busy iframe { cursor: progress; }
#menubar { display: flex; align-items: center; gap: 8px; padding: 2px 4px; position: relative; }
#system-menu-button { font-size: 14px; padding: 0 6px; }
#system-menu {
  position: absolute; top: 100%; left: 4px; z-index: 10; background: #fff;
  border: 1px solid #888; box-shadow: 2px 2px 4px rgba(0,0,0,.3); padding: 2px 0;
  display: flex; flex-direction: column; min-width: 220px;
}
#system-menu[hidden] { display: none; }
#system-menu button { text-align: left; border: 0; background: none; padding: 4px 12px; font: inherit; }
#system-menu button:hover, #system-menu button:focus { background: #316ac5; color: #fff; }
#system-menu hr { width: 100%; margin: 2px 0; border: 0; border-top: 1px solid #ccc; }
#connection { color: #a00; font-weight: bold; }
#browser { flex: 1; border: 2px inset #ddd; margin: 0 6px 4px 6px; background: #fff; min-height: 0; }
#statusbar {
  position: relative; display: flex; height: 22px; flex: none;
  background: rgb(204, 226, 236); border-top: 1px solid #9ab;
}
#statusbar .pane {
  position: relative; flex: 1 1 50%; overflow: hidden; white-space: nowrap;
  border: 1px inset #bcd; box-sizing: border-box; line-height: 20px; padding-left: 3px;
}
#statusbar .progress {
  position: absolute; box-sizing: border-box; border: 1px solid #6a8a9a; background: #fff;
}
#statusbar .progress .fill { height: 100%; background: #316ac5; }
#statusbar .progress.blocks .fill {
  background: repeating-linear-gradient(90deg, #316ac5 0 8px, transparent 8px 10px);
}
dialog { border: 1px solid #555; padding: 0; min-width: 320px; max-width: 640px;
         box-shadow: 3px 3px 8px rgba(0,0,0,.4); font: inherit; }
dialog::backdrop { background: rgba(0,0,0,.15); }
dialog h1 { margin: 0; padding: 4px 8px; font-size: 13px; color: #fff;
            background: linear-gradient(90deg, #0a246a, #a6caf0); }
dialog p { margin: 12px; white-space: pre-wrap; word-break: break-word; }
dialog .buttons { display: flex; justify-content: center; gap: 8px; margin: 12px; }
dialog .buttons button { min-width: 75px; }
#messages-list ol { max-height: 300px; overflow: auto; margin: 12px; padding-left: 28px; }
#messages-list li { white-space: pre-wrap; margin-bottom: 4px; }
#folder-dialog { width: 420px; }
#folder-status { font-family: monospace; min-height: 1.2em; }
#folder-tree { margin: 0 12px; border: 1px inset #ccc; height: 260px; overflow: auto; background: #fff; }
#folder-tree .folder { display: block; width: 100%; text-align: left; border: 0; background: none;
                       padding: 2px 6px 2px 22px; font: inherit; position: relative; }
#folder-tree .folder::before { content: "\1F4C1"; position: absolute; left: 3px; font-size: 12px; }
#folder-tree .folder.up::before { content: "\2191"; }
#folder-tree .folder:hover, #folder-tree .folder:focus { background: #316ac5; color: #fff; }
)CG";
}

// The poll arms its next timer only after the current reply is handled, so requests never overlap,
// and it does so after failures too, so the window recovers by itself. Raising shownVersion before
// the frame loads keeps later polls from restarting the load: with 3 shown and 5 reported, v=5 is
// requested once, and the next poll finds 5 <= 5. While a posted form awaits its answer,
// postPending holds page changes back, since setting src would cut that navigation off. The load
// handler then reads the version from the frame's real address, 0 if it has none, and catches up
// with the latest state.
std::string_view MainWindowScript() {
  // Key, submit and mouse listeners are attached again on every frame load, because a navigation
  // brings a new document without them. messageShown stays set until the acknowledging post
  // settles, so polls in between cannot reopen the message: with 4 acknowledged and 5 and 6
  // waiting, 5 opens, and 6 follows only after the post for 5 ends. folderId likewise outlives the
  // answer and returns to 0 only when the state reports no folder dialog, so a stale state cannot
  // reopen an answered one. Bars are scaled from the state's units: two panes of 400 on a 1200
  // pixel bar give 1.5, so left 100 becomes 150 pixels.
  return R"CG('use strict';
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
)CG";
}

}  // namespace cg::web
