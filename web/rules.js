// The page's rules, as plain functions of their inputs (no page, no clock): what a URL
// asks for, the link that repeats a run, and how large the canvas is shown. The page
// (web/page.js) and the tests (tests/web/rules.test.mjs) load this file as it is.
'use strict';

const somRules = {
  maxSeed: 4294967295,      // as somrun: a 32-bit seed
  maxSide: 16384,           // as the desktop window
  maxPixels: 4096 * 4096,   // what every current browser holds as one canvas, phones too
  defaultSize: [601, 601],  // the domain, 0 … 600 on both axes, as somrun's default
  // The constants a run may be given in place of its program's own, in a link's order.
  // Their values are checked by the engine itself, as somrun checks them.
  constants: ['ALFA0', 'ALFA1', 'ALFAN', 'SIGM0', 'SIGM1', 'SIGMN', 'XNEUR', 'YNEUR', 'STEPS'],

  // A parameter's text as a message may show it: controls and direction marks escaped,
  // long text cut.
  shown(text) {
    const escaped = Array.from(text.length > 40 ? text.slice(0, 40) + '…' : text, (c) =>
      /[\u0000-\u001f\u007f-\u009f\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/.test(c)
        ? '\\u' + c.codePointAt(0).toString(16).toUpperCase().padStart(4, '0') : c);
    return `“${escaped.join('')}”`;
  },

  // A seed: plain decimal digits (leading zeros allowed, as somrun takes them), 0 to
  // 4294967295; null for anything else.
  parseSeed(text) {
    if (!/^[0-9]+$/.test(text)) return null;
    const value = BigInt(text);
    return value <= BigInt(this.maxSeed) ? Number(value) : null;
  },

  // A size WxH: each side 1 to maxSide, the whole at most maxPixels; null otherwise.
  parseSize(text) {
    const m = /^([0-9]+)x([0-9]+)$/.exec(text);
    if (!m) return null;
    const [width, height] = [BigInt(m[1]), BigInt(m[2])];
    if (width < 1n || height < 1n || width > BigInt(this.maxSide) || height > BigInt(this.maxSide)) return null;
    if (width * height > BigInt(this.maxPixels)) return null;
    return [Number(width), Number(height)];
  },

  // What a URL's query asks for. `programs` are the names there are. The answer:
  //   { program: null }                               the chooser
  //   { program, seed (null: a new one), width, height, sets }  a run; sets: the
  //                                                   constants given, NAME: VALUE text
  //   { problems: [{ parameter, message }] }          no run: what is wrong, and the range
  parseRun(search, programs) {
    const ranges = {
      program: `one of ${programs.join(', ')}`,
      seed: `a whole number from 0 to ${this.maxSeed}, in plain digits`,
      size: `WIDTHxHEIGHT, each side a whole number from 1 to ${this.maxSide}, at most ${this.maxPixels} pixels in all (4096x4096)`,
      constant: 'given once, as one plain decimal number',
    };
    const params = new URLSearchParams(search);
    const problems = [];
    const problem = (parameter, said) => problems.push({ parameter, message: `${said}: the ${parameter} is ${ranges[parameter]}.` });
    const constantProblem = (name, said) => problems.push({ parameter: name, message: `${said}: ${name} is ${ranges.constant}.` });
    const one = (name, refuse = problem) => {
      const all = params.getAll(name);
      if (all.length > 1) refuse(name, `${name} is given ${all.length} times`);
      return all.length ? all[0] : null;
    };
    const program = one('program');
    const seedText = one('seed');
    const sizeText = one('size');
    if (program !== null && !programs.includes(program)) problem('program', `program=${this.shown(program)}`);
    let seed = null;
    if (seedText !== null) {
      seed = this.parseSeed(seedText);
      if (seed === null) problem('seed', `seed=${this.shown(seedText)}`);
    }
    let [width, height] = this.defaultSize;
    if (sizeText !== null) {
      const size = this.parseSize(sizeText);
      if (size === null) problem('size', `size=${this.shown(sizeText)}`);
      else [width, height] = size;
    }
    // The constants' values go to the engine as lines of NAME=VALUE: a line break in one
    // would give another.
    const sets = {};
    for (const name of this.constants) {
      const text = one(name, constantProblem);
      if (text === null) continue;
      if (/[\u0000-\u001f\u007f-\u009f]/.test(text)) constantProblem(name, `${name}=${this.shown(text)}`);
      else sets[name] = text;
    }
    if (problems.length) return { problems };
    if (program === null) return { program: null };
    return { program, seed, width, height, sets };
  },


  // The address that repeats a run exactly: the page's own, with the run's parameters.
  runLink(page, { program, seed, width, height, sets = {} }) {
    const params = new URLSearchParams({ program, seed: String(seed), size: `${width}x${height}` });
    for (const name of this.constants) if (name in sets) params.append(name, sets[name]);
    return `${page.split(/[?#]/)[0]}?${params}`;
  },

  // How the canvas (width × height pixels) is shown in a space of CSS pixels, on a screen
  // of `ratio` device pixels per CSS pixel: the CSS pixels per canvas pixel, and whether
  // each canvas pixel is drawn as a sharp block. It fills the space, smoothly scaled,
  // unless a whole number of screen pixels per canvas pixel fills at least three
  // quarters of it: then sharp at that whole number. `actual`: one screen pixel each.
  display(width, height, space, ratio, actual = false) {
    if (actual) return { scale: 1 / ratio, sharp: true };
    const fit = Math.max(0, Math.min(space.width / width, space.height / height));
    const screen = fit * ratio;
    const whole = Math.floor(screen);
    if (whole >= 1 && whole / screen >= 0.75) return { scale: whole / ratio, sharp: true };
    return { scale: fit, sharp: false };
  },
};
