// The page's own gunzip (web/inflate.js), for browsers without DecompressionStream:
// against the machine's zlib on stored, fixed and dynamic blocks.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { gzipSync } from 'node:zlib';
import { runInNewContext } from 'node:vm';

const gunzip = runInNewContext(`${readFileSync(new URL('../../web/inflate.js', import.meta.url), 'utf8')}; gunzip`);

// Bytes with long repeats and some noise, the same every time.
function sample(length) {
  const out = new Uint8Array(length);
  let x = 12345;
  for (let i = 0; i < length; i++) {
    x = (x * 1103515245 + 12345) >>> 0;
    out[i] = i % 300 < 200 ? (i * 7) & 0xff : x >>> 24;
  }
  return out;
}

test('gunzip gives back what zlib packed', () => {
  const cases = [
    ['nothing', new Uint8Array(0), 9],
    ['stored blocks', sample(200000), 0],
    ['a short text, fixed codes', new TextEncoder().encode('abracadabra abracadabra'), 9],
    ['dynamic codes', sample(300000), 9],
    ['one byte repeated, the longest matches', new Uint8Array(100000).fill(42), 9],
  ];
  for (const [name, data, level] of cases) {
    const got = gunzip(new Uint8Array(gzipSync(data, { level })));
    assert.ok(Buffer.from(got).equals(Buffer.from(data)), name);
  }
});

test('gunzip skips the optional header fields', () => {
  const data = new TextEncoder().encode('the module');
  const packed = gzipSync(data);
  // FNAME and FCOMMENT set, each a zero-ended string after the fixed header.
  const withNames = Buffer.concat([packed.subarray(0, 3), Buffer.from([packed[3] | 8 | 16]), packed.subarray(4, 10),
                                   Buffer.from('name\0comment\0'), packed.subarray(10)]);
  assert.equal(new TextDecoder().decode(gunzip(new Uint8Array(withNames))), 'the module');
});

test('gunzip refuses what is not gzip', () => {
  assert.throws(() => gunzip(new TextEncoder().encode('<html>')), /not gzip/);
  // The first half of the stream, then the trailer: the data ends before the last block.
  const whole = gzipSync(sample(50000));
  const cut = Buffer.concat([whole.subarray(0, whole.length / 2), whole.subarray(whole.length - 8)]);
  assert.throws(() => gunzip(new Uint8Array(cut)), /cut short|bad gzip/);
});
