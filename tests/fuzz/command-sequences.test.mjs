// A few fixed seeds of the command-sequence fuzzer (command-sequences.mjs),
// kept to a couple of minutes on two busy cores; the script itself runs
// longer searches.
import { after, test } from 'node:test';

import { fuzzSeed, sharedProgram } from './command-sequences.mjs';

const SEEDS = [1, 2, 3];
const CALLS = 1200;

const shared = sharedProgram();
after(() => shared.remove());

for (const seed of SEEDS)
  test(`semente ${seed}: nenhuma chamada envenena um lock, derruba a conexão ou fica sem resposta`, { timeout: 20 * 60_000 }, async () => {
    await fuzzSeed(seed, { calls: CALLS, shared });
  });
