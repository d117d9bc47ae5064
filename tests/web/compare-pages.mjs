// Two builds of the page side by side: load to planeskew's first pause (601x601) and the
// worker's own time for that training, RUNS loads of each in turns (each page first as
// often as second), so that a change of the machine's load falls on both alike.
//
//   node tests/web/compare-pages.mjs BEFORE.html AFTER.html [--runs N] [--browser chromium|firefox]
import { pathToFileURL } from 'node:url';
import { resolve } from 'node:path';
import { launch } from './browsers.mjs';

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const at = args.indexOf(name);
  return at >= 0 ? args.splice(at, 2)[1] : fallback;
};
const runs = Number(option('--runs', 10));
const kind = option('--browser', 'chromium');
if (args.length !== 2) {
  console.error('usage: node tests/web/compare-pages.mjs BEFORE.html AFTER.html [--runs N] [--browser chromium|firefox]');
  process.exit(2);
}
const pages = args.map((page) => ({ page, loads: [], computes: [] }));

const browser = await launch(kind);
try {
  for (let i = 0; i < runs; i++) {
    for (const one of i % 2 ? pages : [...pages].reverse()) {
      const tab = await browser.open(`${pathToFileURL(resolve(one.page)).href}?program=planeskew&seed=17&size=601x601`,
                                     { width: 1280, height: 720 });
      await tab.waitFor(() => window.somPage && somPage.pauseTimes.length > 0);
      const [load, compute] = await tab.evaluate(() => [somPage.pauseTimes[0], somPage.computeMs?.[0]]);
      one.loads.push(load);
      if (compute !== undefined) one.computes.push(compute);
      await tab.close();
    }
  }
} finally {
  await browser.close();
}
const median = (values) => [...values].sort((a, b) => a - b)[values.length >> 1];
const ms = (value) => `${Math.round(value)} ms`;
for (const { page, loads, computes } of pages)
  console.log(`${kind}: ${page}: load to planeskew's first pause ${ms(median(loads))} (median of ${runs}; ` +
              `${ms(Math.min(...loads))} to ${ms(Math.max(...loads))})` +
              (computes.length ? `; its training in the worker ${ms(median(computes))}` : ''));
