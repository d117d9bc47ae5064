// gunzip(bytes): the data inside a gzip file (RFC 1952, its DEFLATE stream RFC 1951), for
// the browsers that have no DecompressionStream; the worker takes the browser's own where
// there is one. Canonical Huffman codes decoded a bit at a time: slow next to a native
// inflate, quick enough for the few hundred kilobytes of the module, once. Throws on data
// that is not gzip.
'use strict';

function gunzip(data) {
  if (data[0] !== 0x1f || data[1] !== 0x8b || data[2] !== 8) throw new Error('not gzip data');
  const flags = data[3];
  let at = 10;
  if (flags & 4) at += 2 + (data[at] | (data[at + 1] << 8));  // extra field
  if (flags & 8) while (data[at++]);                         // file name
  if (flags & 16) while (data[at++]);                        // comment
  if (flags & 2) at += 2;                                    // header CRC
  const n = data.length;
  const out = new Uint8Array((data[n - 4] | (data[n - 3] << 8) | (data[n - 2] << 16) | (data[n - 1] << 24)) >>> 0);
  let put = 0;
  let bitBuffer = 0, bitCount = 0;

  const bits = (count) => {
    while (bitCount < count) {
      if (at >= n) throw new Error('gzip data cut short');
      bitBuffer |= data[at++] << bitCount;
      bitCount += 8;
    }
    const value = bitBuffer & ((1 << count) - 1);
    bitBuffer >>>= count;
    bitCount -= count;
    return value;
  };

  // A canonical code from each symbol's code length: how many codes of each length, and
  // the symbols in code order.
  const code = (lengths) => {
    const count = new Uint16Array(16), symbol = new Uint16Array(lengths.length), offset = new Uint16Array(16);
    for (const length of lengths) count[length]++;
    count[0] = 0;
    for (let len = 1; len < 16; len++) offset[len] = offset[len - 1] + count[len - 1];
    lengths.forEach((length, s) => { if (length) symbol[offset[length]++] = s; });
    return { count, symbol };
  };
  const decode = ({ count, symbol }) => {
    let value = 0, first = 0, index = 0;
    for (let len = 1; len < 16; len++) {
      value |= bits(1);
      if (value - count[len] < first) return symbol[index + value - first];
      index += count[len];
      first = (first + count[len]) << 1;
      value <<= 1;
    }
    throw new Error('bad gzip code');
  };

  const lengthBase = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258];
  const lengthExtra = [0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0];
  const distanceBase = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577];
  const distanceExtra = [0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13];
  const fixedLengths = code(Array.from({ length: 288 }, (_, s) => (s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8)));
  const fixedDistances = code(new Array(30).fill(5));
  const order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15];

  const codes = (lengths, distances) => {
    for (;;) {
      const s = decode(lengths);
      if (s < 256) out[put++] = s;
      else if (s === 256) return;
      else {
        const length = lengthBase[s - 257] + bits(lengthExtra[s - 257]);
        const d = decode(distances);
        const distance = distanceBase[d] + bits(distanceExtra[d]);
        for (let i = 0; i < length; i++, put++) out[put] = out[put - distance];
      }
    }
  };

  let last;
  do {
    last = bits(1);
    const type = bits(2);
    if (type === 0) {  // stored: byte-aligned, LEN and its complement, then LEN bytes
      bitBuffer = bitCount = 0;
      const length = data[at] | (data[at + 1] << 8);
      at += 4;
      out.set(data.subarray(at, at + length), put);
      at += length;
      put += length;
    } else if (type === 1) {
      codes(fixedLengths, fixedDistances);
    } else if (type === 2) {
      const nlen = bits(5) + 257, ndist = bits(5) + 1, ncode = bits(4) + 4;
      const codeLengths = new Array(19).fill(0);
      for (let i = 0; i < ncode; i++) codeLengths[order[i]] = bits(3);
      const lengthCode = code(codeLengths);
      const lengths = [];
      while (lengths.length < nlen + ndist) {
        const s = decode(lengthCode);
        if (s < 16) lengths.push(s);
        else if (s === 16) lengths.push(...new Array(3 + bits(2)).fill(lengths[lengths.length - 1]));
        else lengths.push(...new Array(s === 17 ? 3 + bits(3) : 11 + bits(7)).fill(0));
      }
      codes(code(lengths.slice(0, nlen)), code(lengths.slice(nlen)));
    } else {
      throw new Error('bad gzip block');
    }
  } while (!last);
  return out;
}
