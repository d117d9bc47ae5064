// The programs' side of the page, in a Web Worker, so that the page's own thread only
// shows what they post: one run of one program ('run', then its keys and its requests
// to see one training step), or every program's first pause for the chooser
// ('pictures'); for the lab, constants checked as somrun checks them ('check') and a
// training measured ('metrics'). The page starts a worker for each run, as a program is
// a process of its own on the desktop; each program gets a fresh instance of the module
// (SomModule, web/web_main.cpp), whose wasm comes with this script.
'use strict';

// Thrown out of the module to leave a run where it stands (a run-time error, a picture
// taken): nothing of that instance runs again.
const stopped = new Error('som: the run was stopped');

// What the module posts (web/web_host.cpp), and how each goes to the page.
const somWorker = {
  post(message, transfer = []) { postMessage(message, transfer); },
  canvas(width, height) { this.post({ type: 'canvas', width, height }); },
  paint(heap, at, x, y, width, height) {
    const rgba = heap.slice(at, at + width * height * 4);
    this.post({ type: 'paint', x, y, width, height, rgba }, [rgba.buffer]);
  },
  picture(program, heap, at, width, height) {
    const rgba = heap.slice(at, at + width * height * 4);
    this.post({ type: 'picture', program, width, height, rgba }, [rgba.buffer]);
  },
  activity(activity) { this.post({ type: 'activity', at: performance.now(), ...activity }); },
  pause(number) { this.post({ type: 'pause', number, at: performance.now() }); },
  step(heap, at, width, height, step, words) {
    const rgba = heap.slice(at, at + width * height * 4);
    this.post({ type: 'step', width, height, rgba, step, words }, [rgba.buffer]);
  },
  stepDone() { this.post({ type: 'step-done' }); },
  resumed() { this.post({ type: 'resumed' }); },
  consoleLine(text, cursor) { this.post({ type: 'line', text, cursor }); },
  consoleEnter(text) { this.post({ type: 'enter', text }); },
  ended() { this.post({ type: 'ended' }); },
  report(text) { this.post({ type: 'report', text }); },
  stop() { throw stopped; },
};

// The wasm, packed with LZMA as base64 text by the page's build (web/make-page) beside this
// script: a third smaller than gzip (the page is gzipped again on its way), and unpacked by
// a module of its own (web/unlzma.js) in about 20 ms.
let wasmBytes = null;
function wasm() {
  wasmBytes ??= unlzma(bytesOfBase64(somWasm));
  return wasmBytes;
}

const instance = () => SomModule({ wasmBinary: wasm() });

// The first instance is made as the worker starts, while the page gets ready to ask.
let ready = instance();
const nextInstance = () => {
  const made = ready;
  ready = null;
  return made || instance();
};

let run = null;         // the running program's instance
let typeAhead = '';     // keys that came before it
let stepAhead = false;  // a step asked to be shown before it

// The constants given ({ NAME: VALUE }), as the module takes them: NAME=VALUE a line.
const setsText = (sets = {}) => Object.entries(sets).map(([name, value]) => `${name}=${value}\n`).join('');

async function start({ program, seed, width, height, sets, showStep }) {
  stepAhead ||= showStep;
  const module = await nextInstance();
  run = module;
  // Other constants, or the refusal somrun would give, and then no run.
  const refusal = module.ccall('som_set_constants', 'string', ['string', 'string'], [program, setsText(sets)]);
  if (refusal) {
    somWorker.post({ type: 'refused', program, refusal });
    return;
  }
  const palette = module._som_palette();
  somWorker.post({ type: 'palette', rgb: Array.from(module.HEAPU8.subarray(palette, palette + 768)) });
  if (typeAhead) module.ccall('som_keys', null, ['string'], [typeAhead]);
  typeAhead = '';
  if (stepAhead) module.ccall('som_step_view', null, ['number'], [1]);
  stepAhead = false;
  let found;
  try {
    found = await module.ccall('som_run', 'number', ['string', 'number', 'number', 'number'],
                               [program, seed, width, height], { async: true });
  } catch (error) {
    if (error !== stopped) throw error;
    return;
  }
  if (found === 0) somWorker.post({ type: 'unknown', program });
}

// Each program's first pause, in the order asked, each from an instance of its own.
async function pictures({ programs, width, height }) {
  for (const { program, seed } of programs) {
    const module = await nextInstance();
    try {
      module.ccall('som_picture', 'number', ['string', 'number', 'number', 'number'],
                   [program, seed, width, height]);
    } catch (error) {
      if (error !== stopped) throw error;
    }
  }
}

// The lab's questions, each answered from one instance that runs no program of its own.
let labModule = null;

async function check({ id, program, sets }) {
  labModule ??= nextInstance();
  const module = await labModule;
  const refusal = module.ccall('som_set_constants', 'string', ['string', 'string'], [program, setsText(sets)]);
  somWorker.post({ type: 'checked', id, refusal });
}

// The trainings of `runs` (each { sets, every }), measured as somrun --metrics measures
// them, a row every `every` steps: each posted as soon as it is measured.
async function metrics({ program, seed, width, height, runs }) {
  labModule ??= nextInstance();
  const module = await labModule;
  runs.forEach(({ sets, every }, which) => {
    const csv = module.ccall('som_metrics', 'string', ['string', 'number', 'number', 'number', 'string', 'number'],
                             [program, seed, width, height, setsText(sets), every]);
    somWorker.post({ type: 'metrics', which, csv });
  });
}

onmessage = ({ data }) => {
  switch (data.type) {
    case 'run':
      start(data);
      break;
    case 'keys':
      if (run) run.ccall('som_keys', null, ['string'], [data.bytes]);
      else typeAhead += data.bytes;
      break;
    case 'step-view':
      if (run) run.ccall('som_step_view', null, ['number'], [data.show ? 1 : 0]);
      else stepAhead = data.show;
      break;
    case 'weights':
      somWorker.post({ type: 'weights', text: run ? run.ccall('som_weights', 'string', [], []) : '' });
      break;
    case 'pictures':
      pictures(data);
      break;
    case 'check':
      check(data);
      break;
    case 'metrics':
      metrics(data);
      break;
  }
};
