// The lab on a run's view: the program's constants to change (the panel "Change the
// constants"), checked by the engine as somrun checks them, and the run's errors by step
// drawn beside those of the program's own constants with the same seed.
//
// The page (web/page.js) calls labShow(run, worker) as each run starts; the rest happens
// here. The checks and the measuring are done in workers of their own (web/worker.js):
// the page's thread only fills fields and draws a few lines.
'use strict';

const somLab = {
  checker: null,          // a worker that answers 'check', kept for the page's life
  checks: new Map(),      // id → resolve, for the checks asked
  nextCheck: 1,
  measurer: null,         // the worker measuring the shown run's training
  run: null,              // the run shown
  curves: [],             // per curve: { label, sets, every, csv (null until measured) }
};

// What each constant means, and what it may be, in the words of the page. The values
// themselves are the engine's to judge (somrun's messages come back from it).
function labConstants(program) {
  const words = somPrograms[program];
  const meaning = Object.fromEntries(somSchedule.map(([name, , said]) => [name, said]));
  const own = Object.fromEntries(somSchedule.map(([name, value]) => [name, value]));
  const rate = 'a decimal number above 0';
  const fall = 'a whole number from 1 to 1000000000';
  const regions = words.legend === 'regions' ? '; XNEUR × YNEUR at most 255, a colour for each region' : '';
  const chain = words.legend === 'chain';
  return [
    ['ALFA0', own.ALFA0, meaning.ALFA0, `${rate}, at least ALFA1`],
    ['ALFA1', own.ALFA1, meaning.ALFA1, `${rate}, at most ALFA0`],
    ['ALFAN', own.ALFAN, meaning.ALFAN, fall],
    ['SIGM0', own.SIGM0, meaning.SIGM0, `${rate}, at least SIGM1`],
    ['SIGM1', own.SIGM1, meaning.SIGM1, `${rate}, at most SIGM0`],
    ['SIGMN', own.SIGMN, meaning.SIGMN, fall],
    ['XNEUR', String(words.XNEUR), chain ? 'neurons along the chain' : 'neurons along the lattice’s first side (I)',
     chain ? 'a whole number from 1 to 205, a colour for each link' : `a whole number from 1 to 100${regions}`],
    ['YNEUR', String(words.YNEUR), chain ? 'rows of the chain' : 'neurons along the lattice’s second side (J)',
     chain ? '1: a chain is one row' : `a whole number from 1 to 100${regions}`],
    ['STEPS', String(words.STEPS), 'training steps, one random input each', 'a whole number from 1 to 1000000'],
  ];
}

// --- The panel.

function labField(name, label, range, inputmode) {
  const id = `lab-${name}`;
  const field = element('div', undefined, { className: 'field' });
  const caption = element('label', undefined, { htmlFor: id });
  caption.append(element('code', name), label);
  const input = element('input', undefined, {
    id, name, type: 'text', inputMode: inputmode, autocomplete: 'off', spellcheck: false,
  });
  input.setAttribute('autocapitalize', 'off');
  input.setAttribute('aria-describedby', `${id}-range ${id}-refusal`);
  field.append(caption, input, element('span', range, { id: `${id}-range`, className: 'range' }),
               element('span', '', { id: `${id}-refusal`, className: 'refusal', role: 'alert' }));
  return field;
}

// The fields of the run's program, filled with the run's values.
function labFill(run) {
  const fields = $('lab-fields');
  if (fields.dataset.program !== run.program) {
    fields.replaceChildren(
      ...labConstants(run.program).map(([name, , meaning, range]) =>
        labField(name, meaning, range, /^(ALFA|SIGM)[01]$/.test(name) ? 'decimal' : 'numeric')),
      labField('seed', 'the seed of the random numbers: the same seed, the same run',
               `a whole number from 0 to ${somRules.maxSeed}`, 'numeric'));
    fields.dataset.program = run.program;
  }
  for (const [name, own] of labConstants(run.program)) $(`lab-${name}`).value = run.sets?.[name] ?? own;
  $('lab-seed').value = String(run.seed);
  labRefuse(null, '');
}

// Shows `refusal` beside the field of `name` (null: beside the button), and clears the others.
function labRefuse(name, refusal) {
  for (const input of $('lab-fields').querySelectorAll('input')) {
    const said = input.name === name ? refusal : '';
    $(`${input.id}-refusal`).textContent = said;
    if (said) input.setAttribute('aria-invalid', 'true');
    else input.removeAttribute('aria-invalid');
  }
  $('lab-refusal').textContent = name === null ? refusal : '';
  if (refusal) (name === null ? $('lab-go') : $(`lab-${name}`)).focus();
}

// The constant an engine's refusal is about: it names that one first.
const labRefusalOf = (refusal) => (/^([A-Z0-9]+)/.exec(refusal) || [])[1];

// The engine's word on `sets` for `program`: '' when they hold, else somrun's message.
function labCheck(program, sets) {
  if (!somLab.checker) {
    somLab.checker = somWorkers.start();
    somLab.checker.onmessage = ({ data: m }) => {
      if (m.type !== 'checked') return;
      somLab.checks.get(m.id)(m.refusal);
      somLab.checks.delete(m.id);
    };
  }
  const id = somLab.nextCheck++;
  return new Promise((resolve) => {
    somLab.checks.set(id, resolve);
    somLab.checker.postMessage({ type: 'check', id, program, sets });
  });
}

// Run: the constants that differ from the program's own, checked first; a refusal is
// shown beside its field and nothing runs.
async function labSubmit(event) {
  event.preventDefault();
  const shown = somLab.run;
  const { program, width, height } = shown;
  const sets = {};
  for (const [name, own] of labConstants(program)) {
    const text = $(`lab-${name}`).value.trim();
    if (text !== '' && text !== own) sets[name] = text;
  }
  const seedText = $('lab-seed').value.trim();
  const seed = somRules.parseSeed(seedText);
  if (seed === null) {
    labRefuse('seed', `seed wants a whole number from 0 to ${somRules.maxSeed}, not '${seedText}'`);
    return;
  }
  $('lab-go').disabled = true;
  const refusal = await labCheck(program, sets);
  $('lab-go').disabled = false;
  if (somLab.run !== shown) return;  // another run was started meanwhile
  if (refusal) {
    const name = labRefusalOf(refusal);
    labRefuse($(`lab-${name}`) ? name : null, refusal);
    return;
  }
  start({ program, seed, width, height, sets });
}

$('lab-form').addEventListener('submit', labSubmit);
$('lab-own').addEventListener('click', () => {
  for (const [name, own] of labConstants(somLab.run.program)) $(`lab-${name}`).value = own;
  labRefuse(null, '');
});
// The engine that checks is made ready as soon as the panel is opened.
$('lab').addEventListener('toggle', () => {
  if ($('lab').open && somLab.run) labCheck(somLab.run.program, {});
});

// --- The errors by step.

const labMeasures = [
  ['quantization_error', 'Quantization error', 'mean distance from an input to its winner, in pixels'],
  ['topographic_error', 'Topographic error', 'share of inputs whose two nearest neurons are not neighbours on the lattice'],
  ['fold_share', 'Folded cells', 'share of the lattice’s cells turned the other way round: a twist shows here'],
];
const labColours = ['#fc6', '#7bf'];
const labDashes = ['', '5 3'];

// A row every `every` steps: about a hundred points whatever the run's length.
const labEvery = (steps) => Math.max(1, Math.ceil(steps / 100));

// somrun's metrics CSV as columns: { step: [...], quantization_error: [...], ... } of texts.
function labColumns(csv) {
  const [head, ...rows] = csv.trim().split('\n');
  const names = head.split(',');
  const columns = Object.fromEntries(names.map((n) => [n, []]));
  for (const row of rows) row.split(',').forEach((value, i) => columns[names[i]].push(value));
  return columns;
}

// The smallest of 1, 2 or 5 times a power of ten at least `value`.
function labRoundUp(value) {
  if (!(value > 0)) return 1;
  const ten = 10 ** Math.floor(Math.log10(value));
  return [1, 2, 5, 10].map((m) => m * ten).find((v) => v >= value * (1 - 1e-12));
}

const svgElement = (tag, attributes = {}, text) => {
  const e = document.createElementNS('http://www.w3.org/2000/svg', tag);
  for (const [k, v] of Object.entries(attributes)) e.setAttribute(k, String(v));
  if (text !== undefined) e.textContent = text;
  return e;
};

// One measure's plot, a curve for each measured run.
function labPlot([column, title, meaning], measured) {
  const [width, height, left, right, top, bottom] = [260, 140, 38, 10, 8, 26];
  const lastStep = Math.max(...measured.map(({ columns }) => Number(columns.step.at(-1))));
  const most = labRoundUp(Math.max(...measured.flatMap(({ columns }) => columns[column].map(Number))));
  const x = (step) => left + (step / Math.max(lastStep, 1)) * (width - left - right);
  const y = (value) => top + (1 - value / most) * (height - top - bottom);
  const svg = svgElement('svg', { viewBox: `0 0 ${width} ${height}`, role: 'img' });
  const axis = { stroke: '#666', 'stroke-width': 1 };
  svg.append(svgElement('line', { x1: left, y1: y(0), x2: width - right, y2: y(0), ...axis }),
             svgElement('line', { x1: left, y1: top, x2: left, y2: y(0), ...axis }));
  const label = (at, text, anchor) => svg.append(svgElement('text', { ...at, fill: '#aaa', 'font-size': 10, 'text-anchor': anchor }, text));
  label({ x: left - 4, y: y(0) + 3 }, '0', 'end');
  label({ x: left - 4, y: y(most) + 8 }, String(most), 'end');
  label({ x: left, y: height - 12 }, '0', 'middle');
  label({ x: width - right, y: height - 12 }, String(lastStep), 'end');
  label({ x: (left + width - right) / 2, y: height - 2 }, 'step', 'middle');
  const said = [];
  measured.forEach(({ columns, curve, index }) => {
    const values = columns[column];
    const points = columns.step.map((step, i) => `${x(Number(step)).toFixed(2)},${y(Number(values[i])).toFixed(2)}`);
    const line = svgElement('polyline', {
      points: points.join(' '), fill: 'none', stroke: labColours[index], 'stroke-width': 2,
      'stroke-linejoin': 'round', 'stroke-dasharray': labDashes[index] || 'none',
    });
    // What is drawn, for tests and for anyone who reads the page's source.
    line.dataset.curve = String(index);
    line.dataset.steps = columns.step.join(' ');
    line.dataset.values = values.join(' ');
    svg.append(line);
    said.push(`${curve.label}: ${values[0]} at step 0, ${values.at(-1)} at step ${columns.step.at(-1)}`);
  });
  svg.setAttribute('aria-label', `${title} by step. ${said.join('; ')}.`);
  const figure = element('figure', undefined, { className: 'plot' });
  figure.dataset.measure = column;
  figure.append(svg, element('figcaption', `${title}: ${meaning}.`));
  return figure;
}

function labDraw() {
  const measured = somLab.curves.map((curve, index) => ({ curve, index, columns: curve.csv && labColumns(curve.csv) }))
    .filter(({ columns }) => columns);
  const key = somLab.curves.map((curve, index) => {
    const item = element('span');
    const mark = element('span', undefined, { className: 'curve-key' });
    mark.style.borderTopColor = labColours[index];
    if (labDashes[index]) mark.style.borderTopStyle = 'dashed';
    item.append(mark, curve.label);
    return item;
  });
  $('plots-key').replaceChildren(...key);
  $('plot-list').replaceChildren(...(measured.length ? labMeasures.map((m) => labPlot(m, measured)) : []));
  const waiting = somLab.curves.length - measured.length;
  $('plots-said').textContent = waiting
    ? 'Measuring the training…'
    : `Measured on 1000 inputs of the program’s own kind, every ${somLab.curves[0].every} steps and after the last; the same numbers as somrun’s --metrics.`;
  $('plots').dataset.measured = String(measured.length);
}

// Measures the run's training, and the program's own with the same seed beside it, in a
// worker of their own: started once the run's worker is under way, so that the two do
// not compete for the processor as the run starts.
function labMeasure(run) {
  const words = somPrograms[run.program];
  const given = Object.entries(run.sets || {}).map(([n, v]) => `${n}=${v}`).join(', ');
  const curve = (sets, label) => ({ sets, label, every: labEvery(Number(sets.STEPS ?? words.STEPS)), csv: null });
  somLab.curves = given
    ? [curve(run.sets, `this run: ${given}`), curve({}, 'the program’s own constants, the same seed')]
    : [curve({}, 'this run: the program’s own constants')];
  const measurer = somWorkers.start();
  somLab.measurer = measurer;
  measurer.onmessage = ({ data: m }) => {
    if (m.type !== 'metrics' || somLab.measurer !== measurer) return;
    somLab.curves[m.which].csv = m.csv;
    // A drawing of a few hundred points: one short task.
    labDraw();
    if (somLab.curves.every((c) => c.csv)) {
      measurer.terminate();
      somLab.measurer = null;
    }
  };
  measurer.postMessage({ type: 'metrics', program: run.program, seed: run.seed, width: run.width, height: run.height,
                         runs: somLab.curves.map(({ sets, every }) => ({ sets, every })) });
}

// A run's constants refused by its own worker (they came in the page's address): the
// page's message, naming the constant and its range, and no run.
function labRefused(m) {
  somPage.worker.terminate();
  showProblems([{ parameter: labRefusalOf(m.refusal) || 'constants', message: m.refusal }]);
  showChooser();
  document.body.dataset.state = 'refused';
}

// As each run starts.
function labShow(run, worker) {
  if (somLab.measurer) somLab.measurer.terminate();
  somLab.measurer = null;
  somLab.run = run;
  somLab.curves = [];
  labFill(run);
  if (Object.keys(run.sets || {}).length) $('lab').open = true;
  $('plot-list').replaceChildren();
  $('plots-key').replaceChildren();
  $('plots-said').textContent = 'Measuring the training…';
  delete $('plots').dataset.measured;
  let started = false;
  worker.addEventListener('message', ({ data: m }) => {
    if (m.type === 'refused') labRefused(m);
    else if (!started && (m.type === 'activity' || m.type === 'ended' || m.type === 'report')) {
      started = true;
      if (somLab.run === run) labMeasure(run);
    }
  });
}
