// unlzma(packed): the programs' module unpacked by the page's unpacker (web/unlzma_main.cpp),
// a module of its own carried as base64 beside this script (somUnlzma). Throws on data
// that is not .lzma with its size, or that ends early.
'use strict';

function bytesOfBase64(text) {
  const chars = atob(text);
  const bytes = new Uint8Array(chars.length);
  for (let i = 0; i < chars.length; i++) bytes[i] = chars.charCodeAt(i);
  return bytes;
}

function unlzma(packed) {
  const { exports: unpacker } = new WebAssembly.Instance(new WebAssembly.Module(bytesOfBase64(somUnlzma)), {});
  unpacker._initialize();
  const at = unpacker.room(packed.length);
  if (!at) throw new Error('no memory to unpack the module');
  new Uint8Array(unpacker.memory.buffer, at, packed.length).set(packed);
  const size = unpacker.unpacked_size(at, packed.length);
  if (size < 0) throw new Error('not lzma data');
  const out = unpacker.room(size);
  if (!out) throw new Error('no memory to unpack the module');
  const status = unpacker.unpack(at, packed.length, out, size);
  if (status !== 0) throw new Error(['', 'not lzma data', 'bad lzma data', 'lzma data cut short'][status] || 'bad lzma data');
  return new Uint8Array(unpacker.memory.buffer, out, size).slice();
}
