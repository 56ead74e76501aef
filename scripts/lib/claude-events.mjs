// Turns the Agent SDK's messages into the adapter's events.
import { emit } from './adapter-protocol.mjs';

const READ_TOOLS = new Set(['Read', 'NotebookRead']);
const SEARCH_TOOLS = new Set(['Grep', 'Glob']);
const EDIT_TOOLS = new Set(['Write', 'Edit', 'MultiEdit', 'NotebookEdit']);

function activityOf(name, input) {
  const value = (key) => (input && typeof input[key] === 'string' ? input[key] : '');
  if (READ_TOOLS.has(name)) return { kind: 'read', label: 'Lendo', detail: value('file_path') || value('notebook_path') };
  if (SEARCH_TOOLS.has(name)) return { kind: 'search', label: 'Buscando', detail: value('pattern') };
  if (EDIT_TOOLS.has(name)) return { kind: 'edit', label: 'Editando', detail: value('file_path') || value('notebook_path') };
  if (name === 'Bash') return { kind: 'command', label: 'Executando', detail: value('command') };
  if (name === 'WebFetch' || name === 'WebSearch') return { kind: 'web', label: 'Web', detail: value('url') || value('query') };
  if (name === 'TodoWrite') return { kind: 'plan', label: 'Plano', detail: '' };
  if (name === 'Task' || name === 'Agent') return { kind: 'subagent', label: 'Sub-agente', detail: value('description') };
  if (name.startsWith('mcp__')) return { kind: 'mcp', label: name.split('__')[1] ?? name, detail: name.split('__')[2] ?? '' };
  return { kind: name.toLowerCase(), label: name, detail: '' };
}

function resultText(content) {
  if (typeof content === 'string') return content;
  if (!Array.isArray(content)) return '';
  return content.filter((block) => block?.type === 'text').map((block) => block.text).join('\n');
}

export function tokensOf(usage, costUsd) {
  if (!usage) return null;
  return {
    input: usage.input_tokens ?? 0,
    output: usage.output_tokens ?? 0,
    cacheRead: usage.cache_read_input_tokens ?? 0,
    cacheWrite: usage.cache_creation_input_tokens ?? 0,
    costUsd: typeof costUsd === 'number' ? costUsd : null,
  };
}

const WINDOW_LABELS = {
  five_hour: 'Sessão (5 h)',
  seven_day: 'Semana',
  seven_day_opus: 'Semana (Opus)',
  seven_day_sonnet: 'Semana (Sonnet)',
  overage: 'Uso extra',
};

// Usage readings, one window per limit type, as the account layer reads them.
export class ClaudeLimits {
  #windows = new Map();

  update(info) {
    if (!info || typeof info.utilization !== 'number') return null;
    const id = info.rateLimitType ?? 'five_hour';
    const usedPercent = info.utilization <= 1 ? info.utilization * 100 : info.utilization;
    this.#windows.set(id, { id, label: WINDOW_LABELS[id] ?? id, usedPercent, resetsAt: info.resetsAt ?? null });
    return this.reading();
  }

  reading() {
    return this.#windows.size ? { provider: 'Claude', windows: [...this.#windows.values()] } : null;
  }
}

// Assistant and user messages of the main thread: tool calls and results.
export function toolEvents(message, { turn, cards }) {
  if (message.parent_tool_use_id) return; // a sub-agent's inner steps
  const blocks = Array.isArray(message.message?.content) ? message.message.content : [];
  for (const block of blocks) {
    if (message.type === 'assistant' && block.type === 'tool_use') {
      const input = block.input ?? {};
      emit('tool_use', { id: block.id, name: block.name, input });
      emit('activity', { id: block.id, ...activityOf(block.name, input) });
      if (READ_TOOLS.has(block.name) || SEARCH_TOOLS.has(block.name)) {
        turn?.noteRead(input.file_path ?? input.notebook_path ?? `${block.name}:${input.pattern ?? ''}`);
        cards.usedPath(input.file_path ?? input.path);
      }
      if (block.name.startsWith('mcp__')) cards.usedServer(block.name.split('__')[1]);
    } else if (message.type === 'user' && block.type === 'tool_result') {
      const payload = { id: block.tool_use_id, text: resultText(block.content), error: block.is_error === true };
      const detail = message.tool_use_result;
      if (detail && typeof detail === 'object') {
        if (Array.isArray(detail.structuredPatch)) payload.patch = detail.structuredPatch;
        if (typeof detail.type === 'string') payload.writeType = detail.type;
      }
      emit('tool_result', payload);
      emit('activity_done', { id: block.tool_use_id });
    }
  }
}

// Background and foreground processes of the tool (shells, sub-agents).
export function taskEvents(message, foreground) {
  if (message.ambient || message.skip_transcript) return;
  if (message.subtype === 'task_started') {
    const backgrounded = message.is_backgrounded !== false;
    if (!backgrounded) foreground.add(message.task_id);
    emit('bg_task', {
      taskId: message.task_id,
      description: message.description ?? '',
      command: message.prompt ?? message.description ?? '',
      output: '',
      backgrounded,
      started: Date.now(),
    });
  } else if (message.subtype === 'task_updated' && message.patch?.is_backgrounded === true) {
    foreground.delete(message.task_id);
    emit('bg_task', {
      taskId: message.task_id,
      description: message.patch.description ?? '',
      command: '',
      output: '',
      backgrounded: true,
      started: Date.now(),
    });
  } else if (message.subtype === 'task_progress' && message.summary) {
    emit('bg_task_output', { taskId: message.task_id, tail: message.summary });
  } else if (message.subtype === 'task_notification') {
    const wasForeground = foreground.delete(message.task_id);
    emit('bg_task_done', {
      taskId: message.task_id,
      status: message.status,
      summary: message.summary ?? '',
      tail: '',
      output: message.output_file ?? '',
      foreground: wasForeground,
    });
  }
}
