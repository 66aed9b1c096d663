// The page's sound worklet away from any browser: the page's sound arrives once an animation
// frame while a device takes it at a rate of its own, a little faster or slower than the virtual
// clock's. Over ten simulated minutes the level controller keeps the queue near its target,
// with no underrun after the start, and so the sound stays with the picture.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';
import vm from 'node:vm';

import { site } from './support.mjs';

function loadWorklet() {
  let Processor = null;
  const context = {
    sampleRate: 48000,
    AudioWorkletProcessor: class {
      constructor() {
        this.port = { onmessage: null, postMessage: () => {} };
      }
    },
    registerProcessor: (_name, processor) => { Processor = processor; },
    Math, Float32Array,
  };
  vm.runInNewContext(readFileSync(join(site, 'audio-worklet.js'), 'utf8'), context);
  return new Processor();
}

test('the sound queue holds its level against a device that runs fast or slow', () => {
  const cases = [
    { name: 'a device 0.3% fast, 60 Hz frames', deviceRate: 48000 * 1.003, frameHz: 60 },
    { name: 'a device 0.3% slow, 60 Hz frames', deviceRate: 48000 * 0.997, frameHz: 60 },
    { name: 'a true device, 144 Hz frames', deviceRate: 48000, frameHz: 144 },
    { name: 'a device 1% slow, 75 Hz frames', deviceRate: 48000 * 0.99, frameHz: 75 },
  ];
  const seconds = 10 * 60;
  const block = 256;
  for (const c of cases) {
    const worklet = loadWorklet();
    const output = [[new Float32Array(block)]];
    let made = 0;  // samples the page has sent: the virtual clock's 48 kHz
    let nextFrame = 0;
    let nextBlock = 0;
    let underrunsAfterStart = -1;
    let levelMs = 0;  // before the last arrival, as the controller sees it
    while (nextFrame < seconds) {
      if (nextFrame <= nextBlock) {
        // Each animation frame brings the sound due by its time, as the player makes it.
        const due = Math.floor(nextFrame * 48000) - made;
        levelMs = (1000 * worklet.queued) / 48000;
        worklet.arrive(new Float32Array(due).fill(0.25));
        made += due;
        nextFrame += 1 / c.frameHz;
        if (underrunsAfterStart < 0 && nextFrame > 1) underrunsAfterStart = worklet.stats.underruns;
      } else {
        worklet.process([], output);
        nextBlock += block / c.deviceRate;
      }
    }
    assert.equal(worklet.stats.underruns, underrunsAfterStart, `${c.name}: underruns`);
    assert.ok(Math.abs(levelMs - 30) < 6, `${c.name}: the queue holds ${levelMs.toFixed(1)} ms`);
    // What the device took beyond (or short of) the page's sound is what was repeated (dropped).
    const corrected = worklet.stats.repeated - worklet.stats.dropped;
    const expected = (c.deviceRate / 48000 - 1) * made;
    assert.ok(Math.abs(corrected - expected) < 0.002 * made + 48 * 30,
      `${c.name}: ${corrected} samples corrected, ${expected.toFixed(0)} expected`);
  }
});
