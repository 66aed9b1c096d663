// The studio's format core (the kit's code built for the page), run in node, against the native
// kit on the same inputs: the same bytes, the same refusals, findings at the same line:column.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { test } from 'node:test';

import { readPng, site, temporaryFolder, writePng, writeWav } from './support.mjs';

const kitProgram = process.env.RETRACE_KIT;

async function loadCore() {
  const create = createRequire(import.meta.url)(join(site, 'studio-core.js'));
  return create({ wasmBinary: readFileSync(join(site, 'studio-core.wasm')) });
}

// One core call with arrays copied in; what it left.
function call(core, name, ...args) {
  const pointers = [];
  const values = args.map((a) => {
    if (typeof a === 'number') return a;
    const bytes = typeof a === 'string' ? Buffer.from(`${a}\0`) : new Uint8Array(a.buffer, a.byteOffset, a.byteLength);
    const p = core._malloc(Math.max(1, bytes.length));
    core.HEAPU8.set(bytes, p);
    pointers.push(p);
    return p;
  });
  core[`_${name}`](...values);
  pointers.forEach((p) => core._free(p));
  const bytes = Buffer.from(core.HEAPU8.slice(core._studio_bytes(), core._studio_bytes() + core._studio_byte_count()));
  const messages = core.UTF8ToString(core._studio_messages()).split('\n').filter((l) => l);
  return { bytes, messages, left: core._studio_left() };
}

function kit(...args) {
  return spawnSync(kitProgram, args, { encoding: 'utf8' });
}

function rgbaOf(png) {
  const rgba = new Uint8Array(png.width * png.height * 4);
  for (let i = 0; i < png.width * png.height; ++i) {
    rgba.set(png.rgb.subarray(i * 3, i * 3 + 3), i * 4);
    rgba[i * 4 + 3] = 255;
  }
  return rgba;
}

const textCases = [
  { name: 'a plain scroll text', kind: 'scroll', source: `${'OPENING'.padEnd(70)}AND AGAIN {end}` },
  { name: 'scroll codes by name and number', kind: 'scroll',
    source: `${'A {blank} B'.padEnd(76)}{pause}{code 0x41}{{ X\nY\n` },
  { name: 'a wave text that reveals', kind: 'wave', source: 'Hello{reveal} there, {hold}on and on' },
  { name: 'a wave text that never reveals', kind: 'wave', source: 'nothing to see here' },
  { name: 'an unknown name', kind: 'wave', source: 'fine\nthen {bogus} here' },
  { name: 'a code out of range', kind: 'scroll', source: `${'X'.repeat(70)}\n  {code 256}` },
  { name: 'a scroll opening too short', kind: 'scroll', source: 'SHORT {end}' },
  { name: 'a wave text too long', kind: 'wave', source: 'w'.repeat(4000) },
];

// The places ("3:14") of a native kit's findings, and of the core's.
const nativePlaces = (stderr) => [...stderr.matchAll(/\.txt:(\d+:\d+): /g)].map((m) => m[1]).sort();
const corePlaces = (messages) => messages.map((m) => m.split('\t')[0]).filter((p) => p).sort();

test('texts: the bytes, refusals and places of the kit\'s text encode', async (t) => {
  const folder = temporaryFolder(t);
  const core = await loadCore();
  for (const c of textCases) {
    const source = join(folder, 'in.txt');
    const out = join(folder, 'out.cod');
    writeFileSync(source, c.source);
    const native = kit('text', 'encode', `--${c.kind}`, source, out);
    const made = call(core, 'studio_text', c.kind === 'scroll' ? 0 : 1, c.source);
    const refused = made.messages.some((m) => m.split('\t')[1] === 'error');
    assert.equal(refused, native.status !== 0, `${c.name}: refused as the kit refuses (${native.stderr})`);
    if (!refused) {
      assert.ok(made.bytes.equals(readFileSync(out)), `${c.name}: the kit's bytes`);
      // The end code may stand at most at offset 5355 (scroll) or 3249 (wave).
      const room = c.kind === 'scroll' ? 5356 : 3250;
      assert.equal(made.left, room - made.bytes.length, `${c.name}: the bytes left`);
    }
    assert.deepEqual(corePlaces(made.messages), nativePlaces(native.stderr), `${c.name}: places`);
    assert.equal(made.messages.some((m) => m.includes('warning')), /warning:/.test(native.stderr),
      `${c.name}: warns as the kit warns`);
  }
});

test('stored texts read back as the markup that makes them', async () => {
  const core = await loadCore();
  for (const [kind, name] of [[0, 'text1.cod'], [1, 'text2.cod']]) {
    const stored = readFileSync(join(site, 'show', name));
    const markup = call(core, 'studio_text_markup', kind, stored, stored.length).bytes.toString();
    const again = call(core, 'studio_text', kind, markup);
    assert.ok(again.bytes.equals(stored.subarray(0, again.bytes.length)), `${name} round trip`);
  }
});

// Pictures: plain colours that fit, detail that needs the budget, another size to fit, dither,
// a lower budget.
const pictureCases = [
  { name: 'eight plain bands', width: 640, height: 100, args: [],
    pixel: (x) => [[0, 0, 0], [0, 0, 170], [0, 170, 0], [170, 85, 0]][x >> 7 & 3] },
  { name: 'detail beyond the budget', width: 640, height: 100, args: [],
    pixel: (x, y) => [(x * 7 + y * 13) & 255, (x * y) & 255, (x ^ y) & 255] },
  { name: 'another size, fitted', width: 800, height: 240, args: ['--fit'],
    pixel: (x, y) => { const n = ((x * 7919 + y * 104729) % 97) - 48;
      return [(x * 255 / 800 + n) & 255, (y + n) & 255, (x + y + n) & 255]; } },
  { name: 'dithered', width: 640, height: 100, args: ['--dither'],
    pixel: (x, y) => [x * 255 / 640, y * 2.5, 128] },
  { name: 'a lower budget', width: 640, height: 100, args: ['--max-bytes', '3000'],
    pixel: (x, y) => [(x * 3) & 255, (y * 5) & 255, ((x + y) * 2) & 255] },
  { name: 'another size without --fit', width: 300, height: 100, args: [], pixel: () => [9, 9, 9] },
];

test('pictures: the bytes and refusals of the kit\'s picture encode', async (t) => {
  const folder = temporaryFolder(t);
  const core = await loadCore();
  for (const c of pictureCases) {
    const png = join(folder, 'in.png');
    const out = join(folder, 'out.pcm');
    writePng(png, c.width, c.height, c.pixel);
    const native = kit('picture', 'encode', ...c.args, png, out);
    const maxAt = c.args.indexOf('--max-bytes');
    const made = call(core, 'studio_picture', rgbaOf(readPng(png)), c.width, c.height,
      c.args.includes('--fit') ? 1 : 0, c.args.includes('--dither') ? 1 : 0,
      maxAt >= 0 ? Number(c.args[maxAt + 1]) : 9999);
    const refused = made.bytes.length === 0;
    assert.equal(refused, native.status !== 0, `${c.name}: refused as the kit refuses (${native.stderr})`);
    if (!refused) assert.ok(made.bytes.equals(readFileSync(out)), `${c.name}: the kit's bytes`);
    assert.equal(made.messages.some((m) => m.includes('strip at the bottom')),
      /strip at the bottom/.test(native.stderr), `${c.name}: the strip warning as the kit's`);
  }
});

test('fonts: a sheet reads as the kit\'s from-sheet reads it', async (t) => {
  const folder = temporaryFolder(t);
  const core = await loadCore();
  const sheet = join(folder, 'sheet.png');
  assert.equal(kit('font', 'sheet', join(site, 'show', 'font32.fnt'), sheet).status, 0);
  const made = call(core, 'studio_font_from_sheet', rgbaOf(readPng(sheet)), 342, 206, 1);
  assert.ok(made.bytes.equals(readFileSync(join(site, 'show', 'font32.fnt'))), 'the built-in font again');
  const wrong = join(folder, 'wrong.png');
  writePng(wrong, 100, 50, () => [0, 0, 0]);
  assert.notEqual(kit('font', 'from-sheet', wrong, join(folder, 'out.fnt')).status, 0);
  const refused = call(core, 'studio_font_from_sheet', rgbaOf(readPng(wrong)), 100, 50, 1);
  assert.equal(refused.bytes.length, 0);
  assert.match(refused.messages.join('\n'), /error/);
});

test('fonts: shapes painted in each scheme, and an unknown ramp refused', async () => {
  const core = await loadCore();
  // A filled block in every cell, rows 4..27, columns 4..27.
  const rows = new Uint32Array(60 * 32);
  for (let g = 0; g < 60; ++g) for (let r = 4; r < 28; ++r) rows[g * 32 + r] = 0x0FFFFFF0;
  const fonts = [0, 1, 2].map((scheme) =>
    call(core, 'studio_font_from_shapes', rows, 4, 28, scheme, 'ice', 7, 1, 2).bytes);
  for (const font of fonts) {
    assert.equal(font.length, 23040, 'a whole font');
    assert.ok(font.some((b) => b), 'the letters are painted');
  }
  assert.equal(new Set(fonts.map((f) => f.toString('hex'))).size, 3, 'each scheme paints its own way');
  const refused = call(core, 'studio_font_from_shapes', rows, 4, 28, 0, 'no such ramp', 7, 1, 2);
  assert.equal(refused.bytes.length, 0);
  assert.match(refused.messages.join('\n'), /unknown ramp/);
});

// Sounds at 16572 per second, the tick rate as near as a file's whole rate comes: the kit and the
// core take them sample for sample, so the files are the same bytes.
const soundCases = [
  { name: 'straight', args: [], seconds: 1 },
  { name: 'at its own level', args: ['--no-normalise'], seconds: 1 },
  { name: 'looped', args: ['--loop'], seconds: 0.5 },
  { name: 'cut to fit', args: ['--cut'], seconds: 10 },
  { name: 'too long', args: [], seconds: 10 },
];

test('sounds: the kit\'s sample file from samples at the tick rate', async (t) => {
  const folder = temporaryFolder(t);
  const core = await loadCore();
  for (const c of soundCases) {
    const length = Math.round(16572 * c.seconds);
    const sound = Array.from({ length }, (_, i) => 0.5 * Math.sin(2 * Math.PI * 20 * i / 16572));
    const wav = join(folder, 'in.wav');
    const out = join(folder, 'out.smp');
    writeWav(wav, 16572, sound);
    const native = kit('sample', 'encode', ...c.args, wav, out);
    // The samples as the WAV holds them.
    const samples = Float32Array.from(sound, (v) => Math.round(v * 32767) / 32768);
    const made = call(core, 'studio_sample', samples, samples.length, c.args.includes('--cut') ? 1 : 0,
      c.args.includes('--loop') ? 1 : 0, c.args.includes('--no-normalise') ? 1 : 0);
    const refused = made.bytes.length === 0;
    assert.equal(refused, native.status !== 0, `${c.name}: refused as the kit refuses (${native.stderr})`);
    if (refused) continue;
    const expected = readFileSync(out);
    assert.equal(made.bytes.length, expected.length, `${c.name}: length`);
    const first = made.bytes.findIndex((v, i) => v !== expected[i]);
    assert.equal(first, -1, `${c.name}: the kit's bytes (the first apart at ${first})`);
  }
});
