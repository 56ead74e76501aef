// Loaded into OpenCode for a consulting sub-agent. Its configuration denies
// every tool, so an OpenCode that does not load this plugin runs none; the
// plugin allows the consultant's tools back, and each call then waits for the
// program's decision, asked of the adapter on its guard socket. No answer
// refuses.
import { bridgeAsk } from '../bridge-ask.mjs';

export const KestrovaGuard = async () => ({
  config: async (config) => {
    const allowed = (process.env.KESTROVA_GUARD_ALLOW ?? '').split(',').filter(Boolean);
    config.permission = { ...config.permission, ...Object.fromEntries(allowed.map((name) => [name, 'allow'])) };
  },
  'tool.execute.before': async (input, output) => {
    const socket = process.env.KESTROVA_GUARD_SOCKET;
    const reply = socket ? await bridgeAsk(socket, { tool: input.tool, args: output.args ?? null }) : {};
    if (reply.allow !== true) {
      throw new Error(typeof reply.message === 'string' && reply.message ? reply.message : 'O Kestrova recusou: o sub-agente de consulta só lê o card.');
    }
  },
});
