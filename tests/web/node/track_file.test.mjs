// SPDX-License-Identifier: MIT
// The page's own WAV and AIFF reader (web/track_file.js) against
// libsndfile, as orva-host reads a track: sox writes one file a format
// (noise and a tone, every bit of the sample used), the reader decodes it
// as the page does, and orva_lv2_wav compares libsndfile's floats of the
// file with the reader's, bit for bit. And what the header alone says.
//
//   ORVA_WAV_TOOL=.../orva_lv2_wav ORVA_WEB_WORK=DIR node --test tests/web/node/track_file.test.mjs
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

const { decodePcm, mixDown, readHeader, HeaderBytes } = await import(new URL('../../../web/track_file.js', import.meta.url));
const wavTool = process.env.ORVA_WAV_TOOL;
const work = process.env.ORVA_WEB_WORK;
fs.mkdirSync(work, { recursive: true });

// The reader's decode of `file`: its header, and the samples as a 32-bit
// float stereo (or mono) WAV.
async function decodeToWav(file, out) {
  const blob = await fs.openAsBlob(file);
  const header = readHeader(new Uint8Array(await blob.slice(0, HeaderBytes).arrayBuffer()), blob.size);
  assert.equal(header.problem, null, `${file}: ${header.problem}`);
  const channels = Math.min(2, header.channels);
  const outputs = Array.from({ length: channels }, () => new Float32Array(header.frames));
  assert.ok(await decodePcm(blob, header.pcm, outputs, () => true, () => {}));
  const data = Buffer.alloc(header.frames * channels * 4);
  for (let i = 0; i < header.frames; i++) for (let c = 0; c < channels; c++) data.writeFloatLE(outputs[c][i], 4 * (i * channels + c));
  const wav = Buffer.alloc(44);
  wav.write('RIFF', 0, 'latin1');
  wav.writeUInt32LE(36 + data.length, 4);
  wav.write('WAVEfmt ', 8, 'latin1');
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(3, 20);
  wav.writeUInt16LE(channels, 22);
  wav.writeUInt32LE(header.rate, 24);
  wav.writeUInt32LE(header.rate * channels * 4, 28);
  wav.writeUInt16LE(channels * 4, 32);
  wav.writeUInt16LE(32, 34);
  wav.write('data', 36, 'latin1');
  wav.writeUInt32LE(data.length, 40);
  fs.writeFileSync(out, Buffer.concat([wav, data]));
  return header;
}

// File name, then sox's output options.
const formats = [
  ['u8.wav', ['-e', 'unsigned', '-b', '8']],
  ['s16.wav', ['-e', 'signed', '-b', '16']],
  ['s24.wav', ['-e', 'signed', '-b', '24']], // sox writes WAVE_FORMAT_EXTENSIBLE
  ['s32.wav', ['-e', 'signed', '-b', '32']],
  ['f32.wav', ['-e', 'floating-point', '-b', '32']],
  ['f64.wav', ['-e', 'floating-point', '-b', '64']],
  ['mono-s16.wav', ['-e', 'signed', '-b', '16', '-c', '1']],
  ['s8.aiff', ['-e', 'signed', '-b', '8']],
  ['s16.aiff', ['-e', 'signed', '-b', '16']],
  ['s24.aiff', ['-e', 'signed', '-b', '24']],
  ['s32.aiff', ['-e', 'signed', '-b', '32']],
  ['f32.aifc', ['-e', 'floating-point', '-b', '32']],
];

test('the page reads WAV and AIFF as libsndfile does, bit for bit', async (t) => {
  const failures = [];
  for (const [name, options] of formats) {
    const file = path.join(work, name);
    const mono = options.includes('-c');
    execFileSync('sox', ['-D', '-n', '-r', '48000', ...(mono ? [] : ['-c', '2']), ...options, file,
      'synth', '0.3', 'whitenoise', 'sine', '997', 'gain', '-4']);
  }
  for (const [name] of formats) {
    const file = path.join(work, name);
    const decoded = path.join(work, `${name}-page.wav`);
    const header = await decodeToWav(file, decoded);
    let verdict;
    try {
      verdict = execFileSync(wavTool, ['compare', file, decoded], { encoding: 'utf8' }).trim();
    } catch (error) {
      verdict = `${error.stdout}${error.stderr}`.trim();
      failures.push(`${name}: ${verdict}`);
    }
    t.diagnostic(`${name} (${header.format}, ${header.pcm.encoding} ${8 * header.pcm.sampleBytes}-bit, ` +
      `${header.channels} ch): ${verdict}`);
  }
  assert.deepEqual(failures, []);
});

// What the header says, for files that are not what they say or not there.
test('what the header alone says', () => {
  const riff = (fmt, dataBytes, fileSize) => {
    const b = Buffer.alloc(44);
    b.write('RIFF', 0, 'latin1');
    b.writeUInt32LE(36 + dataBytes, 4);
    b.write('WAVEfmt ', 8, 'latin1');
    b.writeUInt32LE(16, 16);
    b.writeUInt16LE(fmt.code, 20);
    b.writeUInt16LE(fmt.channels, 22);
    b.writeUInt32LE(fmt.rate, 24);
    b.writeUInt16LE(fmt.blockAlign, 32);
    b.writeUInt16LE(fmt.bits, 34);
    b.write('data', 36, 'latin1');
    b.writeUInt32LE(dataBytes, 40);
    return readHeader(new Uint8Array(b), fileSize);
  };
  const pcm16 = { code: 1, channels: 2, rate: 44100, blockAlign: 4, bits: 16 };
  const cases = [
    ['a WAV cut short: the frames the file holds', riff(pcm16, 400000, 44 + 1000), { frames: 250, problem: null }],
    ['a WAV longer than its header: the header\'s frames', riff(pcm16, 1000, 44 + 400000), { frames: 250, problem: null }],
    ['a rate no browser plays', riff({ ...pcm16, rate: 1000 }, 1000, 1044), { problem: /sample rate \(1000 Hz\)/ }],
    ['no channels', riff({ ...pcm16, channels: 0, blockAlign: 0 }, 1000, 1044), { problem: /no channels/ }],
    ['A-law samples', riff({ ...pcm16, code: 6, bits: 8, blockAlign: 2 }, 1000, 1044), { problem: /format 6, 8 bits/ }],
    ['a WAV with no format chunk', readHeader(new Uint8Array(Buffer.from('RIFF\x04\x00\x00\x00WAVEdata\x00\x00\x00\x00', 'latin1')), 20),
      { problem: /no format chunk/ }],
  ];
  for (const [what, header, want] of cases) {
    for (const [key, value] of Object.entries(want)) {
      if (value instanceof RegExp) assert.match(String(header[key]), value, what);
      else assert.equal(header[key], value, `${what}: ${key}`);
    }
  }
});

// More than two channels reach the filter as Web Audio's speaker rules mix
// them: quad and 5.1 by their formulas, any other layout its first two.
test('more than two channels mixed down to two', () => {
  const half = Math.SQRT1_2;
  // Samples a float holds exactly, so that the sums are the formulas'.
  const cases = [
    ['quad', [0.125, 0.25, 0.375, 0.5], [0.5 * (0.125 + 0.375), 0.5 * (0.25 + 0.5)]],
    ['5.1', [0.125, 0.25, 0.375, 0.0625, 0.5, 0.625], [0.125 + half * (0.375 + 0.5), 0.25 + half * (0.375 + 0.625)]],
    ['three channels', [0.125, 0.25, 0.375], [0.125, 0.25]],
    ['eight channels', [0.125, 0.25, 0.375, 0.5, 0.625, 0.75, 0.875, 1], [0.125, 0.25]],
  ];
  for (const [what, frame, want] of cases) {
    const outputs = [new Float32Array(2), new Float32Array(2)];
    mixDown(new Float32Array([...frame, ...frame]), frame.length, outputs, 0);
    assert.deepEqual([outputs[0][1], outputs[1][1]], want.map(Math.fround), what);
  }
});
