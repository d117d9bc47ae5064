// The page around the programs: the chooser, the canvas, the console and the keys.
// The programs themselves run in WebAssembly (SomModule), one fresh instance per run, as
// a program is one process on the desktop.
'use strict';

const what = {
  planeanim: 'A 10 × 10 lattice unfolding over a disk, shown every third step.',
  planeskew: 'A 10 × 10 lattice on a disk whose right half gets four inputs in five.',
  planegauss: 'A 10 × 10 lattice on a Gaussian cloud: no edge, so it spreads as wide as the cloud.',
  solidanim: 'A 10 × 10 lattice in a ball, seen from above, colour for depth, animated.',
  solidfit: 'A 10 × 10 lattice curled through a ball after 10000 steps.',
  tessfour: 'Four neurons on a disk, then the disk painted by the nearest neuron.',
  tessnine: 'Nine neurons on a disk, then their nine regions painted.',
  chainanim: 'A chain of 40 winding through a disk, then random points in the colour of their link.',
};

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);
const status = $('status');
const consoleView = $('console');

// What the running program (wasm) calls.
const somPage = {
  module: null,
  name: '',
  lines: [],
  pauseTimes: [],  // ms from the page's load to each pause
  typeAhead: '',   // keys typed before the program's module was ready

  openCanvas(width, height) {
    const canvas = $('canvas');
    canvas.width = width;
    canvas.height = height;
    canvas.style.width = `${width}px`;
    canvas.style.height = `${height}px`;
    this.context = canvas.getContext('2d');
    this.context.fillStyle = '#000';
    this.context.fillRect(0, 0, width, height);
  },

  paint(rgba, x, y, width, height) {
    this.context.putImageData(new ImageData(rgba, width, height), x, y);
  },

  activity(text) {
    document.title = `${this.name} — ${text}`;
    status.textContent = text;
    document.body.dataset.activity = text;
  },

  pause(number) {
    document.body.dataset.pause = String(number);
    this.pauseTimes.push(performance.now());
  },

  // The line being typed, and where its cursor is (in characters).
  consoleLine(text, cursor) {
    const chars = Array.from(text);
    consoleView.replaceChildren(...this.lines.map((l) => l + '\n'));
    consoleView.append(chars.slice(0, cursor).join(''));
    const under = document.createElement('span');
    under.className = 'cursor';
    under.textContent = cursor < chars.length ? chars[cursor] : ' ';
    consoleView.append(under, chars.slice(cursor + 1).join(''));
  },

  consoleEnter(text) {
    this.lines.push(text);
    if (this.lines.length > 4 && !this.reporting) this.lines.shift();
    this.consoleLine('', 0);
  },

  ended() {
    finished('ended');
  },

  // A run-time error's report, whole: the console grows to hold it.
  report(text) {
    status.textContent = `${this.name} stopped with a run-time error`;
    document.title = `${this.name} — run-time error`;
    this.reporting = true;
    consoleView.style.height = 'auto';
    for (const line of text.replace(/\n+$/, '').split('\n')) this.consoleEnter(line);
    finished('error');
  },
};
window.somPage = somPage;

// A key as the bytes a terminal would send for it; null for keys a terminal sends nothing
// for (Shift alone) and for the browser's own shortcuts.
function keyBytes(event) {
  if (event.ctrlKey || event.metaKey || event.altKey) return null;
  const named = {
    Enter: '\r', Backspace: '\x7f', Escape: '\x1b', Tab: '\t',
    Home: '\x1b[H', End: '\x1b[F', ArrowLeft: '\x1b[D', ArrowRight: '\x1b[C',
    ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', Delete: '\x1b[3~', Insert: '\x1b[2~',
    PageUp: '\x1b[5~', PageDown: '\x1b[6~',
  };
  if (event.key in named) return named[event.key];
  if (/^F([1-9]|1[0-2])$/.test(event.key)) return '\x1b[' + (10 + Number(event.key.slice(1))) + '~';
  if (Array.from(event.key).length === 1) return event.key;
  return null;
}

function sendKeys(bytes) {
  if (somPage.module) somPage.module.ccall('som_keys', null, ['string'], [bytes]);
  else somPage.typeAhead += bytes;
}

consoleView.addEventListener('keydown', (event) => {
  const bytes = keyBytes(event);
  if (bytes === null) return;
  event.preventDefault();
  sendKeys(bytes);
});

consoleView.addEventListener('paste', (event) => {
  event.preventDefault();
  sendKeys(event.clipboardData.getData('text').replace(/\r?\n/g, '\r'));
});

function repaint() {
  if (somPage.module) somPage.module._som_repaint();
  requestAnimationFrame(repaint);
}

function finished(how) {
  document.body.dataset.state = how;
  $('ended').hidden = false;
  if (how === 'ended') {
    status.textContent = `${somPage.name} has ended`;
    document.title = `${somPage.name} — ended`;
  }
}

// The canvas as large as the page allows below the header, above the console.
function canvasSize() {
  const given = /^(\d+)x(\d+)$/.exec(params.get('size') || '');
  if (given) return [Number(given[1]), Number(given[2])];
  const top = $('run').getBoundingClientRect().top + window.scrollY;
  const width = document.documentElement.clientWidth - 32;
  const height = window.innerHeight - top - consoleView.offsetHeight - 24;
  return [Math.max(1, Math.min(width, 16384)), Math.max(1, Math.min(height, 16384))];
}

async function run(name) {
  somPage.name = name;
  somPage.lines = [];
  somPage.reporting = false;
  consoleView.style.height = '';
  somPage.pauseTimes = [];
  somPage.module = null;
  $('chooser').hidden = true;
  $('run').hidden = false;
  $('ended').hidden = true;
  document.body.dataset.state = 'running';
  delete document.body.dataset.pause;
  consoleView.focus();
  somPage.consoleLine('', 0);

  const module = await SomModule();
  somPage.module = module;
  sendKeys(somPage.typeAhead);
  somPage.typeAhead = '';
  const seedText = params.get('seed');
  const seed = seedText !== null && /^\d+$/.test(seedText) ? Number(seedText) : Date.now() % 4294967296;
  const [width, height] = canvasSize();
  // The run goes on whenever the program waits; its end calls somPage.ended().
  const found = somPage.module.ccall('som_run', 'number',
      ['string', 'number', 'number', 'number'], [name, seed, width, height], { async: true });
  if (await found === 0) {
    status.textContent = `There is no program called “${name}”.`;
    showChooser();
  }
}

function showChooser() {
  $('run').hidden = true;
  const chooser = $('chooser');
  chooser.hidden = false;
  if (chooser.childElementCount) return;
  for (const name of Object.keys(somPictures)) {
    const card = document.createElement('a');
    card.href = `?program=${name}`;
    const picture = document.createElement('img');
    picture.src = somPictures[name];
    picture.alt = `${name} at its first pause`;
    const title = document.createElement('b');
    title.textContent = name;
    card.append(picture, title, what[name] || '');
    chooser.append(card);
  }
}

$('again').addEventListener('click', () => run(somPage.name));
$('choose').addEventListener('click', () => { location.search = ''; });

if (typeof WebAssembly !== 'object') {
  status.textContent = 'This browser cannot run WebAssembly, which the programs need: please open the page in a current browser.';
} else {
  requestAnimationFrame(repaint);
  if (params.get('program')) run(params.get('program'));
  else {
    status.textContent = 'Choose a program.';
    showChooser();
  }
}
