// The web edition in the machine's own Chromium and Firefox: every program's pauses
// against the golden pictures and weights, with its progress and the page's thread never
// long busy; a phone going through the pauses by tapping; the console and the keyboard;
// the canvas's fit; bad parameters; saving, sharing and repeating a run; the chooser's
// pictures; the lab's constants, in links and in its panel, with the errors by step; the
// page opened from disk and from a web server. PAGE names the built page
// (make web-build), COMMITTED_PAGE the copy in docs/web, SOMRUN the built somrun.
import { test, describe, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { kinds, launch } from './browsers.mjs';
import { readPalettePng, readPngRgba } from './png.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const golden = join(here, '..', 'golden');
const pictures = join(here, '..', '..', 'docs', 'images');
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

// tests/golden/lab-runs: name, program, seed, keys, pauses, then the constants given.
const labRuns = readFileSync(join(golden, 'lab-runs'), 'utf8').split('\n')
  .filter((line) => line.trim() && !line.startsWith('#'))
  .map((line) => {
    const [name, program, seed, keys, pauses, ...sets] = line.trim().split(/\s+/);
    return { name, program, seed: Number(seed), keysAfter: keys === '-' ? null : Number(keys), pauses: Number(pauses), sets };
  });

// The longest the page's thread may be busy at a stretch in a test; the benchmark
// (bench.mjs) prints the real figures (docs/performance.md).
const longestTaskBound = 200;

const state = (tab) => tab.evaluate(() => ({
  pause: Number(document.body.dataset.pause || 0),
  state: document.body.dataset.state,
  title: document.title,
  status: document.getElementById('status').textContent,
  meter: document.getElementById('meter').textContent,
  go: document.getElementById('go').disabled ? null : document.getElementById('go').textContent,
  console: document.getElementById('console').textContent,
  canvasLabel: document.getElementById('canvas').getAttribute('aria-label'),
  focused: document.activeElement && document.activeElement.id,
  longestTask: somWatch.longest,
}));

const waitForPause = (tab, number) => tab.waitFor((n) => document.body.dataset.pause === String(n), number);
const waitForEnd = (tab) => tab.waitFor(() => document.body.dataset.state === 'ended');
const waitForKeys = (tab) => tab.waitFor(() => document.activeElement && document.activeElement.id === 'keys');

// The canvas's backing pixels, as RGBA.
async function canvasPixels(tab) {
  const got = await tab.evaluate(() => {
    const canvas = document.getElementById('canvas');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let text = '';
    for (let i = 0; i < data.length; i += 0x8000) text += String.fromCharCode(...data.subarray(i, i + 0x8000));
    return { width: canvas.width, height: canvas.height, rgba: btoa(text) };
  });
  return { ...got, rgba: new Uint8Array(Buffer.from(got.rgba, 'base64')) };
}

// RGBA pixels against a runner's palette picture, pixel for pixel.
function expectPicture({ width, height, rgba }, pngPath) {
  const want = readPalettePng(pngPath);
  assert.equal(`${width}x${height}`, `${want.width}x${want.height}`, pngPath);
  let differing = 0, first = null;
  for (let i = 0; i < want.pixels.length; i++) {
    const c = want.pixels[i] * 3, p = want.palette;
    if (rgba[4 * i] !== p[c] || rgba[4 * i + 1] !== p[c + 1] || rgba[4 * i + 2] !== p[c + 2] || rgba[4 * i + 3] !== 255) {
      differing++;
      first ??= `(${i % want.width}, ${Math.floor(i / want.width)})`;
    }
  }
  assert.equal(differing, 0, `${differing} pixels differ from ${pngPath}, the first at ${first}`);
}

const expectCanvas = async (tab, pngPath) => expectPicture(await canvasPixels(tab), pngPath);

// somrun run with `args` (or the arguments `args(folder)` gives) into a folder of its own,
// handed to `use`, then removed.
async function withSomrun(args, use) {
  const somrun = process.env.SOMRUN;
  assert.ok(somrun, 'SOMRUN must name the built somrun');
  const out = mkdtempSync(join(tmpdir(), 'som-web-'));
  try {
    execFileSync(somrun, [...(typeof args === 'function' ? args(out) : args), '--out', out]);
    return await use(out);
  } finally {
    rmSync(out, { recursive: true, force: true });
  }
}

// somrun's refusal of `args`: its one line, without its "somrun: ".
function somrunRefusal(args) {
  try {
    execFileSync(process.env.SOMRUN, args, { stdio: 'pipe' });
  } catch (error) {
    assert.equal(error.status, 2, error.stderr.toString());
    return error.stderr.toString().trim().replace(/^somrun: /, '');
  }
  return assert.fail(`somrun took ${args.join(' ')}`);
}

// A metrics CSV as its columns of text.
function csvColumns(text) {
  const [head, ...rows] = text.trim().split('\n').map((line) => line.split(','));
  return Object.fromEntries(head.map((name, i) => [name, rows.map((row) => row[i])]));
}

// Every value the page's activity took since the document began, for the progress.
function recordActivity() {
  window.activitySeen = [];
  new MutationObserver((changes) => {
    for (const change of changes) activitySeen.push(document.body.dataset.activity || '');
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-activity'] });
}

const trainingSteps = (seen) => seen.map((text) => /^training step (\d+) of (\d+)/.exec(text))
  .filter(Boolean).map((m) => Number(m[1]));

for (const kind of kinds) {
  describe(kind, () => {
    let browser;
    before(async () => { browser = await launch(kind); });
    after(async () => browser && browser.close());
    const open = (query, options) => browser.open(`${options?.base || pageUrl}${query}`, options);

    // Firefox slows down the timers of a page that is not in front, its workers' too: there
    // the runs go one at a time.
    describe('every program against its golden run', { concurrency: kind === 'firefox' ? 1 : 3 }, () => {
      for (const run of runs) {
        test(run.program, async () => {
          const tab = await open(`?program=${run.program}&seed=${run.seed}&size=800x800`, { init: recordActivity });
          try {
            const words = await tab.evaluate((p) => somPrograms[p], run.program);
            // chainanim's second pause depends on when its key comes: its first pause only.
            const checked = run.keysAfter === null ? run.pauses : 1;
            for (let pause = 1; pause <= run.pauses; pause++) {
              await waitForPause(tab, pause);
              if (pause <= checked) await expectCanvas(tab, join(golden, run.program, `pause-${pause}.png`));
              const at = await state(tab);
              assert.match(at.status, new RegExp(`^Pause ${pause} of ${run.pauses}: `));
              assert.ok(at.go, 'the button is offered at a pause');
              assert.match(at.canvasLabel, new RegExp(`^${run.program}: `));
              if (pause === 1) {
                // Live progress, ending with the last step: the steps the page says it has.
                const steps = trainingSteps(await tab.evaluate(() => activitySeen));
                assert.deepEqual(steps, [...steps].sort((a, b) => a - b));
                assert.equal(steps[0], 0);
                assert.equal(steps.at(-1), words.STEPS);
                // Steps in between are posted every 40 ms: an animation plays for seconds,
                // while a training without one may end within two posts on a fast machine.
                if (words.animated) assert.ok(new Set(steps).size >= 4, `progress seen: ${steps}`);
                assert.match(at.meter, new RegExp(`^step ${words.STEPS} of ${words.STEPS} · `));
              }
              if (run.keysAfter !== null && pause === 1) {
                // Enter starts the painting, whose count goes up; a key stops it and is the
                // last pause's first key.
                await tab.press('Enter');
                await tab.waitFor(() => /^\d+ points painted/.test(document.getElementById('meter').textContent));
                const first = Number((await state(tab)).meter.split(' ')[0]);
                await tab.waitFor((n) => Number(document.getElementById('meter').textContent.split(' ')[0]) > n, first);
                await tab.press('x');
                await waitForPause(tab, 2);
                assert.match((await state(tab)).console, /x $/);
              }
              if (pause < run.pauses && run.keysAfter === null) await tab.press('Enter');
            }
            await tab.press('Enter');
            await waitForEnd(tab);
            const end = await state(tab);
            assert.equal(end.title, `${run.program} — ended`);
            assert.deepEqual(tab.errors, []);
            // Chromium times the page's own tasks; Firefox's figure is how late a timer came,
            // which the machine's other work makes late too: printed, not judged.
            if (kind === 'chromium') assert.ok(end.longestTask < longestTaskBound, `the page's thread was busy for ${end.longestTask} ms`);
            else console.log(`figure: ${kind} ms the page's thread was busy at most, ${run.program} = ${Math.round(end.longestTask)}`);
            if (run.keysAfter === null) {
              const weights = await tab.evaluate(() => somPage.weights());
              assert.equal(weights, readFileSync(join(golden, run.program, 'weights.txt'), 'utf8'));
              // The lattice the page says it has.
              const neurons = weights.trim().split('\n').map((line) => line.split(' ').slice(0, 2).map(Number));
              assert.equal(Math.max(...neurons.map(([I]) => I)), words.XNEUR);
              assert.equal(Math.max(...neurons.map(([, J]) => J)), words.YNEUR);
              assert.equal(neurons.length, words.XNEUR * words.YNEUR);
            }
          } finally {
            await tab.close();
          }
        });
      }
    });

    describe('on a phone', () => {
      const phone = { width: 390, height: 844, touch: true };

      test('tessfour goes through its pauses by tapping, exactly, and nothing is wider than the screen', async () => {
        const tab = await open('?program=tessfour&seed=13&size=800x800', phone);
        try {
          for (let pause = 1; pause <= 3; pause++) {
            await waitForPause(tab, pause);
            await expectCanvas(tab, join(golden, 'tessfour', `pause-${pause}.png`));
            const fit = await tab.evaluate(() => ({
              scrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth,
              go: document.getElementById('go').getBoundingClientRect().bottom,
              canvas: document.getElementById('canvas').getBoundingClientRect().right,
              focused: document.activeElement && document.activeElement.id,
            }));
            assert.equal(fit.scrolls, false);
            assert.ok(fit.go <= 844, `the button ends at ${fit.go}`);
            assert.ok(fit.canvas <= 390);
            // Firefox's driver taps, but does not make the page a touch device's (its pointer
            // stays fine, with hover), so the page takes it for one with a keyboard.
            if (kind === 'chromium') assert.notEqual(fit.focused, 'keys', 'no on-screen keyboard is opened for the user');
            await tab.tap('#go');
          }
          await waitForEnd(tab);
          assert.deepEqual(tab.errors, []);
        } finally {
          await tab.close();
        }
      });

      test('chainanim paints until the button stops it, and ends', async () => {
        const tab = await open('?program=chainanim&seed=14', phone);
        try {
          await waitForPause(tab, 1);
          await tab.tap('#go');
          await tab.waitFor(() => document.getElementById('go').textContent === 'Stop painting' &&
                                  !document.getElementById('go').disabled);
          await tab.tap('#go');
          await waitForPause(tab, 2);
          assert.match((await state(tab)).status, /^Pause 2 of 2: /);
          await tab.tap('#go');
          await waitForEnd(tab);
        } finally {
          await tab.close();
        }
      });
    });

    describe('the console and the keyboard', () => {
      test('keys typed during training end the first pause with their line', async () => {
        const tab = await open('?program=planeskew&seed=5');
        try {
          await waitForKeys(tab);
          await tab.type('early');
          await tab.press('Enter');
          await waitForEnd(tab);
          assert.match((await state(tab)).console, /^early\n/);
        } finally {
          await tab.close();
        }
      });

      test('Esc, Home, End, the arrows and Backspace edit the line; Enter ends exactly one pause', async () => {
        const tab = await open('?program=tessfour&seed=3&size=620x620');
        try {
          await waitForPause(tab, 1);
          await waitForKeys(tab);
          await tab.type('abc');
          for (const key of ['ArrowLeft', 'ArrowLeft']) await tab.press(key);
          await tab.type('X');
          await tab.press('Home');
          await tab.type('Y');
          await tab.press('End');
          await tab.press('Backspace');
          await tab.press('ArrowRight');
          await tab.waitFor(() => document.getElementById('console').textContent === 'YaXb ');
          await tab.press('Escape');
          await tab.waitFor(() => document.getElementById('console').textContent === ' ');
          await tab.type('ok');
          await tab.press('Enter');
          await waitForPause(tab, 2);
          assert.equal((await state(tab)).console, 'ok\n ');
          await tab.press('Enter');
          await waitForPause(tab, 3);
          assert.equal((await state(tab)).state, 'running');
        } finally {
          await tab.close();
        }
      });

      test('text typed on an on-screen keyboard, without key events, reaches the line', async () => {
        const tab = await open('?program=tessfour&seed=3&size=620x620');
        try {
          await waitForPause(tab, 1);
          await waitForKeys(tab);
          if (kind === 'chromium') await tab.page.keyboard.insertText('hé');
          else for (const c of 'hé') await tab.page.keyboard.sendCharacter(c);
          await tab.waitFor(() => document.getElementById('console').textContent === 'hé ');
          // Its Backspace, told only as what it deleted from the field.
          await tab.evaluate(() => {
            const field = document.getElementById('keys');
            field.value = '';
            field.dispatchEvent(new InputEvent('input', { inputType: 'deleteContentBackward' }));
          });
          await tab.waitFor(() => document.getElementById('console').textContent === 'h ');
          await tab.press('Enter');
          await waitForPause(tab, 2);
          assert.equal((await state(tab)).console, 'h\n ');
        } finally {
          await tab.close();
        }
      });

      test('Tab and Shift+Tab leave the console; a click on the canvas gives the keys back', async () => {
        const tab = await open('?program=tessfour&seed=3&size=620x620');
        try {
          await waitForPause(tab, 1);
          await waitForKeys(tab);
          await tab.press('Tab');
          assert.notEqual((await state(tab)).focused, 'keys');
          await tab.click('#console-box');
          await tab.page.keyboard.down('Shift');
          await tab.press('Tab');
          await tab.page.keyboard.up('Shift');
          assert.notEqual((await state(tab)).focused, 'keys');
          assert.equal((await state(tab)).console, ' ', 'Tab typed nothing');
          await tab.click('#canvas');
          assert.equal((await state(tab)).focused, 'keys');
          await tab.press('Enter');
          await waitForPause(tab, 2);
        } finally {
          await tab.close();
        }
      });
    });

    describe('the canvas', () => {
      for (const [width, height] of [[1280, 720], [1920, 1080]]) {
        test(`on a ${width}x${height} screen the whole canvas, the button and the console are in view`, async () => {
          const tab = await open('?program=tessfour&seed=3', { width, height });
          try {
            await waitForPause(tab, 1);
            const boxes = await tab.evaluate(() => ['canvas', 'go', 'console-box'].map((id) => {
              const r = document.getElementById(id).getBoundingClientRect();
              return { id, left: r.left, top: r.top, right: r.right, bottom: r.bottom };
            }));
            for (const box of boxes)
              assert.ok(box.left >= 0 && box.top >= 0 && box.right <= width && box.bottom <= height,
                        `${box.id} is out of view: ${JSON.stringify(box)}`);
            assert.equal(await tab.evaluate(() => document.documentElement.scrollWidth <= innerWidth), true);
          } finally {
            await tab.close();
          }
        });
      }

      test('a control shows the canvas at its actual pixels and back', async () => {
        const tab = await open('?program=tessfour&seed=3&size=300x200', { width: 1280, height: 720 });
        try {
          await waitForPause(tab, 1);
          const shown = () => tab.evaluate(() => document.getElementById('canvas').getBoundingClientRect().width);
          const fitted = await shown();
          await tab.click('#actual');
          assert.equal(await shown(), 300);
          await tab.click('#actual');
          assert.equal(await shown(), fitted);
          assert.ok(fitted > 300, 'a small canvas is shown larger');
        } finally {
          await tab.close();
        }
      });

      test('the saved picture is the canvas, pixel for pixel', async () => {
        // Firefox's downloads are out of reach of the driver: there the file's contents are
        // taken as the page hands them to the browser.
        const keepBlob = () => {
          const make = URL.createObjectURL;
          URL.createObjectURL = (blob) => { window.savedBlob = blob; return make(blob); };
          const click = HTMLAnchorElement.prototype.click;
          HTMLAnchorElement.prototype.click = function () { window.savedName = this.download; return click.call(this); };
        };
        const tab = await open('?program=tessnine&seed=15&size=800x800', { init: keepBlob });
        try {
          await waitForPause(tab, 1);
          await tab.press('Enter');
          await waitForPause(tab, 2);
          let file, name;
          if (kind === 'chromium') {
            const [download] = await Promise.all([tab.page.waitForEvent('download'), tab.click('#save')]);
            name = download.suggestedFilename();
            file = readFileSync(await download.path());
          } else {
            await tab.evaluate(() => { window.savedBlob = null; });
            await tab.click('#save');
            await tab.waitFor(() => window.savedBlob && window.savedBlob.type === 'image/png');
            file = Buffer.from(await tab.evaluate(async () => {
              const bytes = new Uint8Array(await savedBlob.arrayBuffer());
              let text = '';
              for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
              return btoa(text);
            }), 'base64');
            name = await tab.evaluate(() => window.savedName);
          }
          assert.equal(name, 'tessnine-seed-15-800x800-pause-2.png');
          const saved = readPngRgba(file, name);
          const shown = await canvasPixels(tab);
          assert.equal(`${saved.width}x${saved.height}`, `${shown.width}x${shown.height}`);
          assert.ok(Buffer.from(saved.rgba).equals(Buffer.from(shown.rgba)), 'the saved pixels are the canvas\'s');
          expectPicture(saved, join(golden, 'tessnine', 'pause-2.png'));
        } finally {
          await tab.close();
        }
      });
    });

    describe('parameters', () => {
      // What the address asks for, and which parameter the message names.
      const refused = [
        ['seed=abc', 'seed'], ['seed=-5', 'seed'], ['seed=4294967296', 'seed'], ['seed=1e3', 'seed'],
        ['seed=%EF%BC%97', 'seed'], ['size=0x0', 'size'], ['size=20000x20000', 'size'],
        ['size=4097x4097', 'size'], ['size=2147483648x1', 'size'], ['program=nosuch', 'program'],
        ['program=tessfour%00', 'program'], ['seed=1&seed=2', 'seed'],
      ];
      for (const [query, parameter] of refused) {
        test(`${query}: a message naming ${parameter} and its range, no run, the chooser`, async () => {
          const program = query.startsWith('program=') ? '' : 'program=tessfour&';
          const tab = await open(`?${program}${query}`);
          try {
            await tab.waitFor(() => document.body.dataset.state === 'refused');
            const shown = await tab.evaluate(() => ({
              message: document.getElementById('problems').innerText,
              named: document.body.dataset.problems,
              run: !document.getElementById('run').hidden,
              cards: document.querySelectorAll('#cards a').length,
            }));
            assert.equal(shown.named, parameter);
            assert.match(shown.message, new RegExp(`\\b${parameter}\\b`));
            assert.match(shown.message, { seed: /0 to 4294967295/, size: /1 to 16384/, program: /planeanim/ }[parameter]);
            assert.equal(shown.run, false);
            assert.equal(shown.cards, runs.length);
          } finally {
            await tab.close();
          }
        });
      }

      test('the largest seed and the smallest canvas run as somrun runs them', async () => {
        const somrun = process.env.SOMRUN;
        assert.ok(somrun, 'SOMRUN must name the built somrun');
        const out = mkdtempSync(join(tmpdir(), 'som-web-'));
        try {
          execFileSync(somrun, ['tessfour', '--seed', '4294967295', '--size', '1x1', '--out', out]);
          const tab = await open('?program=tessfour&seed=4294967295&size=1x1');
          try {
            await waitForPause(tab, 1);
            await expectCanvas(tab, join(out, 'pause-1.png'));
          } finally {
            await tab.close();
          }
        } finally {
          rmSync(out, { recursive: true, force: true });
        }
      });
    });

    describe('sharing and repeating', () => {
      test('a run without a seed shows one and a link that repeats it exactly', async () => {
        const tab = await open('?program=tessnine');
        try {
          await waitForPause(tab, 1);
          const { seed, link } = await tab.evaluate(() => ({
            seed: document.getElementById('seed').textContent, link: document.getElementById('link').value,
          }));
          assert.match(seed, /^\d+$/);
          const query = new URL(link).search;
          assert.equal(query, `?program=tessnine&seed=${seed}&size=601x601`);
          const first = await canvasPixels(tab);
          const again = await open(query);
          try {
            await waitForPause(again, 1);
            assert.ok(Buffer.from((await canvasPixels(again)).rgba).equals(Buffer.from(first.rgba)));
          } finally {
            await again.close();
          }
        } finally {
          await tab.close();
        }
      });

      test('"Run it again" repeats the seed exactly, or takes a new one', async () => {
        const run = runs.find((r) => r.program === 'tessnine');
        const tab = await open(`?program=tessnine&seed=${run.seed}&size=800x800`);
        try {
          for (let pause = 1; pause <= 3; pause++) {
            await waitForPause(tab, pause);
            await tab.press('Enter');
          }
          await waitForEnd(tab);
          await tab.click('#again');
          await waitForPause(tab, 1);
          await expectCanvas(tab, join(golden, 'tessnine', 'pause-1.png'));
          for (let pause = 1; pause <= 3; pause++) {
            await waitForPause(tab, pause);
            await tab.press('Enter');
          }
          await waitForEnd(tab);
          await tab.click('#fresh');
          await waitForPause(tab, 1);
          const seed = await tab.evaluate(() => document.getElementById('seed').textContent);
          assert.notEqual(seed, String(run.seed));
          await assert.rejects(expectCanvas(tab, join(golden, 'tessnine', 'pause-1.png')));
        } finally {
          await tab.close();
        }
      });
    });

    describe('the lab', () => {
      // The lab's golden runs from their links: the same pictures and weights as somrun
      // gave for those constants (chainanim's second pause hangs on its key: its first only).
      describe('its golden runs from their links', { concurrency: kind === 'firefox' ? 1 : 2 }, () => {
        for (const run of labRuns) {
          test(run.name, async () => {
            const tab = await open(`?program=${run.program}&seed=${run.seed}&size=800x800&${run.sets.join('&')}`);
            try {
              const checked = run.keysAfter === null ? run.pauses : 1;
              for (let pause = 1; pause <= checked; pause++) {
                await waitForPause(tab, pause);
                await expectCanvas(tab, join(golden, run.name, `pause-${pause}.png`));
                if (pause < checked) await tab.press('Enter');
              }
              if (run.keysAfter === null) {
                await tab.press('Enter');
                await waitForEnd(tab);
                assert.equal(await tab.evaluate(() => somPage.weights()), readFileSync(join(golden, run.name, 'weights.txt'), 'utf8'));
              }
              assert.deepEqual(tab.errors, []);
            } finally {
              await tab.close();
            }
          });
        }
      });

      test('a link with constants gives somrun\'s picture and weights for them, the panel shows them, the plot its --metrics', async () => {
        // planeanim's width too small from the start: a twisted map. 90 steps keep the film short.
        const sets = ['SIGM0=0.5', 'SIGM1=0.5', 'STEPS=90'];
        const query = `?program=planeanim&seed=7&size=200x200&${sets.join('&')}`;
        const given = ['planeanim', '--seed', '7', '--size', '200x200', ...sets.flatMap((set) => ['--set', set])];
        // A row every step for 90 steps, every 5 for the program's own 500: about a hundred each.
        await withSomrun((out) => [...given, '--metrics-every', '1', '--metrics', join(out, 'metrics.csv')], async (out) => {
          execFileSync(process.env.SOMRUN, ['planeanim', '--seed', '7', '--size', '200x200', '--metrics-every', '5',
                                            '--metrics', join(out, 'own.csv'), '--out', join(out, 'own')]);
          const metrics = readFileSync(join(out, 'metrics.csv'), 'utf8');
          const own = readFileSync(join(out, 'own.csv'), 'utf8');
          const tab = await open(query);
          try {
            await waitForPause(tab, 1);
            await expectCanvas(tab, join(out, 'pause-1.png'));
            const shown = await tab.evaluate(() => ({
              link: document.getElementById('link').value,
              open: document.getElementById('lab').open,
              fields: Object.fromEntries(Array.from(document.querySelectorAll('#lab-fields input'), (i) => [i.name, i.value])),
            }));
            assert.equal(new URL(shown.link).search, query);
            assert.equal(shown.open, true, 'the panel is open on a run with other constants');
            assert.deepEqual(shown.fields, { ALFA0: '0.065', ALFA1: '0.00011', ALFAN: '10000', SIGM0: '0.5', SIGM1: '0.5',
                                             SIGMN: '5500', XNEUR: '10', YNEUR: '10', STEPS: '90', seed: '7' });
            // Both curves: this run's, and the program's own constants with the same seed.
            await tab.waitFor(() => document.getElementById('plots').dataset.measured === '2');
            const plotted = await tab.evaluate(() => Array.from(document.querySelectorAll('#plot-list polyline'), (line) => ({
              measure: line.closest('figure').dataset.measure, curve: Number(line.dataset.curve),
              steps: line.dataset.steps.split(' '), values: line.dataset.values.split(' '),
            })));
            const want = [csvColumns(metrics), csvColumns(own)];
            assert.deepEqual(plotted.map((p) => `${p.measure} ${p.curve}`).sort(),
                             ['fold_share 0', 'fold_share 1', 'quantization_error 0', 'quantization_error 1',
                              'topographic_error 0', 'topographic_error 1']);
            for (const { measure, curve, steps, values } of plotted) {
              assert.deepEqual(steps, want[curve].step, `${measure}, curve ${curve}: the steps`);
              assert.deepEqual(values, want[curve][measure], `${measure}, curve ${curve}`);
            }
            await tab.press('Enter');
            await waitForEnd(tab);
            assert.equal(await tab.evaluate(() => somPage.weights()), readFileSync(join(out, 'weights.txt'), 'utf8'));
            assert.deepEqual(tab.errors, []);
            // The measuring and the plot kept the page's thread free.
            const longest = await tab.evaluate(() => somWatch.longest);
            if (kind === 'chromium') assert.ok(longest < longestTaskBound, `the page's thread was busy for ${longest} ms`);
          } finally {
            await tab.close();
          }
        });
      });

      test('a constant a link gets wrong: somrun\'s message naming it, no run, the chooser', async () => {
        const cases = [
          ['planeanim', 'SIGM0=0.5', 'SIGM0'],      // above its floor's 0.6: said of the one given
          ['chainanim', 'YNEUR=2', 'YNEUR'],         // a chain has one row
          ['tessnine', 'ALFA1=1e-5000', 'ALFA1'],   // rounds to 0
          ['tessfour', 'STEPS=1000001', 'STEPS'],
        ];
        for (const [program, set, name] of cases) {
          const tab = await open(`?program=${program}&seed=1&${set}`);
          try {
            await tab.waitFor(() => document.body.dataset.state === 'refused');
            const shown = await tab.evaluate(() => ({
              named: document.body.dataset.problems,
              messages: Array.from(document.querySelectorAll('#problems p'), (p) => p.textContent),
              run: !document.getElementById('run').hidden,
              painted: document.getElementById('canvas').width,
            }));
            assert.equal(shown.named, name, set);
            assert.equal(shown.messages[1], somrunRefusal([program, '--set', set]), set);
            assert.equal(shown.run, false, set);
            assert.equal(shown.painted, 1, `${set}: nothing was drawn`);
          } finally {
            await tab.close();
          }
        }
      });

      test('on a phone, the panel refuses a bad value beside its field with somrun\'s message, and runs good ones', async () => {
        const tab = await open('?program=tessfour&seed=3&size=100x100', { width: 390, height: 844, touch: true });
        try {
          await waitForPause(tab, 1);
          await tab.tap('#lab summary');
          const link = await tab.evaluate(() => document.getElementById('link').value);
          // The values typed, the field the message is beside, somrun's options for them.
          const cases = [
            [{ SIGM0: '0.5' }, 'SIGM0'],
            [{ XNEUR: '16', YNEUR: '16' }, 'XNEUR'],
            [{ ALFAN: '0' }, 'ALFAN'],
            [{ ALFA1: '0.0650000000000000001' }, 'ALFA1'],   // above 0.065 once both are extended reals
            [{ STEPS: '1e3' }, 'STEPS'],
            [{ seed: '4294967296' }, 'seed'],
          ];
          for (const [values, field] of cases) {
            await tab.tap('#lab-own');
            for (const [name, value] of Object.entries(values)) await tab.fill(`#lab-${name}`, value);
            await tab.tap('#lab-go');
            await tab.waitFor((id) => document.getElementById(id).textContent !== '', `lab-${field}-refusal`);
            const shown = await tab.evaluate(() => ({
              refusals: Array.from(document.querySelectorAll('#lab .refusal'), (r) => [r.id, r.textContent]).filter(([, t]) => t),
              invalid: Array.from(document.querySelectorAll('#lab [aria-invalid="true"]'), (i) => i.name),
              link: document.getElementById('link').value,
              pause: document.body.dataset.pause,
              scrolls: document.documentElement.scrollWidth > document.documentElement.clientWidth,
            }));
            const options = field === 'seed' ? ['--seed', values.seed]
              : Object.entries(values).flatMap(([name, value]) => ['--set', `${name}=${value}`]);
            const said = somrunRefusal(['tessfour', ...options]);
            assert.deepEqual(shown.refusals, [[`lab-${field}-refusal`, field === 'seed' ? said.replace(/^--/, '') : said]]);
            assert.deepEqual(shown.invalid, [field]);
            assert.equal(shown.link, link, 'no run');
            assert.equal(shown.pause, '1', 'the run goes on');
            assert.equal(shown.scrolls, false);
          }
          // Good values run, with a link that carries them, exactly as somrun runs them: ALFA1
          // is 0.065 again once rounded to an extended real, so the rate never falls.
          await tab.tap('#lab-own');
          const good = [['ALFA1', '0.0650000000000000000001'], ['XNEUR', '3'], ['YNEUR', '5']];
          for (const [name, value] of [...good, ['seed', '5']]) await tab.fill(`#lab-${name}`, value);
          await tab.tap('#lab-go');
          await tab.waitFor(() => /YNEUR=5$/.test(document.getElementById('link').value) && document.body.dataset.pause === '1');
          assert.equal(new URL(await tab.evaluate(() => document.getElementById('link').value)).search,
                       '?program=tessfour&seed=5&size=100x100&ALFA1=0.0650000000000000000001&XNEUR=3&YNEUR=5');
          await withSomrun(['tessfour', '--seed', '5', '--size', '100x100', ...good.flatMap(([n, v]) => ['--set', `${n}=${v}`])],
                           (out) => expectCanvas(tab, join(out, 'pause-1.png')));
          assert.deepEqual(tab.errors, []);
        } finally {
          await tab.close();
        }
      });
    });

    describe('the page', () => {
      test('without a program it explains, and offers the eight with their first pauses drawn by the engine', async () => {
        const tab = await open('');
        try {
          await tab.waitFor(() => document.body.dataset.pictures === 'drawn');
          const cards = await tab.evaluate(() => Array.from(document.querySelectorAll('#cards a'), (a) => {
            const thumb = a.querySelector('canvas');
            const picture = thumb.picture;
            let text = '';
            for (let i = 0; i < picture.length; i += 0x8000) text += String.fromCharCode(...picture.subarray(i, i + 0x8000));
            return { href: a.getAttribute('href'), size: thumb.dataset.drawn, rgba: btoa(text) };
          }));
          assert.deepEqual(cards.map((c) => c.href).sort(), runs.map((r) => `?program=${r.program}`).sort());
          for (const card of cards) {
            const program = card.href.replace('?program=', '');
            expectPicture({ width: 601, height: 601, rgba: new Uint8Array(Buffer.from(card.rgba, 'base64')) },
                          join(pictures, `${program}-pause-1.png`));
          }
          assert.match(await tab.evaluate(() => document.getElementById('intro').textContent), /winner/);
          assert.equal(await tab.evaluate(() => document.body.dataset.state), 'choosing');
        } finally {
          await tab.close();
        }
      });

      // Asked for during planeanim's training (16 s of display passes), or once tessfour's
      // (a second at most) is over, which runs it again and shows its first step.
      const stepCases = [
        { program: 'planeanim', seed: 16, pauses: 1, asked: 'during the training' },
        { program: 'tessfour', seed: 13, pauses: 3, asked: 'after the training' },
      ];
      for (const c of stepCases) {
        test(`one step of ${c.program}, asked for ${c.asked}, shown over the canvas; after "Go on" the run still exact`, async () => {
          const tab = await open(`?program=${c.program}&seed=${c.seed}&size=800x800`);
          // The step view's colours, from the page's palette: the winner's ring, the input's cross.
          const rgb = (index) => tab.evaluate((i) => somPalette[i], index);
          const count = (name, [r, g, b]) => tab.evaluate(({ name, r, g, b }) => {
            const c = document.getElementById(name);
            const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let n = 0;
            for (let i = 0; i < data.length; i += 4) n += data[i] === r && data[i + 1] === g && data[i + 2] === b;
            return n;
          }, { name, r, g, b });
          const step = () => tab.evaluate(() => ({
            step: Number(document.body.dataset.step || 0),
            words: document.getElementById('step-words').textContent,
            overlay: !document.getElementById('step-overlay').hidden,
          }));
          try {
            if (c.asked === 'after the training') {
              await waitForPause(tab, 1);
              assert.equal(await tab.evaluate(() => document.getElementById('step-show').textContent),
                           'Show one step (runs it again)');
            }
            await tab.waitFor(() => !document.getElementById('step-show').disabled);
            await tab.click('#step-show');
            await tab.waitFor(() => document.body.dataset.step);
            const ring = await rgb(10), cross = await rgb(12);
            const first = await step();
            if (c.asked === 'after the training') assert.equal(first.step, 1, 'the run again, from its first step');
            assert.ok(first.overlay, 'the step is shown over the canvas');
            assert.match(first.words, new RegExp(`^step ${first.step}: input at \\(-?\\d+, -?\\d+\\), ` +
                                                 'winner neuron \\((10|[1-9]), (10|[1-9])\\), each neuron pulled 0\\.0'));
            assert.ok(await count('step-overlay', ring) > 20, 'the winner\'s ring');
            assert.ok(await count('step-overlay', cross) > 20, 'the input\'s cross');
            assert.equal(await count('canvas', ring), 0, 'nothing of the step in the program\'s canvas');
            assert.equal(await count('canvas', cross), 0);

            await tab.click('#step-next');
            await tab.waitFor((n) => Number(document.body.dataset.step || 0) > n, first.step);
            assert.equal((await step()).step, first.step + 1, '"Next step" shows the step after');

            await tab.click('#step-on');
            await tab.waitFor(() => document.getElementById('step-overlay').hidden);
            for (let pause = 1; pause <= c.pauses; pause++) {
              await waitForPause(tab, pause);
              await expectCanvas(tab, join(golden, c.program, `pause-${pause}.png`));
              await tab.press('Enter');
            }
            await waitForEnd(tab);
            assert.equal(await tab.evaluate(() => somPage.weights()),
                         readFileSync(join(golden, c.program, 'weights.txt'), 'utf8'));
            assert.deepEqual(tab.errors, []);
          } finally {
            await tab.close();
          }
        });
      }

      test('the copy kept in the repository opens from disk and gives the golden run', async () => {
        const committed = process.env.COMMITTED_PAGE;
        assert.ok(committed, 'COMMITTED_PAGE must name docs/web/index.html');
        const tab = await open('?program=tessfour&seed=13&size=800x800', { base: pathToFileURL(committed).href });
        try {
          await waitForPause(tab, 1);
          await expectCanvas(tab, join(golden, 'tessfour', 'pause-1.png'));
          assert.deepEqual(tab.errors, []);
        } finally {
          await tab.close();
        }
      });

      test('another seed and size give what somrun gives', async () => {
        const somrun = process.env.SOMRUN;
        assert.ok(somrun, 'SOMRUN must name the built somrun');
        const out = mkdtempSync(join(tmpdir(), 'som-web-'));
        try {
          execFileSync(somrun, ['tessnine', '--seed', '77', '--size', '640x480', '--out', out]);
          const tab = await open('?program=tessnine&seed=77&size=640x480');
          try {
            for (let pause = 1; pause <= 3; pause++) {
              await waitForPause(tab, pause);
              await expectCanvas(tab, join(out, `pause-${pause}.png`));
              await tab.press('Enter');
            }
            await waitForEnd(tab);
            assert.equal(await tab.evaluate(() => somPage.weights()), readFileSync(join(out, 'weights.txt'), 'utf8'));
          } finally {
            await tab.close();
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
        const tab = await open('?program=tessfour&seed=13&size=800x800', { base: `http://127.0.0.1:${server.address().port}/` });
        try {
          await waitForPause(tab, 1);
          await expectCanvas(tab, join(golden, 'tessfour', 'pause-1.png'));
        } finally {
          await tab.close();
          server.close();
        }
      });

      test('a browser without WebAssembly is told so in one sentence', async () => {
        const tab = await open('?program=tessfour', { init: () => { delete window.WebAssembly; } });
        try {
          await tab.waitFor(() => document.body.dataset.state === 'unsupported');
          assert.match(await tab.evaluate(() => document.getElementById('problems').textContent), /^This browser cannot run WebAssembly/);
        } finally {
          await tab.close();
        }
      });

      test('the time from load to a 10000-step program\'s first pause is recorded', async () => {
        const tab = await open('?program=planeskew&seed=17&size=800x800');
        try {
          await waitForPause(tab, 1);
          const ms = await tab.evaluate(() => somPage.pauseTimes[0]);
          console.log(`figure: ${kind} ms from load to planeskew's first pause = ${Math.round(ms)}`);
          assert.ok(ms > 0);
        } finally {
          await tab.close();
        }
      });
    });
  });
}
