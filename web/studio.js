// The studio: makes a show's five files in the page, with the kit's own format code (studio-core)
// on what the browser decodes, and plays them in the page's player as one types.
'use strict';
(function () {
  const showFileNames = ['font32.fnt', 'text1.cod', 'text2.cod', 'bild.pcm', 'sp.smp'];
  // One sample per timer tick: the timer's clock over the player's divisor.
  const tickRate = 1193182 / 72;
  const refreshSeconds = 1 / 70.086;
  // An edit waits this long for the next keystroke before the show is made again.
  const settleMs = 120;
  const soundRate = 48000;
  const glyphSize = 32;
  const firstCode = 32;
  const glyphCount = 60;
  const $ = (id) => document.getElementById(id);

  // What the tests and the curious can read (window.studioStats).
  const stats = { state: 'loading', editAt: 0, shownAt: 0, editToPreviewMs: [], frame: 0,
    playId: 0, checkLines: [], errors: 0 };
  window.studioStats = stats;

  // The work: each show file's bytes, and what they were made from (kept across reloads).
  const work = {
    files: {},
    scrollText: '',
    waveText: '',
    font: { kind: 'builtin' },  // builtin | file {name, bytes} | family {family} | sheet {bytes}
    picture: null,  // {name, bytes, type} of the image, or null for the show's own
    sound: null,    // {name, bytes, type} of the sound, or null for the show's own
    options: {},
  };

  let core = null;

  function say(text) { $('state').textContent = text; }
  const reasonOf = (error) => (error && error.message ? error.message : String(error));

  // --- The format core.

  // Runs a core call with byte arrays copied into its memory; gives what it left.
  function callCore(name, ...args) {
    const pointers = [];
    const values = args.map((a) => {
      if (a instanceof Uint8Array || a instanceof Float32Array || a instanceof Uint32Array) {
        const p = core._malloc(Math.max(1, a.byteLength));
        core.HEAPU8.set(new Uint8Array(a.buffer, a.byteOffset, a.byteLength), p);
        pointers.push(p);
        return p;
      }
      if (typeof a === 'string') {
        const size = core.lengthBytesUTF8(a) + 1;
        const p = core._malloc(size);
        core.stringToUTF8(a, p, size);
        pointers.push(p);
        return p;
      }
      return a;
    });
    core[`_${name}`](...values);
    for (const p of pointers) core._free(p);
    const bytes = core.HEAPU8.slice(core._studio_bytes(), core._studio_bytes() + core._studio_byte_count());
    const messages = core.UTF8ToString(core._studio_messages()).split('\n').filter((l) => l)
      .map((line) => {
        const [place, severity, text] = line.split('\t');
        return { place, severity, text };
      });
    const width = core._studio_picture_width();
    const height = core._studio_picture_height();
    const rgba = core.HEAPU8.slice(core._studio_picture_rgba(),
      core._studio_picture_rgba() + width * height * 4);
    return { bytes, messages, left: core._studio_left(), picture: { width, height, rgba },
      refused: messages.some((m) => m.severity === 'error') };
  }

  function showMessages(list, messages) {
    list.replaceChildren(...messages.map((m) => {
      const item = document.createElement('li');
      item.className = m.severity;
      item.textContent = `${m.place ? `line ${m.place.replace(':', ', column ')}: ` : ''}` +
        `${m.said ? '' : `${m.severity}: `}${m.text}`;
      return item;
    }));
  }

  function drawView(canvas, picture) {
    if (!picture.width) return;
    canvas.width = picture.width;
    canvas.height = picture.height;
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(picture.rgba),
      picture.width, picture.height), 0, 0);
  }

  // --- The texts.

  function buildText(kind) {
    const scroll = kind === 0;
    const source = $(scroll ? 'scroll-text' : 'wave-text').value;
    const made = callCore('studio_text', kind, source);
    showMessages($(scroll ? 'scroll-messages' : 'wave-messages'), made.messages);
    const left = made.left;
    $(scroll ? 'scroll-left' : 'wave-left').textContent =
      left >= 0 ? `${left} bytes left` : `${-left} bytes too many`;
    if (scroll) work.scrollText = source;
    else work.waveText = source;
    if (!made.refused) work.files[scroll ? 'text1.cod' : 'text2.cod'] = made.bytes;
    return !made.refused;
  }

  // --- The font.

  // The 60 letters drawn by the browser in `family`, one size on one baseline, as 1-bit rows.
  function drawLetters(family, weight, shadowRoom) {
    const margin = 1;
    const canvas = new OffscreenCanvas(glyphSize * 4, glyphSize * 4);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    const measureSize = 256;
    const fontAt = (size) => `${weight} ${size}px ${family}`;
    context.font = fontAt(measureSize);
    const letters = [];
    let ascent = 0;
    let descent = 0;
    for (let g = 0; g < glyphCount; ++g) {
      const text = String.fromCharCode(firstCode + g);
      const m = context.measureText(text);
      const inked = text !== ' ' && m.actualBoundingBoxRight + m.actualBoundingBoxLeft > 0;
      letters.push({ text, m, inked });
      if (inked) {
        ascent = Math.max(ascent, m.actualBoundingBoxAscent);
        descent = Math.max(descent, m.actualBoundingBoxDescent);
      }
    }
    const room = glyphSize - 2 * margin - shadowRoom;
    if (ascent + descent <= 0) return null;
    const scale = room / (ascent + descent);
    const size = measureSize * scale;
    const baseline = margin + ascent * scale;
    const rows = new Uint32Array(glyphCount * glyphSize);
    let capTop = 0;
    const narrowed = [];
    letters.forEach(({ text, m, inked }, g) => {
      if (!inked) return;
      const width = (m.actualBoundingBoxLeft + m.actualBoundingBoxRight) * scale;
      const narrowing = width > room ? room / width : 1;
      if (narrowing < 1) narrowed.push(text);
      context.setTransform(1, 0, 0, 1, 0, 0);
      context.clearRect(0, 0, canvas.width, canvas.height);
      context.font = fontAt(size);
      context.setTransform(narrowing, 0, 0, 1, (glyphSize - shadowRoom - width * narrowing) / 2, 0);
      context.fillText(text, m.actualBoundingBoxLeft * scale, baseline);
      const alpha = context.getImageData(0, 0, glyphSize, glyphSize).data;
      let top = -1;
      for (let r = 0; r < glyphSize; ++r) {
        let bits = 0;
        for (let c = 0; c < glyphSize; ++c) {
          if (alpha[(r * glyphSize + c) * 4 + 3] >= 128) bits |= 1 << (31 - c);
        }
        rows[g * glyphSize + r] = bits >>> 0;
        if (bits && top < 0) top = r;
      }
      if (text === 'H' && top >= 0) capTop = top;
    });
    return { rows, capTop, baselineRow: Math.round(baseline), narrowed };
  }

  let fontFaceNumber = 0;
  async function fontFamilyOf(font) {
    if (font.kind === 'family') return font.family;
    const name = `studio-font-${++fontFaceNumber}`;
    const face = new FontFace(name, font.bytes);
    await face.load();
    document.fonts.add(face);
    return `"${name}"`;
  }

  async function buildFont() {
    const font = work.font;
    const list = $('font-messages');
    let made = null;
    if (font.kind === 'builtin') {
      const stored = work.files['font32.fnt'] || new Uint8Array(0);
      made = callCore('studio_font_view', stored, stored.length);
      showMessages(list, []);
      drawView($('font-view'), made.picture);
      return true;
    }
    if (font.kind === 'sheet') {
      const image = await decodeImage(font.bytes, 'image/png');
      made = callCore('studio_font_from_sheet', image.data, image.width, image.height, 1);
    } else {
      let family;
      try {
        family = await fontFamilyOf(font);
      } catch (error) {
        showMessages(list, [{ severity: 'error', text: `${font.name} cannot be used as a font ` +
          `(${reasonOf(error)}): give a TTF, OTF, WOFF or WOFF2 file` }]);
        return false;
      }
      const scheme = Number($('font-scheme').value);
      const shadowOffset = 2;
      const letters = drawLetters(family, $('font-weight').value, scheme === 2 ? shadowOffset : 0);
      if (!letters) {
        showMessages(list, [{ severity: 'error', text: 'the font draws none of the letters' }]);
        return false;
      }
      made = callCore('studio_font_from_shapes', letters.rows, letters.capTop, letters.baselineRow,
        scheme, $('font-ramp').value, 7, 1, shadowOffset);
      if (letters.narrowed.length > 0) {
        made.messages.push({ severity: 'note',
          text: `drawn narrower so that they fit: ${letters.narrowed.join(' ')}` });
      }
    }
    showMessages(list, made.messages);
    if (made.refused) return false;
    drawView($('font-view'), made.picture);
    work.files['font32.fnt'] = made.bytes;
    return true;
  }

  // --- The picture.

  // An image file as the browser decodes it, its colours as stored (no colour management).
  async function decodeImage(bytes, type) {
    const bitmap = await createImageBitmap(new Blob([bytes], { type }),
      { colorSpaceConversion: 'none', premultiplyAlpha: 'none' });
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext('2d', { willReadFrequently: true });
    context.drawImage(bitmap, 0, 0);
    const { data } = context.getImageData(0, 0, bitmap.width, bitmap.height);
    return { data: new Uint8Array(data.buffer), width: bitmap.width, height: bitmap.height };
  }

  async function buildPicture() {
    const list = $('picture-messages');
    let made;
    if (!work.picture) {
      const stored = work.files['bild.pcm'] || new Uint8Array(0);
      made = callCore('studio_picture_view', stored, stored.length);
      made.messages = [];
    } else {
      let image;
      try {
        image = await decodeImage(work.picture.bytes, work.picture.type);
      } catch (error) {
        showMessages(list, [{ severity: 'error', text: `${work.picture.name} cannot be read as ` +
          'an image: give a PNG, JPEG, WebP or GIF' }]);
        return false;
      }
      const max = Math.min(9999, Math.max(1, Number($('picture-max').value) || 9999));
      made = callCore('studio_picture', image.data, image.width, image.height,
        $('picture-fit').checked ? 1 : 0, $('picture-dither').checked ? 1 : 0, max);
    }
    showMessages(list, made.messages);
    drawView($('picture-view'), made.picture);
    if (made.refused) return false;
    const used = 9999 - made.left;
    $('picture-meter').value = used;
    $('picture-left').textContent = `${made.bytes.length || used} of 9999 bytes`;
    if (work.picture) work.files['bild.pcm'] = made.bytes;
    return true;
  }

  // --- The sound.

  // A WAV file's frames and rate from its header, or null for another kind of file.
  function wavFrames(bytes) {
    const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    const tag = (at) => String.fromCharCode(...bytes.subarray(at, at + 4));
    if (bytes.length < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
    let rate = 0;
    let blockAlign = 0;
    let format = 0;
    let channels = 0;
    let bits = 0;
    for (let at = 12; at + 8 <= bytes.length;) {
      const size = view.getUint32(at + 4, true);
      if (tag(at) === 'fmt ' && at + 24 <= bytes.length) {
        format = view.getUint16(at + 8, true);
        channels = view.getUint16(at + 10, true);
        rate = view.getUint32(at + 12, true);
        blockAlign = view.getUint16(at + 20, true);
        bits = view.getUint16(at + 22, true);
      } else if (tag(at) === 'data' && rate > 0 && blockAlign > 0) {
        const dataBytes = Math.min(size, bytes.length - at - 8);
        return { frames: Math.floor(dataBytes / blockAlign), rate, format, channels, bits,
                 blockAlign, data: at + 8, view };
      }
      at += 8 + size + (size & 1);
    }
    return null;
  }

  // The samples of a plain 16-bit PCM WAV file mixed to one channel as the kit's sound reader
  // mixes them (each sample over 32768, the channels' mean); null for any other layout.
  function wavSamples(wav) {
    if (wav.format !== 1 || wav.bits !== 16 || wav.channels < 1 ||
        wav.blockAlign !== 2 * wav.channels) return null;
    const mono = new Float32Array(wav.frames);
    for (let f = 0; f < wav.frames; ++f) {
      let sum = 0;
      for (let c = 0; c < wav.channels; ++c)
        sum += Math.fround(wav.view.getInt16(wav.data + f * wav.blockAlign + 2 * c, true) / 32768);
      mono[f] = sum / wav.channels;
    }
    return mono;
  }

  // A sound at the tick rate, mixed to one channel. A WAV file at the tick rate to within a
  // ten-thousandth (16572 per second) is taken sample for sample, as the kit takes it
  // (at_tick_rate in kit/sample_file.h); any other sound as the browser decodes it, resampled,
  // a WAV file's length then the kit's (its frames at the tick rate, rounded).
  async function decodeSound(bytes) {
    const wav = wavFrames(bytes);
    const asItIs = wav && Math.abs(wav.rate - tickRate) < 1e-4 * tickRate;
    // The browser's decoder moves such samples by a fraction of a step; read them as they are.
    const own = asItIs ? wavSamples(wav) : null;
    if (own) return own;
    const context = new OfflineAudioContext(1, 1, asItIs ? wav.rate : tickRate);
    const buffer = await context.decodeAudioData(bytes.slice().buffer);
    const length = !wav ? buffer.length
      : asItIs ? wav.frames : Math.round(wav.frames * tickRate / wav.rate);
    const mono = new Float32Array(length);
    for (let c = 0; c < buffer.numberOfChannels; ++c) {
      const channel = buffer.getChannelData(c);
      for (let i = 0; i < Math.min(mono.length, channel.length); ++i) mono[i] += channel[i];
    }
    if (buffer.numberOfChannels > 1) for (let i = 0; i < mono.length; ++i) mono[i] /= buffer.numberOfChannels;
    return mono;
  }

  let decodedSound = null;  // {bytes, samples}: the last sound decoded
  async function buildSound() {
    const list = $('sound-messages');
    if (!work.sound) {
      const size = (work.files['sp.smp'] || []).length;
      $('sound-left').textContent = `the show's own sound, ${(size / tickRate).toFixed(2)} s`;
      showMessages(list, []);
      return true;
    }
    if (!decodedSound || decodedSound.bytes !== work.sound.bytes) {
      try {
        decodedSound = { bytes: work.sound.bytes, samples: await decodeSound(work.sound.bytes) };
      } catch (error) {
        showMessages(list, [{ severity: 'error', text: `${work.sound.name} cannot be read as a ` +
          'sound: give a WAV, Ogg, MP3 or FLAC file' }]);
        return false;
      }
    }
    const made = callCore('studio_sample', decodedSound.samples, decodedSound.samples.length,
      $('sound-cut').checked ? 1 : 0, $('sound-loop').checked ? 1 : 0,
      $('sound-keep-level').checked ? 1 : 0);
    showMessages(list, made.messages);
    const seconds = (decodedSound.samples.length / tickRate).toFixed(2);
    $('sound-left').textContent = made.left >= 0 ? `${seconds} s, ${(made.left / tickRate).toFixed(2)} s left`
      : `${seconds} s, ${(-made.left / tickRate).toFixed(2)} s too long`;
    if (made.refused) return false;
    work.files['sp.smp'] = made.bytes;
    return true;
  }

  // --- Keeping the work in the browser.

  const store = {
    open() {
      return new Promise((ok, fail) => {
        const request = indexedDB.open('retrace-studio', 1);
        request.onupgradeneeded = () => request.result.createObjectStore('work');
        request.onsuccess = () => ok(request.result);
        request.onerror = () => fail(request.error);
      });
    },
    async get() {
      const db = await this.open();
      return new Promise((ok, fail) => {
        const request = db.transaction('work').objectStore('work').get('current');
        request.onsuccess = () => ok(request.result || null);
        request.onerror = () => fail(request.error);
      });
    },
    async put(value) {
      const db = await this.open();
      return new Promise((ok, fail) => {
        const transaction = db.transaction('work', 'readwrite');
        transaction.objectStore('work').put(value, 'current');
        transaction.oncomplete = () => ok();
        transaction.onerror = () => fail(transaction.error);
      });
    },
  };

  const optionIds = ['font-scheme', 'font-ramp', 'font-weight', 'font-family', 'picture-fit',
    'picture-dither', 'picture-max', 'sound-keep-level', 'sound-cut', 'sound-loop',
    'preview-answer', 'preview-frame'];
  function readOptions() {
    const options = {};
    for (const id of optionIds) {
      const element = $(id);
      options[id] = element.type === 'checkbox' ? element.checked : element.value;
    }
    return options;
  }
  function setOptions(options) {
    for (const id of optionIds) {
      if (!(id in options)) continue;
      const element = $(id);
      if (element.type === 'checkbox') element.checked = options[id];
      else element.value = options[id];
    }
  }

  let saving = Promise.resolve();
  function save() {
    work.options = readOptions();
    const copy = { ...work, files: { ...work.files } };
    saving = saving.then(() => store.put(copy)).catch((error) => {
      say(`Your work cannot be kept in this browser (${reasonOf(error)}): download the show to keep it.`);
    });
    stats.saved = saving;
  }

  // --- The preview: the page's player in its own thread, restarted with the files as made.

  let worker = null;
  let playId = 0;
  let playing = false;
  let seekTo = 0;  // the frame the preview runs to at once before it plays at the show's pace
  let seekClock = 0;
  let seekPaired = false;
  let audio = null;
  const waiting = new Map();
  let lastQuestion = 0;
  function ask(type, message = {}) {
    const id = ++lastQuestion;
    return new Promise((ok) => {
      waiting.set(id, ok);
      worker.postMessage({ type, id, ...message });
    });
  }
  window.studioPicture = () => ask('picture');

  function heard(event) {
    const m = event.data;
    if (m.type === 'shown') {
      if (m.playId !== playId) return;
      stats.frame = m.frame;
      stats.busyMs = m.busyMs;
      if (!stats.shownAt) {
        stats.shownAt = performance.now();
        if (stats.editAt) stats.editToPreviewMs.push(stats.shownAt - stats.editAt);
      }
      if (m.frame < seekTo) {
        // The first refresh pairs the pacer's clock with this one; each after it is one frame on.
        if (!seekPaired) worker.postMessage({ type: 'refresh', now: seekClock, restart: true });
        seekPaired = true;
        seekClock += refreshSeconds * 1000;
        worker.postMessage({ type: 'refresh', now: seekClock, restart: false });
      } else if (seekTo) {
        seekTo = 0;
        restartPacing = true;
      }
      $('preview-state').textContent = `frame ${m.frame}, ${m.seconds.toFixed(1)} s`;
    } else if (m.type === 'ended') {
      if (m.playId !== playId) return;
      playing = false;
      $('preview-state').textContent = `The show ended (status ${m.status}). ${m.message || ''}`;
    } else if (m.id && waiting.has(m.id)) {
      waiting.get(m.id)(m);
      waiting.delete(m.id);
    }
  }

  let restartPacing = false;
  let paused = false;
  function animate(now) {
    requestAnimationFrame(animate);
    if (!playing || seekTo || paused) return;
    worker.postMessage({ type: 'refresh', now, restart: restartPacing });
    restartPacing = false;
  }

  function layout() {
    const screen = $('screen');
    const ratio = window.devicePixelRatio || 1;
    if (worker) {
      worker.postMessage({ type: 'layout', w: Math.round(screen.clientWidth * ratio),
        h: Math.round(screen.clientHeight * ratio) });
    }
  }

  async function startAudio() {
    if (audio || !window.AudioContext || !worker) return;
    audio = {};
    try {
      const context = new AudioContext({ sampleRate: soundRate, latencyHint: 'interactive' });
      await context.audioWorklet.addModule('audio-worklet.js');
      const node = new AudioWorkletNode(context, 'retrace-sound', { numberOfInputs: 0,
        outputChannelCount: [1] });
      node.connect(context.destination);
      if (context.state !== 'running') await context.resume();
      const channel = new MessageChannel();
      node.port.postMessage({ port: channel.port1 }, [channel.port1]);
      worker.postMessage({ type: 'audio', port: channel.port2 }, [channel.port2]);
    } catch (error) {
      $('preview-state').textContent = `No sound: ${reasonOf(error)}; the preview plays silently.`;
    }
  }

  function showFiles() {
    return showFileNames.filter((name) => work.files[name])
      .map((name) => ({ name, bytes: work.files[name] }));
  }

  async function preview() {
    const files = showFiles();
    const { errors, lines } = await ask('check', { files });
    stats.checkLines = lines;
    stats.errors = errors;
    showMessages($('check-messages'), lines.map((text) => ({
      severity: /\berror\b/.test(text) ? 'error' : /\bwarning\b/.test(text) ? 'warning' : 'note',
      text, said: true })));
    if (errors > 0) {
      $('preview-state').textContent = `The show has ${errors} error${errors > 1 ? 's' : ''}: ` +
        'mend them and it plays again.';
      return;
    }
    ++playId;
    stats.playId = playId;
    stats.shownAt = 0;
    playing = true;
    seekTo = Math.max(0, Number($('preview-frame').value) || 0);
    seekClock = 0;
    seekPaired = false;
    restartPacing = true;
    worker.postMessage({ type: 'play', files, id: playId,
      options: { typed: $('preview-answer').value, ega: false, raw: false, escAfter: 0 } });
  }

  // --- Edits: each one makes its file again, then the show plays again once typing settles.

  let settleTimer = 0;
  let building = Promise.resolve();
  const dirty = new Set();
  // Typing waits to settle (waitMs); a file or an option given is made at once.
  function edited(part, waitMs = 0) {
    stats.editAt = performance.now();
    dirty.add(part);
    clearTimeout(settleTimer);
    settleTimer = setTimeout(rebuild, waitMs);
  }

  function rebuild() {
    const parts = [...dirty];
    dirty.clear();
    building = building.then(async () => {
      let ok = true;
      for (const part of parts) {
        if (part === 'scroll') ok = buildText(0) && ok;
        else if (part === 'wave') ok = buildText(1) && ok;
        else if (part === 'font') ok = (await buildFont()) && ok;
        else if (part === 'picture') ok = (await buildPicture()) && ok;
        else if (part === 'sound') ok = (await buildSound()) && ok;
      }
      save();
      if (!ok) {
        $('preview-state').textContent = 'The preview plays the last files that could be made.';
      }
      await preview();
    }).catch((error) => say(`Something went wrong: ${reasonOf(error)}`));
    stats.building = building;
  }
  // --- Files in and out.

  const readFile = async (file) => new Uint8Array(await file.arrayBuffer());

  async function openShow(fileList) {
    const given = {};
    for (const file of fileList) {
      const bytes = await readFile(file);
      if (/\.zip$/i.test(file.name)) {
        let entries;
        try {
          entries = fflate.unzipSync(bytes);
        } catch (error) {
          showMessages($('show-messages'), [{ severity: 'error',
            text: `${file.name} cannot be opened as a ZIP (${reasonOf(error)})` }]);
          return;
        }
        for (const [path, data] of Object.entries(entries)) {
          const name = path.split('/').pop().toLowerCase();
          if (showFileNames.includes(name)) given[name] = data;
        }
      } else if (showFileNames.includes(file.name.toLowerCase())) {
        given[file.name.toLowerCase()] = bytes;
      }
    }
    const missing = showFileNames.filter((name) => !given[name]);
    if (missing.length === showFileNames.length) {
      showMessages($('show-messages'), [{ severity: 'error',
        text: `none of the show's files (${showFileNames.join(', ')}) is there` }]);
      return;
    }
    showMessages($('show-messages'), missing.map((name) => ({ severity: 'note',
      text: `${name} is not there: the studio keeps its own` })));
    Object.assign(work.files, given);
    loadFromFiles(Object.keys(given));
    for (const part of ['scroll', 'wave', 'font', 'picture', 'sound']) dirty.add(part);
    rebuild();
  }

  // Takes the stored texts back into the editors and the other files as they are.
  function loadFromFiles(names) {
    for (const [kind, name, id] of [[0, 'text1.cod', 'scroll-text'], [1, 'text2.cod', 'wave-text']]) {
      if (!names.includes(name)) continue;
      const made = callCore('studio_text_markup', kind, work.files[name], work.files[name].length);
      $(id).value = new TextDecoder().decode(made.bytes);
    }
    if (names.includes('font32.fnt')) work.font = { kind: 'builtin' };
    if (names.includes('bild.pcm')) work.picture = null;
    if (names.includes('sp.smp')) work.sound = null;
  }

  function download(blob, name) {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  // The five files in one ZIP, stored as they are (the sample and picture hardly shrink).
  function showZip() {
    const entries = {};
    for (const name of showFileNames) entries[name] = work.files[name];
    return fflate.zipSync(entries, { level: 6, mtime: new Date(2000, 0, 1) });
  }
  window.studioZip = showZip;

  async function fetchText(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return response.text();
  }
  async function fetchBytes(url) {
    const response = await fetch(url);
    if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
    return new Uint8Array(await response.arrayBuffer());
  }

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    }
    return btoa(text);
  }
  // A script string that is also safe inside an HTML script element.
  const scriptString = (text) => JSON.stringify(text).replace(/</g, '\\u003c')
    .replace(/\u2028/g, '\\u2028').replace(/\u2029/g, '\\u2029');
  const scriptBody = (text) => text.replace(/<\//g, '<\\/');

  // The show as one page that plays it, put together as the kit's web command does.
  async function onePage() {
    const title = 'A retrace show';
    const [html, wasm, glue, pacing, playerWorker, page, worklet, icon] = await Promise.all([
      fetchText('index.html'), fetchBytes('retrace.wasm'), fetchText('retrace.js'),
      fetchText('pacing.js'), fetchText('player-worker.js'), fetchText('player.js'),
      fetchText('audio-worklet.js'), fetchBytes('favicon.png')]);
    let inline = `window.retraceInline = {\n  title: ${scriptString(title)},\n` +
      `  wasm: "${base64(wasm)}",\n  worklet: ${scriptString(worklet)},\n` +
      `  worker: ${scriptString(`${glue}\n${pacing}\n${playerWorker}`)},\n  show: {\n`;
    for (const name of showFileNames) inline += `    "${name}": "${base64(work.files[name])}",\n`;
    inline += '  },\n};\n';
    const open = '<!--retrace:scripts-->';
    const close = '<!--/retrace:scripts-->';
    const titleTag = '<title>retrace</title>';
    const iconLink = 'href="favicon.png"';
    const from = html.indexOf(open);
    const to = html.indexOf(close);
    if (from < 0 || to < from || !html.includes(titleTag) || !html.includes(iconLink)) {
      throw new Error('the player\'s page lacks the places for its scripts');
    }
    const scripts = `<script>\n${inline}</script>\n<script>\n${scriptBody(page)}\n</script>\n`;
    // Replaced by function, so that no "$" in the scripts is read as a pattern.
    return (html.slice(0, from) + scripts + html.slice(to + close.length))
      .replace(titleTag, () => `<title>${title}</title>`)
      .replace(iconLink, () => `href="data:image/png;base64,${base64(icon)}"`);
  }

  async function refuseWithErrors(what) {
    await building;
    if (stats.errors === 0) return false;
    showMessages($('show-messages'), [{ severity: 'error',
      text: `the show has errors (beside the preview): mend them before ${what}` }]);
    return true;
  }

  // --- Wiring.

  function wire() {
    $('scroll-text').addEventListener('input', () => edited('scroll', settleMs));
    $('wave-text').addEventListener('input', () => edited('wave', settleMs));
    $('font-file').addEventListener('change', async (e) => {
      const file = e.target.files[0];
      if (!file) return;
      work.font = { kind: 'file', name: file.name, bytes: await readFile(file) };
      edited('font');
    });
    $('font-family').addEventListener('change', (e) => {
      if (!e.target.value.trim()) return;
      work.font = { kind: 'family', family: e.target.value.trim() };
      edited('font');
    });
    $('font-sheet').addEventListener('change', async (e) => {
      const file = e.target.files[0];
      if (!file) return;
      work.font = { kind: 'sheet', name: file.name, bytes: await readFile(file) };
      edited('font');
    });
    for (const id of ['font-scheme', 'font-ramp', 'font-weight']) {
      $(id).addEventListener('change', () => { if (work.font.kind !== 'builtin') edited('font'); });
    }
    const takePicture = async (file) => {
      work.picture = { name: file.name, type: file.type, bytes: await readFile(file) };
      edited('picture');
    };
    const takeSound = async (file) => {
      work.sound = { name: file.name, type: file.type, bytes: await readFile(file) };
      edited('sound');
    };
    $('picture-file').addEventListener('change', (e) => e.target.files[0] && takePicture(e.target.files[0]));
    $('sound-file').addEventListener('change', (e) => e.target.files[0] && takeSound(e.target.files[0]));
    for (const id of ['picture-fit', 'picture-dither', 'picture-max']) {
      $(id).addEventListener('change', () => { if (work.picture) edited('picture'); });
    }
    for (const id of ['sound-keep-level', 'sound-cut', 'sound-loop']) {
      $(id).addEventListener('change', () => { if (work.sound) edited('sound'); });
    }
    for (const [zone, take] of [['picture-drop', takePicture], ['sound-drop', takeSound]]) {
      const element = $(zone);
      element.addEventListener('dragover', (e) => { e.preventDefault(); element.classList.add('dragging'); });
      element.addEventListener('dragleave', () => element.classList.remove('dragging'));
      element.addEventListener('drop', (e) => {
        e.preventDefault();
        element.classList.remove('dragging');
        if (e.dataTransfer.files[0]) take(e.dataTransfer.files[0]);
      });
    }
    $('sound-hear').addEventListener('click', async () => {
      await startAudio();
      $('preview-answer').value = 'y';
      $('preview-frame').value = 0;
      preview();
    });
    $('preview-restart').addEventListener('click', () => { save(); preview(); });
    $('preview-pause').addEventListener('click', (e) => {
      paused = !paused;
      restartPacing = true;
      e.target.setAttribute('aria-pressed', String(paused));
      e.target.textContent = paused ? 'Go on' : 'Pause';
    });
    $('preview-answer').addEventListener('change', () => { save(); preview(); });
    $('download-zip').addEventListener('click', async () => {
      if (await refuseWithErrors('downloading it')) return;
      download(new Blob([showZip()], { type: 'application/zip' }), 'show.zip');
    });
    $('download-page').addEventListener('click', async () => {
      if (await refuseWithErrors('making its page')) return;
      try {
        download(new Blob([await onePage()], { type: 'text/html' }), 'show.html');
      } catch (error) {
        showMessages($('show-messages'), [{ severity: 'error',
          text: `the page cannot be made: ${reasonOf(error)}` }]);
      }
    });
    $('open-show').addEventListener('change', (e) => openShow(e.target.files));
    $('open-folder').addEventListener('change', (e) => openShow(e.target.files));
    $('start-over').addEventListener('click', async () => {
      await builtinWork();
      for (const part of ['scroll', 'wave', 'font', 'picture', 'sound']) dirty.add(part);
      rebuild();
    });
    window.addEventListener('pointerdown', startAudio, { once: true });
    window.addEventListener('resize', layout);
  }

  async function builtinWork() {
    work.files = {};
    await Promise.all(showFileNames.map(async (name) => {
      work.files[name] = await fetchBytes(`show/${name}`);
    }));
    work.font = { kind: 'builtin' };
    work.picture = null;
    work.sound = null;
    loadFromFiles(showFileNames);
  }

  async function start() {
    try {
      core = await createStudioCore();
      for (const line of core.UTF8ToString(core._studio_ramps()).split('\n').filter((l) => l)) {
        const [name, colours, description] = line.split('\t');
        const option = document.createElement('option');
        option.value = name;
        option.textContent = `${name} (${colours}): ${description}`;
        $('font-ramp').append(option);
      }
      const kept = await store.get().catch(() => null);
      if (kept && kept.files && showFileNames.every((name) => kept.files[name])) {
        Object.assign(work, kept);
        setOptions(kept.options || {});
        $('scroll-text').value = kept.scrollText;
        $('wave-text').value = kept.waveText;
        say('Your work, as you left it.');
      } else {
        await builtinWork();
        say('The built-in show: change anything and the preview follows.');
      }
      worker = new Worker('player-worker.js');
      const wasm = await fetchBytes('retrace.wasm');
      const ready = new Promise((ok, fail) => {
        worker.onmessage = (event) => (event.data.type === 'ready' ? ok()
          : fail(new Error(event.data.message)));
      });
      const canvas = $('screen').transferControlToOffscreen();
      worker.postMessage({ type: 'start', wasm, canvas }, [wasm.buffer, canvas]);
      await ready;
      worker.onmessage = heard;
      layout();
      wire();
      requestAnimationFrame(animate);
      stats.state = 'ready';
      for (const part of ['scroll', 'wave', 'font', 'picture', 'sound']) dirty.add(part);
      rebuild();
    } catch (error) {
      stats.state = 'failed';
      say(`The studio could not start: ${reasonOf(error)}`);
    }
  }

  start();
})();
