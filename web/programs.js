// What the page says about each program: one line for the chooser, a paragraph on what
// it shows and what to look for, its constants, and which legend its colours need. The
// constants are the programs' own (programs/*.cpp, engine/training.h); the page's tests
// check the lattice and the steps against real runs. The chooser's picture of each is
// drawn at load from the seed given here, the README's.
'use strict';

// The schedule, the same in every program: the learning rate and the width fall by the
// same amount after every step, each until it reaches its floor.
const somSchedule = [
  ['ALFA0', '0.065', 'learning rate of the first step: the winner moves this fraction of the way to the input'],
  ['ALFA1', '0.00011', 'the floor of the learning rate'],
  ['ALFAN', '10000', 'steps over which the rate falls from ALFA0 to ALFA1'],
  ['SIGM0', '2.4', 'neighbourhood width of the first step, in lattice steps: a neuron that many steps from the winner moves 0.61 times as far as the winner'],
  ['SIGM1', '0.6', 'the floor of the width: the winner’s next neighbours still move a quarter as far'],
  ['SIGMN', '5500', 'steps over which the width falls from SIGM0 to SIGM1'],
];

const somPrograms = {
  planeanim: {
    line: 'A 10 × 10 lattice unfolding over a disk: the one to start with.',
    about: 'A 10 × 10 lattice learns the disk. Its neurons start at random points of the disk, ' +
      'so the lattice starts as a tangle; after every third step it is drawn for a tenth of a ' +
      'second and erased, so the 500 steps play as a 17-second film. Watch the tangle ' +
      'straighten as each input pulls the winner’s neighbours along with it. After 500 steps ' +
      'the lattice is smooth but covers only the middle of the disk: the width is still above ' +
      '2, so every input still pulls most of the lattice, and the edge neurons are held in by ' +
      'their neighbours.',
    XNEUR: 10, YNEUR: 10, STEPS: 500,
    inputs: 'random whole-number points of the disk of radius 300',
    shown: 'after every 3rd step, for 100 ms, then erased in black',
    animated: true,
    legend: 'lines',
    seed: 2031,
  },
  planeskew: {
    line: 'A 10 × 10 lattice on a disk whose right half gets four inputs in five.',
    about: 'The same lattice and disk, but four inputs in five fall in the right half. After ' +
      '10000 steps (no animation) the map follows the density of the inputs, not the shape ' +
      'of the disk: more neurons crowd into the right half, where their cells are smaller, ' +
      'and fewer cover the left. Some seeds end with a fold (a twist) that the shrinking ' +
      'neighbourhood could not undo.',
    XNEUR: 10, YNEUR: 10, STEPS: 10000,
    inputs: 'points of the disk, four in five in its right half',
    shown: 'only once the training has ended',
    legend: 'lines',
    seed: 1,
  },
  planegauss: {
    line: 'A 10 × 10 lattice on a Gaussian cloud, which has no edge.',
    about: 'The inputs come from a Gaussian cloud (standard deviation 130 in each direction) ' +
      'and the starting weights from a narrower one (110); there is no edge, so no outline is ' +
      'drawn. The lattice spreads as wide as the cloud, its cells small in the middle where ' +
      'inputs are frequent and larger towards the rim, where they are rare.',
    XNEUR: 10, YNEUR: 10, STEPS: 10000,
    inputs: 'points of a Gaussian cloud, standard deviation 130, centred on the canvas’s point (300, 300)',
    shown: 'only once the training has ended',
    legend: 'lines',
    seed: 2033,
  },
  solidanim: {
    line: 'A 10 × 10 lattice in a ball, seen from above, colour for depth, animated.',
    about: 'The lattice is a flat sheet of 10 × 10 neurons, but each neuron holds a point of a ' +
      'ball of radius 300 (three weights). The picture looks down on the ball; each segment’s ' +
      'colour tells its depth. A flat sheet cannot fill a ball: watch it bend and curl as it ' +
      'spreads. The lattice is shown after every fifth step for a tenth of a second, so the ' +
      '1000 steps play for 20 seconds.',
    XNEUR: 10, YNEUR: 10, STEPS: 1000,
    inputs: 'random whole-number points of the ball of radius 300',
    shown: 'after every 5th step, for 100 ms, then erased in black',
    animated: true,
    legend: 'depth',
    seed: 2026,
  },
  solidfit: {
    line: 'A 10 × 10 lattice curled through a ball after 10000 steps.',
    about: 'The sheet of solidanim trained for 10000 steps without animation. By the end the ' +
      'width has fallen to its floor, so the sheet has stretched further into the ball than ' +
      'solidanim’s; it is curled and folded through it, which the colours show: segments of ' +
      'different depth cross on the picture.',
    XNEUR: 10, YNEUR: 10, STEPS: 10000,
    inputs: 'random whole-number points of the ball of radius 300',
    shown: 'only once the training has ended',
    legend: 'depth',
    seed: 2027,
  },
  tessfour: {
    line: 'Four neurons on a disk, then the disk painted by the nearest neuron.',
    about: 'Only four neurons, a 2 × 2 lattice, trained on the disk: they end as the corners of ' +
      'a quadrilateral inside it. Go on, and every point of the disk is painted in the colour ' +
      'of its nearest neuron (the winner there): the disk splits into four regions, one per ' +
      'neuron. Go on again, and the lattice is drawn over them: each neuron lies inside its ' +
      'own region, nearer the centre than the middle of its region, because each input still ' +
      'pulls the winner’s neighbours a quarter as far.',
    XNEUR: 2, YNEUR: 2, STEPS: 10000,
    inputs: 'random whole-number points of the disk of radius 300',
    shown: 'only once the training has ended',
    legend: 'regions',
    seed: 2028,
  },
  tessnine: {
    line: 'Nine neurons on a disk, then their nine regions painted.',
    about: 'A 3 × 3 lattice trained on the disk, then the disk painted by nearest neuron: nine ' +
      'regions, the middle neuron’s in the centre and eight around it, in the order of the ' +
      'lattice. The third picture draws the lattice over them: every neuron inside its own ' +
      'region, the lattice drawn in towards the centre by the neighbourhood.',
    XNEUR: 3, YNEUR: 3, STEPS: 10000,
    inputs: 'random whole-number points of the disk of radius 300',
    shown: 'only once the training has ended',
    legend: 'regions',
    seed: 2030,
  },
  chainanim: {
    line: 'A chain of 40 neurons in a disk, then random points in the colour of their nearest link.',
    about: 'A one-dimensional map: 40 neurons in a chain, each linked to the next. It starts as ' +
      'a random zigzag across the disk and is shown after every second step for 30 ms, so the ' +
      '1000 steps play for 15 seconds: watch it pull into a smooth curve that loops through the ' +
      'disk. Go on, and random points of the disk are painted in the colour of their nearest ' +
      'neuron until you stop it: the colours follow the chain, so neighbouring neurons have ' +
      'neighbouring colours and regions. Then the chain is drawn over them.',
    XNEUR: 40, YNEUR: 1, STEPS: 1000,
    inputs: 'random whole-number points of the disk of radius 300',
    shown: 'after every 2nd step, for 30 ms, then erased in black',
    animated: true,
    legend: 'chain',
    seed: 2029,
  },
};
