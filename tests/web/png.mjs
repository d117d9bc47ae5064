// Reads the PNGs the tests meet, 8 bits a sample, without interlace: the runner's palette
// pictures (colour type 3: the palette and one index per pixel), and the page's saved
// pictures (colour type 2 or 6: RGB or RGBA). Enough for those, nothing more.
import { readFileSync } from 'node:fs';
import { inflateSync } from 'node:zlib';

function chunks(file, what) {
  let at = 8;
  let width = 0, height = 0, type = 0, palette = null;
  const data = [];
  while (at < file.length) {
    const length = file.readUInt32BE(at);
    const name = file.toString('latin1', at + 4, at + 8);
    const body = file.subarray(at + 8, at + 8 + length);
    if (name === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      type = body[9];
      if (body[8] !== 8 || body[12] !== 0) throw new Error(`${what}: not 8 bits a sample without interlace`);
    } else if (name === 'PLTE') {
      palette = body;
    } else if (name === 'IDAT') {
      data.push(body);
    }
    at += 12 + length;
  }
  return { width, height, type, palette, raw: inflateSync(Buffer.concat(data)) };
}

// The scanlines without their filters, `bytes` bytes a pixel.
function unfilter(raw, width, height, bytes) {
  const stride = width * bytes;
  const out = new Uint8Array(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    const row = out.subarray(y * stride, (y + 1) * stride);
    const up = y > 0 ? out.subarray((y - 1) * stride, y * stride) : new Uint8Array(stride);
    for (let x = 0; x < stride; x++) {
      const a = x >= bytes ? row[x - bytes] : 0, b = up[x], c = x >= bytes ? up[x - bytes] : 0;
      let v = line[x];
      if (filter === 1) v += a;
      else if (filter === 2) v += b;
      else if (filter === 3) v += (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c, pa = Math.abs(p - a), pb = Math.abs(p - b), pc = Math.abs(p - c);
        v += pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      row[x] = v & 255;
    }
  }
  return out;
}

export function readPalettePng(path) {
  const { width, height, type, palette, raw } = chunks(readFileSync(path), path);
  if (type !== 3) throw new Error(`${path}: not a palette PNG`);
  return { width, height, palette, pixels: unfilter(raw, width, height, 1) };
}

// Any of the three as RGBA, from the file's bytes.
export function readPngRgba(file, what = 'the PNG') {
  const { width, height, type, palette, raw } = chunks(file, what);
  const bytes = { 2: 3, 3: 1, 6: 4 }[type];
  if (!bytes) throw new Error(`${what}: colour type ${type}`);
  const samples = unfilter(raw, width, height, bytes);
  const rgba = new Uint8Array(width * height * 4);
  for (let i = 0; i < width * height; i++) {
    if (type === 3) rgba.set([...palette.subarray(3 * samples[i], 3 * samples[i] + 3), 255], 4 * i);
    else rgba.set([...samples.subarray(bytes * i, bytes * i + 3), type === 6 ? samples[bytes * i + 3] : 255], 4 * i);
  }
  return { width, height, rgba };
}
