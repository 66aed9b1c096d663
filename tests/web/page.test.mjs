// The page in Debian's headless chromium: served over http, and as the one self-contained file
// the kit exports. A user's path through it: the prompt answered, the picture as the native player
// draws it, the sound playing, Esc ending the show. Real-time bounds are loose: the machine is
// shared.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, truncateSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { builtinShow, launchBrowser, player, readPng, rendererPeakMemory, serveFolder, site,
  temporaryFolder } from './support.mjs';

const kit = process.env.RETRACE_KIT;

async function waitFor(page, condition, what, timeout = 30000, ...args) {
  try {
    await page.waitForFunction(condition, { timeout, polling: 50 }, ...args);
  } catch {
    const stats = await page.evaluate(() => JSON.stringify(window.retraceStats));
    assert.fail(`${what} did not happen; the page stands at ${stats}`);
  }
}

// Holds the show, takes the picture it shows and its frame, the page as the browser shows it
// (a PNG of the canvas's area), saves the picture with the page's screenshot button into
// `downloads`, and lets the show go on.
async function heldPicture(page, downloads) {
  const session = await page.createCDPSession();
  await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const held = await page.evaluate(async () => {
    window.retraceControl.hold = true;
    await new Promise((ok) => setTimeout(ok, 100));
    const frame = window.retraceStats.frame;
    const { width, height } = window.retraceStats.picture;
    return { frame, width, height, rgba: await window.retracePicture() };
  });
  const box = await page.$eval('#screen', (e) => {
    const r = e.getBoundingClientRect();
    return { x: r.x, y: r.y, width: r.width, height: r.height, ratio: window.devicePixelRatio };
  });
  const shown = join(downloads, 'shown.png');
  await page.screenshot({ path: shown, clip: { x: box.x, y: box.y, width: box.width, height: box.height } });
  await page.click('#screenshot');
  const saved = join(downloads, `retrace-frame-${held.frame}.png`);
  for (let i = 0; i < 100 && !existsSync(saved); ++i) await new Promise((ok) => setTimeout(ok, 100));
  await page.evaluate(() => { window.retraceControl.hold = false; });
  return { ...held, saved, shown, shownSize: `${box.width * box.ratio}x${box.height * box.ratio}` };
}

function firstDifferingPixel(rgb, channels, native) {
  for (let i = 0, j = 0; j < native.rgb.length; i += channels, j += 3) {
    if (rgb[i] !== native.rgb[j] || rgb[i + 1] !== native.rgb[j + 1] ||
        rgb[i + 2] !== native.rgb[j + 2]) return j / 3;
  }
  return -1;
}

// The picture on the page and the page's screenshot of it are the native player's screenshot of
// the same frame.
function assertLikeNative(folder, held) {
  const path = join(folder, `native-${held.frame}.png`);
  execFileSync(player, ['--headless', '--builtin', '--type', 'n', '--esc-after', String(held.frame),
    '--screenshot', `${held.frame}:${path}`]);
  const native = readPng(path);
  assert.equal(`${held.width}x${held.height}`, `${native.width}x${native.height}`);
  assert.equal(firstDifferingPixel(Buffer.from(held.rgba, 'base64'), 4, native), -1,
    `frame ${held.frame} on the page`);
  assert.ok(existsSync(held.saved), `the screenshot button saved no ${held.saved}`);
  const saved = readPng(held.saved);
  assert.equal(`${saved.width}x${saved.height}`, `${native.width}x${native.height}`);
  assert.equal(firstDifferingPixel(saved.rgb, 3, native), -1, `the screenshot of frame ${held.frame}`);
  const shown = readPng(held.shown);
  assert.equal(`${shown.width}x${shown.height}`, held.shownSize, 'the shown picture in device pixels');
  assertSharpEnlargement(shown, native);
}

// The native pixels an output pixel takes its colour from along an axis, by the window's rule:
// enlarged by the least whole factor that reaches the output, then sampled linearly.
function axisSources(native, out) {
  const factor = Math.max(1, Math.ceil(out / native));
  const sources = [];
  for (let i = 0; i < out; ++i) {
    const at = Math.min(Math.max(((i + 0.5) * native * factor) / out - 0.5, 0), native * factor - 1);
    sources.push([Math.floor(Math.floor(at) / factor), Math.floor(Math.ceil(at) / factor)]);
  }
  return sources;
}

// The picture as the page shows it, enlarged to the canvas's area: where the rule takes an output
// pixel from one native pixel it is that pixel's colour, and elsewhere a blend of the (at most
// four) native pixels it takes from. A plain smooth enlargement blurs every edge; a misplaced or
// mis-scaled picture puts the wrong colours in place.
function assertSharpEnlargement(shown, native) {
  const columns = axisSources(native.width, shown.width);
  const rows = axisSources(native.height, shown.height);
  const slack = 2;
  let whole = 0;
  for (let y = 0; y < shown.height; ++y) {
    for (let x = 0; x < shown.width; ++x) {
      const from = [];
      for (const r of new Set(rows[y])) for (const c of new Set(columns[x])) from.push(r * native.width + c);
      if (from.length === 1) ++whole;
      for (let k = 0; k < 3; ++k) {
        const v = shown.rgb[(y * shown.width + x) * 3 + k];
        const values = from.map((i) => native.rgb[i * 3 + k]);
        const low = Math.min(...values) - slack;
        const high = Math.max(...values) + slack;
        if (v < low || v > high) {
          assert.fail(`the shown picture at ${x},${y} (of ${shown.width}x${shown.height}) has ` +
            `${v} in channel ${k}, outside ${low}..${high} from native pixels ${from}`);
        }
      }
    }
  }
  assert.ok(whole > shown.width * shown.height * 0.15, `only ${whole} pixels shown from one native pixel`);
}

// What the page says to the console that is an error, and the requests that fail or are
// refused (a 404 of a missing icon among them), from the page's load on.
function watchProblems(page) {
  const problems = [];
  const warnings = [];
  page.on('console', (m) => {
    if (m.type() === 'error') problems.push(`console: ${m.text()}`);
    if (m.type() === 'warn' || m.type() === 'warning') warnings.push(m.text());
  });
  page.on('pageerror', (error) => problems.push(`uncaught: ${error.message}`));
  page.on('requestfailed', (r) => problems.push(`failed: ${r.url().slice(0, 80)} ${r.failure()?.errorText}`));
  page.on('response', (r) => {
    if (r.status() >= 400) problems.push(`${r.status()}: ${r.url()}`);
  });
  return { problems, warnings };
}

// The prompt, the show with sound, its pace, its picture, and its end by Esc; nothing goes wrong
// on the way.
async function playThrough(t, page, url, folder) {
  const watched = watchProblems(page);
  await page.goto(url);
  await waitFor(page, () => window.retraceStats.state === 'playing' && window.retraceStats.pictures > 5,
    'the prompt');
  assert.equal(await page.evaluate(() => window.retraceStats.frame), 0, 'the prompt waits for a key');
  await page.keyboard.press('y');
  await waitFor(page, () => window.retraceStats.frame > 140, 'the show starting');
  const before = await page.evaluate(() => [window.retraceStats.frame, performance.now()]);
  await new Promise((ok) => setTimeout(ok, 2000));
  const after = await page.evaluate(() => [window.retraceStats.frame, performance.now()]);
  const rate = ((after[0] - before[0]) * 1000) / (after[1] - before[1]);
  assert.ok(rate > 45 && rate < 80, `the show runs at ${rate.toFixed(1)} frames a second`);

  await waitFor(page, () => window.retraceStats.audio.played > 48000 &&
    window.retraceStats.audio.peak > 0.05, 'the sound playing');

  const downloads = join(folder, 'downloads');
  mkdirSync(downloads, { recursive: true });
  assertLikeNative(folder, await heldPicture(page, downloads));
  await page.screenshot({ path: join(folder, 'page.png') });

  await page.keyboard.press('Escape');
  await waitFor(page, () => window.retraceStats.state === 'ended', 'the end after Esc');
  assert.equal(await page.evaluate(() => window.retraceStats.status), 0);
  assert.match(await page.$eval('#status', (e) => e.textContent), /has ended/);
  assert.deepEqual(watched.problems, [], 'errors and failed requests');
  return watched;
}

test('the page, served over http, plays the built-in show through to Esc', async (t) => {
  const folder = temporaryFolder(t);
  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 800 });
  await playThrough(t, page, await serveFolder(t, site), folder);
  if (process.env.RETRACE_KEEP_SCREENSHOT) {
    execFileSync('cp', [join(folder, 'page.png'), process.env.RETRACE_KEEP_SCREENSHOT]);
  }
});

test('the page takes its options from the address, checks and plays the shows it is given, goes full screen', async (t) => {
  const folder = temporaryFolder(t);
  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  const base = await serveFolder(t, site);
  // ?type=n answers the prompt: the show runs with no key pressed; ?adapter=ega draws 200 lines.
  await page.goto(`${base}?type=n&adapter=ega&sound-model=raw`);
  await waitFor(page, () => window.retraceStats.frame > 10, 'the show starting by itself');
  assert.equal(await page.evaluate(() => window.retraceStats.picture.height), 200);

  // A folder of the show's files short of one: the page says what the check says and keeps on.
  const own = join(folder, 'own');
  mkdirSync(own);
  const paths = [];
  for (const f of builtinShow().filter((f) => f.name !== 'text2.cod')) {
    writeFileSync(join(own, f.name), f.bytes);
    paths.push(join(own, f.name));
  }
  const input = await page.$('#open-files');
  await input.uploadFile(...paths);
  await waitFor(page, () => /text2\.cod/.test(document.getElementById('messages').textContent),
    'the check\'s findings');
  assert.match(await page.$eval('#messages', (e) => e.textContent), /not started/);
  assert.equal(await page.evaluate(() => window.retraceStats.state), 'playing');

  // The whole show: it starts again from its own files.
  writeFileSync(join(own, 'text2.cod'), builtinShow().find((f) => f.name === 'text2.cod').bytes);
  await input.uploadFile(...paths, join(own, 'text2.cod'));
  await waitFor(page, () => /Your show/.test(document.getElementById('status').textContent),
    'the own show starting');
  await waitFor(page, () => window.retraceStats.frame > 10, 'the own show running');

  // The five files dropped on the page: the check passes and the show starts again.
  const restarted = await page.evaluate(() => window.retraceStats.startedAt);
  await page.evaluate(async () => {
    const transfer = new DataTransfer();
    for (const name of ['font32.fnt', 'text1.cod', 'text2.cod', 'bild.pcm', 'sp.smp']) {
      const bytes = await (await fetch(`show/${name}`)).arrayBuffer();
      transfer.items.add(new File([bytes], name.toUpperCase()));
    }
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true }));
  });
  await waitFor(page, (before) => window.retraceStats.startedAt > before &&
    window.retraceStats.frame > 10, 'the dropped show running', 30000, restarted);

  // Full screen from its button, and back.
  await page.click('#fullscreen');
  await waitFor(page, () => document.fullscreenElement !== null, 'full screen');
  await page.keyboard.down('Alt');
  await page.keyboard.press('Enter');
  await page.keyboard.up('Alt');
  await waitFor(page, () => document.fullscreenElement === null, 'leaving full screen by Alt+Enter');
});

// ?seconds= ends the show by itself once its virtual clock reaches them, as --seconds does.
test('the page ends the show at the seconds its address asks for', async (t) => {
  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  await page.goto(`${await serveFolder(t, site)}?type=n&seconds=2`);
  await waitFor(page, () => window.retraceStats.state === 'ended', 'the end at 2 s');
  assert.equal(await page.evaluate(() => window.retraceStats.status), 0);
  const seconds = await page.evaluate(() => window.retraceStats.virtualSeconds);
  assert.ok(seconds >= 1.9 && seconds < 2.5, `the show ended at ${seconds} s`);
});

// Animation frames as fast as the machine makes them, well above the show's 70 Hz: the show keeps
// its own pace (a loop that stepped a refresh for every animation frame would run fast).
test('the show keeps 70 frames a second on a display faster than that', async (t) => {
  const browser = await launchBrowser(t, ['--disable-gpu-vsync', '--disable-frame-rate-limit']);
  const page = await browser.newPage();
  await page.goto(`${await serveFolder(t, site)}?type=n`);
  await waitFor(page, () => window.retraceStats.frame > 70, 'the show starting by itself');
  const sample = () => page.evaluate(() => [window.retraceStats.frame,
    window.retraceStats.animationFrames, performance.now()]);
  const a = await sample();
  await new Promise((ok) => setTimeout(ok, 3000));
  const b = await sample();
  const seconds = (b[2] - a[2]) / 1000;
  const showRate = (b[0] - a[0]) / seconds;
  const displayRate = (b[1] - a[1]) / seconds;
  assert.ok(showRate > 45 && showRate < 76,
    `the show at ${showRate.toFixed(1)} frames a second with ${displayRate.toFixed(0)} animation frames`);
  if (displayRate < 80) t.diagnostic(`only ${displayRate.toFixed(0)} animation frames a second here`);
});

// Folders dragged from the desktop and dropped on the page, as the browser's input delivers them
// (each a directory entry whose files the page reads): a broken show is not started and the
// page says what the check found, the player going on with what it played; a good one plays.
test('a folder dropped on the page is checked, and played when it is good', async (t) => {
  const folder = temporaryFolder(t);
  const show = builtinShow();
  const makeFolder = (name, change) => {
    const path = join(folder, name);
    mkdirSync(path);
    for (const f of show) writeFileSync(join(path, f.name), f.bytes);
    change(path);
    return path;
  };
  const broken = makeFolder('broken', (path) => {
    writeFileSync(join(path, 'font32.fnt'), Buffer.alloc(10, 0xFF));
    writeFileSync(join(path, 'notes.txt'), 'not part of the show\n');
  });
  const good = makeFolder('good', (path) => mkdirSync(join(path, 'more')));

  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  await page.goto(`${await serveFolder(t, site)}?type=n`);
  await waitFor(page, () => window.retraceStats.frame > 10, 'the built-in show running');
  const session = await page.createCDPSession();
  const drop = async (path) => {
    const data = { items: [], files: [path], dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, x: 200, y: 150, data });
    }
  };

  const before = await page.evaluate(() => window.retraceStats.startedAt);
  await drop(broken);
  await waitFor(page, () => /not started/.test(document.getElementById('messages').textContent),
    'the broken folder\'s findings');
  const said = await page.$eval('#messages', (e) => e.textContent);
  assert.match(said, /font32\.fnt/);
  assert.match(said, /notes\.txt: not one of the show's files/);
  assert.deepEqual(await page.evaluate(() => [window.retraceStats.state, window.retraceStats.startedAt]),
    ['playing', before], 'the built-in show goes on');
  assert.match(await page.$eval('#status', (e) => e.textContent), /built-in show/);

  await drop(good);
  await waitFor(page, (b) => window.retraceStats.startedAt > b && window.retraceStats.frame > 10,
    'the dropped folder\'s show running', 30000, before);
  assert.match(await page.$eval('#status', (e) => e.textContent), /Your show/);
  assert.equal(await page.$eval('#messages', (e) => e.textContent), '');
});

// Show files of hundreds of megabytes, sparse on disk: the page reads only what the player reads
// of each, plays the show from them and says what the check says of their length; the renderer
// stays far below the files' size. A file that cannot be read is said on the page, and the show
// playing goes on.
test('huge show files are read only as far as the player reads them', async (t) => {
  const folder = temporaryFolder(t);
  const show = builtinShow();
  const megabyte = 2 ** 20;
  const makeShow = (name, sizes) => {
    const path = join(folder, name);
    mkdirSync(path);
    for (const f of show) {
      writeFileSync(join(path, f.name), f.bytes);
      if (sizes[f.name]) truncateSync(join(path, f.name), sizes[f.name]);
    }
    return show.map((f) => join(path, f.name));
  };
  const hugePicture = makeShow('huge-picture', { 'bild.pcm': 1024 * megabyte });
  const allLarge = makeShow('all-large', Object.fromEntries(show.map((f) => [f.name, 300 * megabyte])));

  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  await page.goto(`${await serveFolder(t, site)}?type=n`);
  await waitFor(page, () => window.retraceStats.frame > 10, 'the built-in show running');
  const messages = () => page.$eval('#messages', (e) => e.textContent);
  const playsFrom = async (what, give) => {
    const before = await page.evaluate(() => window.retraceStats.startedAt);
    await give();
    await waitFor(page, (b) => window.retraceStats.startedAt > b && window.retraceStats.frame > 10,
      `${what} playing`, 60000, before);
    assert.match(await page.$eval('#status', (e) => e.textContent), /Your show/);
    return messages();
  };

  const input = await page.$('#open-files');
  let said = await playsFrom('the show with a 1 GB picture', () => input.uploadFile(...hugePicture));
  assert.match(said, /bild\.pcm: warning: 1073737338 bytes after the coded stream are never used/);

  const session = await page.createCDPSession();
  said = await playsFrom('the five dropped 300 MB files', async () => {
    const data = { items: [], files: allLarge, dragOperationsMask: 1 };
    for (const type of ['dragEnter', 'dragOver', 'drop']) {
      await session.send('Input.dispatchDragEvent', { type, x: 200, y: 150, data });
    }
  });
  assert.match(said, /font32\.fnt: warning: is 314572800 bytes; the player reads only the first 23040/);
  assert.match(said, /sp\.smp: warning: is 314572800 bytes/);

  const peaks = rendererPeakMemory(browser);
  assert.ok(peaks.length > 0, 'no renderer process found');
  t.diagnostic(`the renderer's peak: ${(Math.max(...peaks) / megabyte).toFixed(0)} MB`);
  assert.ok(Math.max(...peaks) < 400 * megabyte,
    `a renderer reached ${(Math.max(...peaks) / megabyte).toFixed(0)} MB`);

  // A file the browser fails to read (as when it changed or went away after it was chosen).
  const playing = await page.evaluate(() => {
    Blob.prototype.arrayBuffer = () => Promise.reject(new DOMException('the file changed', 'NotReadableError'));
    return window.retraceStats.startedAt;
  });
  await input.uploadFile(...makeShow('unreadable', {}));
  await waitFor(page, () => /cannot be read/.test(document.getElementById('messages').textContent),
    'the read failure said');
  said = await messages();
  assert.match(said, /not started/);
  assert.match(said, /sp\.smp: cannot be read \(the file changed\)/);
  assert.deepEqual(await page.evaluate(() => [window.retraceStats.state, window.retraceStats.startedAt]),
    ['playing', playing], 'the show playing goes on');
});

// A display of another refresh rate: the page's animation frames come from a steady timer at
// that rate instead of headless chromium's own 60 Hz. Whatever the rate, the show keeps its 70.086
// frames a second (a loop that stepped a refresh for each animation frame would run at the
// display's rate; a second loop would show as two callbacks waiting at one refresh), and its
// sound plays on without running dry.
function installDisplay(rate) {
  const period = 1000 / rate;
  const start = performance.now();
  const waiting = new Map();
  let nextId = 1;
  let tick = 0;
  const display = { rate, refreshes: 0, mostWaiting: 0, withOne: 0 };
  window.retraceDisplay = display;
  const refresh = () => {
    // A refresh missed by a busy page is skipped, as a display skips it.
    tick = Math.max(tick + 1, Math.floor((performance.now() - start) / period));
    const callbacks = [...waiting.values()];
    waiting.clear();
    ++display.refreshes;
    display.mostWaiting = Math.max(display.mostWaiting, callbacks.length);
    if (callbacks.length === 1) ++display.withOne;
    for (const callback of callbacks) callback(start + tick * period);
    setTimeout(refresh, Math.max(0, start + (tick + 1) * period - performance.now()));
  };
  window.requestAnimationFrame = (callback) => {
    waiting.set(nextId, callback);
    return nextId++;
  };
  window.cancelAnimationFrame = (id) => waiting.delete(id);
  setTimeout(refresh, period);
}

test('the show keeps 70.086 frames a second on 75, 120 and 144 Hz displays', async (t) => {
  const browser = await launchBrowser(t);
  const base = await serveFolder(t, site);
  for (const rate of [75, 120, 144]) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(installDisplay, rate);
    await page.goto(base);
    await waitFor(page, () => window.retraceStats.state === 'playing' && window.retraceStats.pictures > 5,
      `the prompt at ${rate} Hz`);
    await page.keyboard.press('y');
    await waitFor(page, () => window.retraceStats.frame > 140 && window.retraceStats.audio.played > 24000,
      `the show and its sound starting at ${rate} Hz`);
    const sample = () => page.evaluate(() => ({ frame: window.retraceStats.frame,
      virtual: window.retraceStats.virtualSeconds, now: performance.now(),
      refreshes: window.retraceDisplay.refreshes, underruns: window.retraceStats.audio.underruns,
      played: window.retraceStats.audio.played }));
    const a = await sample();
    await new Promise((ok) => setTimeout(ok, 4000));
    const b = await sample();
    const seconds = (b.now - a.now) / 1000;
    const showRate = (b.frame - a.frame) / seconds;
    const displayRate = (b.refreshes - a.refreshes) / seconds;
    const display = await page.evaluate(() => window.retraceDisplay);
    const what = `at ${rate} Hz (${displayRate.toFixed(0)} refreshes a second)`;
    assert.ok(displayRate > rate / 2 && displayRate < rate * 1.05, `the display ${what}`);
    // Never faster than the page's clock; slower only when the machine cannot keep up.
    assert.ok(showRate > 50 && showRate < 72.5, `the show at ${showRate.toFixed(2)} frames a second ${what}`);
    assert.ok((b.virtual - a.virtual) / seconds < 1.03, `the virtual clock ${what}`);
    assert.equal(display.mostWaiting, 1, `animation loops waiting at one refresh ${what}`);
    assert.ok(display.withOne > display.refreshes * 0.9, `refreshes with the page's loop ${what}`);
    assert.equal(b.underruns - a.underruns, 0, `sound underruns ${what}`);
    assert.ok(b.played - a.played > 48000 * seconds * 0.8, `the sound playing ${what}`);
    await page.close();
  }
});

// The show carries a warning of the check (bytes after the picture's stream that nothing reads):
// its author sees it in the console, its audience only the show.
test('the one-file page the kit exports plays from the file system, its warnings kept off the show', async (t) => {
  const folder = temporaryFolder(t);
  const show = join(folder, 'show');
  mkdirSync(show);
  for (const f of builtinShow()) {
    writeFileSync(join(show, f.name), f.name === 'bild.pcm' ? Buffer.concat([f.bytes, Buffer.alloc(3)]) : f.bytes);
  }
  const out = join(folder, 'show.html');
  execFileSync(kit, ['web', show, out], { stdio: 'pipe' });
  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  // A display of two device pixels to the page's pixel: the picture is enlarged to the device's.
  await page.setViewport({ width: 800, height: 600, deviceScaleFactor: 2 });
  const { warnings } = await playThrough(t, page, pathToFileURL(out).href, folder);
  assert.ok(warnings.some((w) => /bild\.pcm.*never used/.test(w)), `console warnings: ${warnings}`);
  assert.doesNotMatch(await page.$eval('#messages', (e) => e.textContent), /bild\.pcm/);
});

// The drive lamp, lit, with its glow, stays inside the page and off the picture, in windows
// narrow, tall, wide and small.
test('the drive lamp stays inside the page in windows of any shape', async (t) => {
  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  await page.goto(`${await serveFolder(t, site)}?type=n`);
  await waitFor(page, () => window.retraceStats.frame > 10, 'the show starting by itself');
  const windows = [[600, 900], [1000, 800], [1600, 500], [400, 1400], [240, 180], [808, 636]];
  for (const [width, height] of windows) {
    await page.setViewport({ width, height });
    const placed = await page.evaluate(async () => {
      await new Promise((ok) => requestAnimationFrame(() => requestAnimationFrame(ok)));
      const lamp = document.getElementById('lamp');
      lamp.classList.add('lit');
      const glow = parseFloat(getComputedStyle(lamp).boxShadow.match(/(\d+)px (\d+)px$/).slice(1)
        .reduce((a, b) => Number(a) + Number(b), 0));
      const l = lamp.getBoundingClientRect();
      const s = document.getElementById('screen').getBoundingClientRect();
      const stage = document.getElementById('stage').getBoundingClientRect();
      return { glow, lamp: [l.left - glow, l.top - glow, l.right + glow, l.bottom + glow],
        screen: [s.left, s.top, s.right, s.bottom], stage: [stage.left, stage.top, stage.right, stage.bottom] };
    });
    const [left, top, right, bottom] = placed.lamp;
    const what = `${width}x${height}: the lamp with its glow at ${placed.lamp}, the stage ${placed.stage}`;
    assert.ok(placed.glow >= 8, what);
    assert.ok(left >= placed.stage[0] && top >= placed.stage[1] && right <= placed.stage[2] &&
      bottom <= placed.stage[3], what);
    const [sl, st, sr, sb] = placed.screen;
    assert.ok(right - placed.glow <= sl || left + placed.glow >= sr || bottom - placed.glow <= st ||
      top + placed.glow >= sb, `${what}: over the picture ${placed.screen}`);
  }
});

// The browser's usual rule, which headless chromium does not keep: a sound context starts held
// and plays only when resumed while the user has just pressed a key or clicked.
function holdSoundUntilGesture() {
  const Real = window.AudioContext;
  window.AudioContext = class extends Real {
    constructor(options) {
      super(options);
      this.suspend();
    }

    resume() {
      if (!navigator.userActivation.isActive) return Promise.reject(new DOMException('not allowed', 'NotAllowedError'));
      return super.resume();
    }
  };
}

// Under that rule a show started by the address plays silently and says how to hear it; a key or
// a click lets the sound play and the word goes.
test('a show whose sound the browser holds back asks for a key or click, and the sound then plays', async (t) => {
  const browser = await launchBrowser(t);
  const base = await serveFolder(t, site);
  for (const gesture of ['key', 'click']) {
    const page = await browser.newPage();
    await page.evaluateOnNewDocument(holdSoundUntilGesture);
    const watched = watchProblems(page);
    await page.goto(`${base}?type=y`);
    await waitFor(page, () => window.retraceStats.frame > 10, `the show starting by itself (${gesture})`);
    await waitFor(page, () => getComputedStyle(document.getElementById('sound-prompt')).display !== 'none',
      `the prompt for sound (${gesture})`);
    assert.match(await page.$eval('#sound-prompt', (e) => e.textContent), /click or press a key for sound/i);
    assert.equal(await page.evaluate(() => window.retraceStats.audio.played), 0, 'no sound before the key');
    if (gesture === 'key') await page.keyboard.press('a');
    else await page.mouse.click(20, 20);
    await waitFor(page, () => window.retraceStats.audio.played > 24000 &&
      getComputedStyle(document.getElementById('sound-prompt')).display === 'none',
      `the sound playing and the prompt gone (${gesture})`);
    assert.deepEqual(watched.problems, [], `errors and failed requests (${gesture})`);
    await page.close();
  }
});
