// How long the page's thread is ever busy at a stretch, from its load on: the tests and
// the benchmark read somWatch.longest (ms). Where the browser times long tasks itself
// (Chromium) its figures are taken; elsewhere a timer every 20 ms measures how late it
// comes.
'use strict';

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
