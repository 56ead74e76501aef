// One MCP tool server over stdio, as every Kestrova tool server runs: it lists
// its tools, refuses a call whose arguments do not fit the tool's schema
// before anything runs, tells a client that asked for progress that a long
// call is still going, and answers each call with one text.
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { StdioServerTransport } from '@modelcontextprotocol/sdk/server/stdio.js';
import { CallToolRequestSchema, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { argumentsProblem } from './tool-arguments.mjs';

// Clients commonly give up on a call after 60 s without news.
const PROGRESS_EVERY_MS = 10_000;

const answer = (text, failed) => ({ content: [{ type: 'text', text }], ...(failed ? { isError: true } : {}) });

// Progress notifications while `work` runs, when the client gave a token.
async function withProgress(request, extra, work) {
  const token = request.params._meta?.progressToken;
  if (token === undefined) return work();
  const started = Date.now();
  const timer = setInterval(() => {
    const seconds = Math.round((Date.now() - started) / 1000);
    extra
      .sendNotification({
        method: 'notifications/progress',
        params: { progressToken: token, progress: seconds, message: `Ainda trabalhando (${seconds} s).` },
      })
      .catch(() => {});
  }, PROGRESS_EVERY_MS);
  try {
    return await work();
  } finally {
    clearInterval(timer);
  }
}

// `run(name, args)` gives {text, failed}; a throw is its own failure text.
export async function serveTools({ name, instructions, tools, run }) {
  const server = new Server({ name, version: '1.0.0' }, { capabilities: { tools: {} }, ...(instructions ? { instructions } : {}) });
  server.setRequestHandler(ListToolsRequestSchema, async () => ({ tools }));
  server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
    const tool = tools.find((candidate) => candidate.name === request.params.name);
    if (!tool) return answer(`Ferramenta desconhecida: ${request.params.name}.`, true);
    const args = request.params.arguments ?? {};
    const problem = argumentsProblem(tool, args);
    if (problem) return answer(problem, true);
    try {
      const { text, failed } = await withProgress(request, extra, () => run(tool.name, args));
      return answer(text, failed);
    } catch (error) {
      return answer(error instanceof Error ? error.message : String(error), true);
    }
  });
  await server.connect(new StdioServerTransport());
}

// The outcome of a bridge's reply line: {"answer"} / {"result"} or {"error"}.
export function bridgeOutcome(reply, key = 'answer') {
  if (key in reply) {
    const value = reply[key];
    return { text: typeof value === 'string' ? value : JSON.stringify(value ?? null), failed: false };
  }
  return { text: String(reply.error ?? 'Resposta inválida do Kestrova.'), failed: true };
}
