#!/usr/bin/env node
// The tool server of one card an agent uses: lists its kind's tools and
// forwards each call to the program's consult bridge as one request line.
// The bridge token comes from KESTROVA_BRIDGE_TOKEN, never from the command
// line, which every local user can read.
import { parseArgs } from 'node:util';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { bridgeAsk } from './lib/bridge-ask.mjs';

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

const server = new Server(
  { name: `kestrova-${options.kind}`, version: '1.0.0' },
  { capabilities: { tools: {} }, instructions: options.about },
);
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const reply = await bridgeAsk(options.control, {
    token,
    kind: options.kind,
    agent: options.agent,
    card: options.card,
    tool: request.params.name,
    args: request.params.arguments ?? null,
  });
  const failed = typeof reply.answer !== 'string';
  const textOut = failed ? String(reply.error ?? 'Resposta inválida do Kestrova.') : reply.answer;
  return { content: [{ type: 'text', text: textOut }], isError: failed };
});
await server.connect(new StdioServerTransport());
