#!/usr/bin/env node
// The tool server of one card an agent uses: lists its kind's tools and
// forwards each call to the program's consult bridge as one request line.
// The bridge token comes from KESTROVA_BRIDGE_TOKEN, never from the command
// line, which every local user can read.
import { parseArgs } from 'node:util';
import { bridgeAsk } from './lib/bridge-ask.mjs';
import { CONSULT_REQUEST_LIMIT } from './lib/bridge-limits.mjs';
import { requestTooLarge } from './lib/tool-arguments.mjs';
import { bridgeOutcome, serveTools } from './lib/tool-server.mjs';

const KINDS = ['api', 'log', 'docker', 'board', 'code'];

const { values: options } = parseArgs({
  options: {
    control: { type: 'string', default: '' },
    agent: { type: 'string', default: '' },
    card: { type: 'string', default: '' },
    kind: { type: 'string', default: '' },
    about: { type: 'string', default: '' },
  },
  strict: false,
});

if (!KINDS.includes(options.kind)) {
  process.stderr.write(`card-mcp: tipo de card desconhecido: ${options.kind}\n`);
  process.exit(2);
}
const { tools } = await import(`./lib/card-tools/${options.kind}.mjs`);
const token = process.env.KESTROVA_BRIDGE_TOKEN ?? '';

await serveTools({
  limit: CONSULT_REQUEST_LIMIT,
  name: `kestrova-${options.kind}`,
  instructions: options.about,
  tools,
  async run(tool, args) {
    const request = { token, kind: options.kind, agent: options.agent, card: options.card, tool, args };
    const tooLarge = requestTooLarge(request, CONSULT_REQUEST_LIMIT);
    if (tooLarge) return { text: tooLarge, failed: true };
    return bridgeOutcome(await bridgeAsk(options.control, request));
  },
});
