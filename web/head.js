// What the page does first, in its head: it starts watching how long its thread is ever
// busy at a stretch, and it starts the programs' worker, which compiles the module while
// the rest of the page loads.
'use strict';

// somWatch.longest (ms), for the tests and the benchmark. Where the browser times long
// tasks itself (Chromium) its figures are taken; elsewhere a timer every 20 ms measures
// how late it comes.
window.somWatch = { longest: 0, by: 'long tasks' };
if ((PerformanceObserver.supportedEntryTypes || []).includes('longtask')) {
  new PerformanceObserver((list) => {
    for (const task of list.getEntries()) somWatch.longest = Math.max(somWatch.longest, task.duration);
  }).observe({ type: 'longtask', buffered: true });
} else {
  // A hidden page's timers are slowed down on purpose: only a visible page is measured.
  somWatch.by = 'a 20 ms timer';
  let last = performance.now(), seen = false;
  const watch = () => {
    const now = performance.now();
    const visible = document.visibilityState === 'visible';
    if (visible && seen) somWatch.longest = Math.max(somWatch.longest, now - last - 20);
    seen = visible;
    last = now;
  };
  setInterval(watch, 20);
  document.addEventListener('visibilitychange', () => { seen = false; });
}

// The programs' workers, started from the text of the worker's script (web/worker.js) in
// the page: a page opened from disk may start a worker from a Blob of its own, not from a
// file. One is started at once and waits; take() hands it out, or a new one.
const somWorkers = {
  url: null,
  waiting: null,
  start() {
    this.url ??= URL.createObjectURL(new Blob([document.getElementById('worker-source').textContent],
                                              { type: 'text/javascript' }));
    return new Worker(this.url);
  },
  take() {
    const worker = this.waiting || this.start();
    this.waiting = null;
    return worker;
  },
};
// In a task of its own, after the parser's: the page's first tasks stay short.
if (typeof Worker === 'function' && typeof WebAssembly === 'object')
  setTimeout(() => { somWorkers.waiting ??= somWorkers.start(); });
