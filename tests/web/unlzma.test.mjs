// The page's unpacker as the page carries it (the unpacker's module from the built page,
// web/unlzma.js around it): the page's own module, and what the machine's xz packs, with
// the size written into the header as the page's build does.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { runInNewContext } from 'node:vm';

const page = resolve(process.env.PAGE || 'build-web/som-demos.html');
const text = readFileSync(page, 'utf8');
const carried = (name) => text.match(new RegExp(`const ${name} = '([A-Za-z0-9+/=]*)';`))[1];
const context = { atob, WebAssembly, somUnlzma: carried('somUnlzma') };
const unlzma = runInNewContext(`${readFileSync(new URL('../../web/unlzma.js', import.meta.url), 'utf8')}; unlzma`, context);

// xz's .lzma file, with the unpacked size in the header instead of "until the end marker".
const xz = (data, ...options) => {
  const packed = new Uint8Array(execFileSync('xz', ['--format=lzma', '--stdout', ...options], { input: data, maxBuffer: 1 << 26 }));
  new DataView(packed.buffer).setBigUint64(5, BigInt(data.length), true);
  return packed;
};

// Bytes with long repeats, repeats at recent distances and some noise, the same every time.
function sample(length) {
  const out = new Uint8Array(length);
  let x = 12345;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = i % 300 < 200 ? (i * 7) & 0xff : i % 1000 < 900 ? out[i - 37 * (1 + (x >>> 30))] : x >>> 24;
  }
  return out;
}

function noise(length) {
  const out = new Uint8Array(length);
  let x = 99;
  for (let i = 0; i < length; i++) out[i] = (x = (x * 1103515245 + 12345) >>> 0) >>> 24;
  return out;
}

const same = (got, want, name) => assert.ok(Buffer.from(got).equals(Buffer.from(want)), name);

test('unlzma gives back what xz packed', () => {
  const cases = [
    ['nothing', new Uint8Array(0), []],
    ['a short text', new TextEncoder().encode('abracadabra abracadabra'), []],
    ['repeats and noise', sample(300000), ['-9e']],
    ['noise: literals only', noise(70000), []],
    ['one byte repeated, the longest matches', new Uint8Array(100000).fill(42), []],
    ['distances past 2^17 (direct bits)', new Uint8Array([...noise(200000), ...noise(200000)]), []],
    ['literal context and positions', sample(100000), ['--lzma1=preset=6,lc=0,lp=2,pb=2']],
    ['the widest literal context', sample(100000), ['--lzma1=preset=6,lc=4,lp=0,pb=0']],
    ['the fast packer', sample(100000), ['-0']],
  ];
  for (const [name, data, options] of cases) same(unlzma(xz(data, ...options)), data, name);
});

test('the page carries its module packed, and unpacks it', () => {
  const module = readFileSync(join(dirname(page), 'som-web.wasm'));
  same(unlzma(runInNewContext(`bytesOfBase64('${carried('somWasm')}')`, context)), module, 'the programs\' module');
});

test('unlzma refuses what is not lzma or ends early', () => {
  assert.throws(() => unlzma(new TextEncoder().encode('<html>')), /not lzma/);
  assert.throws(() => unlzma(new TextEncoder().encode('<!doctype html><html><body>')), /not lzma/);
  // A sound header, then a range coder that does not start with a zero byte.
  const header = [0x5d, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0, 0];
  assert.throws(() => unlzma(new Uint8Array([...header, 1, 2, 3, 4, 5, 6])), /bad lzma/);
  const whole = xz(sample(50000));
  assert.throws(() => unlzma(whole.subarray(0, whole.length >> 1)), /cut short/);
  // A header that promises more than the stream holds: its end marker comes too soon.
  const longer = whole.slice();
  new DataView(longer.buffer).setBigUint64(5, 60000n, true);
  assert.throws(() => unlzma(longer), /cut short/);
  // xz's own header, which leaves the size to the end marker: not how the page packs.
  const open = whole.slice();
  open.fill(0xff, 5, 13);
  assert.throws(() => unlzma(open), /not lzma/);
});
