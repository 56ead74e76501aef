// The adapter's side of the program's JSON-line protocol: the init message
// first on stdin, then commands; events {type, payload} on stdout; free
// text on stderr (the program shows each line as a diagnostic).
import { readJsonLines } from './line-framing.mjs';
import { childrenEnded } from './own-children.mjs';

// The program discards longer lines, in both directions.
export const MAX_LINE_BYTES = 2_000_000;
// How long an ending adapter waits for the tool processes it started; the
// program kills the whole tree after its own, shorter wait.
const CHILDREN_END_MS = 5_000;
// A single text member of an event that would not fit is cut to this.
const CLIPPED_TEXT_BYTES = 100_000;
const CLIP_MARK = '\n[conteúdo truncado]';

const HANDLERS = {
  send: 'send',
  reset: 'reset',
  reconfigure: 'reconfigure',
  interrupt: 'interrupt',
  compact: 'compact',
  background: 'background',
  stop_task: 'stopTask',
  permission: 'permission',
  resume: 'resume',
  list_sessions: 'listSessions',
};

export function emit(type, payload = {}) {
  let line = JSON.stringify({ type, payload });
  if (Buffer.byteLength(line) > MAX_LINE_BYTES) line = JSON.stringify({ type, payload: clipTexts(payload) });
  process.stdout.write(`${line}\n`);
}

export function diagnostic(text) {
  for (const line of String(text).split('\n')) process.stderr.write(`${line}\n`);
}

function clipTexts(value) {
  if (typeof value === 'string') {
    if (Buffer.byteLength(value) <= CLIPPED_TEXT_BYTES) return value;
    // Cut on a character boundary: decoding drops a split last character.
    const cut = Buffer.from(value).subarray(0, CLIPPED_TEXT_BYTES).toString('utf8').replace(/\uFFFD$/, '');
    return cut + CLIP_MARK;
  }
  if (Array.isArray(value)) return value.map(clipTexts);
  if (value && typeof value === 'object') {
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [key, clipTexts(item)]));
  }
  return value;
}

export function errorText(error) {
  return error instanceof Error ? error.message : String(error);
}

// A refused, unreachable, timed-out or dropped connection, as the tools and
// Node word it (the program's C++ side knows the same phrases).
const NO_CONNECTION =
  /connection refused|econnrefused|couldn't connect|failed to connect|could not resolve|enotfound|eai_again|etimedout|econnreset|unable to connect|connection error|fetch failed/i;

// Portuguese already: a letter with an accent Portuguese writes and English
// does not (the program's C++ side reads alike).
const PORTUGUESE = /[áâãàçéêíóôõú]/i;

// "O <label> respondeu com erro: <detail>", the detail being what the tool
// itself wrote, as it is when it is already Portuguese; a connection it could
// not make is explained first, with the tool's words after "Mensagem do <label>:".
export function toolSaid(label, text) {
  const lead = `O ${label} respondeu com erro`;
  const said = String(text).trim();
  if (!said) return `${lead}.`;
  if (PORTUGUESE.test(said) || !NO_CONNECTION.test(said)) return `${lead}: ${said}`;
  return `${lead}: Não conseguiu se conectar ao serviço do modelo; confira a internet, o proxy ou o endereço da API que ele usa. Mensagem do ${label}: ${said}`;
}

// Runs one adapter process. `start(init)` builds the session object whose
// methods answer the commands (see HANDLERS) plus an optional close();
// `catalog(init)` answers the one-shot catalogue mode when the tool has one.
export function runAdapter({ start, catalog }) {
  let session = null;
  let failed = false;
  let chain = Promise.resolve();
  let closing = false;

  const close = async () => {
    if (closing) return;
    closing = true;
    try {
      await chain;
      await session?.close?.();
      await childrenEnded(CHILDREN_END_MS);
    } catch (error) {
      diagnostic(errorText(error));
    }
    emit('closed', {});
    process.exit(0);
  };

  const fail = (error) => {
    // The program ends the session on "error"; we wait for its close.
    failed = true;
    emit('error', { message: errorText(error) });
  };

  const onInit = (init) => {
    if (init.catalogOnly) {
      chain = answerCatalog(catalog, init);
      return;
    }
    chain = Promise.resolve()
      .then(() => start(init))
      .then((created) => {
        session = created;
        emit('ready', {});
      }, fail);
  };

  const onCommand = (command) => {
    if (command.type === 'close') return void close();
    const name = HANDLERS[command.type];
    if (!name) return diagnostic(`Comando desconhecido ignorado: ${JSON.stringify(command.type)}.`);
    chain = chain.then(() => {
      if (failed || !session) return undefined;
      return session[name](command);
    }).catch(fail);
  };

  let initSeen = false;
  readJsonLines(
    process.stdin,
    MAX_LINE_BYTES,
    (message) => {
      if (initSeen) return onCommand(message);
      if (message.type !== 'init') return diagnostic('Mensagem ignorada: o adaptador espera primeiro a mensagem "init".');
      initSeen = true;
      return onInit(message);
    },
    () => diagnostic('Linha ignorada: não é um objeto JSON.'),
  );
  process.stdin.on('end', close);
  process.stdin.on('error', close);
  process.stdout.on('error', () => process.exit(0)); // the program is gone
  process.on('SIGTERM', close);
}

async function answerCatalog(catalog, init) {
  try {
    if (!catalog) throw new Error('Este adaptador não tem catálogo de modelos.');
    emit('catalog', await catalog(init));
  } catch (error) {
    const message = errorText(error);
    // Both readers of this line: payload.message and a top-level message.
    process.stdout.write(`${JSON.stringify({ type: 'error', message, payload: { message } })}\n`);
  }
  await childrenEnded(CHILDREN_END_MS);
  process.exit(0);
}

// The result of a turn with every member the program and the interface read.
export function turnResult({
  text = '',
  error = false,
  errors = [],
  cancelled = false,
  sessionId = '',
  tokens = null,
  usage = null,
  costUsd = null,
  reads = 0,
  limits = null,
}) {
  const payload = { text, error, errors, cancelled, sessionId, reads };
  if (tokens) payload.tokens = tokens;
  if (usage) payload.usage = usage;
  if (costUsd !== null) payload.costUsd = costUsd;
  if (limits) payload.limits = limits;
  return payload;
}
