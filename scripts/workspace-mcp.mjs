#!/usr/bin/env node
// The workspace tool server of one workspace's assistant: each tool call is
// one request to the program's assistant bridge, which has the page carry it
// out. The bridge token comes from KESTROVA_BRIDGE_TOKEN, never from the
// command line, which every local user can read.
import { parseArgs } from 'node:util';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { bridgeAsk } from './lib/bridge-ask.mjs';
import { tools } from './lib/workspace-tools.mjs';

// The bridge gives up on the page after 90 s and answers then; a little more
// covers that answer's way back.
const ANSWER_WAIT_MS = 95_000;

const { values: options } = parseArgs({
  options: { control: { type: 'string', default: '' }, workspace: { type: 'string', default: '' } },
  strict: false,
});
const token = process.env.KESTROVA_BRIDGE_TOKEN ?? '';

// The page's answer as the model reads it: texts as they are, the rest as JSON.
const shown = (result) => (typeof result === 'string' ? result : JSON.stringify(result ?? null));

const server = new Server({ name: 'kestrova-workspace', version: '1.0.0' }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const reply = await bridgeAsk(
    options.control,
    { token, workspace: options.workspace, action: request.params.name, args: request.params.arguments ?? null },
    { timeoutMs: ANSWER_WAIT_MS },
  );
  const failed = !('result' in reply);
  const textOut = failed ? String(reply.error ?? 'Resposta inválida do Kestrova.') : shown(reply.result);
  return { content: [{ type: 'text', text: textOut }], isError: failed };
});
await server.connect(new StdioServerTransport());
