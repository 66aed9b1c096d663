// The player's own thread: runs the show, draws its pictures into the page's canvas (handed over
// as an OffscreenCanvas) and sends its sound straight to the sound worklet, so that the page's
// thread only relays the keyboard and the display's refreshes. Each refresh the page names
// resumes the suspended player up to the moment the pacer names; the player stops again at that
// retrace and hands over the newest picture.
'use strict';
// Served, the player and the pacer come beside this file; in the one-file page they come before
// it in the same script.
if (typeof createRetrace === 'undefined') importScripts('retrace.js', 'pacing.js');

(function () {
  // Falling further behind than this (a stalled machine) starts the pacing again from where the
  // show stands instead of rushing through the missed time.
  const pacer = new RetracePacer(1 / 70.086, 4 / 70.086);

  let player = null;
  let screen = null;  // the page's canvas: the picture enlarged by whole numbers
  let screenContext = null;
  // The picture at its native size, as the player scanned it out.
  const source = new OffscreenCanvas(1, 1);
  const sourceContext = source.getContext('2d', { alpha: false });
  let target = null;  // the picture's area on the page in device pixels
  let audioPort = null;
  let resumeShow = null;  // the suspended player's way back in
  let stopRequested = false;
  let running = null;  // the promise of the running show
  let playId = 0;
  let shownSeconds = 0;
  let picture = null;  // what was last drawn: its ImageData over the player's memory, its frame
  let drawn = null;  // the pixels last drawn into the canvases, to tell which rows changed
  let busyMs = 0;  // the player's and the drawing's time, over the refreshes of this show
  // Where the time besides the player's own goes: finding the rows that changed, copying them
  // into the canvas and enlarging them, the sound and the message of each picture; and how many
  // rows were drawn of how many shown.
  const costs = { compareMs: 0, drawMs: 0, messageMs: 0, rowsDrawn: 0, rows: 0 };

  const send = (message, transfer = []) => postMessage(message, transfer);

  // The least whole factor that reaches the target: the browser's smooth step then only shrinks.
  // A new size clears the canvas: the picture is drawn again whole.
  function fitScreen() {
    if (!screen || !target || source.width < 2) return;
    const w = source.width * Math.max(1, Math.ceil(target.w / source.width));
    const h = source.height * Math.max(1, Math.ceil(target.h / source.height));
    if (screen.width === w && screen.height === h) return;
    screen.width = w;
    screen.height = h;
    screenContext.imageSmoothingEnabled = false;
    screenContext.drawImage(source, 0, 0, w, h);
  }

  // Draws only the rows whose pixels differ from the picture drawn last, as the window does: a
  // frame of the show mostly moves its scroller and wave line and leaves the rest as it was. The
  // changed runs go into the native canvas first and are enlarged onto the screen after: a copy
  // into the native canvas while the screen still draws from it would make the browser copy it
  // whole. Returns how many rows it drew.
  function drawChanged(p) {
    const pixels = new Uint32Array(picture.buffer, p.pixels, p.width * p.height);
    const fresh = !drawn || drawn.length !== pixels.length;
    if (fresh) drawn = new Uint32Array(pixels.length);
    const runs = [];
    let runFrom = -1;
    const begun = performance.now();
    for (let y = 0; y <= p.height; ++y) {
      let changed = false;
      if (y < p.height) {
        const from = y * p.width;
        const to = from + p.width;
        changed = fresh;
        for (let i = from; !changed && i < to; ++i) changed = pixels[i] !== drawn[i];
        if (changed) drawn.set(pixels.subarray(from, to), from);
      }
      if (changed && runFrom < 0) runFrom = y;
      if (!changed && runFrom >= 0) {
        runs.push([runFrom, y]);
        runFrom = -1;
      }
    }
    const compared = performance.now();
    costs.compareMs += compared - begun;
    let rows = 0;
    for (const [from, to] of runs) {
      sourceContext.putImageData(picture.image, 0, 0, 0, from, p.width, to - from);
      rows += to - from;
    }
    if (screen && screen.width >= 2) {
      const factor = screen.height / source.height;
      for (const [from, to] of runs) {
        screenContext.drawImage(source, 0, from, source.width, to - from, 0, from * factor,
          screen.width, (to - from) * factor);
      }
    }
    costs.drawMs += performance.now() - compared;
    return rows;
  }

  function present(p, resume) {
    if (p.width !== source.width || p.height !== source.height) {
      source.width = p.width;
      source.height = p.height;
      drawn = null;  // a canvas sized again is cleared
    }
    // One view of the player's picture for as long as it stays where it is (the memory can grow).
    const buffer = player.HEAPU8.buffer;
    if (!picture || picture.buffer !== buffer || picture.pixels !== p.pixels ||
        picture.image.width !== p.width || picture.image.height !== p.height) {
      const bytes = new Uint8ClampedArray(buffer, p.pixels, p.width * p.height * 4);
      picture = { buffer, pixels: p.pixels, image: new ImageData(bytes, p.width, p.height) };
    }
    picture.frame = p.frame;
    fitScreen();
    costs.rowsDrawn += drawChanged(p);
    costs.rows += p.height;
    shownSeconds = p.seconds;
    const told = performance.now();
    if (audioPort && p.sampleCount > 0) {
      const pcm = new Int16Array(buffer, p.samples, p.sampleCount);
      const chunk = new Float32Array(p.sampleCount);
      for (let i = 0; i < chunk.length; ++i) chunk[i] = pcm[i] / 32768;
      audioPort.postMessage(chunk, [chunk.buffer]);
    }
    send({ type: 'shown', playId, frame: p.frame, seconds: p.seconds, width: p.width,
      height: p.height, lampLit: p.lampLit, note: p.note, busyMs, costs });
    costs.messageMs += performance.now() - told;
    if (stopRequested) {
      resume(-1);
      return;
    }
    resumeShow = resume;
  }

  // The files as the page read them: each the start of a file of `size` bytes.
  function giveFiles(files) {
    const namePointer = player._malloc(256);
    player._web_clear_files();
    for (const { name, bytes, size } of files) {
      player.stringToUTF8(name, namePointer, 256);
      const data = player._malloc(Math.max(1, bytes.length));
      player.HEAPU8.set(bytes, data);
      player._web_add_file(namePointer, data, bytes.length, size ?? bytes.length);
      player._free(data);
    }
    player._free(namePointer);
  }

  async function play({ files, options, id }) {
    if (running) {
      stopRequested = true;
      if (resumeShow) {
        const resume = resumeShow;
        resumeShow = null;
        resume(-1);
      }
      await running;
    }
    stopRequested = false;
    playId = id;
    giveFiles(files);
    pacer.restart();
    shownSeconds = 0;
    busyMs = 0;
    running = player.ccall('web_run', 'number',
      ['number', 'number', 'string', 'number', 'number'],
      [options.ega ? 1 : 0, options.raw ? 1 : 0, options.typed, options.escAfter, options.seconds],
      { async: true });
    const status = await running;
    running = null;
    resumeShow = null;
    if (stopRequested) return;
    send({ type: 'ended', playId: id, status, message: player.UTF8ToString(player._web_message()) });
  }

  const handlers = {
    async start({ wasm, canvas }) {
      screen = canvas;
      screenContext = screen.getContext('2d', { alpha: false, desynchronized: true });
      try {
        // The bytes are handed in: the glue's own fetch does not work everywhere.
        player = await createRetrace({ wasmBinary: wasm, onPresent: present });
        const readLimits = {};
        for (const line of player.UTF8ToString(player._web_read_limits()).split('\n')) {
          const [name, length] = line.split(' ');
          if (name) readLimits[name] = Number(length);
        }
        send({ type: 'ready', readLimits });
      } catch (error) {
        send({ type: 'failed', message: error.message });
      }
    },
    layout({ w, h }) {
      target = { w, h };
      fitScreen();
    },
    audio({ port }) {
      audioPort = port;
    },
    // Checks the files as the kit's check does.
    check({ files, id }) {
      giveFiles(files);
      const errors = player._web_check_files();
      const lines = player.UTF8ToString(player._web_report()).split('\n').filter((l) => l);
      send({ type: 'checked', id, errors, lines });
    },
    play,
    // A refresh of the display at `now` (the page's clock); `restart` after the page held the show.
    refresh({ now, restart }) {
      if (restart) pacer.restart();
      if (!resumeShow) return;
      const begun = performance.now();
      const moment = pacer.target(now, shownSeconds);
      if (moment === null) return;
      const resume = resumeShow;
      resumeShow = null;
      resume(moment);
      busyMs += performance.now() - begun;
    },
    key({ make, down }) {
      if (player) player._web_key(make, down ? 1 : 0);
    },
    // The picture last drawn, at its native size, as RGBA bytes.
    picture({ id }) {
      if (!picture) {
        send({ type: 'picture', id, frame: 0, width: 0, height: 0, rgba: new Uint8Array(0) });
        return;
      }
      const rgba = new Uint8Array(sourceContext.getImageData(0, 0, source.width, source.height).data.buffer);
      send({ type: 'picture', id, frame: picture.frame, width: source.width, height: source.height,
        rgba }, [rgba.buffer]);
    },
  };

  self.onmessage = (event) => handlers[event.data.type](event.data);
})();
