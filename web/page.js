// The page around the programs: the chooser, and the run view (the canvas, what the
// program is doing, the button and the console, the run's seed and link, the words on
// the program). The programs run in a Web Worker (web/worker.js, started by web/head.js);
// the page's thread only shows what the worker posts, and never computes.
//
// A run is started from one object, { program, seed, width, height, sets }, and reports
// what it does as messages (canvas, paint, activity, pause, resumed, line, enter, ended,
// report, and step and step-done when the page has asked to see one training step); the
// side column is a list of panels beside the console. The lab (the constants to change,
// the errors by step) is web/lab.js's.
'use strict';

const $ = (id) => document.getElementById(id);
const names = Object.keys(somPrograms);

// What the page knows of the run, and what tests read (window.somPage).
const somPage = {
  run: null,          // { program, seed, width, height }
  worker: null,
  activity: null,     // the latest the program reported
  paused: 0,          // the pause shown, 0 when none
  lines: [],          // the console's finished lines
  pauseTimes: [],     // ms from the page's load to each pause shown
  computeMs: [],      // ms of the worker's own time from the start of the training to each pause
  weightsWaiting: [],

  // The weights as somrun writes them, once the run has ended.
  weights() {
    return new Promise((resolve) => {
      this.weightsWaiting.push(resolve);
      this.worker.postMessage({ type: 'weights' });
    });
  },
};
window.somPage = somPage;

// --- The canvas: its backing pixels are exactly the program's; it is shown scaled.

const canvas = $('canvas');
const context = canvas.getContext('2d');
let actualPixels = false;

function fitCanvas() {
  if (!somPage.run) return;
  const wide = matchMedia('(min-width: 900px)').matches;
  const page = document.documentElement.clientWidth;
  const top = $('frame').getBoundingClientRect().top + window.scrollY;
  const below = $('view').offsetHeight + 24;
  // Beside the side column (22rem at least), inside the page's margins and the gap (1rem each).
  const space = wide
    ? { width: page - 32 - 16 - 352, height: window.innerHeight - top - below }
    // One column: the canvas as wide as the page, and the status and button still in view.
    : { width: page - 32, height: window.innerHeight - top - below - 110 };
  space.height = Math.max(space.height, 160);
  const { scale, sharp } = somRules.display(canvas.width, canvas.height, space,
                                            window.devicePixelRatio || 1, actualPixels);
  canvas.style.width = `${canvas.width * scale}px`;
  canvas.style.height = `${canvas.height * scale}px`;
  canvas.classList.toggle('sharp', sharp);
  $('frame').style.maxHeight = actualPixels ? `${Math.max(space.height, 160)}px` : '';
}
addEventListener('resize', fitCanvas);

$('actual').addEventListener('click', () => {
  actualPixels = !actualPixels;
  $('actual').setAttribute('aria-pressed', String(actualPixels));
  $('actual').textContent = actualPixels ? 'Fit to the page' : 'Actual pixels';
  fitCanvas();
});

// The PNG of the backing pixels, exactly the picture.
$('save').addEventListener('click', () => {
  const { program, seed, width, height } = somPage.run;
  const at = somPage.paused ? `-pause-${somPage.paused}` : '';
  canvas.toBlob((blob) => {
    const link = document.createElement('a');
    link.href = URL.createObjectURL(blob);
    link.download = `${program}-seed-${seed}-${width}x${height}${at}.png`;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 60000);
  }, 'image/png');
});

// --- The console: a line editor in the worker; the page sends keys as a terminal would.

const consoleBox = $('console-box');
const consoleView = $('console');
const keys = $('keys');

function showLine(text, cursor) {
  const chars = Array.from(text);
  consoleView.replaceChildren(...somPage.lines.map((l) => l + '\n'));
  consoleView.append(chars.slice(0, cursor).join(''));
  const under = document.createElement('span');
  under.className = 'cursor';
  under.textContent = cursor < chars.length ? chars[cursor] : ' ';
  consoleView.append(under, chars.slice(cursor + 1).join(''));
}

function sendKeys(bytes) {
  if (somPage.worker && bytes) somPage.worker.postMessage({ type: 'keys', bytes });
}

// A key as the bytes a terminal sends for it; null for keys that are not the console's
// (Tab and Shift+Tab move the focus on, the browser's shortcuts stay the browser's).
function keyBytes(event) {
  if (event.ctrlKey || event.metaKey || event.altKey || event.isComposing) return null;
  const named = {
    Enter: '\r', Backspace: '\x7f', Escape: '\x1b',
    Home: '\x1b[H', End: '\x1b[F', ArrowLeft: '\x1b[D', ArrowRight: '\x1b[C',
    ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', Delete: '\x1b[3~', Insert: '\x1b[2~',
    PageUp: '\x1b[5~', PageDown: '\x1b[6~',
  };
  if (event.key in named) return named[event.key];
  if (/^F([1-9]|1[0-2])$/.test(event.key)) return '\x1b[' + (10 + Number(event.key.slice(1))) + '~';
  if (Array.from(event.key).length === 1) return event.key;
  return null;
}

keys.addEventListener('keydown', (event) => {
  const bytes = keyBytes(event);
  if (bytes === null) return;
  event.preventDefault();
  sendKeys(bytes);
});
// An on-screen keyboard types into the hidden field, often without telling which key:
// what it typed is taken from there, and the field set back to one blank, which its
// Backspace can delete (an empty field gets no word of a Backspace).
const blank = ' ';
const resetKeys = () => {
  keys.value = blank;
  keys.setSelectionRange(blank.length, blank.length);  // what is typed comes after it
};
const typed = () => {
  const text = keys.value.startsWith(blank) ? keys.value.slice(blank.length) : keys.value;
  resetKeys();
  return text.replace(/\r?\n/g, '\r');
};
resetKeys();
keys.addEventListener('input', (event) => {
  if (event.isComposing) return;
  if (event.inputType === 'deleteContentBackward') {
    resetKeys();
    sendKeys('\x7f');
  } else {
    sendKeys(typed());
  }
});
keys.addEventListener('compositionend', () => sendKeys(typed()));
keys.addEventListener('paste', (event) => {
  event.preventDefault();
  sendKeys(event.clipboardData.getData('text').replace(/\r?\n/g, '\r'));
});
keys.addEventListener('focus', () => {
  consoleBox.classList.add('focused');
  resetKeys();
});
keys.addEventListener('blur', () => consoleBox.classList.remove('focused'));
// A click on the canvas gives the keys back to the console; a tap does not, so that no
// on-screen keyboard opens over the picture.
canvas.addEventListener('pointerup', (event) => {
  if (event.pointerType === 'mouse') keys.focus({ preventScroll: true });
});
const touchFirst = matchMedia('(hover: none) and (pointer: coarse)').matches;

// --- The button: at a pause it does what Enter does; while chainanim paints, it stops
// the painting with a key, as any key in the console would (a space: the line's first
// character, as typed).

const go = $('go');
let goKey = null;
go.addEventListener('click', () => sendKeys(goKey));

function offer(label, key) {
  goKey = key;
  go.textContent = label;
  go.disabled = key === null;
}

const capitalised = (text) => text.charAt(0).toUpperCase() + text.slice(1);

// --- What the program is doing.

const statusLine = $('status');
const bar = $('bar');
const meter = $('meter');
const plural = (n, word) => `${n} ${word}${n === 1 ? '' : 's'}`;

function setStatus(text) {
  if (statusLine.textContent !== text) statusLine.textContent = text;
}

function describeCanvas(what) {
  canvas.setAttribute('aria-label', `${somPage.run.program}: ${what}`);
}

function showActivity(a) {
  const { program } = somPage.run;
  const first = !somPage.activity || somPage.activity.kind !== a.kind;
  somPage.activity = a;
  document.title = `${program} — ${a.text}`;
  document.body.dataset.activity = a.text;
  const words = somPrograms[program];
  const what = words.legend === 'depth' ? 'the lattice seen from above, coloured by depth'
    : words.legend === 'chain' ? 'the chain' : 'the lattice';
  switch (a.kind) {
    case 'training':
      if (first) {
        somPage.trainingAt = a.at;
        delete meter.dataset.done;
        setStatus(`Training: ${plural(a.of, 'step')}`);
        offer('Training…', null);
        describeCanvas(`${what}, training`);
      }
      bar.max = a.of;
      bar.value = a.count;
      meter.textContent = `step ${a.count} of ${a.of} · rate ${a.rate.toPrecision(3)} · width ${a.width.toPrecision(3)}`;
      break;
    case 'pause':
      bar.value = bar.max;
      if (meter.dataset.done) meter.textContent = meter.dataset.done;
      setStatus(`Pause ${a.count} of ${a.of}: Enter or the button will ${a.then}.`);
      offer(a.then === 'end' ? 'End the program' : capitalised(a.then), '\r');
      break;
    case 'painting_regions':
      bar.removeAttribute('value');
      meter.textContent = 'every point of the disk, column by column';
      meter.dataset.done = 'every point of the disk painted';
      setStatus('Painting the regions…');
      offer('Painting…', null);
      describeCanvas('the disk being painted, each point in the colour of its nearest neuron');
      break;
    case 'painting_points':
      bar.removeAttribute('value');
      meter.textContent = `${a.count} points painted`;
      if (first) {
        setStatus('Painting random points: press a key in the console, or the button, to stop (Enter also ends the program).');
        offer('Stop painting', ' ');
        describeCanvas('random points of the disk being painted in the colour of their nearest link of the chain');
      }
      break;
  }
}

const pauseWords = {
  tess: ['the trained lattice on the disk', 'the disk painted in one colour per neuron: each neuron’s region',
         'the regions with the lattice drawn over them'],
  chain: ['the trained chain on the disk', 'random points painted in the colour of their nearest link, the chain over them'],
};

function showPause(number) {
  const words = somPrograms[somPage.run.program];
  const said = words.legend === 'regions' ? pauseWords.tess[number - 1]
    : words.legend === 'chain' ? pauseWords.chain[number - 1]
    : words.legend === 'depth' ? 'the trained lattice seen from above, each segment coloured by its depth'
    : 'the trained lattice';
  describeCanvas(`${said}${words.legend === 'lines' && somPage.run.program !== 'planegauss' ? ', in the disk’s outline' : ''}`);
  somPage.paused = number;
  somPage.pauseTimes.push(performance.now());
  // Marked for tests only once the picture has been shown: the pixels are on the canvas
  // already (the worker posts them before the pause), and a frame has been drawn since.
  requestAnimationFrame(() => {
    if (somPage.paused === number) document.body.dataset.pause = String(number);
  });
}

function ended(how) {
  document.body.dataset.state = how;
  $('ended').hidden = false;
  offer(how === 'ended' ? 'Ended' : 'Stopped', null);
  bar.value = bar.max;
  if (how === 'ended') {
    setStatus(`${somPage.run.program} has ended.`);
    document.title = `${somPage.run.program} — ended`;
  }
}

function onMessage({ data: m }) {
  switch (m.type) {
    case 'canvas':
      canvas.width = m.width;
      canvas.height = m.height;
      context.fillStyle = '#000';
      context.fillRect(0, 0, m.width, m.height);
      fitCanvas();
      break;
    case 'paint':
      context.putImageData(new ImageData(new Uint8ClampedArray(m.rgba.buffer), m.width, m.height), m.x, m.y);
      break;
    case 'activity':
      showActivity(m);
      stepView.activity(m);
      break;
    case 'step':
      stepView.shown(m);
      break;
    case 'step-done':
      stepView.released();
      break;
    case 'pause':
      if (somPage.trainingAt !== undefined) somPage.computeMs.push(m.at - somPage.trainingAt);
      showPause(m.number);
      break;
    case 'resumed':
      somPage.paused = 0;
      delete document.body.dataset.pause;
      offer(go.textContent, null);
      break;
    case 'line':
      showLine(m.text, m.cursor);
      break;
    case 'enter':
      somPage.lines.push(m.text);
      if (somPage.lines.length > 4 && !somPage.reporting) somPage.lines.shift();
      showLine('', 0);
      break;
    case 'ended':
      ended('ended');
      break;
    case 'report':
      // A run-time error's report, whole: the console grows to hold it.
      setStatus(`${somPage.run.program} stopped with a run-time error.`);
      document.title = `${somPage.run.program} — run-time error`;
      somPage.reporting = true;
      consoleView.style.height = 'auto';
      somPage.lines.push(...m.text.replace(/\n+$/, '').split('\n'));
      showLine('', 0);
      ended('error');
      stepView.stopped();
      break;
    case 'weights':
      somPage.weightsWaiting.shift()(m.text);
      break;
    case 'unknown':
      // Names are checked before a run; a module without the program is told as a name would be.
      somPage.worker.terminate();
      showProblems([{ parameter: 'program', message: `program=${somRules.shown(m.program)}: this page has no such program.` }]);
      showChooser();
      document.body.dataset.state = 'refused';
      break;
    case 'palette':
      somPalette = Array.from({ length: 256 }, (_, i) => m.rgb.slice(3 * i, 3 * i + 3));
      showLegend();
      break;
  }
}

// --- One step, shown: during the training the worker holds the run after its next step
// and sends that step drawn over a copy of the canvas (the input, the winner, each
// neuron's pull), which is shown over the program's canvas, never in it, with its words.
// A training that is over (most take a second or less) is run again, the same run to the
// last bit, and shown from its first step.

const stepView = {
  overlay: $('step-overlay'),
  show: $('step-show'),
  next: $('step-next'),
  on: $('step-on'),
  words: $('step-words'),
  over: false,      // the run's training is over
  waiting: false,   // asked for a step that has not come yet
  held: false,      // a step shown, the run held

  // The run's worker holds the run after its next step (again, for "Next step"). A run
  // begun again is asked with its start: a training of a few milliseconds may be over
  // before a later message is read.
  ask() {
    if (this.over) start({ ...somPage.run }, { showStep: true });
    else somPage.worker.postMessage({ type: 'step-view', show: true });
    this.waiting = true;
    this.show.disabled = this.next.disabled = this.on.disabled = true;
    this.show.textContent = 'Waiting for the next step…';
  },
  // The keys go back to the console, whose pause comes next.
  goOn() {
    this.waiting = false;
    somPage.worker.postMessage({ type: 'step-view', show: false });
    this.close();
    if (!touchFirst) keys.focus({ preventScroll: true });
  },
  // The step's picture, as the overlay's pixels, the size the canvas is shown at.
  shown({ width, height, rgba, step, words }) {
    this.waiting = false;
    this.held = true;
    const overlay = this.overlay;
    overlay.width = width;
    overlay.height = height;
    overlay.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    this.fit();
    overlay.hidden = false;
    this.words.textContent = words;
    this.words.hidden = false;
    this.show.hidden = true;
    this.next.hidden = this.on.hidden = false;
    this.next.disabled = this.on.disabled = false;
    document.body.dataset.step = String(step);
  },
  // The run goes on: after "Next step" the picture stays until the next one replaces it.
  released() {
    this.held = false;
    if (!this.waiting) this.close();
  },
  close() {
    this.overlay.hidden = true;
    this.words.hidden = true;
    this.next.hidden = this.on.hidden = true;
    this.show.hidden = false;
    this.show.disabled = false;
    this.show.textContent = this.over ? 'Show one step (runs it again)' : 'Show one step';
    delete document.body.dataset.step;
  },
  // The training is over once it reports its last step, or anything else.
  activity(a) {
    if (a.kind === 'training' && a.count < a.of) return;
    this.over = true;
    this.waiting = false;
    if (!this.held) this.close();
  },
  reset(running) {
    this.over = !running;
    this.waiting = this.held = false;
    this.close();
  },
  // After a run-time error nothing is run again from here.
  stopped() {
    this.reset(false);
    this.show.disabled = true;
  },
  fit() {
    this.overlay.style.width = canvas.style.width;
    this.overlay.style.height = canvas.style.height;
    this.overlay.classList.toggle('sharp', canvas.classList.contains('sharp'));
  },
};
stepView.show.addEventListener('click', () => stepView.ask());
stepView.next.addEventListener('click', () => stepView.ask());
stepView.on.addEventListener('click', () => stepView.goOn());
new ResizeObserver(() => stepView.fit()).observe(canvas);

// --- The words on the program.

function element(tag, text, props = {}) {
  const e = document.createElement(tag);
  if (text !== undefined) e.textContent = text;
  return Object.assign(e, props);
}

function swatch(rgb, label) {
  const item = element('span');
  const box = element('span', '', { className: 'swatch' });
  box.style.background = `rgb(${rgb.join(',')})`;
  item.append(box, label);
  return item;
}

function strip(colours) {
  const s = element('div', undefined, { className: 'strip' });
  for (const rgb of colours) {
    const c = element('span');
    c.style.background = `rgb(${rgb.join(',')})`;
    s.append(c);
  }
  return s;
}

function ends(...labels) {
  const e = element('div', undefined, { className: 'ends' });
  e.append(...labels.map((l) => element('span', l)));
  return e;
}

// The colours as the programs draw them: the canvas's palette entries, which the worker
// sends as it starts.
let somPalette = null;

function showLegend() {
  const program = somPage.run.program;
  if (somPalette && $('legend')) $('legend').replaceChildren(legend(somPrograms[program].legend, program));
}

function legend(kind, program) {
  const p = (i) => somPalette[i];
  const box = element('div');
  const outline = program !== 'planegauss';
  if (kind === 'lines' || kind === 'regions') {
    const l = element('div', undefined, { className: 'legend' });
    l.append(swatch(p(15), 'the lattice: a line between every two neighbouring neurons'));
    if (outline) l.append(swatch(p(15), 'the outline of the disk'));
    box.append(l);
  }
  if (kind === 'regions') {
    const count = somPrograms[program].XNEUR * somPrograms[program].YNEUR;
    box.append(element('p', 'The regions: each neuron has its own colour, counted row by row along the lattice (I, J); a point takes the colour of the neuron nearest to it.'));
    const l = element('div', undefined, { className: 'legend' });
    const side = somPrograms[program].YNEUR;
    for (let n = 1; n <= count; n++)
      l.append(swatch(p(n), `${n}: neuron (${Math.ceil(n / side)}, ${(n - 1) % side + 1})`));
    box.append(l);
  }
  if (kind === 'depth') {
    box.append(element('p', 'Colour is depth: each segment takes the mean of its two neurons’ third weight (W3), from −300 (the far side of the ball) through 0 (its middle) to +300 (the near side).'));
    box.append(strip(Array.from({ length: 21 }, (_, i) => p(20 + i))), ends('−300: dark grey', '0: light grey', '+300: red'));
    if (outline) box.append(element('p', 'The white circle is the ball’s outline.'));
  }
  if (kind === 'chain') {
    const l = element('div', undefined, { className: 'legend' });
    l.append(swatch(p(15), 'the chain, and the disk’s outline'));
    box.append(l);
    box.append(element('p', 'After the training each painted point takes the colour of its nearest neuron, in the order of the chain:'));
    box.append(strip(Array.from({ length: 40 }, (_, i) => p(51 + i))), ends('neuron 1', 'neuron 20', 'neuron 40'));
  }
  return box;
}

function showAbout(program) {
  const words = somPrograms[program];
  const about = $('about');
  const table = element('table');
  const row = (name, value, meaning) => {
    const tr = element('tr');
    tr.append(element('td', name), element('td', value), element('td', meaning));
    table.append(tr);
  };
  row('XNEUR × YNEUR', `${words.XNEUR} × ${words.YNEUR}`, 'neurons along each side of the lattice');
  row('steps', String(words.STEPS), 'training steps, one random input each');
  for (const [name, value, meaning] of somSchedule) row(name, value, meaning);
  about.replaceChildren(
    element('h2', `What ${program} shows`), element('p', words.about),
    element('h2', 'Its constants'),
    element('p', `The inputs: ${words.inputs}. The lattice is shown ${words.shown}.`), table,
    element('h2', 'What the colours mean'), element('div', undefined, { id: 'legend' }));
  showLegend();
}

// --- Runs.

function randomSeed() {
  return crypto.getRandomValues(new Uint32Array(1))[0];
}

function start(run, { showStep = false } = {}) {
  // The worker first: it compiles the module while the page gets ready.
  if (somPage.worker) somPage.worker.terminate();
  const worker = somWorkers.take();
  somPage.worker = worker;
  worker.onmessage = onMessage;
  worker.postMessage({ type: 'run', ...run, showStep });
  somPage.run = run;
  somPage.activity = null;
  somPage.paused = 0;
  somPage.lines = [];
  somPage.reporting = false;
  somPage.pauseTimes = [];
  somPage.computeMs = [];
  somPage.trainingAt = undefined;
  somPage.weightsWaiting = [];
  stepView.reset(true);
  labShow(run, worker);
  document.body.dataset.state = 'running';
  delete document.body.dataset.pause;
  delete document.body.dataset.activity;
  $('chooser').hidden = true;
  $('run').hidden = false;
  $('ended').hidden = true;
  $('crumb').textContent = `› ${run.program}`;
  consoleView.style.height = '';
  meter.textContent = '';
  bar.value = 0;
  setStatus(`Starting ${run.program}…`);
  offer('Training…', null);
  showLine('', 0);

  const link = somRules.runLink(location.href, run);
  $('seed').textContent = String(run.seed);
  $('link').value = link;
  try {
    history.replaceState(null, '', link);
  } catch {
    // Some browsers refuse to change a file's address: the link above still repeats the run.
  }
  document.title = run.program;

  // The words in a task of their own, and the keys to the console once the view has
  // been laid out (a focus lays the page out at once): no task of the page is long.
  setTimeout(() => showAbout(run.program));
  if (!touchFirst) requestAnimationFrame(() => setTimeout(() => keys.focus({ preventScroll: true })));
}

$('again').addEventListener('click', () => start({ ...somPage.run }));
$('fresh').addEventListener('click', () => start({ ...somPage.run, seed: randomSeed() }));
$('choose').addEventListener('click', () => { location.search = ''; });
$('copy').addEventListener('click', async () => {
  try {
    await navigator.clipboard.writeText($('link').value);
    $('copy').textContent = 'Copied';
  } catch {
    $('link').select();
    $('copy').textContent = 'Selected: copy it';
  }
  setTimeout(() => { $('copy').textContent = 'Copy link'; }, 2000);
});

// --- The chooser, each program's first pause drawn by the engine as the page loads.

function showChooser() {
  document.body.dataset.state = 'choosing';
  $('run').hidden = true;
  $('chooser').hidden = false;
  const worker = somWorkers.take();
  worker.postMessage({ type: 'pictures', width: 601, height: 601,
                       programs: names.map((program) => ({ program, seed: somPrograms[program].seed })) });
  const cards = $('cards');
  const thumbs = {};
  for (const name of names) {
    const card = element('a', undefined, { href: `?program=${name}` });
    const thumb = element('canvas', undefined, { width: 1, height: 1 });
    thumb.setAttribute('role', 'img');
    thumb.setAttribute('aria-label', `${name} at its first pause`);
    thumbs[name] = thumb;
    card.append(thumb, element('b', name), somPrograms[name].line);
    cards.append(card);
  }
  let left = names.length;
  worker.onmessage = ({ data: m }) => {
    if (m.type !== 'picture') return;
    drawThumbnail(thumbs[m.program], m);
    if (--left === 0) {
      worker.terminate();
      document.body.dataset.pictures = 'drawn';
    }
  };
}

// Shrunk by halves first, each half the mean of four pixels, so that thin lines stay
// whole lines, not dots.
function drawThumbnail(thumb, { width, height, rgba }) {
  let image = document.createElement('canvas');
  image.width = width;
  image.height = height;
  image.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
  const want = Math.max(1, Math.round(thumb.clientWidth * (window.devicePixelRatio || 1)));
  while (image.width / 2 >= want) {
    const half = document.createElement('canvas');
    half.width = Math.ceil(image.width / 2);
    half.height = Math.ceil(image.height / 2);
    const c = half.getContext('2d');
    c.imageSmoothingQuality = 'high';
    c.drawImage(image, 0, 0, half.width, half.height);
    image = half;
  }
  thumb.width = image.width;
  thumb.height = image.height;
  thumb.getContext('2d').drawImage(image, 0, 0);
  thumb.dataset.drawn = `${width}x${height}`;
  thumb.picture = rgba;  // the picture as drawn, for tests
}

function showProblems(problems) {
  const box = $('problems');
  box.replaceChildren(element('p', 'The page’s address asks for something it cannot do, so nothing runs:'),
                      ...problems.map((p) => element('p', p.message)));
  box.hidden = false;
  document.body.dataset.problems = problems.map((p) => p.parameter).join(' ');
}

// After the page's parsing, in a task of its own: no task of the page's thread is long.
function begin() {
  if (typeof WebAssembly !== 'object' || typeof Worker !== 'function') {
    const box = $('problems');
    box.replaceChildren(element('p', 'This browser cannot run WebAssembly in a worker, which the programs need: please open the page in a current browser.'));
    box.hidden = false;
    document.body.dataset.state = 'unsupported';
  } else {
    const asked = somRules.parseRun(location.search, names);
    if (asked.problems) {
      showProblems(asked.problems);
      showChooser();
      document.body.dataset.state = 'refused';
    } else if (asked.program) {
      start({ ...asked, seed: asked.seed ?? randomSeed() });
    } else {
      showChooser();
    }
  }
}
setTimeout(begin);
