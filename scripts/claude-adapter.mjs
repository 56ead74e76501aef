#!/usr/bin/env node
// Claude Code through its Agent SDK: one SDK query per conversation, fed
// with the user's tasks; permission requests and questions go through the
// program as approvals.
import { getSessionInfo, getSessionMessages, listSessions, query } from '@anthropic-ai/claude-agent-sdk';
import { diagnostic, emit, errorText, runAdapter, toolSaid } from './lib/adapter-protocol.mjs';
import { Approvals } from './lib/approvals.mjs';
import { AsyncQueue } from './lib/async-queue.mjs';
import { ClaudeLimits, taskEvents, tokensOf, toolEvents } from './lib/claude-events.mjs';
import { claudeExecutable, claudeOptions } from './lib/claude-options.mjs';
import { LinkedCards } from './lib/linked-cards.mjs';
import { LoginWatch, claudeLoggedIn } from './lib/tool-login.mjs';
import { Turn, autoTurn } from './lib/turn.mjs';

// Messages shown after a switch to an earlier conversation.
const RESUMED_MESSAGES = 20;

function userMessage(text, images = []) {
  const content = [{ type: 'text', text }];
  for (const image of images) {
    if (!image || typeof image.data !== 'string') continue;
    content.push({ type: 'image', source: { type: 'base64', media_type: image.mediaType, data: image.data } });
  }
  return { type: 'user', message: { role: 'user', content }, parent_tool_use_id: null };
}

function messageText(message) {
  const content = message?.content;
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.filter((block) => block?.type === 'text').map((block) => block.text).join('\n');
}

// Questions of the AskUserQuestion tool, in the form the interface asks them.
function questionsOf(input) {
  if (!Array.isArray(input?.questions)) return null;
  return input.questions.map((q) => ({
    id: q.question,
    header: q.header ?? '',
    question: q.question,
    multiSelect: q.multiSelect === true,
    options: Array.isArray(q.options) ? q.options.map((o) => ({ label: o.label, description: o.description ?? '' })) : [],
    allowOther: true,
    secret: false,
  }));
}

class ClaudeSession {
  constructor(init) {
    this.init = init;
    this.sessionId = typeof init.resume === 'string' && init.resume ? init.resume : '';
    this.resumeId = this.sessionId;
    this.approvals = new Approvals();
    this.cards = new LinkedCards(init);
    this.limits = new ClaudeLimits();
    this.foreground = new Set();
    this.query = null;
    this.input = null;
    this.turn = null;
    // Checks what a bad cli or a missing executable would only show later.
    claudeOptions(init, {});
    this.login = new LoginWatch(() => claudeLoggedIn(claudeExecutable(this.init)));
  }

  #open() {
    this.input = new AsyncQueue();
    const options = claudeOptions(this.init, {
      resume: this.resumeId,
      canUseTool: (name, input, extra) => this.#permission(name, input, extra),
      stderr: (text) => diagnostic(text.trimEnd()),
    });
    this.query = query({ prompt: this.input, options });
    const current = this.query;
    this.#pump(current).catch((error) => this.#failed(current, new Error(toolSaid('Claude Code', errorText(error)))));
  }

  async #pump(current) {
    for await (const message of current) this.#handle(message);
    if (this.query === current) this.#failed(current, new Error('O Claude Code encerrou a conversa.'));
  }

  #failed(current, error) {
    if (this.query !== current) return; // a closed conversation ends quietly
    this.query = null;
    this.input = null;
    this.resumeId = this.sessionId;
    this.approvals.dropAll();
    if (this.turn) {
      const turn = this.turn;
      this.turn = null;
      turn.finish({ error: true, errors: [errorText(error)], sessionId: this.sessionId });
    } else {
      diagnostic(errorText(error));
    }
  }

  #currentTurn() {
    this.turn ??= autoTurn();
    return this.turn;
  }

  #handle(message) {
    switch (message.type) {
      case 'system':
        return this.#system(message);
      case 'stream_event': {
        const event = message.event;
        if (message.parent_tool_use_id || event?.type !== 'content_block_delta') return;
        if (event.delta?.type === 'text_delta') this.#currentTurn().addText(event.delta.text);
        return;
      }
      case 'assistant':
      case 'user':
        if (message.type === 'assistant') this.#currentTurn();
        return toolEvents(message, { turn: this.turn, cards: this.cards });
      case 'rate_limit_event': {
        const reading = this.limits.update(message.rate_limit_info);
        if (reading) emit('limits', reading);
        return;
      }
      case 'result':
        return this.#result(message);
      default:
    }
  }

  #system(message) {
    if (message.subtype === 'init') {
      this.sessionId = message.session_id;
      emit('session', { sessionId: message.session_id, model: message.model ?? '', effort: this.init.effort ?? '' });
    } else if (message.subtype === 'compact_boundary') {
      const meta = message.compact_metadata ?? {};
      emit('compacted', { trigger: meta.trigger ?? 'auto', preTokens: meta.pre_tokens, postTokens: meta.post_tokens });
      emit('context', { used: meta.post_tokens ?? 0, window: 0, reset: true });
    } else if (message.subtype?.startsWith('task_')) {
      taskEvents(message, this.foreground);
    }
  }

  #result(message) {
    const turn = this.#currentTurn();
    this.turn = null;
    this.sessionId = message.session_id ?? this.sessionId;
    const failed = message.is_error === true || message.subtype !== 'success';
    const errors = (Array.isArray(message.errors) ? message.errors : []).map((error) => toolSaid('Claude Code', error));
    if (failed && !errors.length && typeof message.result === 'string' && message.result)
      errors.push(toolSaid('Claude Code', message.result));
    const model = Object.values(message.modelUsage ?? {})[0];
    if (model?.contextWindow) {
      const usage = message.usage ?? {};
      const used = (usage.input_tokens ?? 0) + (usage.cache_read_input_tokens ?? 0) + (usage.cache_creation_input_tokens ?? 0);
      emit('context', { used, window: model.contextWindow, reset: false });
    }
    turn.finish({
      error: turn.cancelled ? false : failed,
      errors: turn.cancelled ? [] : errors,
      sessionId: this.sessionId,
      tokens: tokensOf(message.usage, message.total_cost_usd),
      usage: message.usage ?? null,
      costUsd: typeof message.total_cost_usd === 'number' ? message.total_cost_usd : null,
      limits: this.limits.reading(),
    });
  }

  async #permission(toolName, input, extra) {
    const questions = toolName === 'AskUserQuestion' ? questionsOf(input) : null;
    const answer = await this.approvals.ask({ toolName, input, questions });
    if (!answer.allow) return { behavior: 'deny', message: answer.message ?? 'O usuário recusou.', toolUseID: extra?.toolUseID };
    const updated = answer.input && typeof answer.input === 'object' && !Array.isArray(answer.input) ? answer.input : input;
    if (questions && answer.answers && typeof answer.answers === 'object') {
      const answers = {};
      for (const [question, chosen] of Object.entries(answer.answers)) {
        answers[question] = Array.isArray(chosen) ? chosen.join(', ') : String(chosen);
      }
      return { behavior: 'allow', updatedInput: { ...updated, answers }, toolUseID: extra?.toolUseID };
    }
    return { behavior: 'allow', updatedInput: updated, toolUseID: extra?.toolUseID };
  }

  #push(turn, message) {
    if (!this.query) this.#open();
    this.turn = turn;
    this.input.push(message);
  }

  // Ends the running conversation; the next task opens it again, resumed
  // from resumeId when one is set.
  #closeQuery() {
    const current = this.query;
    this.query = null;
    this.input?.end();
    this.input = null;
    this.approvals.dropAll();
    current?.close();
  }

  // Without a login the task is refused at once; the program leads the user to log in.
  async send({ text, images }) {
    if (!(await this.login.beforeTask())) return new Turn('task').finish({ error: true });
    this.#push(new Turn('task'), userMessage(typeof text === 'string' ? text : '', Array.isArray(images) ? images : []));
    return undefined;
  }

  compact() {
    this.#push(new Turn('compact'), userMessage('/compact'));
  }

  async interrupt() {
    if (!this.turn || !this.query) return;
    this.turn.cancelled = true;
    this.approvals.dropAll();
    await this.query.interrupt();
  }

  reset() {
    this.#closeQuery();
    this.sessionId = '';
    this.resumeId = '';
    emit('context', { used: 0, window: 0, reset: true });
  }

  reconfigure(init) {
    this.#closeQuery();
    this.init = { ...init, type: 'init' };
    this.cards = new LinkedCards(this.init);
    this.resumeId = this.sessionId;
  }

  async resume({ sessionId }) {
    const dir = this.init.cwd || undefined;
    const info = typeof sessionId === 'string' && sessionId ? await getSessionInfo(sessionId, { dir }) : undefined;
    if (!info) {
      diagnostic(`Conversa não encontrada: ${sessionId}.`);
      return;
    }
    this.#closeQuery();
    this.sessionId = sessionId;
    this.resumeId = sessionId;
    const messages = (await getSessionMessages(sessionId, { dir }))
      .filter((m) => (m.type === 'user' || m.type === 'assistant') && !m.parent_tool_use_id)
      .map((m) => ({ role: m.type, text: messageText(m.message) }))
      .filter((m) => m.text)
      .slice(-RESUMED_MESSAGES);
    emit('resumed', { messages });
    emit('session', { sessionId, model: this.init.model ?? '', effort: this.init.effort ?? '' });
  }

  async listSessions() {
    try {
      const sessions = await listSessions({ dir: this.init.cwd || undefined });
      const items = sessions.map((s) => ({
        id: s.sessionId,
        title: s.customTitle || s.summary || s.firstPrompt || s.sessionId,
        updated: s.lastModified,
        branch: s.gitBranch ?? '',
      }));
      emit('sessions', { items, current: this.sessionId });
    } catch (error) {
      emit('sessions', { items: [], current: this.sessionId, error: errorText(error) });
    }
  }

  async background() {
    if (!this.query || !(await this.query.backgroundTasks())) diagnostic('Nada em primeiro plano para mandar para segundo plano.');
  }

  async stopTask({ taskId }) {
    if (!this.query) return diagnostic('Não há processo em segundo plano nesta sessão.');
    try {
      await this.query.stopTask(taskId);
    } catch (error) {
      diagnostic(`Não foi possível parar o processo ${taskId}: ${errorText(error)}`);
    }
    return undefined;
  }

  permission(command) {
    if (!this.approvals.answer(command)) diagnostic('Resposta a um pedido que já não estava pendente.');
  }

  close() {
    this.#closeQuery();
  }
}

// The session is ready once its login is known: a tool without one does not claim it.
runAdapter({
  start: async (init) => {
    const session = new ClaudeSession(init);
    await session.login.look();
    return session;
  },
});
