// One MCP tool server over stdio, as every Kestrova tool server runs: it lists
// its tools, refuses a call whose arguments do not fit the tool's schema
// before anything runs, refuses one far too large for the program as soon as
// its line is read (neither kept nor parsed whole), tells a client that asked
// for progress that a long call is still going, and answers each call with
// one text.
import { Server } from '@modelcontextprotocol/sdk/server/index.js';
import { CallToolRequestSchema, ErrorCode, ListToolsRequestSchema } from '@modelcontextprotocol/sdk/types.js';
import { argumentsProblem, tooLargeText } from './tool-arguments.mjs';
import { sizeInLine, ToolServerTransport } from './tool-transport.mjs';

// Clients commonly give up on a call after 60 s without news.
const PROGRESS_EVERY_MS = 10_000;
// What a call's line holds beside its arguments (id, method, tool name,
// progress token), and the program's request beside them (token, ids):
// a line longer than the request limit by more than this cannot fit it.
const ENVELOPE_BYTES = 65_536;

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

// The answer to a line far over `limit`, its long strings left out: a call is
// refused as `run` would refuse it, anything else as an invalid request.
function oversizeAnswer(message, size, limit) {
  if (message.method !== 'tools/call') {
    return { jsonrpc: '2.0', id: message.id, error: { code: ErrorCode.InvalidRequest, message: 'Pedido grande demais.' } };
  }
  const args = message.params?.arguments;
  const sizes = args && typeof args === 'object' ? Object.entries(args).map(([key, value]) => [key, sizeInLine(value)]) : [];
  return { jsonrpc: '2.0', id: message.id, result: answer(tooLargeText(sizes, size, limit), true) };
}

// `run(name, args)` gives {text, failed}; a throw is its own failure text.
// `limit`: the bytes of one request to the program, which `run` enforces.
export async function serveTools({ name, instructions, tools, run, limit }) {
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
  const transport = new ToolServerTransport(limit + ENVELOPE_BYTES, (message, size) => {
    // A notification asks for no answer.
    if (message.id !== undefined) transport.send(oversizeAnswer(message, size, limit)).catch(() => {});
  });
  await server.connect(transport);
}

// The outcome of a bridge's reply line: {"answer"} / {"result"} or {"error"}.
export function bridgeOutcome(reply, key = 'answer') {
  if (key in reply) {
    const value = reply[key];
    return { text: typeof value === 'string' ? value : JSON.stringify(value ?? null), failed: false };
  }
  return { text: String(reply.error ?? 'Resposta inválida do Kestrova.'), failed: true };
}
