// The studio in Debian's headless chromium, used as a person would: both texts typed, a font, an
// image and a sound chosen through the file inputs, the preview watched, the show downloaded.
// What it makes is held against the native kit and player on the same inputs.
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';
import { pathToFileURL } from 'node:url';

import { launchBrowser, player, readPng, serveFolder, site, temporaryFolder, writePng,
  writeWav } from './support.mjs';

const kit = process.env.RETRACE_KIT;
const fflate = createRequire(import.meta.url)(join(process.env.RETRACE_NODE_MODULES, 'fflate'));
const fontFile = '/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf';

// A scroll text's opening is its first 70 characters, shown once; the rest repeats.
const scrollText = `${'HELLO FROM THE STUDIO'.padEnd(70)}THE SHOW IS OURS NOW {pause} AGAIN {end}`;
const waveText = 'a wave of our own{reveal} and it goes on and on';

async function waitFor(page, condition, what, timeout = 60000, ...args) {
  try {
    await page.waitForFunction(condition, { timeout, polling: 50 }, ...args);
  } catch {
    const stats = await page.evaluate(() => JSON.stringify(window.studioStats));
    assert.fail(`${what} did not happen; the studio stands at ${stats}`);
  }
}

// Waits until every edit is made and the show it gave plays.
async function settled(page, afterPlayId) {
  await waitFor(page, (id) => window.studioStats.playId > id && window.studioStats.shownAt > 0,
    'the preview of the edit', 60000, afterPlayId);
  await page.evaluate(() => window.studioStats.building);
  return page.evaluate(() => window.studioStats.playId);
}

async function replaceText(page, selector, text) {
  await page.click(selector);
  await page.keyboard.down('Control');
  await page.keyboard.press('KeyA');
  await page.keyboard.up('Control');
  await page.keyboard.press('Backspace');
  await page.type(selector, text);
}

// The inputs: an image that needs the budget coder and --fit, a short sound at the tick rate.
function makeInputs(folder) {
  const picture = join(folder, 'photo.png');
  // Smooth bands with fine noise over them: far more detail than 9,999 bytes hold.
  writePng(picture, 800, 240, (x, y) => {
    const noise = ((x * 7919 + y * 104729) % 97) - 48;
    return [(x * 255 / 800 + noise) & 255, (y * 255 / 240 + noise) & 255,
      ((x + y) * 2 + noise) & 255];
  });
  const sound = join(folder, 'tone.wav');
  const samples = Array.from({ length: 16572 }, (_, i) =>
    0.6 * Math.sin(2 * Math.PI * 440 * i / 16572) * Math.min(1, i / 800));
  writeWav(sound, 16572, samples);
  writeFileSync(join(folder, 'scroll.txt'), scrollText);
  writeFileSync(join(folder, 'wave.txt'), waveText);
  const sheet = join(folder, 'sheet.png');
  execFileSync(kit, ['font', 'sheet', join(site, 'show', 'font32.fnt'), sheet], { stdio: 'ignore' });
  return { picture, sound, sheet };
}

// The native kit's files from the same inputs.
function nativeShow(folder, inputs) {
  const out = join(folder, 'native');
  mkdirSync(out, { recursive: true });
  const run = (...args) => execFileSync(kit, args, { stdio: ['ignore', 'ignore', 'pipe'] });
  run('text', 'encode', '--scroll', join(folder, 'scroll.txt'), join(out, 'text1.cod'));
  run('text', 'encode', '--wave', join(folder, 'wave.txt'), join(out, 'text2.cod'));
  run('picture', 'encode', '--fit', inputs.picture, join(out, 'bild.pcm'));
  run('font', 'from-sheet', inputs.sheet, join(out, 'font32.fnt'));
  run('sample', 'encode', inputs.sound, join(out, 'sp.smp'));
  return out;
}

async function downloadZip(page, downloads) {
  const session = await page.createCDPSession();
  await session.send('Page.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  await page.click('#download-zip');
  const path = join(downloads, 'show.zip');
  for (let i = 0; i < 100 && !existsSync(path); ++i) await new Promise((ok) => setTimeout(ok, 100));
  assert.ok(existsSync(path), 'the studio downloaded no show.zip');
  await new Promise((ok) => setTimeout(ok, 200));
  return fflate.unzipSync(readFileSync(path));
}

test('the studio makes a show from what a person gives it, as the kit makes it', async (t) => {
  const folder = temporaryFolder(t);
  const inputs = makeInputs(folder);
  const url = await serveFolder(t, site);
  const browser = await launchBrowser(t);
  const page = await browser.newPage();
  await page.setViewport({ width: 1400, height: 1000 });
  const problems = [];
  page.on('pageerror', (error) => problems.push(error.message));
  await page.goto(`${url}studio.html`);
  // A fresh browser holds no work: the studio opens on the built-in show.
  await waitFor(page, () => window.studioStats.state === 'ready', 'the studio starting');
  let playId = await settled(page, 0);
  // The views show the built-in show's letters and picture: colours beyond black and the grid.
  const coloursShown = (selector) => page.$eval(selector, (canvas) => {
    const { data } = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height);
    const seen = new Set();
    for (let i = 0; i < data.length; i += 4) seen.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    seen.delete(0);
    seen.delete(0x555555);
    return seen.size;
  });
  assert.ok(await coloursShown('#font-view') > 0, 'the letters of the built-in font are shown');
  assert.ok(await coloursShown('#picture-view') > 0, 'the built-in picture is shown');

  await replaceText(page, '#scroll-text', scrollText);
  await replaceText(page, '#wave-text', waveText);
  playId = await settled(page, playId);
  const typingMs = await page.evaluate(() => window.studioStats.editToPreviewMs.at(-1));

  // A font file first: drawn by the browser, it makes a font the check passes.
  await (await page.$('#font-file')).uploadFile(fontFile);
  playId = await settled(page, playId);
  assert.deepEqual(await page.evaluate(() => window.studioStats.errors), 0);
  await (await page.$('#picture-file')).uploadFile(inputs.picture);
  playId = await settled(page, playId);
  const pictureMs = await page.evaluate(() => window.studioStats.editToPreviewMs.at(-1));
  await (await page.$('#sound-file')).uploadFile(inputs.sound);
  playId = await settled(page, playId);
  const pictureMessages = await page.$eval('#picture-messages', (e) => e.textContent);
  assert.match(pictureMessages, /of 9999 bytes/, 'the picture says what it takes');

  // The preview, held at a frame of the picture and the scrollers, is the native player's.
  const downloads = join(folder, 'downloads');
  mkdirSync(downloads);
  let zip = await downloadZip(page, downloads);
  const made = join(folder, 'made');
  mkdirSync(made);
  for (const [name, bytes] of Object.entries(zip)) writeFileSync(join(made, name), bytes);
  const checked = spawnSync(kit, ['check', made], { encoding: 'utf8' });
  assert.equal(checked.status, 0, `retrace-kit check of the download: ${checked.stderr}`);
  await page.click('#preview-pause');
  await page.$eval('#preview-frame', (e) => { e.value = '1200'; });
  await page.click('#preview-restart');
  await waitFor(page, () => window.studioStats.frame >= 1200, 'the preview reaching frame 1200');
  const held = await page.evaluate(async () => {
    const p = await window.studioPicture();
    return { frame: p.frame, width: p.width, height: p.height, rgba: Array.from(p.rgba) };
  });
  const nativeShot = join(folder, 'native.png');
  execFileSync(player, ['--headless', '--data', made, '--type', 'y', '--esc-after',
    String(held.frame), '--screenshot', `${held.frame}:${nativeShot}`], { stdio: 'ignore' });
  const native = readPng(nativeShot);
  assert.equal(`${held.width}x${held.height}`, `${native.width}x${native.height}`);
  let differing = -1;
  for (let i = 0; i < native.width * native.height; ++i) {
    if (held.rgba[i * 4] !== native.rgb[i * 3] || held.rgba[i * 4 + 1] !== native.rgb[i * 3 + 1] ||
        held.rgba[i * 4 + 2] !== native.rgb[i * 3 + 2]) { differing = i; break; }
  }
  assert.equal(differing, -1, `the preview's frame ${held.frame} against the native player's`);
  await page.screenshot({ path: join(folder, 'studio.png'), fullPage: true });

  // The sheet PNG in place of the font file: now every file is the native kit's, byte for byte,
  // the sound too (a WAV at the tick rate is taken sample for sample by both).
  await page.click('#preview-pause');
  await (await page.$('#font-sheet')).uploadFile(inputs.sheet);
  playId = await settled(page, playId);
  zip = await downloadZip(page, join(downloads, 'again'));
  const nativeFolder = nativeShow(folder, inputs);
  for (const name of ['font32.fnt', 'text1.cod', 'text2.cod', 'bild.pcm', 'sp.smp']) {
    const made = Buffer.from(zip[name]);
    const native = readFileSync(join(nativeFolder, name));
    const first = made.findIndex((v, i) => v !== native[i]);
    assert.ok(made.equals(native), `${name} is not the native kit's (${made.length} bytes against ` +
      `${native.length}, the first apart at ${first}: ${made[first]} against ${native[first]})`);
  }

  // The show as one page, opened from the file system, plays.
  await page.click('#download-page');
  const onePage = join(downloads, 'again', 'show.html');
  for (let i = 0; i < 100 && !existsSync(onePage); ++i) await new Promise((ok) => setTimeout(ok, 100));
  const shared = await browser.newPage();
  await shared.goto(pathToFileURL(onePage).href);
  await shared.waitForFunction(() => window.retraceStats.state === 'playing' &&
    window.retraceStats.pictures > 5, { timeout: 30000 });
  await shared.keyboard.press('n');
  await shared.waitForFunction(() => window.retraceStats.frame > 140, { timeout: 30000 });
  assert.equal(await shared.title(), 'A retrace show');
  assert.match(await shared.$eval('link[rel=icon]', (e) => e.href), /^data:image\/png;base64,/);
  await shared.close();

  // A reload keeps the work.
  const before = Buffer.from(await page.evaluate(() => Array.from(window.studioZip())));
  await page.evaluate(() => window.studioStats.saved);
  await page.reload();
  await waitFor(page, () => window.studioStats.state === 'ready', 'the studio starting again');
  await settled(page, 0);
  assert.equal(await page.$eval('#scroll-text', (e) => e.value), scrollText);
  assert.equal(await page.$eval('#wave-text', (e) => e.value), waveText);
  const after = Buffer.from(await page.evaluate(() => Array.from(window.studioZip())));
  assert.ok(after.equals(before), 'the show after the reload is the show before it');
  // Starting over and opening the downloaded ZIP brings the show back to edit.
  await page.click('#start-over');
  playId = await settled(page, await page.evaluate(() => window.studioStats.playId));
  assert.notEqual(await page.$eval('#scroll-text', (e) => e.value), scrollText);
  await (await page.$('#open-show')).uploadFile(join(downloads, 'again', 'show.zip'));
  await settled(page, playId);
  assert.match(await page.$eval('#scroll-text', (e) => e.value), /OURS NOW {pause} AGAIN/);
  const reopened = fflate.unzipSync(Buffer.from(await page.evaluate(() => Array.from(window.studioZip()))));
  for (const name of Object.keys(zip)) {
    assert.ok(Buffer.from(reopened[name]).equals(Buffer.from(zip[name])), `${name} opened again`);
  }
  assert.deepEqual(problems, []);
  console.log(`edit to preview: ${typingMs.toFixed(0)} ms after the last keystroke`);
  console.log(`picture to preview: ${pictureMs.toFixed(0)} ms, coded to fit the budget`);
});
