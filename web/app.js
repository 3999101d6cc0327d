// SPDX-License-Identifier: MIT
// ORVA Filter in the browser: the plug-in's panel drawn by the editors'
// drawing core (orva-panel.wasm), the effect core (orva-filter.wasm)
// playing a track in an AudioWorklet, the band's response curve, MIDI
// learn and a WAV export of the DJ's moves.
//
// Two module instances: the worklet's plays the sound; the page's own
// mirrors every control move, so the knobs, the status line and the curve
// answer at once, from the same code that filters.

import { bytesPerFrame, decodePcm, HeaderBytes, mixDown, readHeader, trackBudget } from './track_file.js';
import { controlsOf, instantiateOrva, readCString } from './worklet.js';

// The skin's layout (resources/skin.xml), put in as hex when the site is built.
const SKIN_XML_HEX = '@SKIN_XML_HEX@';

// The controls, from the module's table (its ids, names, ranges and
// defaults), filled in by start() before anything uses them.
const Controls = {};
let FrequencyId, ResonanceId, ExtendedId, ResetId, BypassId;

// The layout's names for what the effect binds (the host numbers sliders,
// buttons and texts separately, from 1, in the order the effect registers them).
const ActiveAction = 'effect_active';
const ExtendedAction = 'effect_button 1';
const ResetAction = 'effect_button 2';
const FrequencyAction = 'effect slider 1';
const ResonanceAction = 'effect slider 2';

const DemoRate = 48000;
// The longest export: whole passes of the track, at most this long.
const MaxExportSeconds = 20 * 60;
const Quantum = 128;

const $ = (id) => document.getElementById(id);
const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);

// ---------------------------------------------------------------------------
// The module

// A module instance and its texts, as the worklet makes and reads them.
const instantiate = instantiateOrva;
const cString = readCString;

// Controls by symbol, from the module's table (worklet.js reads it).
function readTable(exports) {
  Object.assign(Controls, controlsOf(exports));
  ({ frequency: { id: FrequencyId }, resonance: { id: ResonanceId },
     extended: { id: ExtendedId }, reset: { id: ResetId }, bypass: { id: BypassId } } = Controls);
}

// ---------------------------------------------------------------------------
// The skin's layout, read as tools/skin_preview reads it: "+N" corners are
// relative to the control's own position.

function parseLayout(hex) {
  if (!/^(?:[0-9a-fA-F]{2})+$/.test(hex)) {
    throw new Error('this copy of the page was not built: the skin layout is missing from app.js');
  }
  const bytes = new Uint8Array(hex.length / 2);
  for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
  const xml = new TextDecoder().decode(bytes);
  const doc = new DOMParser().parseFromString(xml, 'application/xml');
  const root = doc.documentElement;
  if (doc.querySelector('parsererror') || root.nodeName !== 'Skin') {
    throw new Error('the skin layout is not a <Skin> document');
  }
  const number = (node, name) => {
    const text = node && node.getAttribute(name);
    if (text === null || !/^-?\d+$/.test(text)) throw new Error(`skin layout: <${node && node.nodeName}> ${name} is not a number`);
    return parseInt(text, 10);
  };
  const coordinate = (node, name, origin) => {
    const text = node.getAttribute(name) || '';
    return text.startsWith('+') ? origin + parseInt(text.slice(1), 10) : number(node, name);
  };
  const child = (node, name) => Array.from(node.children).find((c) => c.nodeName === name) || null;
  const layout = { width: number(root, 'width'), height: number(root, 'height'), buttons: [], sliders: [] };
  for (const node of root.children) {
    if (node.nodeName === 'button') {
      const p = child(node, 'pos');
      const s = child(node, 'size');
      layout.buttons.push({
        action: node.getAttribute('action') || '',
        pos: { x: number(p, 'x'), y: number(p, 'y') },
        size: { width: number(s, 'width'), height: number(s, 'height') },
      });
    } else if (node.nodeName === 'slider') {
      const p = child(node, 'pos');
      layout.sliders.push({
        action: node.getAttribute('action') || '',
        pos: { x: number(p, 'x'), y: number(p, 'y') },
        size: { width: number(p, 'width'), height: number(p, 'height') },
      });
    }
  }
  return layout;
}

// ---------------------------------------------------------------------------
// The panel, as the editors draw it: the drawing core over the skin's 1x,
// 2x and 3x bakes (orva-panel.wasm), composed at the scale the device's
// pixels ask for and put on the canvas one to one.

class Panel {
  constructor(exports) {
    this.exports = exports;
    this.image = null;
  }

  // A text into the module's buffer at `pointer`, zero-terminated; the
  // core shows a character outside printable ASCII as "?".
  write(pointer, text) {
    const e = this.exports;
    const capacity = e.orva_panel_text_capacity();
    const bytes = new Uint8Array(e.memory.buffer, pointer, capacity + 1);
    const length = Math.min(text.length, capacity);
    for (let i = 0; i < length; i++) {
      const code = text.charCodeAt(i);
      bytes[i] = code < 0x80 ? code : 0x3f;
    }
    bytes[length] = 0;
  }

  // Draws the panel for `view` onto `canvas` (scale times the skin's size).
  draw(canvas, scale, view) {
    const e = this.exports;
    this.write(e.orva_panel_status_text(), view.status);
    this.write(e.orva_panel_hovered_text(), view.hovered);
    const pointer = e.orva_panel_compose(scale, view.frequency, view.resonance, view.extended ? 1 : 0,
      view.active ? 1 : 0, view.resetPressed ? 1 : 0);
    const width = e.orva_panel_width();
    const height = e.orva_panel_height();
    if (!pointer || canvas.width !== width || canvas.height !== height) return;
    const c = canvas.getContext('2d');
    if (!this.image || this.image.width !== width || this.image.height !== height) this.image = c.createImageData(width, height);
    this.image.data.set(new Uint8Array(e.memory.buffer, pointer, 4 * width * height));
    c.putImageData(this.image, 0, 0);
  }
}

// ---------------------------------------------------------------------------
// The demo loop: two bars of drums, bass and chords at 124 BPM, the same
// samples every time (a seeded noise source, no Math.random). Tails wrap
// round the end, so the loop joins without a click.

function makeDemo(rate) {
  const bpm = 124;
  const beats = 8;
  const length = Math.round((beats * 60 * rate) / bpm);
  const left = new Float32Array(length);
  const right = new Float32Array(length);
  const step = length / 32; // a sixteenth
  let seed = 0x2f6b1d3;
  const noise = () => {
    seed = (Math.imul(seed, 1664525) + 1013904223) >>> 0;
    return seed / 2147483648 - 1;
  };
  const add = (at, l, r) => {
    const i = at % length;
    left[i] += l;
    right[i] += r;
  };
  const note = (n) => 440 * Math.pow(2, (n - 69) / 12);

  for (let beat = 0; beat < beats; beat++) {
    // Kick: a falling sine with a click.
    const start = Math.round(beat * 4 * step);
    let phase = 0;
    for (let i = 0; i < Math.round(0.42 * rate); i++) {
      const t = i / rate;
      phase += (2 * Math.PI * (46 + 120 * Math.exp(-t * 28))) / rate;
      const v = Math.sin(phase) * Math.exp(-t * 6.5) * 0.9 + (i < 48 ? noise() * 0.25 * (1 - i / 48) : 0);
      add(start + i, v, v);
    }
    // Clap on two and four: band-limited noise bursts over a short tone.
    if (beat % 2 === 1) {
      let lp = 0;
      let hp = 0;
      for (let i = 0; i < Math.round(0.3 * rate); i++) {
        const t = i / rate;
        const n = noise();
        lp += 0.35 * (n - lp);
        hp = lp - hp * 0.2;
        const burst = t < 0.03 ? 0.6 + 0.4 * Math.cos(t * 2 * Math.PI * 100) : 1;
        const v = hp * Math.exp(-t * 16) * 0.5 * burst + Math.sin(2 * Math.PI * 185 * t) * Math.exp(-t * 30) * 0.25;
        add(start + i, v * 0.95, v);
      }
    }
  }
  // Hats: closed on every sixteenth but the downbeats, open on the off-beats.
  for (let s = 0; s < 32; s++) {
    if (s % 4 === 0) continue;
    const open = s % 4 === 2;
    const start = Math.round(s * step);
    const decay = open ? 11 : 70;
    const gain = open ? 0.22 : s % 2 ? 0.1 : 0.14;
    let previous = 0;
    for (let i = 0; i < Math.round((open ? 0.28 : 0.06) * rate); i++) {
      const n = noise();
      const high = n - previous; // a first difference: mostly highs
      previous = n;
      const v = high * Math.exp((-i / rate) * decay) * gain;
      add(start + i, v * (open ? 0.8 : 1.1), v * (open ? 1.1 : 0.8));
    }
  }
  // Chords and bass: Am7, Fmaj7, C, G, half a bar each.
  const chords = [
    [57, 60, 64, 67],
    [53, 57, 60, 64],
    [55, 60, 64, 67],
    [55, 59, 62, 67],
  ];
  const roots = [45, 41, 48, 43];
  const saw = (phase) => 2 * (phase - Math.floor(phase)) - 1;
  for (let c = 0; c < 4; c++) {
    // Stabs on the off-beat eighths, slightly detuned left and right.
    for (const s of [2, 6, 7]) {
      const start = Math.round((c * 8 + s) * step);
      let lowL = 0;
      let lowR = 0;
      for (let i = 0; i < Math.round(0.22 * rate); i++) {
        const t = i / rate;
        let l = 0;
        let r = 0;
        for (const n of chords[c]) {
          const f = note(n);
          l += saw(f * 0.997 * t);
          r += saw(f * 1.003 * t + 0.25);
        }
        const env = Math.min(1, t * 400) * Math.exp(-t * 9);
        const cut = 0.08 + 0.25 * Math.exp(-t * 14);
        lowL += cut * (l - lowL);
        lowR += cut * (r - lowR);
        add(start + i, lowL * env * 0.09, lowR * env * 0.09);
      }
    }
    // Bass: eighths on the root, the last one up an octave.
    for (let e = 0; e < 4; e++) {
      const start = Math.round((c * 8 + 2 * e) * step);
      const f = note(roots[c] + (e === 3 ? 12 : 0) - 12);
      let low = 0;
      for (let i = 0; i < Math.round(1.9 * step); i++) {
        const t = i / rate;
        const v = 0.6 * Math.sin(2 * Math.PI * f * t) + 0.4 * saw(f * t);
        low += 0.06 * (v - low);
        const env = Math.min(1, t * 300) * Math.exp(-t * 5) * (i > 1.9 * step - 64 ? (1.9 * step - i) / 64 : 1);
        add(start + i, low * env * 0.45, low * env * 0.45);
      }
    }
  }
  let peak = 0;
  for (let i = 0; i < length; i++) peak = Math.max(peak, Math.abs(left[i]), Math.abs(right[i]));
  const gain = 0.84 / peak;
  for (let i = 0; i < length; i++) {
    left[i] *= gain;
    right[i] *= gain;
  }
  const buffer = new AudioBuffer({ numberOfChannels: 2, length, sampleRate: rate });
  buffer.copyToChannel(left, 0);
  buffer.copyToChannel(right, 1);
  return buffer;
}

// ---------------------------------------------------------------------------
// WAV: 32-bit float stereo (IEEE float, format 3), with the fact chunk the
// format asks for beside the fmt chunk. The header, for `frames` frames.

function wavHeader(frames, rate) {
  const size = 12 + (8 + 18) + (8 + 4) + 8;
  const view = new DataView(new ArrayBuffer(size));
  const ascii = (at, text) => [...text].forEach((ch, i) => view.setUint8(at + i, ch.charCodeAt(0)));
  ascii(0, 'RIFF');
  view.setUint32(4, size - 8 + frames * 8, true);
  ascii(8, 'WAVE');
  ascii(12, 'fmt ');
  view.setUint32(16, 18, true);
  view.setUint16(20, 3, true); // IEEE float
  view.setUint16(22, 2, true);
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 8, true);
  view.setUint16(32, 8, true);
  view.setUint16(34, 32, true);
  view.setUint16(36, 0, true);
  ascii(38, 'fact');
  view.setUint32(42, 4, true);
  view.setUint32(46, frames, true);
  ascii(50, 'data');
  view.setUint32(54, frames * 8, true);
  return view.buffer;
}

// ---------------------------------------------------------------------------
// The page

const page = {
  module: null, // WebAssembly.Module, shared with every worklet
  mirror: null, // the main thread's instance
  layout: null,
  panel: null,
  panelModule: null, // the panel's drawing core
  version: '',
  // `active`: the lamp, lit while the effect plays (not bypassed).
  view: { frequency: 0.5, resonance: 0, extended: false, active: true, bypass: false, resetPressed: false, hovered: '', status: '' },
  demo: null,
  track: null, // { name, buffer, demo }
  // Audio
  context: null,
  node: null,
  nodeReady: null,
  loop: true,
  transport: { playing: false, source: null, anchor: 0, position: 0, take: false },
  moves: [],
  meter: { l: 0, r: 0, holdL: 0, holdR: 0, at: 0 },
  midi: { access: null, learning: -1, bindings: {} },
  panelScale: 1,
  drawPending: false,
  loadSerial: 0, // the number of the last file chosen
  droppedLoads: 0, // reads that finished after a later choice, and were dropped
  resumeFailed: false, // Resume audio did not start the output
  heldShown: false, // the note on the held output is up, or due
  heldTimer: 0,
};

function readControls() {
  const m = page.mirror;
  page.view.frequency = m.orva_control(FrequencyId);
  page.view.resonance = m.orva_control(ResonanceId);
  page.view.extended = m.orva_control(ExtendedId) !== 0;
  page.view.bypass = m.orva_control(BypassId) !== 0;
  page.view.active = !page.view.bypass;
  page.view.status = cString(m, m.orva_status());
}

function post(message) {
  if (page.node) page.node.port.postMessage(message);
}

// A control move from the page: the mirror first (knobs, text and curve
// follow at once), then the worklet, which applies it within a quantum.
function setControl(id, value) {
  const v = Math.fround(id === ExtendedId || id === ResetId || id === BypassId ? value : clamp01(value));
  if (id !== ResetId && Math.fround(page.mirror.orva_control(id)) === v) return;
  page.mirror.orva_set_control(id, v);
  post({ type: 'control', id, value: v });
  readControls();
  updateControls();
}

function pressReset() {
  setControl(ResetId, 1);
  setControl(ResetId, 0);
}

function scheduleDraw() {
  if (page.drawPending) return;
  page.drawPending = true;
  requestAnimationFrame(() => {
    page.drawPending = false;
    drawPanel();
    drawResponse();
  });
}

function drawPanel() {
  const canvas = $('panel-canvas');
  page.panel.draw(canvas, page.panelScale, page.view);
}

function percent(v) {
  return `${Math.round(v * 100)}%`;
}

function updateControls() {
  const { view } = page;
  const f = $('frequency');
  f.setAttribute('aria-valuenow', String(Math.round(view.frequency * 1000) / 10));
  f.setAttribute('aria-valuetext', view.status);
  const r = $('resonance');
  r.setAttribute('aria-valuenow', String(Math.round(view.resonance * 1000) / 10));
  r.setAttribute('aria-valuetext', percent(view.resonance));
  $('extended').setAttribute('aria-pressed', String(view.extended));
  $('bypass').setAttribute('aria-pressed', String(view.bypass));
  scheduleDraw();
}

// The panel as large as fits, in whole device pixels per skin pixel, up to
// the largest bake: one canvas pixel to one device pixel.
function layoutPanel() {
  const { layout } = page;
  const holder = $('panel-frame');
  const dpr = window.devicePixelRatio || 1;
  const available = holder.clientWidth;
  const fits = Math.floor((available * dpr) / layout.width + 1e-6);
  const scale = Math.max(1, Math.min(fits, page.panelModule.orva_panel_max_scale()));
  const canvas = $('panel-canvas');
  const panel = $('panel');
  panel.style.width = `${(layout.width * scale) / dpr}px`;
  panel.style.height = `${(layout.height * scale) / dpr}px`;
  if (canvas.width !== layout.width * scale) {
    canvas.width = layout.width * scale;
    canvas.height = layout.height * scale;
  }
  page.panelScale = scale;
  snapPanel();
  layoutResponse();
  scheduleDraw();
}

// Puts the panel's corner on a whole device pixel, so that each skin pixel
// covers whole device pixels and nothing is resampled on the way to the screen.
function snapPanel() {
  const panel = $('panel');
  const dpr = window.devicePixelRatio || 1;
  panel.style.marginLeft = '0px';
  panel.style.marginTop = '0px';
  const rect = panel.getBoundingClientRect();
  const gap = (at) => {
    const device = at * dpr;
    return (Math.ceil(device - 1e-3) - device) / dpr;
  };
  panel.style.marginLeft = `${gap(rect.left + window.scrollX)}px`;
  panel.style.marginTop = `${gap(rect.top + window.scrollY)}px`;
}

// Places the accessible controls over their areas of the panel.
function placeControls() {
  const { layout } = page;
  const place = (element, pos, size) => {
    element.style.left = `${(pos.x / layout.width) * 100}%`;
    element.style.top = `${(pos.y / layout.height) * 100}%`;
    element.style.width = `${(size.width / layout.width) * 100}%`;
    element.style.height = `${(size.height / layout.height) * 100}%`;
  };
  const button = (action) => layout.buttons.find((b) => b.action === action);
  const slider = (action) => layout.sliders.find((s) => s.action === action);
  place($('extended'), button(ExtendedAction).pos, button(ExtendedAction).size);
  place($('reset'), button(ResetAction).pos, button(ResetAction).size);
  place($('frequency'), slider(FrequencyAction).pos, slider(FrequencyAction).size);
  place($('resonance'), slider(ResonanceAction).pos, slider(ResonanceAction).size);
  const lamp = button(ActiveAction);
  if (lamp) place($('bypass'), lamp.pos, lamp.size);
  $('bypass').hidden = !lamp;
}

// ---------------------------------------------------------------------------
// Knobs: drag (mouse, pen, touch), wheel, keys, double-click for the default.

function wireKnob(element, id, fallback) {
  let drag = null;
  element.addEventListener('pointerdown', (event) => {
    if (event.button !== 0) return;
    element.focus({ preventScroll: true });
    element.setPointerCapture(event.pointerId);
    drag = { pointer: event.pointerId, x: event.clientX, y: event.clientY, value: page.mirror.orva_control(id) };
    event.preventDefault();
  });
  element.addEventListener('pointermove', (event) => {
    if (!drag || event.pointerId !== drag.pointer) return;
    // Up or right turns the knob up; 200 CSS pixels cover its range, ten
    // times finer with Shift.
    const distance = event.clientX - drag.x - (event.clientY - drag.y);
    const rate = event.shiftKey ? 0.0005 : 0.005;
    setControl(id, drag.value + distance * rate);
  });
  const end = (event) => {
    if (drag && event.pointerId === drag.pointer) drag = null;
  };
  element.addEventListener('pointerup', end);
  element.addEventListener('pointercancel', end);
  element.addEventListener('lostpointercapture', end);
  element.addEventListener('dblclick', () => setControl(id, fallback));
  element.addEventListener(
    'wheel',
    (event) => {
      event.preventDefault();
      const perPixel = event.shiftKey ? 0.00002 : 0.0002;
      const delta = event.deltaMode === 1 ? event.deltaY * 0.01 : event.deltaMode === 2 ? event.deltaY * 0.1 : event.deltaY * perPixel;
      const step = Math.sign(delta) * Math.max(Math.abs(delta), 0.001);
      setControl(id, Math.round((page.mirror.orva_control(id) - step) * 10000) / 10000);
    },
    { passive: false },
  );
  element.addEventListener('keydown', (event) => {
    const value = page.mirror.orva_control(id);
    const steps = { ArrowUp: 0.01, ArrowRight: 0.01, ArrowDown: -0.01, ArrowLeft: -0.01, PageUp: 0.1, PageDown: -0.1 };
    let next;
    if (event.key in steps) next = Math.round((value + steps[event.key]) * 1000) / 1000;
    else if (event.key === 'Home') next = 0;
    else if (event.key === 'End') next = 1;
    else return;
    event.preventDefault();
    setControl(id, next);
  });
}

function wireButtons() {
  const hover = (element, action) => {
    element.addEventListener('pointerenter', (event) => {
      if (event.pointerType === 'mouse') {
        page.view.hovered = action;
        scheduleDraw();
      }
    });
    element.addEventListener('pointerleave', () => {
      if (page.view.hovered === action) page.view.hovered = '';
      page.view.resetPressed = false;
      scheduleDraw();
    });
  };
  const bypass = $('bypass');
  hover(bypass, ActiveAction);
  bypass.addEventListener('click', () => setControl(BypassId, page.view.bypass ? 0 : 1));
  const extended = $('extended');
  hover(extended, ExtendedAction);
  extended.addEventListener('click', () => setControl(ExtendedId, page.view.extended ? 0 : 1));
  const reset = $('reset');
  hover(reset, ResetAction);
  const pressed = (on) => {
    page.view.resetPressed = on;
    scheduleDraw();
  };
  reset.addEventListener('pointerdown', () => pressed(true));
  reset.addEventListener('pointerup', () => pressed(false));
  reset.addEventListener('pointercancel', () => pressed(false));
  reset.addEventListener('click', (event) => {
    pressReset();
    if (event.detail === 0) {
      // From the keyboard: show the press for a moment.
      pressed(true);
      setTimeout(() => pressed(false), 120);
    }
  });
}

// ---------------------------------------------------------------------------
// Audio

function nodeOptions(moves) {
  const options = {
    numberOfInputs: 1,
    numberOfOutputs: 1,
    outputChannelCount: [2],
    // Mono tracks reach the filter on both sides; more channels are mixed down.
    channelCount: 2,
    channelCountMode: 'explicit',
    channelInterpretation: 'speakers',
    processorOptions: { module: page.module },
  };
  if (moves) options.processorOptions.moves = moves;
  return options;
}

// The controls as they stand, as moves from a fresh effect (in the order
// that leaves the band where the knobs say).
function currentStateMoves(frame) {
  const moves = [];
  const { view } = page;
  if (view.extended) moves.push({ frame, id: ExtendedId, value: 1 });
  if (Math.fround(view.frequency) !== Math.fround(Controls.frequency.defaultValue)) {
    moves.push({ frame, id: FrequencyId, value: view.frequency });
  }
  if (view.resonance !== Controls.resonance.defaultValue) moves.push({ frame, id: ResonanceId, value: view.resonance });
  if (view.bypass) moves.push({ frame, id: BypassId, value: 1 });
  return moves;
}

function trackRate() {
  return page.track ? page.track.buffer.sampleRate : DemoRate;
}

// The audio context, at the track's rate (so the worklet filters the
// track's own samples). Made or resumed from a user gesture; a context at
// another rate is replaced.
function ensureContext() {
  const rate = trackRate();
  if (page.context && page.context.sampleRate !== rate && !page.transport.playing) {
    const old = page.context;
    page.context = null;
    page.node = null;
    page.nodeReady = null;
    old.close().catch(() => {});
  }
  if (!page.context) {
    let context;
    try {
      context = new AudioContext({ sampleRate: rate, latencyHint: 'interactive' });
    } catch (error) {
      context = new AudioContext({ latencyHint: 'interactive' });
    }
    page.context = context;
    context.addEventListener('statechange', () => {
      if (page.context === context) updateHeld();
    });
    page.nodeReady = context.audioWorklet.addModule('worklet.js').then(() => {
      if (page.context !== context) return null;
      const node = new AudioWorkletNode(context, 'orva-filter', nodeOptions());
      node.port.onmessage = (event) => receive(context, event.data);
      node.onprocessorerror = () => showMessage('The filter stopped with an error in the audio thread; reload the page.');
      node.connect(context.destination);
      page.node = node;
      for (const move of currentStateMoves(0)) post({ type: 'control', id: move.id, value: move.value });
      return node;
    });
    page.nodeReady.catch((error) => showMessage(`The audio engine did not start: ${error.message}`));
  }
  if (page.context.state === 'suspended') page.context.resume().catch(() => {});
  return page.nodeReady;
}

// Take frames (context frames from the take's start) to track frames.
function toTrackFrames(frames) {
  const ratio = trackRate() / page.context.sampleRate;
  return ratio === 1 ? frames : Math.round(frames * ratio);
}

function receive(context, message) {
  if (context !== page.context || !message) return;
  if (message.type === 'applied') {
    const { transport } = page;
    let frame;
    if (transport.playing) frame = Math.max(0, message.frame - transport.anchor);
    else if (transport.take) frame = transport.position;
    else return; // between takes: the next take starts from the knobs as they stand
    page.moves.push({ frame: toTrackFrames(frame), id: message.id, value: message.value });
    updateTake();
  } else if (message.type === 'meter') {
    const { meter } = page;
    meter.l = Math.max(meter.l, message.peakL);
    meter.r = Math.max(meter.r, message.peakR);
  }
}

function currentPosition() {
  const { transport, context } = page;
  if (!transport.playing || !context) return transport.position;
  return Math.max(0, Math.round(context.currentTime * context.sampleRate) - transport.anchor);
}

async function play() {
  const ready = ensureContext();
  const node = await ready;
  const { transport } = page;
  if (!node || transport.playing) return;
  const context = page.context;
  const buffer = page.track.buffer;
  const rate = context.sampleRate;
  if (!transport.take) {
    // A new take: the moves start from the knobs as they stand.
    transport.take = true;
    transport.position = 0;
    page.moves = currentStateMoves(0);
  }
  // Start on a quantum boundary a little ahead, so that every quantum of
  // the take starts at a multiple of 128 frames of the track, as in the export.
  const lead = Math.max(1024, Math.ceil((context.baseLatency || 0) * rate));
  const startFrame = Math.ceil((context.currentTime * rate + lead) / Quantum) * Quantum;
  const source = new AudioBufferSourceNode(context, { buffer, loop: page.loop });
  source.connect(node);
  const trackFrames = Math.round((transport.position * buffer.sampleRate) / rate);
  source.start(startFrame / rate, (trackFrames % buffer.length) / buffer.sampleRate);
  source.onended = () => {
    if (transport.source !== source) return;
    // The end of the track: the take is kept for the export.
    transport.source = null;
    transport.playing = false;
    transport.take = false;
    transport.position = 0;
    updateTransport();
  };
  transport.source = source;
  transport.anchor = startFrame - transport.position;
  transport.playing = true;
  updateTransport();
}

function pause() {
  const { transport, context } = page;
  if (!transport.playing) return;
  const rate = context.sampleRate;
  // Stop on a quantum boundary too, so that a resumed take stays aligned.
  const stopFrame = Math.ceil((context.currentTime * rate + Quantum) / Quantum) * Quantum;
  const source = transport.source;
  transport.source = null;
  source.onended = null;
  source.stop(Math.max(stopFrame, transport.anchor) / rate);
  transport.position = Math.max(0, stopFrame - transport.anchor);
  transport.playing = false;
  updateTransport();
}

function stop() {
  const { transport } = page;
  if (transport.source) {
    transport.source.onended = null;
    transport.source.stop();
    transport.source = null;
  }
  transport.playing = false;
  transport.take = false;
  transport.position = 0;
  updateTransport();
}

// ---------------------------------------------------------------------------
// Loading tracks
//
// The last file chosen wins: each choice takes a new number, and a
// decode that finishes after a later choice is dropped, message and all.
// WAV and AIFF are read in the page, piece by piece straight into the
// track's own buffer; other formats go to the browser's decoder. A track
// whose header says it would not fit in the room the page has
// (trackBudget) is refused before anything is decoded.

class TrackError extends Error {}

const megabytes = (bytes) => `${Math.round(bytes / 2 ** 20)} MB`;

// The refusal for a track of `frames` at `rate`, or null when it fits.
function tooLong(name, frames, rate) {
  const budget = trackBudget();
  if (frames * bytesPerFrame <= budget) return null;
  const longest = Math.floor(budget / bytesPerFrame / rate);
  return new TrackError(`"${name}" is too long for the page: ${formatDuration(frames / rate)} at ` +
    `${formatRate(rate)} takes ${megabytes(frames * bytesPerFrame)}, and the page has room for ` +
    `${megabytes(budget)}, ${formatDuration(longest)} at that rate. orva-host renders a track of any length`);
}

// Reads `blob` as the track `name`. Answers the track's figures, or null
// when a later choice took its place; throws a TrackError with a sentence
// for the person when the file cannot be played.
async function openTrack(blob, name, progress = () => {}) {
  await page.ready;
  const serial = ++page.loadSerial;
  const going = () => serial === page.loadSerial;
  try {
    const track = await readTrack(blob, name, going, progress);
    if (!track || !going()) {
      page.droppedLoads++;
      return null;
    }
    stop();
    page.track = track;
    page.moves = [];
    updateTrack();
    updateTake();
    drawResponse();
    const { buffer } = track;
    return { name, sampleRate: buffer.sampleRate, frames: buffer.length, channels: buffer.numberOfChannels };
  } catch (error) {
    if (!going()) {
      page.droppedLoads++;
      return null;
    }
    throw error instanceof TrackError ? error : new TrackError(`"${name}" could not be read (${error.message})`);
  }
}

async function readTrack(blob, name, going, progress) {
  if (blob.size === 0) throw new TrackError(`"${name}" is empty: the file has no bytes`);
  const header = readHeader(new Uint8Array(await blob.slice(0, HeaderBytes).arrayBuffer()), blob.size);
  if (!going()) return null;
  if (header.problem) throw new TrackError(`"${name}" is a ${header.format} file the page cannot play: ${header.problem}`);
  const rate = header.rate || (page.context ? page.context.sampleRate : DemoRate);
  if (header.frames !== null) {
    const refusal = tooLong(name, header.frames, rate);
    if (refusal) throw refusal;
  }
  if (header.pcm) {
    if (header.frames === 0) throw new TrackError(`"${name}" holds no audio: its ${header.format} data is empty`);
    let buffer;
    try {
      buffer = new AudioBuffer({ numberOfChannels: Math.min(2, header.channels), length: header.frames, sampleRate: rate });
    } catch (error) {
      throw new TrackError(`"${name}" does not fit in the browser's memory (${error.message})`);
    }
    const outputs = Array.from({ length: buffer.numberOfChannels }, (_, c) => buffer.getChannelData(c));
    if (!(await decodePcm(blob, header.pcm, outputs, going, progress))) return null;
    return { name, buffer, demo: false };
  }
  // The browser's decoder holds the file and the decoded track at once.
  if (blob.size > trackBudget() / 2) {
    throw new TrackError(`"${name}" (${megabytes(blob.size)}) is too large for the page to decode; ` +
      'orva-host renders a file of any size');
  }
  const bytes = await blob.arrayBuffer();
  if (!going()) return null;
  let decoded;
  try {
    decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
  } catch (error) {
    throw new TrackError(`"${name}" cannot be decoded as audio (${error && error.message ? error.message : error}). ` +
      'Try WAV, FLAC, MP3 or Ogg');
  }
  if (!going()) return null;
  const refusal = tooLong(name, decoded.length, decoded.sampleRate);
  if (refusal) throw refusal;
  return { name, buffer: stereoAtMost(decoded), demo: false };
}

// A track of more than two channels, mixed down once as the filter's input
// would mix it, so that the page holds two.
function stereoAtMost(buffer) {
  const channels = buffer.numberOfChannels;
  if (channels <= 2) return buffer;
  const stereo = new AudioBuffer({ numberOfChannels: 2, length: buffer.length, sampleRate: buffer.sampleRate });
  const outputs = [stereo.getChannelData(0), stereo.getChannelData(1)];
  const inputs = Array.from({ length: channels }, (_, c) => buffer.getChannelData(c));
  const piece = 4096;
  const interleaved = new Float32Array(piece * channels);
  for (let frame = 0; frame < buffer.length; frame += piece) {
    const count = Math.min(piece, buffer.length - frame);
    for (let i = 0; i < count; i++) for (let c = 0; c < channels; c++) interleaved[i * channels + c] = inputs[c][frame + i];
    mixDown(interleaved.subarray(0, count * channels), channels, outputs, frame);
  }
  return stereo;
}

async function openFile(file) {
  if (!file) return;
  const note = (fraction) => showMessage(`Reading ${file.name}… ${Math.floor(fraction * 100)}%`, 30);
  showMessage(`Reading ${file.name}…`, 30);
  try {
    const opened = await openTrack(file, file.name, note);
    if (opened) showMessage('');
  } catch (error) {
    showMessage(`Could not play that file: ${error.message}.`);
  }
}

function useDemo() {
  page.loadSerial++;
  stop();
  page.track = { name: 'Demo loop', buffer: page.demo, demo: true };
  page.moves = [];
  updateTrack();
  updateTake();
  drawResponse();
  showMessage('');
}

// ---------------------------------------------------------------------------
// Export
//
// The track through a fresh instance of the module, on the page's thread
// in slices (the page stays live), quantum by quantum with the moves
// applied at each quantum's start, as the worklet plays it: the same
// samples the AudioWorklet gives, without holding the rendered track
// twice. The WAV is gathered in a Blob, which the browser may keep on disk.

function checkMoves(moves) {
  if (!Array.isArray(moves)) throw new TypeError('exportWav: moves must be an array of {frame, id, value}');
  const ids = Object.keys(Controls).length;
  return moves.map((move, i) => {
    const ok = move && Number.isInteger(move.frame) && move.frame >= 0 && Number.isInteger(move.id) &&
      move.id >= 0 && move.id < ids && typeof move.value === 'number';
    if (!ok) {
      throw new TypeError(`exportWav: move ${i} is not {frame: whole number >= 0, id: 0..${ids - 1}, value: number}`);
    }
    return { frame: move.frame, id: move.id, value: move.value };
  });
}

// Frames of output gathered before they go into the Blob (4 MB).
const ExportPieceFrames = 1 << 19;

// Renders the track with the moves (the recorded ones by default) and
// answers the WAV as a Blob. The track plays once, or as many whole times
// as it takes to reach the last move, within MaxExportSeconds (and the
// page's room for a track).
async function exportWav(moves, progress = () => {}) {
  await page.ready;
  const list = checkMoves(moves === undefined ? page.moves : moves);
  list.sort((a, b) => a.frame - b.frame);
  const buffer = page.track.buffer;
  const rate = Math.round(buffer.sampleRate);
  const last = list.reduce((m, move) => Math.max(m, move.frame), 0);
  const longest = Math.max(buffer.length, Math.min(MaxExportSeconds * rate, Math.floor(trackBudget() / bytesPerFrame)));
  const maxPasses = Math.max(1, Math.floor(longest / buffer.length));
  const passes = Math.min(maxPasses, Math.max(1, Math.floor(last / buffer.length) + 1));
  const length = passes * buffer.length;

  const effect = instantiate(page.module);
  const left = buffer.getChannelData(0);
  const right = buffer.numberOfChannels > 1 ? buffer.getChannelData(1) : left;
  const pointer = effect.orva_buffer();
  const littleEndian = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  // The output gathers in a piece of ExportPieceFrames frames, which goes
  // into the Blob whole (the Blob takes a copy; the piece is then free).
  let blob = new Blob([wavHeader(length, rate)]);
  let piece = new Float32Array(2 * Math.min(ExportPieceFrames, length));
  let filled = 0;
  let next = 0;
  let sliceStart = performance.now();
  for (let frame = 0; frame < length; frame += Quantum) {
    while (next < list.length && list[next].frame <= frame) {
      effect.orva_set_control(list[next].id, list[next].value);
      next++;
    }
    let io = new Float32Array(effect.memory.buffer, pointer, 2 * Quantum);
    for (let i = 0, at = frame % buffer.length; i < Quantum; i++, at++) {
      if (at === buffer.length) at = 0;
      const inside = frame + i < length;
      io[2 * i] = inside ? left[at] : 0;
      io[2 * i + 1] = inside ? right[at] : 0;
    }
    effect.orva_process(Quantum, rate);
    const count = Math.min(Quantum, length - frame);
    io = new Float32Array(effect.memory.buffer, pointer, 2 * count);
    piece.set(io, 2 * filled);
    filled += count;
    if (filled === piece.length / 2 || frame + count === length) {
      const done = piece.subarray(0, 2 * filled);
      if (!littleEndian) {
        const view = new DataView(done.buffer);
        for (let i = 0; i < done.length; i++) view.setFloat32(4 * i, done[i], true);
      }
      blob = new Blob([blob, done]);
      piece = new Float32Array(2 * Math.min(ExportPieceFrames, Math.max(1, length - frame - count)));
      filled = 0;
    }
    if (performance.now() - sliceStart > 25) {
      progress(frame / length);
      await new Promise((resolve) => setTimeout(resolve, 0));
      sliceStart = performance.now();
    }
  }
  return new Blob([blob], { type: 'audio/wav' });
}

async function exportClicked() {
  const button = $('export');
  button.disabled = true;
  const label = button.textContent;
  button.textContent = 'Rendering…';
  try {
    const wav = await exportWav(undefined, (fraction) => {
      button.textContent = `Rendering… ${Math.floor(fraction * 100)}%`;
    });
    const url = URL.createObjectURL(wav);
    const link = document.createElement('a');
    const base = page.track.name.replace(/\.[^.]*$/, '').replace(/[^\w.-]+/g, '_') || 'track';
    link.href = url;
    link.download = `${base}-orva-filter.wav`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
  } catch (error) {
    showMessage(`The export failed: ${error.message}`);
  } finally {
    button.disabled = false;
    button.textContent = label;
  }
}

// ---------------------------------------------------------------------------
// The response curve and the meter

function layoutResponse() {
  const canvas = $('response');
  const dpr = window.devicePixelRatio || 1;
  const width = Math.max(1, Math.round(canvas.clientWidth * dpr));
  const height = Math.max(1, Math.round(canvas.clientHeight * dpr));
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
}

const CurveTop = 24;
const CurveBottom = -48;

function drawResponse() {
  const canvas = $('response');
  const c = canvas.getContext('2d');
  const { width, height } = canvas;
  const dpr = window.devicePixelRatio || 1;
  const rate = trackRate();
  const m = page.mirror;
  const x = (hz) => (Math.log(hz / 20) / Math.log(1000)) * width;
  const y = (db) => ((CurveTop - db) / (CurveTop - CurveBottom)) * height;
  c.clearRect(0, 0, width, height);
  c.font = `${10 * dpr}px system-ui, sans-serif`;
  c.lineWidth = Math.max(1, Math.round(dpr));
  // Grid: decades and the dB lines.
  c.strokeStyle = '#26262e';
  c.fillStyle = '#7d7d8c';
  c.beginPath();
  for (let decade = 10; decade <= 10000; decade *= 10) {
    for (let k = 1; k < 10; k++) {
      const hz = decade * k;
      if (hz < 20 || hz > 20000) continue;
      const px = Math.round(x(hz)) + 0.5;
      c.moveTo(px, 0);
      c.lineTo(px, height);
    }
  }
  for (let db = CurveTop; db >= CurveBottom; db -= 12) {
    const py = Math.round(y(db)) + 0.5;
    c.moveTo(0, py);
    c.lineTo(width, py);
  }
  c.stroke();
  c.strokeStyle = '#444452';
  c.beginPath();
  c.moveTo(0, Math.round(y(0)) + 0.5);
  c.lineTo(width, Math.round(y(0)) + 0.5);
  c.stroke();
  c.textBaseline = 'bottom';
  for (const [hz, label] of [[100, '100'], [1000, '1k'], [10000, '10k']]) c.fillText(label, x(hz) + 3 * dpr, height - 2 * dpr);
  c.textBaseline = 'top';
  for (let db = 12; db >= CurveBottom + 12; db -= 12) c.fillText(`${db > 0 ? '+' : ''}${db} dB`, 3 * dpr, y(db) + 2 * dpr);

  // The band's edges.
  c.strokeStyle = 'rgba(255, 79, 216, 0.35)';
  c.setLineDash([4 * dpr, 4 * dpr]);
  c.beginPath();
  for (const hz of [m.orva_low_edge(), m.orva_high_edge()]) {
    if (hz > 20 && hz < 20000) {
      c.moveTo(Math.round(x(hz)) + 0.5, 0);
      c.lineTo(Math.round(x(hz)) + 0.5, height);
    }
  }
  c.stroke();
  c.setLineDash([]);

  // The curve, from the core's own designs, up to just below half the rate
  // (flat while bypassed).
  const nyquist = rate / 2;
  const points = [];
  const step = Math.max(1, Math.round(dpr));
  for (let px = 0; px <= width; px += step) {
    const hz = 20 * Math.pow(1000, px / width);
    if (hz >= nyquist * 0.999) break;
    // Bypassed, the track plays as it is.
    const db = page.view.bypass ? 0 : m.orva_response_db(hz, rate);
    points.push([px, y(Number.isFinite(db) ? Math.max(db, CurveBottom - 40) : CurveBottom - 40)]);
  }
  if (points.length > 1) {
    const fill = c.createLinearGradient(0, 0, 0, height);
    fill.addColorStop(0, 'rgba(255, 79, 216, 0.35)');
    fill.addColorStop(1, 'rgba(255, 79, 216, 0.02)');
    c.beginPath();
    c.moveTo(points[0][0], height);
    for (const [px, py] of points) c.lineTo(px, py);
    c.lineTo(points[points.length - 1][0], height);
    c.closePath();
    c.fillStyle = fill;
    c.fill();
    c.beginPath();
    points.forEach(([px, py], i) => (i ? c.lineTo(px, py) : c.moveTo(px, py)));
    c.strokeStyle = '#ff4fd8';
    c.lineWidth = 2 * dpr;
    c.lineJoin = 'round';
    c.stroke();
  }
}

function meterWidth(peak) {
  const db = peak > 0 ? 20 * Math.log10(peak) : -Infinity;
  return Math.max(0, Math.min(1, (db + 60) / 60));
}

function animate(now) {
  const { meter } = page;
  // The bars fall at 24 dB a second from the last peak.
  const dt = meter.at ? Math.min(0.2, (now - meter.at) / 1000) : 0;
  meter.at = now;
  const fall = Math.pow(10, (-24 * dt) / 20);
  meter.holdL = Math.max(meter.l, meter.holdL * fall);
  meter.holdR = Math.max(meter.r, meter.holdR * fall);
  meter.l = 0;
  meter.r = 0;
  $('meter-l').style.transform = `scaleX(${meterWidth(meter.holdL)})`;
  $('meter-r').style.transform = `scaleX(${meterWidth(meter.holdR)})`;
  const over = meter.holdL >= 1 || meter.holdR >= 1;
  $('meter').classList.toggle('over', over);
  updateTime();
  requestAnimationFrame(animate);
}

// ---------------------------------------------------------------------------
// Text on the page

// A note at the bottom of the window; a click closes it, and a passing
// note (`seconds`) goes by itself.
function showMessage(text, seconds = 0) {
  const element = $('message');
  clearTimeout(showMessage.timer);
  element.textContent = text;
  element.hidden = text === '';
  if (seconds > 0) showMessage.timer = setTimeout(() => showMessage(''), seconds * 1000);
}

// A length as a person says it: "1 h 05 min", "12 min 30 s", "42 s".
function formatDuration(seconds) {
  const whole = Math.round(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = whole % 60;
  if (h > 0) return `${h} h ${String(m).padStart(2, '0')} min`;
  return m > 0 ? `${m} min ${String(s).padStart(2, '0')} s` : `${s} s`;
}

function formatRate(rate) {
  return `${(rate / 1000).toFixed(rate % 1000 ? 1 : 0)} kHz`;
}

function formatTime(seconds) {
  const m = Math.floor(seconds / 60);
  const s = seconds - 60 * m;
  return `${m}:${s.toFixed(1).padStart(4, '0')}`;
}

function updateTime() {
  const buffer = page.track.buffer;
  const rate = page.context ? page.context.sampleRate : buffer.sampleRate;
  const seconds = currentPosition() / rate;
  const inTrack = seconds % buffer.duration;
  const text = `${formatTime(inTrack)} / ${formatTime(buffer.duration)}`;
  const element = $('time');
  if (element.textContent !== text) element.textContent = text;
}

function updateTrack() {
  const { buffer, name, demo } = page.track;
  const rate = formatRate(buffer.sampleRate);
  const channels = buffer.numberOfChannels === 1 ? 'mono' : buffer.numberOfChannels === 2 ? 'stereo' : `${buffer.numberOfChannels} channels`;
  $('track-name').textContent = demo ? 'Demo loop: drums, bass and chords, 124 BPM' : name;
  $('track-info').textContent = `${rate} · ${channels}`;
  $('demo').hidden = demo;
  updateTime();
}

function updateTransport() {
  const { transport } = page;
  const playButton = $('play');
  playButton.textContent = transport.playing ? 'Pause' : transport.take ? 'Resume' : 'Play';
  playButton.classList.toggle('on', transport.playing);
  updateHeld();
}

// While the track plays, the audio output that is not running (the system
// took the device, the browser waits for a gesture, no output device): the
// note says so and offers to start it again. An output that is starting
// (a few hundred milliseconds in some browsers) gets HeldGraceMs first.
const HeldGraceMs = 1500;
function updateHeld() {
  const { context, transport } = page;
  const state = context ? context.state : 'running';
  const held = transport.playing && state !== 'running';
  const box = $('held');
  clearTimeout(page.heldTimer);
  if (held && box.hidden && !page.heldShown) {
    page.heldTimer = setTimeout(() => {
      page.heldShown = true;
      updateHeld();
    }, HeldGraceMs);
    return;
  }
  page.heldShown = held;
  if (held) {
    const text = page.resumeFailed
      ? 'The browser could not start the audio output. Check that a sound device is connected and not taken by ' +
        'another program, then press Resume audio again.'
      : state === 'closed'
        ? 'The audio output was closed: reload the page to play again.'
        : 'The sound is held: the browser has stopped its audio output (another program may have taken the sound ' +
          'device, or the browser waits for a click). The clock stands until it plays again.';
    if ($('held-text').textContent !== text) $('held-text').textContent = text;
    $('resume').hidden = state === 'closed';
  } else {
    page.resumeFailed = false;
  }
  if (box.hidden === held) box.hidden = !held;
}

// Resume audio: the context started again from the click; a browser that
// does not start it within two seconds is said not to.
async function resumeAudio() {
  const { context } = page;
  if (!context) return;
  page.resumeFailed = false;
  const started = context.resume().then(() => true, () => false);
  const waited = new Promise((resolve) => setTimeout(() => resolve(false), 2000));
  page.resumeFailed = !(await Promise.race([started, waited])) || context.state !== 'running';
  updateHeld();
}

function updateTake() {
  const count = page.moves.length;
  const element = $('take');
  if (count === 0) {
    element.textContent = 'No moves recorded yet: the export plays the track through the filter as the knobs are set.';
  } else {
    const rate = trackRate();
    const last = page.moves[count - 1].frame / rate;
    element.textContent = `${count} move${count === 1 ? '' : 's'} recorded, the last at ${formatTime(last)}. The export replays them on the track.`;
  }
}

// ---------------------------------------------------------------------------
// MIDI learn

function loadBindings() {
  try {
    const saved = JSON.parse(localStorage.getItem('orva-filter-midi') || '{}');
    for (const [key, id] of Object.entries(saved)) {
      if (/^\d+:\d+$/.test(key) && (id === FrequencyId || id === ResonanceId)) page.midi.bindings[key] = id;
    }
  } catch (error) {
    // No storage: the bindings last as long as the page.
  }
}

function saveBindings() {
  try {
    localStorage.setItem('orva-filter-midi', JSON.stringify(page.midi.bindings));
  } catch (error) {
    // As above.
  }
}

function updateMidi() {
  const { midi } = page;
  for (const [id, element] of [[FrequencyId, $('learn-frequency')], [ResonanceId, $('learn-resonance')]]) {
    const key = Object.keys(midi.bindings).find((k) => midi.bindings[k] === id);
    const name = id === FrequencyId ? Controls.frequency.name : Controls.resonance.name;
    const learning = midi.learning === id;
    element.setAttribute('aria-pressed', String(learning));
    element.textContent = learning ? `${name}: move a control…` : key ? `${name}: CC ${key.split(':')[1]} ch ${Number(key.split(':')[0]) + 1}` : `Learn ${name}`;
  }
}

function onMidiMessage(event) {
  const [status, controller, value] = event.data;
  if ((status & 0xf0) !== 0xb0 || value === undefined) return;
  const { midi } = page;
  const key = `${status & 0x0f}:${controller}`;
  if (midi.learning >= 0) {
    for (const k of Object.keys(midi.bindings)) {
      if (midi.bindings[k] === midi.learning || k === key) delete midi.bindings[k];
    }
    midi.bindings[key] = midi.learning;
    midi.learning = -1;
    saveBindings();
    updateMidi();
  }
  if (key in midi.bindings) setControl(midi.bindings[key], value / 127);
}

function listenToInputs() {
  for (const input of page.midi.access.inputs.values()) input.onmidimessage = onMidiMessage;
  const count = page.midi.access.inputs.size;
  $('midi-note').textContent = count
    ? `${count} MIDI input${count === 1 ? '' : 's'} connected. Press Learn, then move a knob or fader on your controller.`
    : 'No MIDI controller connected yet: plug one in.';
}

async function learn(id) {
  const { midi } = page;
  if (!midi.access) {
    try {
      midi.access = await navigator.requestMIDIAccess();
    } catch (error) {
      $('midi-note').textContent = 'The browser did not allow MIDI access.';
      return;
    }
    midi.access.onstatechange = listenToInputs;
    listenToInputs();
  }
  midi.learning = midi.learning === id ? -1 : id;
  updateMidi();
}

function wireMidi() {
  if (typeof navigator.requestMIDIAccess !== 'function') {
    $('midi-controls').hidden = true;
    $('midi-note').textContent = 'This browser has no Web MIDI, so a controller cannot be mapped here (Chrome, Edge and Opera have it).';
    return;
  }
  loadBindings();
  $('learn-frequency').addEventListener('click', () => learn(FrequencyId));
  $('learn-resonance').addEventListener('click', () => learn(ResonanceId));
  $('midi-forget').addEventListener('click', () => {
    page.midi.bindings = {};
    page.midi.learning = -1;
    saveBindings();
    updateMidi();
  });
  updateMidi();
}

// ---------------------------------------------------------------------------
// Start

async function start() {
  const layout = parseLayout(SKIN_XML_HEX);
  // Compiled as the bytes arrive; a server that sends another type than
  // application/wasm gets the bytes compiled once they are all there.
  const compile = async (name) => {
    const response = await fetch(name);
    if (!response.ok) throw new Error(`${name}: HTTP ${response.status}`);
    if (/^application\/wasm\b/.test(response.headers.get('Content-Type') || '')) return WebAssembly.compileStreaming(response);
    return WebAssembly.compile(await response.arrayBuffer());
  };
  const [module, panelModule] = await Promise.all([compile('orva-filter.wasm'), compile('orva-panel.wasm')]);
  page.module = module;
  page.mirror = instantiate(module);
  readTable(page.mirror);
  page.version = cString(page.mirror, page.mirror.orva_version());
  page.layout = layout;
  page.panelModule = new WebAssembly.Instance(panelModule, {}).exports;
  page.panelModule._initialize();
  page.panel = new Panel(page.panelModule);
  page.demo = makeDemo(DemoRate);
  page.track = { name: 'Demo loop', buffer: page.demo, demo: true };

  $('version').textContent = page.version;
  placeControls();
  readControls();
  wireKnob($('frequency'), FrequencyId, Controls.frequency.defaultValue);
  wireKnob($('resonance'), ResonanceId, Controls.resonance.defaultValue);
  wireButtons();
  wireMidi();

  $('play').addEventListener('click', () => {
    if (page.transport.playing) pause();
    else play().catch((error) => showMessage(`Playback failed: ${error.message}`));
  });
  $('stop').addEventListener('click', stop);
  const loopButton = $('loop');
  loopButton.addEventListener('click', () => {
    page.loop = !page.loop;
    loopButton.setAttribute('aria-pressed', String(page.loop));
    if (page.transport.source) page.transport.source.loop = page.loop;
  });
  $('file').addEventListener('change', (event) => {
    openFile(event.target.files[0]);
    event.target.value = '';
  });
  $('demo').addEventListener('click', useDemo);
  $('message').addEventListener('click', () => showMessage(''));
  $('export').addEventListener('click', exportClicked);
  $('resume').addEventListener('click', resumeAudio);

  // Dropping a track anywhere on the page.
  let dragDepth = 0;
  const dropZone = $('drop');
  const hasFiles = (event) => event.dataTransfer && Array.from(event.dataTransfer.types).includes('Files');
  window.addEventListener('dragenter', (event) => {
    if (!hasFiles(event)) return;
    dragDepth++;
    dropZone.hidden = false;
  });
  window.addEventListener('dragleave', () => {
    dragDepth = Math.max(0, dragDepth - 1);
    if (dragDepth === 0) dropZone.hidden = true;
  });
  window.addEventListener('dragover', (event) => {
    if (hasFiles(event)) event.preventDefault();
  });
  window.addEventListener('drop', (event) => {
    if (!hasFiles(event)) return;
    event.preventDefault();
    dragDepth = 0;
    dropZone.hidden = true;
    openFile(event.dataTransfer.files[0]);
  });

  // The audio starts with the first gesture, as browsers ask.
  const gesture = () => {
    ensureContext();
    window.removeEventListener('pointerdown', gesture, true);
    window.removeEventListener('keydown', gesture, true);
  };
  window.addEventListener('pointerdown', gesture, true);
  window.addEventListener('keydown', gesture, true);

  new ResizeObserver(layoutPanel).observe($('panel-frame'));
  // Anything above the panel changing height moves it off the pixel grid.
  new ResizeObserver(snapPanel).observe(document.body);
  new ResizeObserver(() => {
    layoutResponse();
    scheduleDraw();
  }).observe($('response'));
  const watchResolution = () => {
    matchMedia(`(resolution: ${window.devicePixelRatio}dppx)`).addEventListener(
      'change',
      () => {
        layoutPanel();
        watchResolution();
      },
      { once: true },
    );
  };
  watchResolution();

  layoutPanel();
  updateControls();
  updateTrack();
  updateTransport();
  updateTake();
  requestAnimationFrame(animate);
  document.body.classList.add('ready');
  // A reload works offline once the page has been here (service-worker.js);
  // browsers run service workers for https pages and this machine's only.
  if ('serviceWorker' in navigator && window.isSecureContext) navigator.serviceWorker.register('service-worker.js').catch(() => {});
}

page.ready = start();
page.ready.catch((error) => {
  showMessage(`The page could not start: ${error.message}`);
  console.error(error);
});

// For the tests (and the curious): the page's own entry points.
window.orvaPage = {
  ready: page.ready,
  loadFile: (arrayBuffer, name) => openTrack(new Blob([arrayBuffer]), name),
  exportWav: (moves) => exportWav(moves),
  // The audio context, for the tests to suspend as the system would.
  get audioContext() {
    return page.context;
  },
  get moves() {
    return page.moves.map((move) => ({ ...move }));
  },
  state() {
    const { view, transport } = page;
    return {
      frequency: view.frequency,
      resonance: view.resonance,
      extended: view.extended,
      bypass: view.bypass,
      status: view.status,
      audio: page.context ? page.context.state : 'none',
      droppedLoads: page.droppedLoads,
      lowEdgeHz: page.mirror ? page.mirror.orva_low_edge() : null,
      highEdgeHz: page.mirror ? page.mirror.orva_high_edge() : null,
      playing: transport.playing,
      loop: page.loop,
      track: page.track
        ? { name: page.track.name, demo: page.track.demo, sampleRate: page.track.buffer.sampleRate, frames: page.track.buffer.length, channels: page.track.buffer.numberOfChannels }
        : null,
      version: page.version,
    };
  },
};
