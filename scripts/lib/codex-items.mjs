// Codex thread items as the adapter's tool events.
import { emit } from './adapter-protocol.mjs';

function started(item, { turn, cards }) {
  switch (item.type) {
    case 'commandExecution':
      emit('tool_use', { id: item.id, name: 'shell', input: { command: item.command, cwd: item.cwd } });
      emit('activity', { id: item.id, kind: 'command', label: 'Executando', detail: item.command });
      for (const action of item.commandActions ?? []) {
        if (action.type === 'read') {
          turn?.noteRead(action.path);
          cards.usedPath(action.path);
        } else if (action.type === 'search' || action.type === 'listFiles') {
          turn?.noteRead(`${action.type}:${action.path ?? ''}:${action.query ?? ''}`);
        }
      }
      return;
    case 'fileChange':
      emit('tool_use', { id: item.id, name: 'apply_patch', input: { changes: item.changes } });
      emit('activity', { id: item.id, kind: 'edit', label: 'Editando', detail: (item.changes ?? []).map((c) => c.path).join(', ') });
      return;
    case 'mcpToolCall':
      emit('tool_use', { id: item.id, name: `mcp__${item.server}__${item.tool}`, input: item.arguments ?? null });
      emit('activity', { id: item.id, kind: 'mcp', label: item.server, detail: item.tool });
      cards.usedServer(item.server);
      return;
    case 'webSearch':
      emit('activity', { id: item.id, kind: 'web', label: 'Web', detail: item.query ?? '' });
      return;
    default:
  }
}

function mcpText(result) {
  const content = result?.content;
  if (!Array.isArray(content)) return '';
  return content.filter((block) => block?.type === 'text').map((block) => block.text).join('\n');
}

function completed(item) {
  switch (item.type) {
    case 'commandExecution':
      emit('tool_result', {
        id: item.id,
        text: item.aggregatedOutput ?? '',
        error: item.status === 'failed' || item.status === 'declined' || (item.exitCode ?? 0) !== 0,
        exitCode: item.exitCode ?? null,
      });
      break;
    case 'fileChange':
      emit('tool_result', {
        id: item.id,
        text: '',
        error: item.status !== 'completed',
        diff: (item.changes ?? []).map((change) => change.diff ?? '').join('\n'),
        files: (item.changes ?? []).map((change) => change.path),
      });
      break;
    case 'mcpToolCall':
      emit('tool_result', { id: item.id, text: item.error?.message ?? mcpText(item.result), error: Boolean(item.error) });
      break;
    case 'webSearch':
      break;
    default:
      return;
  }
  emit('activity_done', { id: item.id });
}

export function itemEvent(method, item, context) {
  if (method === 'item/started') started(item, context);
  else completed(item);
}

// Codex's usage windows, as the account layer reads them.
export function codexLimits(snapshot) {
  const windows = [];
  for (const [id, window] of [['primary', snapshot?.primary], ['secondary', snapshot?.secondary]]) {
    if (!window || typeof window.usedPercent !== 'number') continue;
    const minutes = window.windowDurationMins;
    const label = minutes >= 1440 ? 'Semana' : minutes ? `${Math.round(minutes / 60)} h` : id;
    windows.push({ id, label, usedPercent: window.usedPercent, resetsAt: window.resetsAt ?? null });
  }
  return windows.length ? { provider: 'Codex', windows } : null;
}

export function tokensOf(usage) {
  if (!usage) return null;
  return {
    input: usage.inputTokens ?? 0,
    output: usage.outputTokens ?? 0,
    cacheRead: usage.cachedInputTokens ?? 0,
    cacheWrite: usage.cacheWriteInputTokens ?? 0,
    costUsd: null,
  };
}
