// The page around the player: loads the player and a show into the player's own thread (a
// worker that draws into the page's canvas and sends the sound to the audio worklet), relays the
// keyboard, and passes on the display's refreshes from its one animation-frame loop.
'use strict';
(function () {
  const showFileNames = ['font32.fnt', 'text1.cod', 'text2.cod', 'bild.pcm', 'sp.smp'];
  const sampleRate = 48000;
  // A lit lamp stays lit at least this long, so that the shortest flash is seen.
  const lampHoldMs = 60;
  // The page's keys as the emulated 83-key keyboard's make codes (scan code set 1). Keys it lacks
  // send the codes of their keypad or left-hand twins.
  const makeCodes = {
    Escape: 0x01, Digit1: 0x02, Digit2: 0x03, Digit3: 0x04, Digit4: 0x05, Digit5: 0x06,
    Digit6: 0x07, Digit7: 0x08, Digit8: 0x09, Digit9: 0x0A, Digit0: 0x0B, Minus: 0x0C,
    Equal: 0x0D, Backspace: 0x0E, Tab: 0x0F, KeyQ: 0x10, KeyW: 0x11, KeyE: 0x12, KeyR: 0x13,
    KeyT: 0x14, KeyY: 0x15, KeyU: 0x16, KeyI: 0x17, KeyO: 0x18, KeyP: 0x19, BracketLeft: 0x1A,
    BracketRight: 0x1B, Enter: 0x1C, NumpadEnter: 0x1C, ControlLeft: 0x1D, ControlRight: 0x1D,
    KeyA: 0x1E, KeyS: 0x1F, KeyD: 0x20, KeyF: 0x21, KeyG: 0x22, KeyH: 0x23, KeyJ: 0x24,
    KeyK: 0x25, KeyL: 0x26, Semicolon: 0x27, Quote: 0x28, Backquote: 0x29, ShiftLeft: 0x2A,
    Backslash: 0x2B, IntlBackslash: 0x2B, KeyZ: 0x2C, KeyX: 0x2D, KeyC: 0x2E, KeyV: 0x2F,
    KeyB: 0x30, KeyN: 0x31, KeyM: 0x32, Comma: 0x33, Period: 0x34, Slash: 0x35,
    NumpadDivide: 0x35, ShiftRight: 0x36, NumpadMultiply: 0x37, PrintScreen: 0x37,
    AltLeft: 0x38, AltRight: 0x38, Space: 0x39, CapsLock: 0x3A, F1: 0x3B, F2: 0x3C, F3: 0x3D,
    F4: 0x3E, F5: 0x3F, F6: 0x40, F7: 0x41, F8: 0x42, F9: 0x43, F10: 0x44, NumLock: 0x45,
    ScrollLock: 0x46, Numpad7: 0x47, Home: 0x47, Numpad8: 0x48, ArrowUp: 0x48, Numpad9: 0x49,
    PageUp: 0x49, NumpadSubtract: 0x4A, Numpad4: 0x4B, ArrowLeft: 0x4B, Numpad5: 0x4C,
    Numpad6: 0x4D, ArrowRight: 0x4D, NumpadAdd: 0x4E, Numpad1: 0x4F, End: 0x4F, Numpad2: 0x50,
    ArrowDown: 0x50, Numpad3: 0x51, PageDown: 0x51, Numpad0: 0x52, Insert: 0x52,
    NumpadDecimal: 0x53, Delete: 0x53,
  };


  const params = new URLSearchParams(location.search);
  const options = {
    typed: params.get('type') || '',
    ega: params.get('adapter') === 'ega',
    raw: params.get('sound-model') === 'raw',
    escAfter: Math.max(0, parseInt(params.get('esc-after') || '0', 10) || 0),
    seconds: Math.max(0, parseFloat(params.get('seconds') || '0') || 0),
  };
  const inline = window.retraceInline || null;

  const stage = document.getElementById('stage');
  const screen = document.getElementById('screen');
  const lamp = document.getElementById('lamp');
  const statusLine = document.getElementById('status');
  const messages = document.getElementById('messages');
  const soundPrompt = document.getElementById('sound-prompt');

  // What the tests and the curious can read (window.retraceStats).
  const stats = {
    state: 'loading', status: null, message: '', frame: 0, pictures: 0, virtualSeconds: 0,
    busyMs: 0, wallMs: 0, startedAt: 0, animationFrames: 0, audio: { running: false, underruns: 0, levelMs: 0,
      played: 0, peak: 0 },
  };
  window.retraceStats = stats;
  // Set hold to stop the show where it stands (the pacing starts again from where it is let go).
  const control = { hold: false };
  window.retraceControl = control;

  let worker = null;
  let ready = false;
  let playId = 0;
  let held = false;
  let lampTimer = 0;
  let audio = null;
  let label = '';
  // The most bytes the player reads of each show file, by its name in lower case.
  let readLimits = {};
  // Answers from the player's thread to the page's questions, by the question's number.
  const waiting = new Map();
  let lastQuestion = 0;
  function ask(type, message = {}, transfer = []) {
    const id = ++lastQuestion;
    return new Promise((ok) => {
      waiting.set(id, ok);
      worker.postMessage({ type, id, ...message }, transfer);
    });
  }

  function say(text) { statusLine.textContent = text; }
  function showMessages(lines) {
    messages.textContent = lines.join('\n');
    messages.classList.toggle('shown', lines.length > 0);
  }

  function decodeBase64(text) {
    const bytes = atob(text);
    const out = new Uint8Array(bytes.length);
    for (let i = 0; i < bytes.length; ++i) out[i] = bytes.charCodeAt(i);
    return out;
  }

  function encodeBase64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }

  // The picture shown now, as base64 of its RGBA bytes at its native size.
  window.retracePicture = async () => encodeBase64((await ask('picture')).rgba);

  // --- Layout: the largest 4:3 area; the player's thread enlarges the picture by whole numbers
  // to at least its size in device pixels, and the browser's smooth step brings it to the area.

  // The lamp and its glow keep a strip of their own beside the picture, or below it where the
  // sides are too narrow, so that the lit lamp is never cut off at the page's edge.
  const lampSize = 10;
  const lampGlow = 8;
  const lampStrip = lampSize + 2 * lampGlow;

  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = stage.clientWidth;
    const height = stage.clientHeight;
    let area = largestArea(width, height);
    const lampBeside = (width - area.w) / 2 >= lampStrip;
    if (!lampBeside) area = largestArea(width, height - lampStrip);
    Object.assign(screen.style, { left: `${area.x}px`, top: `${area.y}px`,
      width: `${area.w}px`, height: `${area.h}px` });
    const spot = lampBeside
      ? { left: area.x + area.w + lampGlow, top: area.y + area.h - lampSize }
      : { left: area.x + area.w - lampSize, top: area.y + area.h + lampGlow };
    // Never closer to the page's edge than the glow reaches.
    spot.left = Math.max(lampGlow, Math.min(spot.left, width - lampSize - lampGlow));
    spot.top = Math.max(lampGlow, Math.min(spot.top, height - lampSize - lampGlow));
    Object.assign(lamp.style, { left: `${spot.left}px`, top: `${spot.top}px` });
    if (worker) worker.postMessage({ type: 'layout', w: Math.round(area.w * ratio), h: Math.round(area.h * ratio) });
  }

  function largestArea(width, height) {
    const w = Math.max(1, Math.min(width, Math.floor(height * 4 / 3)));
    const h = Math.max(1, Math.floor(w * 3 / 4));
    return { x: Math.floor((width - w) / 2), y: Math.floor((height - h) / 2), w, h };
  }

  // --- What the player's thread says.

  // The lamp's class changes only when it goes on or off, so that a frame costs no style work.
  function setLamp(lit) {
    if (lamp.classList.contains('lit') !== lit) lamp.classList.toggle('lit', lit);
  }

  function shown(m) {
    if (m.playId !== playId) return;  // from a show already replaced
    stats.frame = m.frame;
    stats.picture = { width: m.width, height: m.height };
    ++stats.pictures;
    stats.virtualSeconds = m.seconds;
    stats.busyMs = m.busyMs;
    stats.costs = m.costs;
    if (m.lampLit) {
      setLamp(true);
      clearTimeout(lampTimer);
      lampTimer = setTimeout(() => setLamp(false), lampHoldMs);
    }
    if (m.note) showMessages([m.note]);
  }

  function ended(m) {
    if (m.playId !== playId) return;
    stats.state = 'ended';
    stats.status = m.status;
    stats.message = m.message;
    clearTimeout(lampTimer);
    setLamp(false);
    promptForSound(false);
    const text = m.status === 0 ? 'The show has ended.' : `The show stopped (status ${m.status}).`;
    say(`${label}: ${text.charAt(0).toLowerCase()}${text.slice(1)}`);
    showMessages([text, ...(m.message ? [m.message] : []),
      'Reload the page to watch it again, or open a show of your own.']);
  }

  function heard(event) {
    const m = event.data;
    if (m.type === 'shown') shown(m);
    else if (m.type === 'ended') ended(m);
    else if (m.id && waiting.has(m.id)) {
      waiting.get(m.id)(m);
      waiting.delete(m.id);
    }
  }

  // The one animation loop: passes each refresh of the display on to the player's thread, which
  // runs the show to the moment due by then, or not at all when nothing new is due.
  function animate(now) {
    requestAnimationFrame(animate);
    ++stats.animationFrames;
    if (stats.startedAt) stats.wallMs = now - stats.startedAt;
    if (stats.state !== 'playing') return;
    if (control.hold) {
      held = true;
      return;
    }
    worker.postMessage({ type: 'refresh', now, restart: held });
    held = false;
  }

  // --- Sound: the context is made as the show starts; where the browser holds sound back until
  // the user does something, the page says so, and the first key or click lets it play. The
  // player's thread sends its sound to the worklet over a channel of their own, handed over once
  // the sound plays, so that nothing piles up while it waits.

  function promptForSound(shown) {
    if (soundPrompt.classList.contains('shown') !== shown) soundPrompt.classList.toggle('shown', shown);
  }

  function soundPlays() {
    if (audio.running || !audio.node || audio.context.state !== 'running') return;
    const channel = new MessageChannel();
    audio.node.port.postMessage({ port: channel.port1 }, [channel.port1]);
    worker.postMessage({ type: 'audio', port: channel.port2 }, [channel.port2]);
    audio.running = true;
    stats.audio.running = true;
    promptForSound(false);
  }

  async function startAudio() {
    if (audio || !window.AudioContext) return;
    audio = { running: false };
    try {
      const context = new AudioContext({ sampleRate, latencyHint: 'interactive' });
      audio.context = context;  // a key pressed from now on lets it play
      let url = 'audio-worklet.js';
      // A page opened from the file system has no origin that a blob: module could come from.
      if (inline) url = `data:text/javascript;charset=utf-8,${encodeURIComponent(inline.worklet)}`;
      await context.audioWorklet.addModule(url);
      const node = new AudioWorkletNode(context, 'retrace-sound', { numberOfInputs: 0,
        outputChannelCount: [1] });
      node.port.onmessage = (event) => { Object.assign(stats.audio, event.data); };
      node.connect(context.destination);
      audio.node = node;
      context.addEventListener('statechange', soundPlays);
      soundPlays();
      if (!audio.running) promptForSound(stats.state === 'playing');
    } catch (error) {
      promptForSound(false);
      showMessages([`no sound: ${error.message}; the show plays silently`]);
    }
  }

  // A key or a click: what the browser waits for before it lets sound play.
  function wakeAudio() {
    if (audio && audio.context && !audio.running) audio.context.resume().catch(() => {});
  }

  // --- Keys.

  function toggleFullscreen() {
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }

  async function screenshot() {
    const p = await ask('picture');
    if (!p.width) return;
    const canvas = document.createElement('canvas');
    canvas.width = p.width;
    canvas.height = p.height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(p.rgba.buffer),
      p.width, p.height), 0, 0);
    canvas.toBlob((blob) => {
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = `retrace-frame-${p.frame}.png`;
      link.click();
      setTimeout(() => URL.revokeObjectURL(link.href), 1000);
    }, 'image/png');
  }

  function key(make, down) {
    if (worker) worker.postMessage({ type: 'key', make, down });
  }

  window.addEventListener('keydown', (event) => {
    wakeAudio();
    if (event.code === 'Enter' && event.altKey) {
      event.preventDefault();
      if (!event.repeat) toggleFullscreen();
      return;
    }
    if (event.code === 'F11') return;  // the browser's own full screen
    if (event.code === 'F12') {
      event.preventDefault();
      if (!event.repeat) screenshot();
      return;
    }
    const make = makeCodes[event.code];
    if (make === undefined || !ready) return;
    if (!event.ctrlKey && !event.metaKey) event.preventDefault();
    key(make, true);
  });
  window.addEventListener('keyup', (event) => {
    const make = makeCodes[event.code];
    if (make === undefined || !ready) return;
    key(make, false);
  });
  window.addEventListener('pointerdown', wakeAudio);

  // --- Shows: the built-in one, the page's own, or files the user gives.

  // Checks the files as the kit's check does; true when the show can play. The findings are for
  // whoever gave the files; a page that carries its show passes a good show's warnings to the
  // console, where its author looks, and keeps them from its audience.
  async function checkFiles(files, ignored, { warningsToConsole = false } = {}) {
    const { errors, lines } = await ask('check', { files });
    for (const name of ignored) lines.push(`${name}: not one of the show's files; left out`);
    if (errors > 0) lines.unshift(`This show has ${errors} error${errors > 1 ? 's' : ''} and was not started:`);
    if (errors === 0 && warningsToConsole) {
      for (const line of lines) console.warn(`retrace: ${line}`);
    } else {
      showMessages(lines);
    }
    return errors === 0;
  }

  function play(files, name) {
    label = name;
    ++playId;
    stats.state = 'playing';
    stats.status = null;
    stats.startedAt = performance.now();
    stats.busyMs = 0;
    stats.frame = 0;
    stats.virtualSeconds = 0;
    say(`${label}: keys go to the show; Esc ends it.`);
    worker.postMessage({ type: 'play', files, options, id: playId });
    startAudio();
    // A show after one that ended while the sound waited asks again.
    if (audio && audio.node && !audio.running) promptForSound(true);
  }

  // The start of a show file, as far as the player reads it: a file of gigabytes costs no more
  // than the show holds. Its whole size goes along for the check's findings.
  async function readShowFile(file) {
    const limit = readLimits[file.name.toLowerCase()] ?? file.size;
    const bytes = new Uint8Array(await file.slice(0, Math.min(file.size, limit)).arrayBuffer());
    return { name: file.name, bytes, size: file.size };
  }

  const reasonOf = (error) => (error && error.message ? error.message : String(error));

  async function openFiles(fileList) {
    if (!ready) return;
    const files = [];
    const ignored = [];
    const problems = [];
    for (const file of fileList) {
      if (!showFileNames.includes(file.name.toLowerCase())) {
        ignored.push(file.name);
        continue;
      }
      try {
        files.push(await readShowFile(file));
      } catch (error) {
        problems.push(`${file.name}: cannot be read (${reasonOf(error)})`);
      }
    }
    if (problems.length > 0) {
      showMessages(['Your show was not started:', ...problems,
        ...ignored.map((name) => `${name}: not one of the show's files; left out`)]);
      return;
    }
    try {
      if (await checkFiles(files, ignored)) play(files, 'Your show');
    } catch (error) {
      showMessages(['Your show was not started: its files could not be handed to the player ' +
        `(${reasonOf(error)}).`]);
    }
  }

  // A drop the page cannot take apart still says so.
  async function openDropped(transfer) {
    try {
      await openFiles(await droppedFiles(transfer));
    } catch (error) {
      showMessages([`The dropped files cannot be read (${reasonOf(error)}).`]);
    }
  }

  // The files of a dropped folder (its top level) or the dropped files themselves.
  async function droppedFiles(transfer) {
    const out = [];
    const entries = [...transfer.items].map((item) => item.webkitGetAsEntry && item.webkitGetAsEntry());
    if (entries.every((e) => !e)) return [...transfer.files];
    for (const entry of entries) {
      if (!entry) continue;
      if (entry.isFile) {
        out.push(await new Promise((ok, fail) => entry.file(ok, fail)));
      } else if (entry.isDirectory) {
        const reader = entry.createReader();
        for (;;) {
          const batch = await new Promise((ok, fail) => reader.readEntries(ok, fail));
          if (batch.length === 0) break;
          for (const e of batch) {
            if (e.isFile) out.push(await new Promise((ok, fail) => e.file(ok, fail)));
          }
        }
      }
    }
    return out;
  }

  document.getElementById('open-files').addEventListener('change', (e) => openFiles(e.target.files));
  document.getElementById('open-folder').addEventListener('change', (e) => openFiles(e.target.files));
  document.getElementById('screenshot').addEventListener('click', screenshot);
  document.getElementById('fullscreen').addEventListener('click', toggleFullscreen);
  document.addEventListener('fullscreenchange', () => {
    document.body.classList.toggle('fullscreen', !!document.fullscreenElement);
    layout();
  });
  window.addEventListener('resize', layout);
  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', async (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    openDropped(e.dataTransfer);
  });

  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  async function start() {
    try {
      if (!screen.transferControlToOffscreen || !window.Worker) {
        throw new Error('this browser cannot draw from a worker (OffscreenCanvas)');
      }
      let wasm;
      let files;
      if (inline) {
        wasm = decodeBase64(inline.wasm);
        files = Object.entries(inline.show).map(([name, text]) => ({ name, bytes: decodeBase64(text) }));
        worker = new Worker(URL.createObjectURL(new Blob([inline.worker], { type: 'text/javascript' })));
      } else {
        wasm = await fetchBytes('retrace.wasm');
        files = await Promise.all(showFileNames.map(async (name) => ({ name,
          bytes: await fetchBytes(`show/${name}`) })));
        worker = new Worker('player-worker.js');
      }
      const started = new Promise((ok, fail) => {
        worker.onmessage = (event) => {
          if (event.data.type === 'ready') {
            readLimits = event.data.readLimits || {};
            ok();
          }
          else fail(new Error(event.data.message));
        };
        worker.onerror = (event) => fail(new Error(event.message || 'the player\'s thread failed'));
      });
      const canvas = screen.transferControlToOffscreen();
      worker.postMessage({ type: 'start', wasm, canvas }, [wasm.buffer, canvas]);
      layout();
      await started;
      worker.onmessage = heard;
      worker.onerror = (event) => {
        stats.state = 'failed';
        say(`The player stopped: ${event.message || 'its thread failed'}`);
      };
      ready = true;
      requestAnimationFrame(animate);
      const name = inline ? (inline.title || 'This show') : 'The built-in show';
      if (inline && !(await checkFiles(files, [], { warningsToConsole: true }))) {
        say(`${name} cannot play.`);
        return;
      }
      play(files, name);
    } catch (error) {
      stats.state = 'failed';
      say(`The player could not start: ${error.message}`);
    }
  }

  start();
})();
