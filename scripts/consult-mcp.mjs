#!/usr/bin/env node
// The consultation server of one card an agent reads through a sub-agent:
// one tool (consultar_arquivos, consultar_banco or consultar_memoria) whose
// question goes to the program's consult bridge as one request line; the
// sub-agent's answer comes back as the tool's result. The bridge token comes
// from KESTROVA_BRIDGE_TOKEN, never from the command line.
import { parseArgs } from 'node:util';
import { bridgeAsk } from './lib/bridge-ask.mjs';
import { CONSULT_REQUEST_LIMIT } from './lib/bridge-limits.mjs';
import { requestTooLarge } from './lib/tool-arguments.mjs';
import { bridgeOutcome, serveTools } from './lib/tool-server.mjs';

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

await serveTools({
  limit: CONSULT_REQUEST_LIMIT,
  name: 'kestrova-consulta',
  instructions: options.about,
  tools: [tool],
  async run(_tool, args) {
    const request = { token, agent: options.agent, card: options.card, question: args.pergunta };
    // Only the question goes on, but every argument counts, as at the other servers.
    const tooLarge = requestTooLarge({ ...request, args }, CONSULT_REQUEST_LIMIT);
    if (tooLarge) return { text: tooLarge, failed: true };
    return bridgeOutcome(await bridgeAsk(options.control, request));
  },
});
