// SPDX-License-Identifier: MIT
// ORVA Filter's AudioWorklet: the effect core (orva-filter.wasm) playing in
// the audio thread, one module instance per node.
//
// The page compiles the module on its main thread and hands it over in
// processorOptions.module (a worklet cannot fetch); the processor
// instantiates it synchronously. Each render quantum is copied interleaved
// into the module's exchange buffer, filtered in place and copied out.
// Control messages wait in a preallocated queue until the next quantum, so
// process() creates no objects except the rare messages it posts back.
//
// The same file is imported by the node tests for replayTrace(): the
// processor is registered only where registerProcessor exists.


// Control messages held between two quanta. A knob dragged by a pointer
// sends one per pointer event, a few per quantum at most.
const QueueLength = 256;

// Level messages per second.
const MetersPerSecond = 30;

// A module instance as the page and the tests use it: no imports, the WASI
// reactor's constructors run once, then a fresh effect.
export function instantiateOrva(module) {
  const instance = new WebAssembly.Instance(module, {});
  const exports = instance.exports;
  exports._initialize();
  exports.orva_init();
  return exports;
}

// The controls a host sets, as the module's table gives them, by symbol:
// { frequency: { id, name, minimum, maximum, defaultValue }, ... }.
export function controlsOf(exports) {
  const controls = {};
  for (let id = 0; id < exports.orva_control_count(); id++) {
    controls[readCString(exports, exports.orva_control_symbol(id))] = {
      id,
      name: readCString(exports, exports.orva_control_name(id)),
      minimum: exports.orva_control_minimum(id),
      maximum: exports.orva_control_maximum(id),
      defaultValue: exports.orva_control_default(id),
    };
  }
  return controls;
}

// The zero-terminated ASCII text at `pointer` in the module's memory.
export function readCString(exports, pointer) {
  const bytes = new Uint8Array(exports.memory.buffer);
  let end = pointer;
  while (end < bytes.length && bytes[end] !== 0) end++;
  let text = '';
  for (let i = pointer; i < end; i++) text += String.fromCharCode(bytes[i]);
  return text;
}

// ---------------------------------------------------------------------------
// Session traces: a recording of what the plain-C test host did to the
// VirtualDJ plug-in and what the native library answered, replayed on a
// module instance and compared bit for bit.

const FnvOffset = 0xcbf29ce484222325n;
const FnvPrime = 0x100000001b3n;
const Mask64 = 0xffffffffffffffffn;

const OpNew = 1;
const OpWrite = 2;
const OpChanged = 3;
const OpProcess = 4;

function hex64(value) {
  return '0x' + value.toString(16).padStart(16, '0');
}

function hex32(value) {
  return '0x' + (value >>> 0).toString(16).padStart(8, '0');
}

// The float whose bits are `bits`, for mismatch messages.
const bitsScratch = new DataView(new ArrayBuffer(4));
function floatOfBits(bits) {
  bitsScratch.setUint32(0, bits, true);
  return bitsScratch.getFloat32(0, true);
}

function quoted(text) {
  return JSON.stringify(text);
}

// Reads a trace front to back; every read checks that the bytes are there,
// so that a cut or damaged file ends with a message naming the place.
class TraceReader {
  constructor(arrayBuffer) {
    if (!(arrayBuffer instanceof ArrayBuffer)) {
      throw new TypeError('replayTrace: the trace must be an ArrayBuffer');
    }
    this.view = new DataView(arrayBuffer);
    this.bytes = new Uint8Array(arrayBuffer);
    this.offset = 0;
    this.where = 'the header';
  }
  need(count, what) {
    if (this.view.byteLength - this.offset < count) {
      throw new Error(
        `replayTrace: the trace ends inside ${this.where} (${what} at byte ${this.offset}, ` +
          `${count} bytes needed, ${this.view.byteLength - this.offset} left)`);
    }
  }
  // `count` little-endian bytes as DataView's `get` reads them.
  take(count, what, get) {
    this.need(count, what);
    const value = get.call(this.view, this.offset, true);
    this.offset += count;
    return value;
  }
  u8(what) { return this.take(1, what, DataView.prototype.getUint8); }
  u16(what) { return this.take(2, what, DataView.prototype.getUint16); }
  u32(what) { return this.take(4, what, DataView.prototype.getUint32); }
  i32(what) { return this.take(4, what, DataView.prototype.getInt32); }
  f32(what) { return this.take(4, what, DataView.prototype.getFloat32); }
  u64(what) { return this.take(8, what, DataView.prototype.getBigUint64); }
  ascii(count, what) {
    this.need(count, what);
    let text = '';
    for (let i = 0; i < count; i++) text += String.fromCharCode(this.bytes[this.offset + i]);
    this.offset += count;
    return text;
  }
}

// Replays a session trace on the module instance `exports` (instantiated
// and initialised, as instantiateOrva leaves it) and compares every output
// sample's bits and every status text with what the native library gave.
// Returns { sessions, blocks, frames, statusTexts, mismatch,
// foldedStateHash, expectedStateHash }: `mismatch` is null or describes the
// first difference (the replay goes on to the end, so the counts and the
// folded hash cover the whole trace). Throws an Error naming the place for
// a file that is not a trace or is cut short.
export function replayTrace(exports, arrayBuffer) {
  const reader = new TraceReader(arrayBuffer);
  const magic = reader.ascii(8, 'the magic');
  if (magic !== 'ORVATRC1') {
    throw new Error(`replayTrace: not a session trace (starts with ${quoted(magic)}, not "ORVATRC1")`);
  }
  const sessionCount = reader.u32('the session count');

  const bufferFrames = exports.orva_buffer_frames();
  const pointer = exports.orva_buffer();
  let memory = null;
  let samples = null; // Uint32Array over the exchange buffer: the bits
  let bytes = null; // the same, as bytes
  const views = () => {
    if (memory !== exports.memory.buffer) {
      memory = exports.memory.buffer;
      samples = new Uint32Array(memory, pointer, 2 * bufferFrames);
      bytes = new Uint8Array(memory, pointer, 8 * bufferFrames);
    }
  };

  const result = {
    sessions: sessionCount,
    blocks: 0,
    frames: 0,
    statusTexts: 0,
    mismatch: null,
    foldedStateHash: null,
    expectedStateHash: null,
  };
  let folded = FnvOffset;
  const traceBytes = new Uint8Array(arrayBuffer);

  for (let s = 0; s < sessionCount; s++) {
    reader.where = `session ${s}`;
    const opCount = reader.u32('the op count');
    for (let k = 0; k < opCount; k++) {
      reader.where = `session ${s} op ${k}`;
      const place = reader.where;
      const kind = reader.u8('the op kind');
      if (kind === OpNew) {
        exports.orva_init();
      } else if (kind === OpWrite) {
        const id = reader.i32('the control id');
        const value = reader.f32('the value');
        exports.orva_write_control(id, value);
      } else if (kind === OpChanged) {
        const id = reader.i32('the control id');
        const length = reader.u16('the status length');
        const expected = reader.ascii(length, 'the status text');
        exports.orva_control_changed(id);
        const got = readCString(exports, exports.orva_status());
        result.statusTexts++;
        if (got !== expected && result.mismatch === null) {
          result.mismatch = `${place}: status after CHANGED ${id} expected ${quoted(expected)}, got ${quoted(got)}`;
        }
      } else if (kind === OpProcess) {
        const rate = reader.i32('the rate');
        const frames = reader.i32('the frame count');
        const count = frames > 0 ? frames : 0;
        // Input and expected output must both be there before anything plays.
        reader.need(16 * count, `${count} frames of input and output`);
        const inputAt = reader.offset;
        const outputAt = inputAt + 8 * count;
        reader.offset = outputAt + 8 * count;
        if (count === 0) {
          exports.orva_process(frames, rate);
        }
        for (let done = 0; done < count; done += bufferFrames) {
          const run = Math.min(bufferFrames, count - done);
          views();
          // Bytes, not floats: NaN payloads and the unaligned trace both pass unchanged.
          bytes.set(traceBytes.subarray(inputAt + 8 * done, inputAt + 8 * (done + run)));
          exports.orva_process(run, rate);
          views();
          if (result.mismatch === null) {
            const base = outputAt + 8 * done;
            for (let i = 0; i < 2 * run; i++) {
              const expected = reader.view.getUint32(base + 4 * i, true);
              const got = samples[i];
              if (got !== expected) {
                const frame = done + (i >> 1);
                result.mismatch =
                  `${place}: PROCESS ${frames} frames at ${rate} Hz, frame ${frame} ` +
                  `${i & 1 ? 'right' : 'left'} expected ${hex32(expected)} (${floatOfBits(expected)}), ` +
                  `got ${hex32(got)} (${floatOfBits(got)})`;
                break;
              }
            }
          }
        }
        result.blocks++;
        result.frames += count;
        let hash = BigInt.asUintN(64, exports.orva_state_hash());
        for (let b = 0; b < 8; b++) {
          folded = ((folded ^ (hash & 0xffn)) * FnvPrime) & Mask64;
          hash >>= 8n;
        }
      } else {
        throw new Error(`replayTrace: ${place} at byte ${reader.offset - 1} has the unknown kind ${kind}`);
      }
    }
  }

  reader.where = 'the trailer';
  if (reader.offset < reader.view.byteLength) {
    const tag = reader.ascii(4, 'the trailer tag');
    if (tag !== 'HASH') {
      throw new Error(`replayTrace: after the sessions comes ${quoted(tag)}, not the "HASH" trailer`);
    }
    result.expectedStateHash = hex64(reader.u64('the state hash'));
    if (reader.offset !== reader.view.byteLength) {
      throw new Error(`replayTrace: ${reader.view.byteLength - reader.offset} bytes follow the trailer`);
    }
  }
  result.foldedStateHash = hex64(folded);
  return result;
}

// ---------------------------------------------------------------------------
// The processor.

// Node imports this file to reach replayTrace; there the base class exists
// only if the test defined it.
const ProcessorBase = typeof AudioWorkletProcessor === 'function' ? AudioWorkletProcessor : class {};

class OrvaFilterProcessor extends ProcessorBase {
  constructor(options) {
    super(options);
    const settings = (options && options.processorOptions) || {};
    this.module = settings.module;
    this.exports = instantiateOrva(this.module);
    this.pointer = this.exports.orva_buffer();
    this.bufferFrames = this.exports.orva_buffer_frames();
    this.controlCount = this.exports.orva_control_count();
    this.memory = null;
    this.buffer = null;
    this.refreshViews();
    this.rate = Math.round(sampleRate);

    // The queue of control messages: a ring of ids and values.
    this.queueIds = new Int32Array(QueueLength);
    this.queueValues = new Float32Array(QueueLength);
    this.queueHead = 0;
    this.queueCount = 0;

    // Moves for an offline render, in frame order (a stable sort keeps the
    // list's order among moves at one frame).
    const moves = Array.isArray(settings.moves) ? settings.moves.slice() : [];
    moves.sort((a, b) => a.frame - b.frame);
    this.moveFrames = new Float64Array(moves.length);
    this.moveIds = new Int32Array(moves.length);
    this.moveValues = new Float32Array(moves.length);
    moves.forEach((move, i) => {
      this.moveFrames[i] = Number(move.frame);
      this.moveIds[i] = move.id | 0;
      this.moveValues[i] = Number(move.value);
    });
    this.nextMove = 0;

    // Level metering: the peaks since the last message.
    this.meterInterval = Math.max(128, Math.round(this.rate / MetersPerSecond));
    this.meterFrames = 0;
    this.peakL = 0;
    this.peakR = 0;
    this.status = readCString(this.exports, this.exports.orva_status());
    this.statusChanged = false;

    this.port.onmessage = (event) => this.receive(event.data);
  }

  refreshViews() {
    if (this.memory !== this.exports.memory.buffer) {
      this.memory = this.exports.memory.buffer;
      this.buffer = new Float32Array(this.memory, this.pointer, 2 * this.bufferFrames);
    }
  }

  receive(message) {
    if (!message || typeof message !== 'object') return;
    if (message.type === 'control') {
      const id = message.id | 0;
      if (id < 0 || id >= this.controlCount || typeof message.value !== 'number') return;
      // A full queue keeps the newest value in its last place.
      let slot;
      if (this.queueCount < QueueLength) {
        slot = (this.queueHead + this.queueCount) % QueueLength;
        this.queueCount++;
      } else {
        slot = (this.queueHead + QueueLength - 1) % QueueLength;
      }
      this.queueIds[slot] = id;
      this.queueValues[slot] = message.value;
    } else if (message.type === 'replay') {
      // For the tests: a module instance of its own, so the sound's effect
      // is not disturbed.
      let reply;
      try {
        const exports = instantiateOrva(this.module);
        reply = { type: 'replayed', ...replayTrace(exports, message.trace) };
      } catch (error) {
        reply = { type: 'replayed', error: String(error && error.message ? error.message : error) };
      }
      this.port.postMessage(reply);
    }
  }

  apply(id, value, frame) {
    this.exports.orva_set_control(id, value);
    this.port.postMessage({ type: 'applied', frame, id, value });
    this.statusChanged = true;
  }

  process(inputs, outputs) {
    const frame = currentFrame;
    // Moves of an offline render first, then the page's messages.
    while (this.nextMove < this.moveFrames.length && this.moveFrames[this.nextMove] <= frame) {
      this.apply(this.moveIds[this.nextMove], this.moveValues[this.nextMove], frame);
      this.nextMove++;
    }
    while (this.queueCount > 0) {
      const slot = this.queueHead;
      this.queueHead = (this.queueHead + 1) % QueueLength;
      this.queueCount--;
      this.apply(this.queueIds[slot], this.queueValues[slot], frame);
    }
    if (this.statusChanged) {
      this.statusChanged = false;
      this.status = readCString(this.exports, this.exports.orva_status());
    }

    const output = outputs[0];
    if (!output || output.length === 0) return true;
    const outL = output[0];
    const outR = output.length > 1 ? output[1] : output[0];
    const frames = Math.min(outL.length, this.bufferFrames);
    this.refreshViews();
    const buffer = this.buffer;
    const input = inputs[0];
    if (!input || input.length === 0) {
      buffer.fill(0, 0, 2 * frames);
    } else {
      const inL = input[0];
      const inR = input.length > 1 ? input[1] : input[0];
      for (let i = 0; i < frames; i++) {
        buffer[2 * i] = inL[i];
        buffer[2 * i + 1] = inR[i];
      }
    }
    this.exports.orva_process(frames, this.rate);
    this.refreshViews();
    let peakL = this.peakL;
    let peakR = this.peakR;
    const filtered = this.buffer;
    for (let i = 0; i < frames; i++) {
      const l = filtered[2 * i];
      const r = filtered[2 * i + 1];
      outL[i] = l;
      if (outR !== outL) outR[i] = r;
      const al = l < 0 ? -l : l;
      const ar = r < 0 ? -r : r;
      if (al > peakL) peakL = al;
      if (ar > peakR) peakR = ar;
    }
    this.peakL = peakL;
    this.peakR = peakR;
    this.meterFrames += frames;
    if (this.meterFrames >= this.meterInterval) {
      this.port.postMessage({ type: 'meter', peakL, peakR, status: this.status });
      this.meterFrames = 0;
      this.peakL = 0;
      this.peakR = 0;
    }
    return true;
  }
}

if (typeof registerProcessor === 'function') {
  registerProcessor('orva-filter', OrvaFilterProcessor);
}

