#!/usr/bin/env node
// Cursor CLI in print mode (`cursor-agent -p --output-format stream-json`):
// one process per turn, the conversation carried by --resume. The CLI asks
// nothing while it runs: commands it may not run are refused by its own
// permissions, or all allowed with --force when permissions are bypassed.
import { diagnostic, emit, runAdapter, toolSaid } from './lib/adapter-protocol.mjs';
import { resolveExecutable } from './lib/executable.mjs';
import { LinkedCards } from './lib/linked-cards.mjs';
import { systemPromptOf } from './lib/system-prompt.mjs';
import { endedEarly, runTurnProcess } from './lib/turn-process.mjs';
import { PrintModeSession } from './lib/print-mode-session.mjs';
import { LoginWatch, cursorLoggedIn } from './lib/tool-login.mjs';
import { Turn } from './lib/turn.mjs';

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

// The tool call's kind and arguments: {"readToolCall": {"args": ...}}.
function toolCallOf(event) {
  const [key, value] = Object.entries(event.tool_call ?? {})[0] ?? ['tool', {}];
  return { name: key.replace(/ToolCall$/, ''), args: value?.args ?? {}, result: value?.result };
}

function withInstructions(init, text, first) {
  // The CLI has no system prompt option: the instructions open the conversation.
  const instructions = systemPromptOf(init);
  return first && instructions ? `${instructions}\n\n---\n\n${text}` : text;
}

class CursorSession extends PrintModeSession {
  constructor(init) {
    super('Cursor CLI');
    if (typeof init.prepareError === 'string' && init.prepareError) throw new Error(init.prepareError);
    this.init = init;
    this.program = resolveExecutable(init.cli);
    if (!this.program) throw new Error('O Cursor CLI (cursor-agent) não foi encontrado. Instale-o e abra a sessão de novo.');
    this.sessionId = typeof init.resume === 'string' && UUID.test(init.resume) ? init.resume : '';
    this.cards = new LinkedCards(init);
    this.login = new LoginWatch(() => cursorLoggedIn(this.program, this.#env()));
  }

  #env() {
    return this.init.configDir ? { ...process.env, CURSOR_CONFIG_DIR: this.init.configDir } : process.env;
  }

  #args(prompt) {
    const args = ['-p', '--output-format', 'stream-json', '--trust'];
    if (typeof this.init.pluginDir === 'string' && this.init.pluginDir) args.push('--approve-mcps', '--plugin-dir', this.init.pluginDir);
    if (this.init.bypassPermissions === true && this.init.readOnly !== true) args.push('--force');
    if (this.sessionId) args.push('--resume', this.sessionId);
    if (typeof this.init.model === 'string' && this.init.model) args.push('--model', this.init.model);
    args.push('--', prompt);
    return args;
  }

  #event(event, state) {
    const turn = this.turn;
    if (event.session_id && event.session_id !== this.sessionId) {
      this.sessionId = event.session_id;
      emit('session', { sessionId: this.sessionId, model: event.model ?? this.init.model ?? '', effort: '' });
    }
    if (event.type === 'assistant') {
      for (const block of event.message?.content ?? []) if (block.type === 'text') turn.addText(block.text);
    } else if (event.type === 'tool_call') {
      const call = toolCallOf(event);
      if (event.subtype === 'started') {
        emit('tool_use', { id: event.call_id, name: call.name, input: call.args });
        emit('activity', { id: event.call_id, kind: call.name, label: call.name, detail: call.args.path ?? call.args.command ?? '' });
        if (call.name === 'read' || call.name === 'grep' || call.name === 'glob') {
          turn.noteRead(call.args.path ?? `${call.name}:${call.args.pattern ?? ''}`);
          this.cards.usedPath(call.args.path);
        }
      } else {
        emit('tool_result', { id: event.call_id, text: JSON.stringify(call.result ?? null), error: Boolean(call.result?.error) });
        emit('activity_done', { id: event.call_id });
      }
    } else if (event.type === 'result') {
      state.result = event;
    }
  }

  async #runTurn(turn, prompt) {
    this.turn = turn;
    const state = { result: null };
    this.run = runTurnProcess(this.program, this.#args(prompt), {
      cwd: this.init.cwd || undefined,
      env: this.#env(),
      onEvent: (event) => this.#event(event, state),
    });
    const outcome = await this.run.done;
    this.run = null;
    this.turn = null;
    const result = state.result;
    if (turn.cancelled) return turn.finish({ sessionId: this.sessionId });
    if (!result) return turn.finish({ error: true, errors: [endedEarly('Cursor CLI', outcome)], sessionId: this.sessionId });
    if (!turn.text && typeof result.result === 'string') turn.text = result.result;
    const failed = result.is_error === true || result.subtype !== 'success';
    return turn.finish({
      error: failed,
      errors: failed ? [result.result || result.error ? toolSaid('Cursor CLI', String(result.result || result.error)) : 'O Cursor CLI terminou com erro.'] : [],
      sessionId: this.sessionId,
      usage: result.usage ?? null,
    });
  }

  // Without a login the task is refused at once; the program leads the user to log in.
  async send({ text }) {
    if (!(await this.login.beforeTask())) return new Turn('task').finish({ error: true });
    const prompt = withInstructions(this.init, typeof text === 'string' ? text : '', !this.sessionId);
    // Runs in the background of the command loop: interrupt must get through.
    this.#runTurn(new Turn('task'), prompt);
    return undefined;
  }



  reconfigure(init) {
    this.init = { ...init, type: 'init' };
    this.cards = new LinkedCards(this.init);
  }

  resume({ sessionId }) {
    if (typeof sessionId !== 'string' || !UUID.test(sessionId)) return diagnostic(`Conversa inválida para o Cursor CLI: ${sessionId}.`);
    this.sessionId = sessionId;
    emit('resumed', { messages: [] });
    emit('session', { sessionId, model: this.init.model ?? '', effort: '' });
    return undefined;
  }






}

// The session is ready once its login is known: a tool without one does not claim it.
runAdapter({
  start: async (init) => {
    const session = new CursorSession(init);
    await session.login.look();
    return session;
  },
});
