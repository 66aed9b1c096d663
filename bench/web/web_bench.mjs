// The page's figures, measured in one run on this machine:
//   - the wasm player's frames a second against the native player's, on the same show with
//     sound, alternating runs, best of three each;
//   - the page's main-thread busy share with the show playing at 70 Hz in headless chromium, and
//     the share of the player's own thread (the player and the drawing of its pictures), with
//     the drawing's part of it and how many of the rows shown it drew;
//   - the CPU the page's processes take (utime and stime from /proc over 20 s, after 5 s): the
//     whole browser, its renderer, and in the renderer its main thread and the player's worker.
//     With BENCH_REFERENCE_WORKER=FILE the same page with that player-worker.js (a build before a
//     change) is measured too, the two taking turns three times;
//   - the same shares for the studio with its preview playing the built-in show;
//   - the sizes of the page's files, plain and gzipped, and of the studio's beyond them.
// Run with `make bench-web` (it sets the paths below from the build folders).
import { spawnSync } from 'node:child_process';
import { cpSync, mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';

import { join } from 'node:path';
import { gzipSync } from 'node:zlib';

import { builtinShow, launchBrowser, serveFolder, wasmRun } from '../../tests/web/support.mjs';

const site = process.env.RETRACE_SITE;
const player = process.env.RETRACE_PLAYER;
const frames = 14000;

const scratch = mkdtempSync(join(tmpdir(), 'retrace-bench-'));
const wavPath = join(scratch, 'sound.wav');

function nativeSeconds() {
  const run = spawnSync(player, ['--headless', '--builtin', '--type', 'y', '--esc-after',
    String(frames), '--record-audio', wavPath, '--stats'], { encoding: 'utf8' });
  if (run.status !== 0) throw new Error(`${player}: ${run.stderr}`);
  return JSON.parse(run.stderr.trim().split('\n').pop()).wall_seconds;
}

async function wasmSeconds(presentEachFrame) {
  const begun = performance.now();
  const run = await wasmRun(builtinShow(), { typed: 'y', escAfter: frames, presentEachFrame });
  if (run.status !== 0) throw new Error(run.message);
  return (performance.now() - begun) / 1000;
}

async function speed() {
  const best = { native: Infinity, wasm: Infinity, wasmPresenting: Infinity };
  for (let i = 0; i < 3; ++i) {
    best.native = Math.min(best.native, nativeSeconds());
    best.wasm = Math.min(best.wasm, await wasmSeconds(false));
    best.wasmPresenting = Math.min(best.wasmPresenting, await wasmSeconds(true));
  }
  return {
    frames,
    native_frames_per_second: Math.round(frames / best.native),
    wasm_frames_per_second: Math.round(frames / best.wasm),
    wasm_to_native: +(best.native / best.wasm).toFixed(2),
    wasm_frames_per_second_with_a_picture_each_frame: Math.round(frames / best.wasmPresenting),
    // The scan-out of a picture and the player's suspension at it, from the two runs' difference.
    wasm_ms_per_picture: +((best.wasmPresenting - best.wasm) * 1000 / frames).toFixed(3),
  };
}

// Clock ticks of CPU (user and system) by process and by thread, of the browser and every process
// it started: [{ pid, renderer, ticks, threads: [{ name, ticks }] }].
function cpuTicks(browser) {
  const root = browser.process().pid;
  const stat = (path) => {
    const text = readFileSync(path, 'latin1');
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return { name: text.slice(text.indexOf('(') + 1, text.lastIndexOf(')')),
      parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  };
  const all = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      all.set(Number(entry), stat(`/proc/${entry}/stat`));
    } catch {
      // gone already
    }
  }
  const startedBy = (pid) => {
    for (let p = pid; p > 1; p = all.get(p)?.parent ?? 0) if (p === root) return true;
    return false;
  };
  const out = [];
  for (const [pid, process] of all) {
    if (!startedBy(pid)) continue;
    try {
      const renderer = readFileSync(`/proc/${pid}/cmdline`, 'latin1').includes('--type=renderer');
      const threads = readdirSync(`/proc/${pid}/task`).map((tid) => ({ tid: Number(tid),
        ...stat(`/proc/${pid}/task/${tid}/stat`) }));
      out.push({ pid, renderer, ticks: process.ticks, threads });
    } catch {
      // gone already
    }
  }
  return out;
}

// The shares of one core between two readings of cpuTicks.
function cpuShares(a, b, seconds) {
  const perSecond = 100;  // USER_HZ
  const share = (ticks) => +(ticks / perSecond / seconds).toFixed(3);
  const before = new Map(a.map((p) => [p.pid, p]));
  let browser = 0;
  let renderer = 0;
  let rendererMain = 0;
  let worker = 0;
  for (const p of b) {
    const was = before.get(p.pid);
    browser += p.ticks - (was?.ticks ?? 0);
    if (!p.renderer) continue;
    renderer += p.ticks - (was?.ticks ?? 0);
    const threadsBefore = new Map((was?.threads ?? []).map((t) => [t.tid, t.ticks]));
    for (const t of p.threads) {
      const used = t.ticks - (threadsBefore.get(t.tid) ?? 0);
      if (t.tid === p.pid) rendererMain += used;
      else if (/DedicatedWorker/.test(t.name)) worker += used;
    }
  }
  return { browser: share(browser), renderer: share(renderer),
    renderer_main_thread: share(rendererMain), player_worker_thread: share(worker) };
}

// The page's CPU with the show playing: 5 s to settle, then 20 s measured.
async function pageCpu(folder) {
  const t = { after: (f) => pageCpu.cleanups.push(f) };
  pageCpu.cleanups = [];
  try {
    const browser = await launchBrowser(t);
    const page = await browser.newPage();
    const [width, height] = (process.env.BENCH_VIEWPORT || '1280x1000').split('x').map(Number);
    await page.setViewport({ width, height });
    await page.goto(`${await serveFolder(t, folder)}?type=y`);
    await page.waitForFunction(() => window.retraceStats.frame > 10, { timeout: 30000 });
    await new Promise((ok) => setTimeout(ok, 5000));
    const a = cpuTicks(browser);
    const begun = performance.now();
    await new Promise((ok) => setTimeout(ok, 20000));
    const b = cpuTicks(browser);
    return cpuShares(a, b, (performance.now() - begun) / 1000);
  } finally {
    for (const f of pageCpu.cleanups.reverse()) await f();
  }
}

// The page's CPU, and with a reference worker beside it, turn and turn about.
async function cpu() {
  const reference = process.env.BENCH_REFERENCE_WORKER;
  if (!reference) return { page: await pageCpu(site) };
  const referenceSite = join(scratch, 'reference-site');
  cpSync(site, referenceSite, { recursive: true });
  cpSync(reference, join(referenceSite, 'player-worker.js'));
  const runs = { page: [], reference: [] };
  for (let i = 0; i < 3; ++i) {
    runs.reference.push(await pageCpu(referenceSite));
    runs.page.push(await pageCpu(site));
  }
  const median = (list) => Object.fromEntries(Object.keys(list[0]).map((k) =>
    [k, list.map((r) => r[k]).sort((x, y) => x - y)[Math.floor(list.length / 2)]]));
  return { page_median: median(runs.page), reference_median: median(runs.reference), runs };
}

async function busyShare() {
  const t = { after: (f) => busyShare.cleanups.push(f) };
  busyShare.cleanups = [];
  try {
    const browser = await launchBrowser(t);
    const page = await browser.newPage();
    const [width, height] = (process.env.BENCH_VIEWPORT || '1280x1000').split('x').map(Number);
    await page.setViewport({ width, height });
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    await page.goto(await serveFolder(t, site));
    await page.waitForFunction(() => window.retraceStats.state === 'playing', { timeout: 30000 });
    await page.keyboard.press('y');
    await page.waitForFunction(() => window.retraceStats.frame > 300, { timeout: 30000 });
    const metric = async () => {
      const { metrics } = await session.send('Performance.getMetrics');
      const get = (name) => metrics.find((m) => m.name === name).value;
      const page_ = await page.evaluate(() => ({ busy: window.retraceStats.busyMs,
        frame: window.retraceStats.frame, now: performance.now(), animationFrames:
        window.retraceStats.animationFrames, underruns: window.retraceStats.audio.underruns,
        costs: { ...window.retraceStats.costs } }));
      return { task: get('TaskDuration'), script: get('ScriptDuration'), ...page_ };
    };
    const a = await metric();
    await new Promise((ok) => setTimeout(ok, 10000));
    const b = await metric();
    const wallSeconds = (b.now - a.now) / 1000;
    return {
      viewport: `${width}x${height}`,
      seconds: +wallSeconds.toFixed(1),
      show_frames_per_second: +((b.frame - a.frame) / wallSeconds).toFixed(2),
      display_refreshes_per_second: +((b.animationFrames - a.animationFrames) / wallSeconds).toFixed(1),
      main_thread_busy_share: +((b.task - a.task) / wallSeconds).toFixed(3),
      main_thread_script_share: +((b.script - a.script) / wallSeconds).toFixed(3),
      player_thread_share: +((b.busy - a.busy) / 1000 / wallSeconds).toFixed(3),
      // Of the player's thread: finding the changed rows, drawing them, the sound and message.
      ...Object.fromEntries(['compare', 'draw', 'message'].map((k) => [`player_thread_${k}_share`,
        +((b.costs[`${k}Ms`] - a.costs[`${k}Ms`]) / 1000 / wallSeconds).toFixed(3)])),
      rows_drawn_share: +((b.costs.rowsDrawn - a.costs.rowsDrawn) / (b.costs.rows - a.costs.rows)).toFixed(3),
      audio_underruns: b.underruns - a.underruns,
    };
  } finally {
    for (const f of busyShare.cleanups.reverse()) await f();
  }
}

// The studio's own files, which the player's page never loads.
const studioFiles = new Set(['studio.html', 'studio.js', 'studio-core.js', 'studio-core.wasm',
  'fflate.js']);

function sizes() {
  const out = {};
  let plain = 0;
  let gzipped = 0;
  const studio = { bytes: 0, gzipped: 0 };
  for (const name of readdirSync(site)) {
    const path = join(site, name);
    if (!statSync(path).isFile()) continue;
    const bytes = readFileSync(path);
    const gz = gzipSync(bytes, { level: 9 }).length;
    out[name] = { bytes: bytes.length, gzipped: gz };
    if (studioFiles.has(name)) {
      studio.bytes += bytes.length;
      studio.gzipped += gz;
      continue;
    }
    plain += bytes.length;
    gzipped += gz;
  }
  out.player_without_show = { bytes: plain, gzipped };
  out.studio_beyond_player = studio;
  let show = 0;
  let showGz = 0;
  for (const { bytes } of builtinShow()) {
    show += bytes.length;
    showGz += gzipSync(bytes, { level: 9 }).length;
  }
  out.builtin_show = { bytes: show, gzipped: showGz };
  return out;
}

// The studio with its preview playing the built-in show, as the page is measured.
async function studioShare() {
  const t = { after: (f) => studioShare.cleanups.push(f) };
  studioShare.cleanups = [];
  try {
    const browser = await launchBrowser(t);
    const page = await browser.newPage();
    await page.setViewport({ width: 1400, height: 1000 });
    const session = await page.createCDPSession();
    await session.send('Performance.enable');
    await page.goto(`${await serveFolder(t, site)}studio.html`);
    await page.waitForFunction(() => window.studioStats.frame > 300, { timeout: 60000 });
    const metric = async () => {
      const { metrics } = await session.send('Performance.getMetrics');
      const get = (name) => metrics.find((m) => m.name === name).value;
      const studio = await page.evaluate(() => ({ busy: window.studioStats.busyMs,
        frame: window.studioStats.frame, now: performance.now() }));
      return { task: get('TaskDuration'), ...studio };
    };
    const a = await metric();
    await new Promise((ok) => setTimeout(ok, 10000));
    const b = await metric();
    const wallSeconds = (b.now - a.now) / 1000;
    return {
      seconds: +wallSeconds.toFixed(1),
      show_frames_per_second: +((b.frame - a.frame) / wallSeconds).toFixed(2),
      main_thread_busy_share: +((b.task - a.task) / wallSeconds).toFixed(3),
      player_thread_share: +((b.busy - a.busy) / 1000 / wallSeconds).toFixed(3),
    };
  } finally {
    for (const f of studioShare.cleanups.reverse()) await f();
  }
}

const result = process.env.BENCH_PAGE_ONLY ? {} : { sizes: sizes(), speed: await speed() };
if (process.env.RETRACE_NODE_MODULES) {
  result.page = await busyShare();
  result.cpu = await cpu();
  result.studio = await studioShare();
}
rmSync(scratch, { recursive: true, force: true });
console.log(JSON.stringify(result, null, 2));

