#!/usr/bin/env node
// Codex through its app server (`codex app-server`, JSON-RPC on stdio):
// threads are conversations, turns are tasks; command and patch approvals
// and questions go through the program as approvals.
import { emit, diagnostic, errorText, runAdapter, toolSaid } from './lib/adapter-protocol.mjs';
import { Approvals } from './lib/approvals.mjs';
import { codexExecutable, effortOf, threadParams, turnSandbox } from './lib/codex-config.mjs';
import { codexLimits, itemEvent, tokensOf } from './lib/codex-items.mjs';
import { JsonRpcProcess } from './lib/jsonrpc-process.mjs';
import { LinkedCards } from './lib/linked-cards.mjs';
import { shellScriptOf } from './lib/shell-script.mjs';
import { LoginWatch, codexLoggedIn } from './lib/tool-login.mjs';
import { Turn, autoTurn } from './lib/turn.mjs';

const CLIENT_INFO = { name: 'kestrova', title: 'Kestrova', version: process.env.KESTROVA_VERSION ?? '' };
const RESUMED_MESSAGES = 20;
const LISTED_THREADS = 50;

async function openServer(init, handlers) {
  const server = new JsonRpcProcess(codexExecutable(init), ['app-server'], {
    env: process.env,
    cwd: typeof init.cwd === 'string' && init.cwd ? init.cwd : undefined,
    onStderr: (line) => diagnostic(line),
    ...handlers,
  });
  await server.request('initialize', { clientInfo: CLIENT_INFO, capabilities: null });
  server.notify('initialized');
  return server;
}

function difference(after, before) {
  if (!after) return null;
  const keys = ['inputTokens', 'cachedInputTokens', 'cacheWriteInputTokens', 'outputTokens'];
  return Object.fromEntries(keys.map((key) => [key, (after[key] ?? 0) - (before?.[key] ?? 0)]));
}

function inputOf(text, images) {
  const input = [{ type: 'text', text, text_elements: [] }];
  for (const image of images) {
    if (image && typeof image.data === 'string') input.push({ type: 'image', url: `data:${image.mediaType};base64,${image.data}` });
  }
  return input;
}

function messagesOf(thread) {
  const messages = [];
  for (const turn of thread?.turns ?? []) {
    for (const item of turn.items ?? []) {
      if (item.type === 'userMessage') {
        const text = (item.content ?? []).filter((c) => c.type === 'text').map((c) => c.text).join('\n');
        if (text) messages.push({ role: 'user', text });
      } else if (item.type === 'agentMessage' && item.text) {
        messages.push({ role: 'assistant', text: item.text });
      }
    }
  }
  return messages.slice(-RESUMED_MESSAGES);
}

class CodexSession {
  constructor(init) {
    this.init = init;
    this.threadId = typeof init.resume === 'string' && init.resume ? init.resume : '';
    this.loaded = false; // the thread is live in the running server
    this.server = null;
    this.approvals = new Approvals();
    this.cards = new LinkedCards(init);
    this.turn = null;
    this.turnId = '';
    this.total = null;
    this.totalAtStart = null;
    codexExecutable(init);
    // Its app server tells the login; one that cannot start is reported by
    // the first task.
    this.login = new LoginWatch(async () => {
      const server = await this.#ensureServer().catch(() => null);
      return !server || codexLoggedIn(server);
    });
  }

  async #ensureServer() {
    if (this.server && !this.server.exited) return this.server;
    this.loaded = false;
    const server = await openServer(this.init, {
      onNotification: (method, params) => this.#notification(method, params),
      onRequest: (method, params) => this.#request(method, params),
      onExit: (error) => this.#serverEnded(server, error),
    });
    this.server = server;
    return server;
  }

  #serverEnded(server, error) {
    if (this.server !== server) return;
    this.server = null;
    this.loaded = false;
    this.approvals.dropAll();
    if (this.turn) this.#finishTurn({ error: true, errors: [`O Codex terminou: ${errorText(error)}`] });
  }

  async #ensureThread() {
    const server = await this.#ensureServer();
    if (this.loaded && this.threadId) return this.threadId;
    const params = threadParams(this.init);
    const response = this.threadId
      ? await server.request('thread/resume', { threadId: this.threadId, ...params })
      : await server.request('thread/start', params);
    this.#adopt(response);
    return this.threadId;
  }

  #adopt(response) {
    this.threadId = response.thread.id;
    this.loaded = true;
    emit('session', { sessionId: this.threadId, model: response.model ?? '', effort: response.reasoningEffort ?? effortOf(this.init) ?? '' });
  }

  #notification(method, params) {
    if (params.threadId && params.threadId !== this.threadId) return; // a sub-agent's thread
    switch (method) {
      case 'turn/started':
        this.turnId = params.turn.id;
        this.turn ??= autoTurn();
        return;
      case 'item/agentMessage/delta':
        (this.turn ??= autoTurn()).addText(params.delta);
        return;
      case 'item/started':
      case 'item/completed':
        if (params.item.type === 'contextCompaction' && method === 'item/completed') {
          emit('compacted', { trigger: this.turn?.kind === 'compact' ? 'manual' : 'auto' });
        }
        itemEvent(method, params.item, { turn: this.turn, cards: this.cards });
        return;
      case 'thread/tokenUsage/updated': {
        const usage = params.tokenUsage;
        this.total = usage.total;
        const window = usage.modelContextWindow ?? 0;
        emit('context', { used: usage.last?.inputTokens ?? 0, window, reset: false });
        return;
      }
      case 'account/rateLimits/updated': {
        const reading = codexLimits(params.rateLimits);
        if (reading) emit('limits', reading);
        return;
      }
      case 'error':
        if (!params.willRetry && this.turn) this.turn.errors.push(params.error?.message ? toolSaid('Codex', params.error.message) : 'Erro do Codex.');
        return;
      case 'turn/completed':
        return this.#completed(params.turn);
      default:
    }
  }

  #completed(turn) {
    if (!this.turn) return;
    const errors = [];
    const said = turn.error?.message ? toolSaid('Codex', turn.error.message) : '';
    if (turn.status === 'failed' && said && !this.turn.errors.includes(said)) errors.push(said);
    this.#finishTurn({ error: turn.status === 'failed', errors, cancelled: turn.status === 'interrupted' || this.turn.cancelled });
  }

  #finishTurn(fields) {
    const turn = this.turn;
    this.turn = null;
    this.turnId = '';
    const tokens = tokensOf(difference(this.total, this.totalAtStart));
    turn.finish({ sessionId: this.threadId, tokens, usage: tokens, ...fields });
  }

  async #request(method, params) {
    switch (method) {
      case 'item/commandExecution/requestApproval': {
        // A consultant's requests go to the program's policy, which judges
        // the script the shell will run under the request's own name.
        const consultant = this.init.consultant === true;
        const command = consultant ? shellScriptOf(params.command ?? '') : params.command ?? '';
        const input = { command, cwd: params.cwd ?? '', reason: params.reason ?? '' };
        const answer = await this.approvals.ask({ toolName: consultant ? method : 'shell', input });
        return { decision: answer.allow ? 'accept' : 'decline' };
      }
      case 'item/fileChange/requestApproval': {
        const input = { reason: params.reason ?? '', grantRoot: params.grantRoot ?? null, itemId: params.itemId };
        const answer = await this.approvals.ask({ toolName: 'apply_patch', input });
        return { decision: answer.allow ? 'accept' : 'decline' };
      }
      case 'item/permissions/requestApproval': {
        const input = { reason: params.reason ?? '', permissions: params.permissions };
        const answer = await this.approvals.ask({ toolName: 'permissions', input });
        return { permissions: answer.allow ? params.permissions ?? {} : {}, scope: 'turn' };
      }
      case 'item/tool/requestUserInput':
        return this.#questions(params);
      case 'mcpServer/elicitation/request':
        return { action: 'decline', content: null, _meta: null };
      default:
        throw new Error(`Pedido não suportado pelo adaptador: ${method}`);
    }
  }

  async #questions(params) {
    const questions = (params.questions ?? []).map((q) => ({
      id: q.id,
      header: q.header ?? '',
      question: q.question ?? '',
      multiSelect: false,
      options: q.options ?? [],
      allowOther: q.isOther === true,
      secret: q.isSecret === true,
    }));
    const answer = await this.approvals.ask({ toolName: 'request_user_input', input: { questions: params.questions }, questions });
    const answers = {};
    if (answer.allow && answer.answers && typeof answer.answers === 'object') {
      for (const [id, chosen] of Object.entries(answer.answers)) answers[id] = { answers: Array.isArray(chosen) ? chosen.map(String) : [String(chosen)] };
    }
    return { answers };
  }

  async #startTurn(turn, start) {
    this.turn = turn;
    this.totalAtStart = this.total;
    try {
      await start();
    } catch (error) {
      if (this.turn === turn) this.#finishTurn({ error: true, errors: [toolSaid('Codex', errorText(error))] });
    }
  }

  // Without a login the task is refused at once; the program leads the user to log in.
  async send({ text, images }) {
    if (!(await this.login.beforeTask())) return new Turn('task').finish({ error: true });
    return this.#startTurn(new Turn('task'), async () => {
      const threadId = await this.#ensureThread();
      const params = { threadId, input: inputOf(typeof text === 'string' ? text : '', Array.isArray(images) ? images : []) };
      const effort = effortOf(this.init);
      if (effort) params.effort = effort;
      const sandbox = turnSandbox(this.init);
      if (sandbox) params.sandboxPolicy = sandbox;
      const response = await this.server.request('turn/start', params);
      this.turnId ||= response.turn?.id ?? '';
    });
  }

  async compact() {
    if (!this.threadId) {
      new Turn('compact').finish({});
      return diagnostic('Ainda não há conversa para compactar.');
    }
    return this.#startTurn(new Turn('compact'), async () => {
      const threadId = await this.#ensureThread();
      await this.server.request('thread/compact/start', { threadId });
    });
  }

  async interrupt() {
    if (!this.turn) return;
    this.turn.cancelled = true;
    this.approvals.dropAll();
    if (this.server && this.turnId) await this.server.request('turn/interrupt', { threadId: this.threadId, turnId: this.turnId });
  }

  reset() {
    this.approvals.dropAll();
    this.threadId = '';
    this.loaded = false;
    emit('context', { used: 0, window: 0, reset: true });
  }

  // Tool servers and sandbox are fixed when a thread loads: the next task
  // reopens the server and resumes the same thread with the new settings.
  reconfigure(init) {
    this.init = { ...init, type: 'init' };
    this.cards = new LinkedCards(this.init);
    this.approvals.dropAll();
    const server = this.server;
    this.server = null;
    this.loaded = false;
    server?.close();
  }

  async resume({ sessionId }) {
    const server = await this.#ensureServer();
    let response;
    try {
      response = await server.request('thread/resume', { threadId: sessionId, ...threadParams(this.init) });
    } catch (error) {
      return diagnostic(`Não foi possível retomar a conversa ${sessionId}: ${errorText(error)}`);
    }
    this.#adopt(response);
    emit('resumed', { messages: messagesOf(response.thread) });
    return undefined;
  }

  async listSessions() {
    try {
      const server = await this.#ensureServer();
      const params = { limit: LISTED_THREADS, sortKey: 'updated_at' };
      if (this.init.cwd) params.cwd = this.init.cwd;
      const response = await server.request('thread/list', params);
      const items = response.data.map((thread) => ({
        id: thread.id,
        title: thread.name || thread.preview || thread.id,
        updated: thread.updatedAt * 1000,
        branch: thread.gitInfo?.branch ?? '',
      }));
      emit('sessions', { items, current: this.threadId });
    } catch (error) {
      emit('sessions', { items: [], current: this.threadId, error: errorText(error) });
    }
  }

  background() {
    diagnostic('O Codex não permite mandar o turno em andamento para segundo plano.');
  }

  stopTask({ taskId }) {
    diagnostic(`O Codex não informa processos em segundo plano; nada a parar (${taskId}).`);
  }

  permission(command) {
    if (!this.approvals.answer(command)) diagnostic('Resposta a um pedido que já não estava pendente.');
  }

  close() {
    this.approvals.dropAll();
    this.server?.close();
    this.server = null;
  }
}

async function catalog(init) {
  const server = await openServer(init, { onNotification: () => {}, onRequest: async () => ({}), onStderr: () => {} });
  try {
    const models = [];
    let cursor = null;
    do {
      const page = await server.request('model/list', cursor ? { cursor } : {});
      models.push(...page.data);
      cursor = page.nextCursor;
    } while (cursor);
    return { models };
  } finally {
    server.close();
  }
}

// The session is ready once its login is known: a tool without one does not claim it.
runAdapter({
  start: async (init) => {
    const session = new CodexSession(init);
    await session.login.look();
    return session;
  },
  catalog,
});
