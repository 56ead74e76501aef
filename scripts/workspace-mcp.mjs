#!/usr/bin/env node
// The workspace tool server of one workspace's assistant: each tool call is
// one request to the program's assistant bridge, which has the page carry it
// out. The bridge token comes from KESTROVA_BRIDGE_TOKEN, never from the
// command line, which every local user can read.
import { parseArgs } from 'node:util';
import { bridgeAsk } from './lib/bridge-ask.mjs';
import { ASSISTANT_REQUEST_LIMIT } from './lib/bridge-limits.mjs';
import { requestTooLarge } from './lib/tool-arguments.mjs';
import { bridgeOutcome, serveTools } from './lib/tool-server.mjs';
import { tools } from './lib/workspace-tools.mjs';

// The bridge gives up on the page after 50 s and answers then; a little more
// covers that answer's way back, and stays under the 60 s clients wait.
const ANSWER_WAIT_MS = 55_000;

const { values: options } = parseArgs({
  options: { control: { type: 'string', default: '' }, workspace: { type: 'string', default: '' } },
  strict: false,
});
const token = process.env.KESTROVA_BRIDGE_TOKEN ?? '';

await serveTools({
  limit: ASSISTANT_REQUEST_LIMIT,
  name: 'kestrova-workspace',
  tools,
  async run(action, args) {
    const request = { token, workspace: options.workspace, action, args };
    const tooLarge = requestTooLarge(request, ASSISTANT_REQUEST_LIMIT);
    if (tooLarge) return { text: tooLarge, failed: true };
    // The page's answer as the model reads it: texts as they are, the rest as JSON.
    return bridgeOutcome(await bridgeAsk(options.control, request, { timeoutMs: ANSWER_WAIT_MS }), 'result');
  },
});
