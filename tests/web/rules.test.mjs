// The page's rules (web/rules.js), run as the page runs them, without a browser: what an
// address asks for, the link that repeats a run, and how the canvas is shown.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { runInNewContext } from 'node:vm';

const rules = runInNewContext(`${readFileSync(new URL('../../web/rules.js', import.meta.url), 'utf8')}; somRules`,
                              { URLSearchParams });
const programs = ['planeanim', 'tessfour'];
const run = (search) => JSON.parse(JSON.stringify(rules.parseRun(search, programs)));
const problems = (search) => (run(search).problems || []).map((p) => p.parameter);

test('an address asks for the chooser or a run', () => {
  const cases = [
    ['', { program: null }],
    ['?seed=3', { program: null }],
    ['?program=tessfour', { program: 'tessfour', seed: null, width: 601, height: 601, sets: {} }],
    ['?program=tessfour&seed=0&size=1x1', { program: 'tessfour', seed: 0, width: 1, height: 1, sets: {} }],
    ['?program=tessfour&seed=4294967295', { program: 'tessfour', seed: 4294967295, width: 601, height: 601, sets: {} }],
    ['?program=tessfour&seed=007', { program: 'tessfour', seed: 7, width: 601, height: 601, sets: {} }],
    ['?program=tessfour&size=16384x1024', { program: 'tessfour', seed: null, width: 16384, height: 1024, sets: {} }],
    ['?program=tessfour&size=4096x4096', { program: 'tessfour', seed: null, width: 4096, height: 4096, sets: {} }],
    ['?size=640x480&program=planeanim&utm=x', { program: 'planeanim', seed: null, width: 640, height: 480, sets: {} }],
    // Constants are taken as written, in the link's order; their values are the engine's to
    // judge, names it does not know are not constants, and without a program nothing runs.
    ['?program=planeanim&seed=7&SIGM1=0.5&SIGM0=0.5',
     { program: 'planeanim', seed: 7, width: 601, height: 601, sets: { SIGM0: '0.5', SIGM1: '0.5' } }],
    ['?program=tessfour&STEPS=abc&ALFA0=6.5e-2&XNEUR=&sigm0=1',
     { program: 'tessfour', seed: null, width: 601, height: 601, sets: { ALFA0: '6.5e-2', XNEUR: '', STEPS: 'abc' } }],
    ['?SIGM0=0.5', { program: null }],
  ];
  for (const [search, want] of cases) assert.deepEqual(run(search), want, search);
});

test('a bad parameter is named, each of several, and nothing runs', () => {
  const cases = [
    ['?program=nosuch', ['program']],
    ['?program=tessfour%00', ['program']],
    ['?program=TESSFOUR', ['program']],
    ['?program=', ['program']],
    ['?program=tessfour&seed=', ['seed']],
    ['?program=tessfour&seed=abc', ['seed']],
    ['?program=tessfour&seed=-1', ['seed']],
    ['?program=tessfour&seed=%2B5', ['seed']],
    ['?program=tessfour&seed=1e3', ['seed']],
    ['?program=tessfour&seed=3.0', ['seed']],
    ['?program=tessfour&seed=%20%207', ['seed']],
    ['?program=tessfour&seed=%EF%BC%97', ['seed']],
    ['?program=tessfour&seed=4294967296', ['seed']],
    ['?program=tessfour&seed=99999999999999999999999', ['seed']],
    ['?program=tessfour&seed=1&seed=2', ['seed']],
    ['?program=tessfour&size=0x0', ['size']],
    ['?program=tessfour&size=0x5', ['size']],
    ['?program=tessfour&size=601', ['size']],
    ['?program=tessfour&size=601X601', ['size']],
    ['?program=tessfour&size=16385x1', ['size']],
    ['?program=tessfour&size=4097x4096', ['size']],
    ['?program=tessfour&size=20000x20000', ['size']],
    ['?program=tessfour&size=2147483648x1', ['size']],
    ['?program=tessfour&size=-601x601', ['size']],
    ['?program=nosuch&seed=x&size=0x0', ['program', 'seed', 'size']],
    ['?program=tessfour&SIGM0=1&SIGM0=2', ['SIGM0']],
    // A line break would make one value two of the engine's lines.
    ['?program=tessfour&SIGM0=0.5%0ASIGM1%3D0.5', ['SIGM0']],
  ];
  for (const [search, want] of cases) assert.deepEqual(problems(search), want, search);
});

test('a message shows the value given, controls and direction marks escaped, long ones cut', () => {
  const cases = [
    ['?program=tessfour%00', 'program=“tessfour\\u0000”: the program is one of planeanim, tessfour.'],
    ['?program=tessfour&seed=%E2%80%AE9', 'seed=“\\u202E9”: the seed is a whole number from 0 to 4294967295, in plain digits.'],
    ['?program=tessfour&seed=1&seed=2', 'seed is given 2 times: the seed is a whole number from 0 to 4294967295, in plain digits.'],
    ['?program=tessfour&size=0x0', 'size=“0x0”: the size is WIDTHxHEIGHT, each side a whole number from 1 to 16384, at most 16777216 pixels in all (4096x4096).'],
    [`?program=${'a'.repeat(70)}`, `program=“${'a'.repeat(40)}…”: the program is one of planeanim, tessfour.`],
    ['?program=tessfour&STEPS=1&STEPS=2', 'STEPS is given 2 times: STEPS is given once, as one plain decimal number.'],
    ['?program=tessfour&ALFA1=1%0D', 'ALFA1=“1\\u000D”: ALFA1 is given once, as one plain decimal number.'],
  ];
  for (const [search, want] of cases) assert.equal(run(search).problems[0].message, want, search);
});

test('the link of a run repeats it: the page\'s address with its program, seed, size and constants', () => {
  const run = { program: 'tessfour', seed: 7, width: 601, height: 601 };
  const cases = [
    ['file:///home/t/index.html?program=tessfour#x', {}, 'file:///home/t/index.html?program=tessfour&seed=7&size=601x601'],
    ['https://example.org/som/?seed=1&program=x', {}, 'https://example.org/som/?program=tessfour&seed=7&size=601x601'],
    ['https://example.org/som/?SIGM0=9', { STEPS: '20', SIGM1: '0.5', SIGM0: '+5e-1' },
     'https://example.org/som/?program=tessfour&seed=7&size=601x601&SIGM0=%2B5e-1&SIGM1=0.5&STEPS=20'],
  ];
  for (const [page, sets, want] of cases) {
    const link = rules.runLink(page, { ...run, sets });
    assert.equal(link, want);
    // What the link asks for is the run again.
    assert.deepEqual(JSON.parse(JSON.stringify(rules.parseRun(new URL(link).search, programs))), { ...run, sets });
  }
});


test('the canvas is shown sharp at a whole number of screen pixels when that fills the space nearly, smooth otherwise', () => {
  // canvas, space (CSS pixels), screen pixels per CSS pixel → CSS pixels per canvas pixel, sharp
  const cases = [
    [[601, 601], [880, 620], 1, 1, true],           // a laptop: actual size
    [[601, 601], [358, 700], 3, 358 / 601, false],  // a phone: 1.79 screen pixels each, smooth
    [[601, 601], [358, 700], 2, 0.5, true],         // 1.19 screen pixels each: one, sharp
    [[601, 601], [1250, 1300], 1, 2, true],         // room for twice
    [[601, 601], [990, 990], 1, 990 / 601, false],  // 1.65: once would leave too much
    [[300, 200], [880, 600], 1, 880 / 300, false],  // 2.93: twice would leave too much
    [[2000, 2000], [880, 620], 1, 0.31, false],     // shrunk, smooth
    [[601, 601], [601, 601], 1.25, 0.8, true],      // a 125 % screen: 1.25 each, one, sharp
  ];
  for (const [[w, h], [sw, sh], ratio, scale, sharp] of cases) {
    const shown = rules.display(w, h, { width: sw, height: sh }, ratio);
    assert.ok(Math.abs(shown.scale - scale) < 1e-9, `${w}x${h} in ${sw}x${sh} at ${ratio}: ${shown.scale}`);
    assert.equal(shown.sharp, sharp, `${w}x${h} in ${sw}x${sh} at ${ratio}`);
  }
  assert.deepEqual({ ...rules.display(601, 601, { width: 100, height: 100 }, 2, true) }, { scale: 0.5, sharp: true });
});
