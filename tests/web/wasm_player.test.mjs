// The player built for the page, run in node, against the native headless player: the same
// pictures at chosen frames and the same sound, sample for sample.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { builtinShow, nativeRun, temporaryFolder, wasmRun } from './support.mjs';

function assertSamePicture(actual, expected, what) {
  assert.ok(actual, `${what}: the wasm player handed over no picture`);
  assert.equal(`${actual.width}x${actual.height}`, `${expected.width}x${expected.height}`, what);
  const differing = actual.rgb.findIndex((v, i) => v !== expected.rgb[i]);
  assert.equal(differing, -1, `${what}: first differing byte at ${differing}`);
}

test('the wasm player shows and sounds as the native player, frame for frame', async (t) => {
  const folder = temporaryFolder(t);
  // The first frame, one inside the picture's unfolding, and frames of the scroller and wave.
  const frames = [1, 2, 400, 1500, 2399];
  const escAfter = 2400;
  for (const typed of ['y', 'n']) {
    const native = nativeRun(folder, { typed, escAfter, frames });
    const wasm = await wasmRun(builtinShow(), { typed, escAfter, frames });
    assert.equal(wasm.status, 0, wasm.message);
    for (const f of frames) {
      assertSamePicture(wasm.pictures.get(f), native.pictures.get(f), `--type ${typed}, frame ${f}`);
    }
    assert.equal(wasm.pcm.length, native.pcm.length, `--type ${typed}: sample count`);
    const differing = wasm.pcm.findIndex((v, i) => v !== native.pcm[i]);
    assert.equal(differing, -1, `--type ${typed}: first differing sample at ${differing}`);
    if (typed === 'y') assert.ok(wasm.pcm.some((v) => Math.abs(v) > 1000), 'the show is heard');
  }
});

// Seconds end the show in the first frame that reaches their moment, as --seconds does: the same
// sound, sample for sample, means the same end. The show's first frame comes late in its first
// second.
test('the wasm player ends on seconds where the native player ends', async (t) => {
  const folder = temporaryFolder(t);
  for (const seconds of [3.25, 0.01]) {
    const native = nativeRun(folder, { typed: 'y', seconds, frames: [] });
    // Esc after 1000 frames only stops a player that ignores the seconds.
    const wasm = await wasmRun(builtinShow(), { typed: 'y', seconds, escAfter: 1000 });
    assert.equal(wasm.status, 0, wasm.message);
    assert.equal(wasm.pcm.length, native.pcm.length, `${seconds} s: sample count`);
    const differing = wasm.pcm.findIndex((v, i) => v !== native.pcm[i]);
    assert.equal(differing, -1, `${seconds} s: first differing sample at ${differing}`);
  }
  // No end asked for but Esc: seconds of 0 are none.
  const wasm = await wasmRun(builtinShow(), { typed: 'n', escAfter: 5, seconds: 0 });
  const native = nativeRun(folder, { typed: 'n', escAfter: 5, frames: [] });
  assert.equal(wasm.pcm.length, native.pcm.length, 'Esc after 5 frames with seconds 0');
});

test('the wasm player on EGA matches the native player', async (t) => {
  const folder = temporaryFolder(t);
  const frames = [1, 700];
  const native = nativeRun(folder, { typed: 'n', escAfter: 701, frames, ega: true });
  const wasm = await wasmRun(builtinShow(), { typed: 'n', escAfter: 701, frames, ega: true });
  assert.equal(wasm.status, 0, wasm.message);
  for (const f of frames) assertSamePicture(wasm.pictures.get(f), native.pictures.get(f), `EGA frame ${f}`);
});

test('a show with a missing file ends as the native player ends, and the check names it', async () => {
  const files = builtinShow().filter((f) => f.name !== 'bild.pcm');
  const wasm = await wasmRun(files, { typed: 'n', escAfter: 100 });
  assert.equal(wasm.status, 1);
  assert.match(wasm.message, /bild\.pcm/i);
  const errors = wasm.module._web_check_files();
  assert.ok(errors >= 1);
  assert.match(wasm.module.UTF8ToString(wasm.module._web_report()), /bild\.pcm.*error/);
});

test('keys the show cannot type are refused as --type refuses them', async () => {
  const wasm = await wasmRun(builtinShow(), { typed: 'n\u00e9' });
  assert.equal(wasm.status, 2);
  assert.match(wasm.message, /no key types/);
});
