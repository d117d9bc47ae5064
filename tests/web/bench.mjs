// The web page's figures, in the machine's own Chromium and Firefox, one page at a time:
//   - load to a 10000-step program's first pause (planeskew, 601x601), and the worker's own
//     time for that training, median of RUNS;
//   - the longest time the page's thread was busy at a stretch, from the document's load to
//     the end of each program (Chromium's long-task timing, which counts tasks over 50 ms;
//     Firefox's figure is how late a 20 ms timer came), and while it loads, beside an empty
//     page's loading;
//   - how often the page shows the training's step while a program trains.
//
//   node tests/web/bench.mjs [PAGE] [--runs N] [--browsers chromium,firefox]
//
// PAGE defaults to build-web/som-demos.html; an older build of the page may be given to
// compare (its figures that need the page's own counts are then left out).
import { resolve } from 'node:path';
import { pathToFileURL } from 'node:url';
import { launch } from './browsers.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args.splice(at, 2)[1] : fallback;
};
const runs = Number(option('--runs', 5));
const browsers = option('--browsers', 'chromium,firefox').split(',');
const page = pathToFileURL(resolve(args[0] || 'build-web/som-demos.html')).href;
const aimMs = 50;

// Installed before the page's scripts: every busy stretch over 50 ms in Chromium (its
// long-task timing), and in both how late a 20 ms timer comes (an upper bound of any busy
// stretch, which other programs on the machine make larger too), each with when it began;
// when the document had loaded; and every step shown.
function watch() {
  window.benchWatch = { tasks: [], late: [], loaded: Infinity, steps: [] };
  if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
    new PerformanceObserver((list) => {
      for (const task of list.getEntries()) benchWatch.tasks.push([task.startTime, task.duration]);
    }).observe({ type: 'longtask', buffered: true });
  }
  let last = performance.now();
  setInterval(() => {
    const now = performance.now();
    if (document.visibilityState === 'visible' && now - last > 40) benchWatch.late.push([last, now - last - 20]);
    last = now;
  }, 20);
  addEventListener('load', () => { benchWatch.loaded = performance.now(); });
  new MutationObserver(() => {
    const m = /^training step (\d+) /.exec(document.body?.dataset.activity || '');
    if (m && m[1] !== benchWatch.steps.at(-1)?.[1]) benchWatch.steps.push([performance.now(), m[1]]);
  }).observe(document, { subtree: true, attributes: true, attributeFilter: ['data-activity'] });
}

// The longest of `stretches` ([start, length]) before and after the document's load.
function longest(stretches, loaded) {
  const max = (list) => list.reduce((m, [, length]) => Math.max(m, length), 0);
  return { loading: max(stretches.filter(([start]) => start < loaded)),
           after: max(stretches.filter(([start]) => start >= loaded)) };
}

const median = (values) => values.slice().sort((a, b) => a - b)[values.length >> 1];
const ms = (value) => `${Math.round(value)} ms`;

// Every program to its end: Enter at each pause; chainanim paints 20000 points first.
async function toTheEnd(browser, program) {
  const tab = await browser.open(`${page}?program=${program}&seed=1`, { width: 1280, height: 720, init: watch });
  try {
    let pause = 0;
    for (;;) {
      await tab.waitFor((n) => Number(document.body.dataset.pause || 0) > n || document.body.dataset.state === 'ended', pause, 120000);
      if (await tab.evaluate(() => document.body.dataset.state === 'ended')) break;
      pause = await tab.evaluate(() => Number(document.body.dataset.pause));
      await tab.press('Enter');
      if (program === 'chainanim' && pause === 1) {
        await tab.waitFor(() => /^(\d+) points/.test(document.body.dataset.activity || '') &&
                                Number(document.body.dataset.activity.split(' ')[0]) >= 20000, null, 120000);
        await tab.press('x');
      }
    }
    return await tab.evaluate(() => benchWatch);
  } finally {
    await tab.close();
  }
}

for (const kind of browsers) {
  const browser = await launch(kind);
  try {
    const loads = [], computes = [];
    for (let i = 0; i < runs; i++) {
      const tab = await browser.open(`${page}?program=planeskew&seed=17&size=601x601`, { width: 1280, height: 720 });
      await tab.waitFor(() => document.body.dataset.pause === '1' || (window.somPage && somPage.pauseTimes.length > 0));
      const [load, compute] = await tab.evaluate(() => [somPage.pauseTimes[0], somPage.computeMs?.[0]]);
      loads.push(load);
      if (compute !== undefined) computes.push(compute);
      await tab.close();
    }
    console.log(`${kind}: load to planeskew's first pause ${ms(median(loads))} (median of ${runs}; ${ms(Math.min(...loads))} to ${ms(Math.max(...loads))})` +
                (computes.length ? `; its training in the worker ${ms(median(computes))}` : ''));

    // A document's first task is the browser's making of it: an empty page for comparison.
    const blank = await browser.open('data:text/html,<!doctype html><title>blank</title><p>blank', { width: 1280, height: 720, init: watch });
    await new Promise((done) => setTimeout(done, 500));
    const empty = await blank.evaluate(() => benchWatch);
    await blank.close();
    const emptyLoading = Math.max(longest(empty.tasks, empty.loaded).loading, longest(empty.late, empty.loaded).loading);
    console.log(`${kind}: an empty page: its loading busy for up to ${ms(emptyLoading)}`);

    let worst = 0, worstLoading = 0;
    for (const program of ['planeanim', 'planeskew', 'planegauss', 'solidanim', 'solidfit', 'tessfour', 'tessnine', 'chainanim']) {
      const seen = await toTheEnd(browser, program);
      const tasks = longest(seen.tasks, seen.loaded), late = longest(seen.late, seen.loaded);
      // Chromium times its tasks; Firefox only the timer.
      const after = kind === 'chromium' ? tasks.after : late.after;
      const loading = Math.max(tasks.loading, late.loading);
      worst = Math.max(worst, after);
      worstLoading = Math.max(worstLoading, loading);
      const steps = seen.steps;
      const span = steps.length > 1 ? steps.at(-1)[0] - steps[0][0] : 0;
      const rate = span > 0 ? ` · the step shown ${((steps.length - 1) / (span / 1000)).toFixed(1)} times a second` : '';
      const timer = late.after ? `at most ${ms(late.after)} late` : 'never 20 ms late';
      const told = kind === 'chromium'
        ? `after loading ${tasks.after ? `a task of ${ms(tasks.after)}` : 'no task over 50 ms'} (the 20 ms timer ${timer})`
        : `after loading the 20 ms timer ${timer}`;
      console.log(`${kind}: ${program}: ${told}; loading busy for up to ${ms(loading)}${rate}`);
    }
    console.log(`${kind}: from load to the end, the longest busy stretch ${worst ? ms(worst) : kind === 'chromium' ? 'under 50 ms' : 'under 40 ms'} ` +
                `(aim: under ${aimMs} ms) — ${worst < aimMs ? 'holds' : 'missed'}; while loading up to ${ms(worstLoading)} ` +
                `(an empty page's: ${ms(emptyLoading)})`);
  } finally {
    await browser.close();
  }
}
