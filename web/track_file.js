// SPDX-License-Identifier: MIT
// What a track's file holds, read from its header before anything is
// decoded: its format, sample rate, channels and length (exact where the
// header says it, estimated from the bit rate where it does not); the room
// the page has for a track; and WAV and AIFF decoded in the page, sample
// for sample as libsndfile (and so orva-host) reads them: integers divided
// by 2^(bits-1), 8-bit WAV unsigned, floats as they are, 64-bit floats
// rounded to the nearest 32-bit float.

// The bytes read for the header: enough for the chunks that come before a
// WAV's audio (LIST, bext, JUNK and the like) in any file seen.
export const HeaderBytes = 1 << 20;

// The most a track may take in the tab: as the filter plays and exports it,
// two channels of 32-bit floats at its own rate (the export holds as much
// again, partly on disk). An hour of stereo at 48 kHz fits; on a device
// that says it has less than 6 GB of memory, a quarter of what it has.
const TrackBudgetBytes = 1536 * 2 ** 20;
export function trackBudget() {
  const gigabytes = typeof navigator !== 'undefined' ? navigator.deviceMemory : undefined;
  return gigabytes > 0 ? Math.min(TrackBudgetBytes, (gigabytes * 2 ** 30) / 4) : TrackBudgetBytes;
}
export const bytesPerFrame = 2 * 4;

// A rate an AudioBuffer takes.
const plausibleRate = (rate) => (Number.isFinite(rate) && rate >= 3000 && rate <= 768000 ? Math.round(rate) : null);

// A compressed file without a length in its header is taken to run at this
// bit rate (high, so that the length is not overestimated; the decoded
// size is checked again after decoding).
const AssumedBitsPerSecond = 320000;

// The header, from the file's first bytes `bytes` (a Uint8Array) and its
// size: { format, rate, channels, frames, exact, pcm } with null for what
// the header does not say, `pcm` the layout of a WAV or AIFF the page
// decodes itself ({ offset, bytes, channels, sampleBytes, encoding,
// little }), and `problem` a sentence for a WAV or AIFF the page cannot
// play.
export function readHeader(bytes, fileSize) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const tag = (at, text) => at + text.length <= bytes.length && [...text].every((ch, i) => bytes[at + i] === ch.charCodeAt(0));
  const header = { format: null, rate: null, channels: null, frames: null, exact: false, pcm: null, problem: null };
  const estimate = (bitsPerSecond) => {
    if (header.rate && bitsPerSecond > 0) header.frames = Math.ceil(((fileSize * 8) / bitsPerSecond) * header.rate);
  };

  if ((tag(0, 'RIFF') || tag(0, 'RIFX')) && tag(8, 'WAVE')) {
    header.format = 'WAV';
    const little = tag(0, 'RIFF');
    let fmt = null;
    for (let at = 12; at + 8 <= bytes.length; ) {
      const size = view.getUint32(at + 4, little);
      if (tag(at, 'fmt ') && at + 24 <= bytes.length) {
        let code = view.getUint16(at + 8, little);
        if (code === 0xfffe && size >= 40 && at + 8 + 26 <= bytes.length) code = view.getUint16(at + 8 + 24, little);
        fmt = { code, channels: view.getUint16(at + 10, little), rate: view.getUint32(at + 12, little),
          blockAlign: view.getUint16(at + 20, little), bits: view.getUint16(at + 22, little) };
        header.rate = plausibleRate(fmt.rate);
        header.channels = fmt.channels;
      } else if (tag(at, 'data') && fmt) {
        const offset = at + 8;
        const present = Math.max(0, Math.min(size, fileSize - offset));
        wavLayout(header, fmt, offset, present, little);
        return header;
      }
      if (size === 0xffffffff) break;
      at += 8 + size + (size & 1);
    }
    header.problem = fmt ? 'its audio data was not found in its first megabyte' : 'it has no format chunk';
    return header;
  }

  if (tag(0, 'FORM') && (tag(8, 'AIFF') || tag(8, 'AIFC'))) {
    header.format = 'AIFF';
    let comm = null;
    for (let at = 12; at + 8 <= bytes.length; ) {
      const size = view.getUint32(at + 4, false);
      if (tag(at, 'COMM') && at + 26 <= bytes.length) {
        const exponent = view.getUint16(at + 16, false) & 0x7fff;
        const mantissa = view.getUint32(at + 18, false) * 2 ** 32 + view.getUint32(at + 22, false);
        comm = { channels: view.getUint16(at + 8, false), frames: view.getUint32(at + 10, false),
          bits: view.getUint16(at + 14, false), rate: mantissa * 2 ** (exponent - 16383 - 63),
          compression: tag(8, 'AIFC') && at + 30 <= bytes.length ? String.fromCharCode(...bytes.subarray(at + 26, at + 30)) : 'NONE' };
        header.rate = plausibleRate(comm.rate);
        header.channels = comm.channels;
      } else if (tag(at, 'SSND') && comm && at + 16 <= bytes.length) {
        const offset = at + 16 + view.getUint32(at + 8, false);
        const present = Math.max(0, Math.min(size - 8, fileSize - offset));
        aiffLayout(header, comm, offset, present);
        return header;
      }
      at += 8 + size + (size & 1);
    }
    header.problem = comm ? 'its sound data was not found in its first megabyte' : 'it has no COMM chunk';
    return header;
  }

  if (tag(0, 'fLaC') && bytes.length >= 8 + 18) {
    header.format = 'FLAC';
    const d = 8;
    header.rate = plausibleRate((bytes[d + 10] << 12) | (bytes[d + 11] << 4) | (bytes[d + 12] >> 4));
    header.channels = ((bytes[d + 12] >> 1) & 7) + 1;
    const total = (bytes[d + 13] & 0x0f) * 2 ** 32 + view.getUint32(d + 14, false);
    if (total > 0) {
      header.frames = total;
      header.exact = true;
    } else {
      estimate(AssumedBitsPerSecond * 4);
    }
    return header;
  }

  if (tag(0, 'OggS') && bytes.length > 27) {
    const packet = 27 + bytes[26];
    header.format = 'Ogg';
    if (tag(packet, '\x01vorbis') && packet + 24 <= bytes.length) {
      header.channels = bytes[packet + 11];
      header.rate = plausibleRate(view.getUint32(packet + 12, true));
      const nominal = view.getInt32(packet + 20, true);
      estimate(nominal > 0 ? Math.min(nominal, AssumedBitsPerSecond) : AssumedBitsPerSecond);
    } else if (tag(packet, 'OpusHead') && packet + 10 <= bytes.length) {
      header.channels = bytes[packet + 9];
      header.rate = 48000; // Opus always decodes at 48 kHz
      estimate(AssumedBitsPerSecond);
    }
    return header;
  }

  // MP3: past an ID3v2 tag, the first frame header.
  let at = 0;
  if (tag(0, 'ID3') && bytes.length >= 10) {
    at = 10 + ((bytes[6] & 0x7f) << 21 | (bytes[7] & 0x7f) << 14 | (bytes[8] & 0x7f) << 7 | (bytes[9] & 0x7f));
    if (bytes[5] & 0x10) at += 10;
  }
  const kilobits = [
    [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320], // MPEG-1 layer III
    [0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160], // MPEG-2 and 2.5 layer III
  ];
  for (const end = Math.min(bytes.length - 4, at + 65536); at < end; at++) {
    if (bytes[at] !== 0xff || (bytes[at + 1] & 0xe0) !== 0xe0) continue;
    const version = (bytes[at + 1] >> 3) & 3;
    const layer = (bytes[at + 1] >> 1) & 3;
    const bitrate = bytes[at + 2] >> 4;
    const index = (bytes[at + 2] >> 2) & 3;
    if (version === 1 || layer === 0 || bitrate === 15 || bitrate === 0 || index === 3) continue;
    const base = [44100, 48000, 32000][index];
    header.format = 'MP3';
    header.rate = version === 3 ? base : version === 2 ? base / 2 : base / 4;
    header.channels = (bytes[at + 3] >> 6) === 3 ? 1 : 2;
    estimate(layer === 1 ? kilobits[version === 3 ? 0 : 1][bitrate] * 1000 : AssumedBitsPerSecond);
    return header;
  }
  // Anything else (AAC in MP4, say) says nothing the page reads.
  return header;
}

// A WAV's encodings the page reads (the format codes: 1 integer PCM, 3 IEEE float).
function wavLayout(header, fmt, offset, present, little) {
  const sampleBytes = Math.ceil(fmt.bits / 8);
  const encoding =
    fmt.code === 1 && [1, 2, 3, 4].includes(sampleBytes) ? (sampleBytes === 1 ? 'unsigned' : 'integer') :
    fmt.code === 3 && [4, 8].includes(sampleBytes) ? 'float' : null;
  if (!header.rate) {
    header.problem = `its sample rate (${fmt.rate} Hz) is not one a browser plays (3 to 768 kHz)`;
  } else if (fmt.channels < 1) {
    header.problem = 'it says it has no channels';
  } else if (!encoding || fmt.blockAlign !== sampleBytes * fmt.channels) {
    header.problem = `its samples (format ${fmt.code}, ${fmt.bits} bits) are not PCM or float the page reads`;
    return;
  }
  if (header.problem) return;
  header.frames = Math.floor(present / fmt.blockAlign);
  header.exact = true;
  header.pcm = { offset, bytes: header.frames * fmt.blockAlign, channels: fmt.channels, sampleBytes, encoding, little };
}

// An AIFF's (and AIFF-C's) encodings the page reads: big-endian integers,
// little-endian ones ('sowt'), 32- and 64-bit floats.
function aiffLayout(header, comm, offset, present) {
  const floats = { fl32: 4, FL32: 4, fl64: 8, FL64: 8 };
  let encoding = null;
  let sampleBytes = Math.ceil(comm.bits / 8);
  let little = false;
  if (comm.compression in floats) {
    encoding = 'float';
    sampleBytes = floats[comm.compression];
  } else if (['NONE', 'twos', 'sowt'].includes(comm.compression) && sampleBytes >= 1 && sampleBytes <= 4) {
    encoding = 'integer';
    little = comm.compression === 'sowt';
  }
  if (!header.rate) {
    header.problem = `its sample rate (${Math.round(comm.rate)} Hz) is not one a browser plays (3 to 768 kHz)`;
  } else if (comm.channels < 1) {
    header.problem = 'it says it has no channels';
  } else if (!encoding) {
    header.problem = `its samples ("${comm.compression}", ${comm.bits} bits) are not PCM or float the page reads`;
  }
  if (header.problem) return;
  const blockAlign = sampleBytes * comm.channels;
  header.frames = Math.min(comm.frames, Math.floor(present / blockAlign));
  header.exact = true;
  header.pcm = { offset, bytes: header.frames * blockAlign, channels: comm.channels, sampleBytes, encoding, little };
}

// One piece of a file's samples, interleaved, as floats.
function convert(bytes, pcm, out) {
  const { sampleBytes, encoding, little } = pcm;
  const count = out.length;
  const nativeLittle = new Uint8Array(new Uint16Array([1]).buffer)[0] === 1;
  if (encoding === 'integer' && sampleBytes === 2 && little === nativeLittle) {
    const samples = new Int16Array(bytes.buffer, bytes.byteOffset, count);
    for (let i = 0; i < count; i++) out[i] = samples[i] / 32768;
    return;
  }
  if (encoding === 'float' && sampleBytes === 4 && little === nativeLittle) {
    out.set(new Float32Array(bytes.buffer, bytes.byteOffset, count));
    return;
  }
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  for (let i = 0, at = 0; i < count; i++, at += sampleBytes) {
    if (encoding === 'float') {
      out[i] = sampleBytes === 4 ? view.getFloat32(at, little) : view.getFloat64(at, little);
    } else if (encoding === 'unsigned') {
      out[i] = (bytes[at] - 128) / 128;
    } else if (sampleBytes === 1) {
      out[i] = view.getInt8(at) / 128;
    } else if (sampleBytes === 2) {
      out[i] = view.getInt16(at, little) / 32768;
    } else if (sampleBytes === 3) {
      const b0 = bytes[little ? at : at + 2];
      const b1 = bytes[at + 1];
      const b2 = bytes[little ? at + 2 : at];
      out[i] = (((b2 << 24) | (b1 << 16) | (b0 << 8)) >> 8) / 8388608;
    } else {
      out[i] = view.getInt32(at, little) / 2147483648;
    }
  }
}

// Mixes interleaved `channels`-channel frames down to the output's one or
// two channels, at `frame` of each: as Web Audio's speaker rules do for
// quad and 5.1, the first two channels of any other layout.
export function mixDown(interleaved, channels, outputs, frame) {
  const frames = interleaved.length / channels;
  const [left, right] = outputs;
  if (outputs.length === 1) {
    left.set(interleaved.subarray(0, frames), frame);
    return;
  }
  const half = Math.SQRT1_2;
  for (let i = 0, k = 0; i < frames; i++, k += channels) {
    if (channels === 4) {
      left[frame + i] = 0.5 * (interleaved[k] + interleaved[k + 2]);
      right[frame + i] = 0.5 * (interleaved[k + 1] + interleaved[k + 3]);
    } else if (channels === 6) {
      left[frame + i] = interleaved[k] + half * (interleaved[k + 2] + interleaved[k + 4]);
      right[frame + i] = interleaved[k + 1] + half * (interleaved[k + 2] + interleaved[k + 5]);
    } else {
      left[frame + i] = interleaved[k];
      right[frame + i] = interleaved[k + 1];
    }
  }
}

// Reads the samples of `blob` (a File) laid out as `pcm` into `outputs`
// (one or two Float32Arrays of the track's length) in pieces of a few
// megabytes, so that the file itself is never held whole. `going()` is
// asked between pieces; when it answers false the reading stops and
// answers false. `progress(fraction)` follows the reading.
export async function decodePcm(blob, pcm, outputs, going, progress) {
  const blockAlign = pcm.sampleBytes * pcm.channels;
  const pieceFrames = Math.max(1, Math.floor((4 << 20) / blockAlign));
  const frames = pcm.bytes / blockAlign;
  const samples = new Float32Array(pieceFrames * pcm.channels);
  for (let frame = 0; frame < frames; frame += pieceFrames) {
    const count = Math.min(pieceFrames, frames - frame);
    const start = pcm.offset + frame * blockAlign;
    const bytes = new Uint8Array(await blob.slice(start, start + count * blockAlign).arrayBuffer());
    if (!going()) return false;
    if (bytes.length < count * blockAlign) throw new Error('the file ended while it was read');
    const piece = samples.subarray(0, count * pcm.channels);
    convert(bytes, pcm, piece);
    mixDown(piece, pcm.channels, outputs, frame);
    progress((frame + count) / frames);
  }
  return true;
}
