// The page's side of the player in the browser: the canvas (mode 13h's
// picture, or the text screen with its blinking cursor), the page's own
// messages, the keys, the timers the machine sleeps on, and where the show
// comes from (inside the page, ?show=URL, or a file dropped on the page).
(function () {
  'use strict';
  const embedded = window.TALONIX_EMBEDDED;
  const canvas = document.getElementById('screen');
  const context = canvas.getContext('2d');
  const image = context.createImageData(320, 200);
  const textImage = context.createImageData(720, 400);
  const panel = document.getElementById('text');
  // The VGA's frame in milliseconds (25.175 MHz, 800 x 449 dots); its cursor
  // blinks 8 frames on, 8 off.
  const FRAME_MS = 800 * 449 / 25175;
  const keys = [];
  let wake = null;
  let running = false;
  let ready = false;
  let pending = null;

  // What the page shows of the run, for people and for tests.
  const state = window.talonix = {
    frames: 0, lastFrame: -1, firstPictureMs: null, startHundredths: 0,
    running: false, exitCode: null, cursorOn: false,
    // Moments since the page began to load, in milliseconds: this script
    // running, the player compiled and started, the show started.
    scriptMs: performance.now(), readyMs: null, playMs: null,
  };

  // A key's place as a USB keyboard reports it, from the page's key codes.
  const usage = {
    Enter: 40, Escape: 41, Backspace: 42, Tab: 43, Space: 44, Minus: 45, Equal: 46,
    BracketLeft: 47, BracketRight: 48, Backslash: 49, Semicolon: 51, Quote: 52, Backquote: 53,
    Comma: 54, Period: 55, Slash: 56, ScrollLock: 71, Pause: 72, Insert: 73, Home: 74,
    PageUp: 75, Delete: 76, End: 77, PageDown: 78, ArrowRight: 79, ArrowLeft: 80,
    ArrowDown: 81, ArrowUp: 82, NumpadDivide: 84, NumpadMultiply: 85, NumpadSubtract: 86,
    NumpadAdd: 87, NumpadEnter: 88, Numpad0: 98, NumpadDecimal: 99, IntlBackslash: 100,
  };
  for (let i = 0; i < 26; ++i) usage['Key' + String.fromCharCode(65 + i)] = 4 + i;
  for (let i = 1; i <= 9; ++i) usage['Digit' + i] = 29 + i;
  usage.Digit0 = 39;
  for (let i = 1; i <= 12; ++i) usage['F' + i] = 57 + i;
  for (let i = 1; i <= 9; ++i) usage['Numpad' + i] = 88 + i;

  function fullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  document.getElementById('full').addEventListener('click', fullscreen);

  document.addEventListener('keydown', (e) => {
    if (e.altKey && (e.code === 'Enter' || e.code === 'NumpadEnter')) {
      e.preventDefault();
      fullscreen();
      return;
    }
    const place = usage[e.code];
    if (!running || place === undefined) return;
    e.preventDefault();
    const mods = (e.shiftKey ? 1 : 0) | (e.ctrlKey ? 2 : 0) | (e.altKey ? 4 : 0) |
      (e.getModifierState('CapsLock') ? 8 : 0) | (e.getModifierState('NumLock') ? 16 : 0);
    keys.push(place << 8 | mods);
    if (wake) wake();
  });

  // The page's own messages (no show yet, a file that is no show) in the
  // panel instead of the canvas.
  function say(text) {
    document.body.classList.remove('playing');
    panel.textContent = text;
  }

  // The canvas at the size of what it shows: 320x200 pixels or the text
  // screen's 720x400 dots, shown at 4:3 either way.
  function size(width, height) {
    if (canvas.width !== width || canvas.height !== height) {
      canvas.width = width;
      canvas.height = height;
    }
  }

  // The text screen's cursor, blinking on the page's clock in the phase of
  // the machine's frames, as long as the text screen is shown.
  const cursor = { cell: null, x: 0, y: 0, originMs: 0, timer: null };
  function stopBlinking() {
    clearTimeout(cursor.timer);
    cursor.timer = null;
  }
  function blink() {
    const frame = Math.floor((performance.now() - cursor.originMs) / FRAME_MS);
    const on = Math.floor(frame / 8) % 2 === 0;
    if (on) context.putImageData(cursor.cell, cursor.x, cursor.y);
    else context.putImageData(textImage, 0, 0, cursor.x, cursor.y, 9, 16);
    state.cursorOn = on;
    const next = cursor.originMs + (Math.floor(frame / 8) + 1) * 8 * FRAME_MS;
    cursor.timer = setTimeout(blink, Math.max(next - performance.now(), 1));
  }

  const Module = window.Module = {
    talonix: {
      draw(rgba, frame) {
        stopBlinking();
        size(320, 200);
        image.data.set(rgba);
        context.putImageData(image, 0, 0);
        state.frames += 1;
        state.lastFrame = frame;
        if (state.firstPictureMs === null) state.firstPictureMs = performance.now();
      },
      // The text screen drawn by the player's renderer, without the cursor,
      // and the cursor's cell with it (null: no cursor); the lines are the
      // canvas's text, for screen readers and copying.
      text(rgba, cell, x, y, lines, virtualMs) {
        stopBlinking();
        size(720, 400);
        textImage.data.set(rgba);
        context.putImageData(textImage, 0, 0);
        canvas.textContent = lines;
        state.cursorOn = false;
        if (!cell) return;
        cursor.cell = new ImageData(new Uint8ClampedArray(cell), 9, 16);
        cursor.x = x;
        cursor.y = y;
        cursor.originMs = performance.now() - virtualMs;
        blink();
      },
      nextKey() { return keys.length ? keys.shift() : -1; },
      wait(ms) {
        return new Promise((resolve) => {
          const timer = setTimeout(done, ms);
          function done() { clearTimeout(timer); wake = null; resolve(); }
          wake = done;
        });
      },
    },
    print(text) { console.log(text); },
    printErr(text) { console.warn(text); },
    onRuntimeInitialized() {
      ready = true;
      state.readyMs = performance.now();
      if (pending) play(pending.name, pending.bytes);
    },
  };

  function fromBase64(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }
  if (embedded) Module.wasmBinary = fromBase64(embedded.wasm);

  function play(name, bytes) {
    if (!ready) { pending = { name, bytes }; return; }
    if (running) return;
    Module.FS.writeFile('/SHOW.EXE', bytes);
    // The test every program applies to a file it is given: what is plainly
    // no root file is refused here; any root file plays, whatever its player
    // part (TALONIX for DOS, an older player, zeros), and a damaged one
    // stops with the player's own run-time error.
    const verdict = Module.ccall('talonix_web_check', 'string', ['string'], ['/SHOW.EXE']);
    if (verdict) {
      Module.FS.unlink('/SHOW.EXE');
      say(name + ': ' + verdict + '\n\nA show is the .EXE root file that `kinetra build` ' +
          'makes:\nthe player with the slide library after it.');
      return;
    }
    document.title = name.replace(/\.[^.]*$/, '').toUpperCase() || 'TALONIX';
    const now = new Date();
    state.startHundredths = ((now.getHours() * 60 + now.getMinutes()) * 60 +
      now.getSeconds()) * 100 + Math.floor(now.getMilliseconds() / 10);
    state.running = running = true;
    state.playMs = performance.now();
    state.exitCode = null;
    panel.textContent = '';
    stopBlinking();
    canvas.textContent = '';
    context.clearRect(0, 0, canvas.width, canvas.height);
    document.body.classList.add('playing');
    // The last screen stays on the canvas after the end.
    Module.ccall('talonix_web_play', 'number', ['string', 'number'],
      ['/SHOW.EXE', state.startHundredths], { async: true }).then((code) => {
      state.running = running = false;
      state.exitCode = code;
    });
  }

  if (embedded) {
    play(embedded.name, fromBase64(embedded.show));
  } else {
    const url = new URLSearchParams(location.search).get('show');
    if (url) {
      say('Loading ' + url + ' ...');
      fetch(url).then((r) => {
        if (!r.ok) throw new Error(r.status + ' ' + r.statusText);
        return r.arrayBuffer();
      }).then((buffer) => play(url.replace(/^.*\//, ''), new Uint8Array(buffer)),
        (error) => say('Cannot load ' + url + ': ' + error.message));
    } else {
      say('TALONIX\n\nDrop a show here: the .EXE root file that `kinetra build` makes,\n' +
          'or open this page as ?show=URL.');
    }
    document.addEventListener('dragover', (e) => {
      e.preventDefault();
      document.body.classList.add('dragging');
    });
    document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
    document.addEventListener('drop', (e) => {
      e.preventDefault();
      document.body.classList.remove('dragging');
      const file = e.dataTransfer.files[0];
      if (!file) return;
      if (running) return;
      file.arrayBuffer().then((buffer) => play(file.name, new Uint8Array(buffer)));
    });
  }
})();
