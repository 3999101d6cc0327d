// SPDX-License-Identifier: MIT
// The page's bypass on the WebAssembly module: switched on, the output
// fades from the effect's to the input's over the glide and is then the
// input, bit for bit; switched off, it fades back and is then the effect's
// own output, bit for bit, as if the bypass had never been used (the effect
// kept filtering). Noise through a resonant low-pass, in the worklet's
// quanta of 128 frames.
//
//   ORVA_WEB_WASM=.../orva-filter.wasm node --test tests/web/node/bypass.test.mjs
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

globalThis.AudioWorkletProcessor = class {};
globalThis.registerProcessor = () => {};
const { instantiateOrva, controlsOf } = await import(new URL('../../../web/worklet.js', import.meta.url));

const module = new WebAssembly.Module(readFileSync(process.env.ORVA_WEB_WASM));
const Quantum = 128;
const Glide = 1024;
const rate = 44100;
const frames = 64 * Quantum;

// Seeded noise, interleaved stereo, with a sample of -0 to show that the
// sign of a zero passes too.
const input = new Float32Array(2 * frames);
let seed = 12345;
for (let i = 0; i < input.length; i++) {
  seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
  input[i] = (seed / 4294967296 - 0.5) * 1.6;
}
input[2 * 40 * Quantum + 1] = -0;

// The module's output for `input` with `moves` ([frame, id, value], frames
// at quantum starts) applied as the worklet applies them.
function render(moves) {
  const e = instantiateOrva(module);
  const c = controlsOf(e);
  e.orva_set_control(c.frequency.id, 0.3);
  e.orva_set_control(c.resonance.id, 0.8);
  const out = new Float32Array(2 * frames);
  for (let at = 0; at < frames; at += Quantum) {
    for (const [frame, id, value] of moves) if (frame === at) e.orva_set_control(id, value);
    const buffer = new Float32Array(e.memory.buffer, e.orva_buffer(), 2 * Quantum);
    buffer.set(input.subarray(2 * at, 2 * (at + Quantum)));
    e.orva_process(Quantum, rate);
    out.set(new Float32Array(e.memory.buffer, e.orva_buffer(), 2 * Quantum), 2 * at);
  }
  return out;
}

const bits = (a) => new Uint32Array(a.buffer, a.byteOffset, a.length);
// The first frame in [from, to) whose bits differ between a and b, or -1.
function firstDifference(a, b, from, to) {
  const x = bits(a);
  const y = bits(b);
  for (let i = 2 * from; i < 2 * to; i++) if (x[i] !== y[i]) return i >> 1;
  return -1;
}

test('the bypass fades to the input over the glide, then plays it bit for bit, and back', (t) => {
  const bypass = controlsOf(instantiateOrva(module)).bypass.id;
  const on = 8 * Quantum;
  const off = 32 * Quantum;
  const effect = render([]);
  const ab = render([[on, bypass, 1], [off, bypass, 0]]);
  const checks = [
    ['before the switch: the effect', firstDifference(ab, effect, 0, on)],
    ['after the glide: the input', firstDifference(ab, input, on + Glide, off)],
    ['back, after the glide: the effect as if never bypassed', firstDifference(ab, effect, off + Glide, frames)],
  ];
  for (const [what, frame] of checks) {
    t.diagnostic(`${what}: ${frame < 0 ? 'every bit' : `differs at frame ${frame}`}`);
    assert.equal(frame, -1, what);
  }
  // Inside each glide the output moves from one to the other in a straight
  // line: its share of the input grows (shrinks) by 1/1024 a frame.
  for (const [start, rising] of [[on, true], [off, false]]) {
    let worst = 0;
    for (let n = 0; n < Glide; n++) {
      const share = rising ? (n + 1) / Glide : 1 - (n + 1) / Glide;
      for (let c = 0; c < 2; c++) {
        const i = 2 * (start + n) + c;
        const want = effect[i] * (1 - share) + input[i] * share;
        worst = Math.max(worst, Math.abs(ab[i] - want));
      }
    }
    t.diagnostic(`glide ${rising ? 'out' : 'back'}: within ${worst.toExponential(1)} of the straight line`);
    assert.ok(worst < 1e-6, `the glide ${rising ? 'out' : 'back'} is a straight line`);
  }
  assert.notEqual(firstDifference(effect, input, on + Glide, off), -1, 'the effect changes the sound');
});

// Bypassed, a sample that is not a number plays as silence (the effect
// itself recovers from one as every host's build does).
test('bypassed, a NaN or infinite input sample plays as silence', (t) => {
  const e = instantiateOrva(module);
  e.orva_set_control(controlsOf(e).bypass.id, 1);
  const buffer = () => new Float32Array(e.memory.buffer, e.orva_buffer(), 2 * Quantum);
  for (let at = 0; at < Glide; at += Quantum) {
    buffer().fill(0.25);
    e.orva_process(Quantum, rate);
  }
  const cases = [NaN, Infinity, -Infinity];
  buffer().fill(0.25);
  cases.forEach((x, i) => { buffer()[2 * i + (i & 1)] = x; });
  e.orva_process(Quantum, rate);
  const out = buffer();
  const got = cases.map((_, i) => out[2 * i + (i & 1)]);
  t.diagnostic(`${cases.join(', ')} play as ${got.join(', ')}; the samples beside them as ${out[2 * 3]}`);
  assert.deepEqual(got, [0, 0, 0]);
  assert.equal(out[2 * 3], 0.25);
});
