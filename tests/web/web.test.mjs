// The web edition in the machine's own Chromium: every program's pauses against the golden
// pictures, the console driving every pause, and the page opened from disk and from a web
// server. PAGE names the built page (make web-build).
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { chromium } from 'playwright-core';
import { readPalettePng } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const golden = join(here, '..', 'golden');
const page = process.env.PAGE;
if (!page) throw new Error('PAGE must name the built page');
const pageUrl = pathToFileURL(page).href;

// tests/golden/runs: program, seed, keys (chainanim's points before its key), pauses.
const runs = readFileSync(join(golden, 'runs'), 'utf8').split('\n')
  .filter((line) => line.trim() && !line.startsWith('#'))
  .map((line) => {
    const [program, seed, keys, pauses] = line.trim().split(/\s+/);
    return { program, seed: Number(seed), keysAfter: keys === '-' ? null : Number(keys), pauses: Number(pauses) };
  });

let browser;
before(async () => {
  browser = await chromium.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
           '--disable-component-update', '--disable-sync'],
  });
});
after(async () => browser && browser.close());

async function open(query, options = {}) {
  const context = await browser.newContext({ viewport: { width: 1000, height: 1000 }, ...options });
  const tab = await context.newPage();
  const errors = [];
  tab.on('pageerror', (error) => errors.push(error.message));
  await tab.goto(`${options.base || pageUrl}${query}`);
  return { tab, errors, close: () => context.close() };
}

const state = (tab) => tab.evaluate(() => ({
  pause: Number(document.body.dataset.pause || 0),
  state: document.body.dataset.state,
  title: document.title,
  console: document.getElementById('console').textContent,
}));

async function waitForPause(tab, number) {
  await tab.waitForFunction((n) => document.body.dataset.pause === String(n), number,
                            { timeout: 60000, polling: 50 });
}

async function waitForEnd(tab) {
  await tab.waitForFunction(() => document.body.dataset.state === 'ended', null,
                            { timeout: 60000, polling: 50 });
}

// The canvas's pixels against a golden picture through its palette, pixel for pixel.
async function expectCanvas(tab, pngPath) {
  const want = readPalettePng(pngPath);
  const got = await tab.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data) };
  });
  assert.equal(`${got.width}x${got.height}`, `${want.width}x${want.height}`);
  let differing = 0, first = null;
  for (let i = 0; i < want.pixels.length; i++) {
    const c = want.pixels[i] * 3;
    const p = want.palette;
    if (got.rgba[4 * i] !== p[c] || got.rgba[4 * i + 1] !== p[c + 1] || got.rgba[4 * i + 2] !== p[c + 2] ||
        got.rgba[4 * i + 3] !== 255) {
      differing++;
      first ??= `(${i % want.width}, ${Math.floor(i / want.width)})`;
    }
  }
  assert.equal(differing, 0, `${differing} pixels differ from ${pngPath}, the first at ${first}`);
}

describe('every program against its golden run', { concurrency: 3 }, () => {
  for (const run of runs) {
    test(run.program, async () => {
      const { tab, errors, close } = await open(`?program=${run.program}&seed=${run.seed}&size=800x800`);
      try {
        // chainanim's second pause depends on when its key comes: its first pause only.
        const checked = run.keysAfter === null ? run.pauses : 1;
        for (let pause = 1; pause <= run.pauses; pause++) {
          await waitForPause(tab, pause);
          if (pause <= checked) await expectCanvas(tab, join(golden, run.program, `pause-${pause}.png`));
          if (run.keysAfter !== null && pause === 1) {
            // Enter starts the painting; a key stops it and is the last pause's first key.
            await tab.keyboard.press('Enter');
            await tab.waitForFunction(() => /points painted/.test(document.body.dataset.activity || ''));
            await tab.keyboard.press('x');
            await waitForPause(tab, 2);
            assert.match((await state(tab)).console, /x $/);
          }
          if (pause < run.pauses && run.keysAfter === null) await tab.keyboard.press('Enter');
        }
        await tab.keyboard.press('Enter');
        await waitForEnd(tab);
        const end = await state(tab);
        assert.equal(end.pause, run.pauses);
        assert.equal(end.title, `${run.program} — ended`);
        assert.deepEqual(errors, []);
        if (run.keysAfter === null) {
          const weights = await tab.evaluate(() => somPage.module.ccall('som_weights', 'string', [], []));
          assert.equal(weights, readFileSync(join(golden, run.program, 'weights.txt'), 'utf8'));
        }
      } finally {
        await close();
      }
    });
  }
});

describe('the console', () => {
  test('keys typed during training end the first pause with their line', async () => {
    const { tab, close } = await open('?program=planeskew&seed=5&size=700x700');
    try {
      await tab.keyboard.type('early');
      await tab.keyboard.press('Enter');
      await waitForEnd(tab);
      const end = await state(tab);
      assert.equal(end.pause, 1);
      assert.match(end.console, /^early\n/);
    } finally {
      await close();
    }
  });

  test('Esc, Home, End, the arrows and Backspace edit the line; Enter ends exactly one pause', async () => {
    const { tab, close } = await open('?program=tessfour&seed=3&size=620x620');
    try {
      await waitForPause(tab, 1);
      await tab.keyboard.type('abc');
      for (const key of ['ArrowLeft', 'ArrowLeft']) await tab.keyboard.press(key);
      await tab.keyboard.type('X');
      await tab.keyboard.press('Home');
      await tab.keyboard.type('Y');
      await tab.keyboard.press('End');
      await tab.keyboard.press('Backspace');
      await tab.keyboard.press('ArrowRight');
      await tab.waitForFunction(() => document.getElementById('console').textContent === 'YaXb ');
      await tab.keyboard.press('Escape');
      await tab.waitForFunction(() => document.getElementById('console').textContent === ' ');
      await tab.keyboard.type('ok');
      await tab.keyboard.press('Enter');
      await waitForPause(tab, 2);
      assert.equal((await state(tab)).console, 'ok\n ');
      await tab.keyboard.press('Enter');
      await waitForPause(tab, 3);
      assert.equal((await state(tab)).state, 'running');
    } finally {
      await close();
    }
  });

  test('keys on the canvas are ignored', async () => {
    const { tab, close } = await open('?program=tessfour&seed=3&size=620x620');
    try {
      await waitForPause(tab, 1);
      await tab.click('#canvas');
      await tab.keyboard.press('Enter');
      await tab.waitForTimeout(300);
      assert.equal((await state(tab)).pause, 1);
      await tab.click('#console');
      await tab.keyboard.press('Enter');
      await waitForPause(tab, 2);
    } finally {
      await close();
    }
  });
});

describe('the page', () => {
  test('without a program it offers the eight, each with its picture', async () => {
    const { tab, close } = await open('');
    try {
      const cards = await tab.$$eval('#chooser a', (links) => links.map((a) => [a.getAttribute('href'), a.querySelector('img').naturalWidth]));
      assert.deepEqual(cards.map(([href]) => href).sort(), runs.map((r) => `?program=${r.program}`).sort());
      for (const [, width] of cards) assert.ok(width > 0);
    } finally {
      await close();
    }
  });

  test('an unknown program is named, and the chooser shown', async () => {
    const { tab, close } = await open('?program=nosuch');
    try {
      await tab.waitForFunction(() => !document.getElementById('chooser').hidden);
      assert.equal(await tab.textContent('#status'), 'There is no program called “nosuch”.');
    } finally {
      await close();
    }
  });

  test('a run can be made again with the same seed, giving the same picture', async () => {
    const run = runs.find((r) => r.program === 'tessnine');
    const { tab, close } = await open(`?program=tessnine&seed=${run.seed}&size=800x800`);
    try {
      for (let pause = 1; pause <= 3; pause++) {
        await waitForPause(tab, pause);
        await tab.keyboard.press('Enter');
      }
      await waitForEnd(tab);
      await tab.click('#again');
      await waitForPause(tab, 1);
      await expectCanvas(tab, join(golden, 'tessnine', 'pause-1.png'));
    } finally {
      await close();
    }
  });

  test('the copy kept in the repository opens from disk and gives the golden run', async () => {
    const committed = process.env.COMMITTED_PAGE;
    assert.ok(committed, 'COMMITTED_PAGE must name docs/web/index.html');
    const { tab, errors, close } = await open('?program=tessfour&seed=13&size=800x800',
                                              { base: pathToFileURL(committed).href });
    try {
      await waitForPause(tab, 1);
      await expectCanvas(tab, join(golden, 'tessfour', 'pause-1.png'));
      assert.deepEqual(errors, []);
    } finally {
      await close();
    }
  });

  test('another seed and size give what somrun gives', async () => {
    const somrun = process.env.SOMRUN;
    assert.ok(somrun, 'SOMRUN must name the built somrun');
    const out = mkdtempSync(join(tmpdir(), 'som-web-'));
    try {
      execFileSync(somrun, ['tessnine', '--seed', '77', '--size', '640x480', '--out', out]);
      const { tab, close } = await open('?program=tessnine&seed=77&size=640x480');
      try {
        for (let pause = 1; pause <= 3; pause++) {
          await waitForPause(tab, pause);
          await expectCanvas(tab, join(out, `pause-${pause}.png`));
          await tab.keyboard.press('Enter');
        }
        await waitForEnd(tab);
        const weights = await tab.evaluate(() => somPage.module.ccall('som_weights', 'string', [], []));
        assert.equal(weights, readFileSync(join(out, 'weights.txt'), 'utf8'));
      } finally {
        await close();
      }
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  });

  test('served by a web server it works as from disk', async () => {
    const server = createServer((request, response) => {
      response.writeHead(200, { 'content-type': 'text/html; charset=utf-8' });
      response.end(readFileSync(page));
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const { tab, close } = await open('?program=tessfour&seed=13&size=800x800',
                                      { base: `http://127.0.0.1:${server.address().port}/` });
    try {
      await waitForPause(tab, 1);
      await expectCanvas(tab, join(golden, 'tessfour', 'pause-1.png'));
    } finally {
      await close();
      server.close();
    }
  });

  test('a browser without WebAssembly is told so in one sentence', async () => {
    const context = await browser.newContext();
    await context.addInitScript(() => { delete window.WebAssembly; });
    try {
      const tab = await context.newPage();
      await tab.goto(`${pageUrl}?program=tessfour`);
      assert.match(await tab.textContent('#status'), /^This browser cannot run WebAssembly/);
    } finally {
      await context.close();
    }
  });

  test('the time from load to a 10000-step program\'s first pause is recorded', async () => {
    const { tab, close } = await open('?program=planeskew&seed=17&size=800x800');
    try {
      await waitForPause(tab, 1);
      const ms = await tab.evaluate(() => somPage.pauseTimes[0]);
      console.log(`figure: web ms from load to planeskew's first pause = ${Math.round(ms)}`);
      assert.ok(ms > 0);
    } finally {
      await close();
    }
  });
});
