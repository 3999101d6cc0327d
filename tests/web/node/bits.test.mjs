// SPDX-License-Identifier: MIT
// The WebAssembly module plays the native library's sessions: the session
// trace the plain-C test host recorded on the native library (with the
// trailer the native replay of web/orva_web.cpp appended) is replayed on the
// module through the worklet's own replayTrace, and every output sample's
// bits, every status text and the folded hash of the core's doubles must be
// the native ones. The DLL writes the same trace byte for byte
// (tests/windows), so this holds the page to the DLL's sound as well.
//
//   ORVA_WEB_TRACE=.../web-sessions.trace ORVA_WEB_WASM=.../orva-filter.wasm \
//     node --test tests/web/node/bits.test.mjs
//
// ORVA_WEB_TRACE.figures.json (written next to the trace by
// record_trace.sh) holds the native replay's counts.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

const tracePath = process.env.ORVA_WEB_TRACE;
const wasmPath = process.env.ORVA_WEB_WASM;
if (!tracePath || !wasmPath) {
  throw new Error('set ORVA_WEB_TRACE (the session trace) and ORVA_WEB_WASM (the module)');
}

// The worklet script registers its processor only where registerProcessor
// exists; in node these stand-ins let it load as the audio thread would.
const registered = [];
globalThis.AudioWorkletProcessor = class {};
globalThis.registerProcessor = (name, processor) => registered.push({ name, processor });
const { instantiateOrva, replayTrace, controlsOf } = await import(
  new URL('../../../web/worklet.js', import.meta.url));

const module = new WebAssembly.Module(readFileSync(wasmPath));
const fileBytes = readFileSync(tracePath);
const trace = fileBytes.buffer.slice(fileBytes.byteOffset, fileBytes.byteOffset + fileBytes.byteLength);
const figuresPath = `${tracePath}.figures.json`;
let native;
try {
  native = JSON.parse(readFileSync(figuresPath, 'utf8'));
} catch (error) {
  throw new Error(`cannot read the native replay's figures ${figuresPath} (tests/web/record_trace.sh ` +
                  `writes them with the trace): ${error.message}`);
}

// The page takes the controls from the module's table: the controls a host
// sets, with the ids, names, ranges and defaults every format publishes,
// then the page's own bypass.
test("the module's table gives the page the controls a host sets", () => {
  const exports = instantiateOrva(module);
  assert.deepEqual(controlsOf(exports), {
    frequency: { id: 0, name: 'Frequency', minimum: 0, maximum: 1, defaultValue: 0.5 },
    resonance: { id: 1, name: 'Resonance', minimum: 0, maximum: 1, defaultValue: 0 },
    extended: { id: 2, name: 'Extended', minimum: 0, maximum: 1, defaultValue: 0 },
    reset: { id: 3, name: 'Reset', minimum: 0, maximum: 1, defaultValue: 0 },
    bypass: { id: 4, name: 'Bypass', minimum: 0, maximum: 1, defaultValue: 0 },
  });
  assert.equal(exports.orva_control_count(), 5, 'the edges are readings, not controls');
});

test('the module imports nothing and the worklet registers orva-filter', () => {
  assert.deepEqual(WebAssembly.Module.imports(module), []);
  assert.deepEqual(registered.map((r) => r.name), ['orva-filter']);
});

test("the module plays every sample, status text and double of the native library's sessions",
     (t) => {
  const start = performance.now();
  const result = replayTrace(instantiateOrva(module), trace);
  const ms = performance.now() - start;
  t.diagnostic(`${result.sessions} sessions, ${result.blocks} blocks, ${result.frames} frames, ` +
               `${result.statusTexts} status texts, ${trace.byteLength} bytes in ${ms.toFixed(0)} ms`);
  t.diagnostic(`folded state hash ${result.foldedStateHash}, native ${result.expectedStateHash}`);
  assert.equal(result.mismatch, null);
  assert.notEqual(result.expectedStateHash, null, 'the trace has the native replay\'s trailer');
  assert.equal(result.foldedStateHash, result.expectedStateHash);
  assert.deepEqual(
    { sessions: result.sessions, blocks: result.blocks, frames: result.frames,
      statusTexts: result.statusTexts, foldedStateHash: result.foldedStateHash },
    native);
});

// ---------------------------------------------------------------------------
// The folded hash follows the core's doubles, not the bytes of the trace:
// one bit of a control value the core takes changes it (whether or not a
// sample shows the change), one bit the core ignores does not.

// Where each op starts, session by session, and what a WRITE op holds.
function walk(buffer) {
  const view = new DataView(buffer);
  const sessions = [];
  let at = 12;
  for (let s = view.getUint32(8, true); s > 0; s--) {
    const session = { start: at, writes: [] };
    let ops = view.getUint32(at, true);
    at += 4;
    for (; ops > 0; ops--) {
      const kind = view.getUint8(at);
      if (kind === 2) {
        session.writes.push({ at, id: view.getInt32(at + 1, true), value: view.getFloat32(at + 5, true) });
        at += 9;
      } else if (kind === 3) {
        at += 7 + view.getUint16(at + 5, true);
      } else if (kind === 4) {
        at += 9 + 16 * Math.max(0, view.getInt32(at + 5, true));
      } else {
        at += 1;
      }
    }
    session.end = at;
    sessions.push(session);
  }
  return sessions;
}

// A trace of session `session` alone, without trailer, its WRITE at
// `writeAt` (if any) with the value's lowest bit flipped.
function oneSession(session, writeAt) {
  const copy = new Uint8Array(12 + session.end - session.start);
  copy.set(new Uint8Array(trace, 0, 8));
  new DataView(copy.buffer).setUint32(8, 1, true);
  copy.set(new Uint8Array(trace, session.start, session.end - session.start), 12);
  if (writeAt !== undefined) copy[12 + writeAt - session.start + 5] ^= 0x01;
  return copy.buffer;
}

const sessions = walk(trace);
const flips = [
  { what: 'a Frequency value of (0.05, 0.45)', id: 0, pick: (v) => v > 0.05 && v < 0.45, changes: true },
  { what: 'a Frequency value of (0.55, 0.95)', id: 0, pick: (v) => v > 0.55 && v < 0.95, changes: true },
  { what: 'a Resonance value of (0.1, 0.9)', id: 1, pick: (v) => v > 0.1 && v < 0.9, changes: true },
  // The switch is on for any value but 0: 1 and the float after it are the same.
  { what: 'an Extended value of 1', id: 2, pick: (v) => v === 1, changes: false },
];
for (const flip of flips) {
  test(`one bit of ${flip.what} ${flip.changes ? 'changes' : 'leaves'} the folded state hash`,
       (t) => {
    // The first such WRITE of a session that plays frames after it.
    let found = null;
    for (const session of sessions) {
      const write = session.writes.find((w) => w.id === flip.id && flip.pick(w.value));
      if (write) {
        found = { session, write };
        break;
      }
    }
    assert.notEqual(found, null, `the sessions have ${flip.what}`);
    const index = sessions.indexOf(found.session);
    const plain = replayTrace(instantiateOrva(module), oneSession(found.session));
    const flipped = replayTrace(instantiateOrva(module), oneSession(found.session, found.write.at));
    assert.equal(plain.mismatch, null);
    t.diagnostic(`session ${index}, value ${found.write.value} at byte ${found.write.at}: ` +
                 `hash ${plain.foldedStateHash} -> ${flipped.foldedStateHash}; samples: ` +
                 `${flipped.mismatch === null ? 'all as recorded' : flipped.mismatch}`);
    if (flip.changes) {
      assert.notEqual(flipped.foldedStateHash, plain.foldedStateHash);
    } else {
      assert.equal(flipped.foldedStateHash, plain.foldedStateHash);
      assert.equal(flipped.mismatch, null);
    }
  });
}

// The doubles see what the floats miss: one bit of a knob value can move the
// band's edges and the stages' coefficients by an ulp without any output
// sample of the session changing. The sessions' knob and resonance values
// are flipped one at a time, in order, until one such flip turns up.
test('the folded state hash catches a one-bit knob change that no sample shows', (t) => {
  const counts = { samples: 0, hashOnly: 0, neither: 0 };
  let found = null;
  for (let s = 0; s < sessions.length && found === null; s++) {
    const plain = replayTrace(instantiateOrva(module), oneSession(sessions[s])).foldedStateHash;
    for (const write of sessions[s].writes) {
      if (write.id > 1) continue;
      const flipped = replayTrace(instantiateOrva(module), oneSession(sessions[s], write.at));
      const hashChanged = flipped.foldedStateHash !== plain;
      if (flipped.mismatch !== null) {
        counts.samples++;
        assert.ok(hashChanged, `session ${s}: a flip at byte ${write.at} that the samples show`);
      } else if (hashChanged) {
        counts.hashOnly++;
        found = { session: s, write };
        break;
      } else {
        counts.neither++;
      }
    }
  }
  assert.notEqual(found, null, 'a one-bit change that only the doubles show');
  t.diagnostic(`${counts.samples} flips shown by the samples (and the hash), ${counts.neither} ` +
               `by neither (changes the core kept nothing of), then session ${found.session}: ` +
               `${['Frequency', 'Resonance'][found.write.id]} ${found.write.value} ` +
               `by the hash alone`);
});
