// Decodes an 8-bit, non-interlaced grey, RGB or RGBA PNG into grey values
// (the channels' mean): enough to compare two encoders' screenshots.
import { inflateSync } from 'node:zlib';

export function decodePng(buf) {
  const w = buf.readUInt32BE(16), h = buf.readUInt32BE(20), depth = buf[24], type = buf[25];
  const channels = { 0: 1, 2: 3, 6: 4 }[type];
  if (depth !== 8 || !channels || buf[28] !== 0) throw new Error(`unsupported PNG (depth ${depth}, type ${type})`);
  const idat = [];
  for (let at = 8; at < buf.length;) {
    const len = buf.readUInt32BE(at), kind = buf.toString('ascii', at + 4, at + 8);
    if (kind === 'IDAT') idat.push(buf.subarray(at + 8, at + 8 + len));
    at += 12 + len;
  }
  const raw = inflateSync(Buffer.concat(idat));
  const stride = w * channels, out = new Uint8Array(w * h), prev = new Uint8Array(stride), row = new Uint8Array(stride);
  for (let y = 0; y < h; ++y) {
    const f = raw[y * (stride + 1)], line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; ++i) {
      const a = i >= channels ? row[i - channels] : 0, b = prev[i], c = i >= channels ? prev[i - channels] : 0;
      const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
      const pred = [0, a, b, (a + b) >> 1, pa <= pb && pa <= pc ? a : pb <= pc ? b : c][f];
      row[i] = (line[i] + pred) & 255;
    }
    for (let x = 0; x < w; ++x) {
      let s = 0;
      for (let ch = 0; ch < Math.min(channels, 3); ++ch) s += row[x * channels + ch];
      out[y * w + x] = Math.round(s / Math.min(channels, 3));
    }
    prev.set(row);
  }
  return { width: w, height: h, grey: out };
}

// The data chunk of a WAV file (the header's layout differs between writers).
export function wavData(buf) {
  for (let at = 12; at + 8 <= buf.length;) {
    const len = buf.readUInt32LE(at + 4);
    if (buf.toString('ascii', at, at + 4) === 'data') return buf.subarray(at + 8, at + 8 + len);
    at += 8 + len + (len & 1);
  }
  throw new Error('no data chunk');
}
