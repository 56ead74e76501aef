#!/usr/bin/env node
// The consultation server of one card an agent reads through a sub-agent:
// one tool (consultar_arquivos, consultar_banco or consultar_memoria) whose
// question goes to the program's consult bridge as one request line; the
// sub-agent's answer comes back as the tool's result. The bridge token comes
// from KESTROVA_BRIDGE_TOKEN, never from the command line.
import { parseArgs } from 'node:util';
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { bridgeAsk } from './lib/bridge-ask.mjs';

const TOOLS = ['consultar_arquivos', 'consultar_banco', 'consultar_memoria'];

const { values: options } = parseArgs({
  options: {
    control: { type: 'string', default: '' },
    agent: { type: 'string', default: '' },
    card: { type: 'string', default: '' },
    tool: { type: 'string', default: '' },
    about: { type: 'string', default: '' },
  },
  strict: false,
});

if (!TOOLS.includes(options.tool)) {
  process.stderr.write(`consult-mcp: ferramenta desconhecida: ${options.tool}\n`);
  process.exit(2);
}
const token = process.env.KESTROVA_BRIDGE_TOKEN ?? '';

const tool = {
  name: options.tool,
  description:
    `Pergunta a um sub-agente que lê o card e devolve só a resposta. ${options.about}. ` +
    'Cada chamada abre uma conversa nova: faça uma pergunta objetiva e completa, dizendo o que precisa de volta.',
  inputSchema: {
    type: 'object',
    properties: { pergunta: { type: 'string', description: 'A pergunta completa para o sub-agente.' } },
    required: ['pergunta'],
  },
};

const server = new Server(
  { name: 'kestrova-consulta', version: '1.0.0' },
  { capabilities: { tools: {} }, instructions: options.about },
);
server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools: [tool] }));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  if (request.params.name !== tool.name) {
    return { content: [{ type: 'text', text: `Ferramenta desconhecida: ${request.params.name}` }], isError: true };
  }
  const question = request.params.arguments?.pergunta;
  const reply = await bridgeAsk(options.control, {
    token,
    agent: options.agent,
    card: options.card,
    question: typeof question === 'string' ? question : '',
  });
  const failed = typeof reply.answer !== 'string';
  const text = failed ? String(reply.error ?? 'Resposta inválida do Kestrova.') : reply.answer;
  return { content: [{ type: 'text', text }], isError: failed };
});
await server.connect(new StdioServerTransport());
