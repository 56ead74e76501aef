// A tool call's head line: its title and its short argument summary.
import { asFields, counted, relativePath, textField, type Fields } from './tool_text';

const MCP_PREFIX = 'mcp__';
const BASH_SUMMARY_MAX = 140;
const TASK_SUMMARY_MAX = 120;
const MCP_SUMMARY_MAX = 100;

const TITLES: Record<string, string> = {
  edit: 'Update',
  multiedit: 'Update',
  patch: 'Update',
  notebookedit: 'Update',
  write: 'Write',
  read: 'Read',
  read_project_file: 'Read',
  list_project_files: 'List',
  list: 'List',
  ls: 'List',
  bash: 'Bash',
  grep: 'Search',
  glob: 'Search',
  webfetch: 'Fetch',
  websearch: 'Web Search',
  todowrite: 'Update Todos',
  task: 'Task',
  agent: 'Task',
  askuserquestion: 'Pergunta',
};

// "mcp__server__tool" as "server · tool"; null for other names.
export function mcpTitle(name: string): string | null {
  if (!name.startsWith(MCP_PREFIX)) return null;
  const rest = name.slice(MCP_PREFIX.length);
  const split = rest.indexOf('__');
  return split < 0 ? null : `${rest.slice(0, split)} · ${rest.slice(split + 2)}`;
}

export const toolTitle = (name: string): string => mcpTitle(name) ?? TITLES[name.toLowerCase()] ?? name;

function bashSummary(command: string): string {
  const [first, ...rest] = command.split('\n');
  if (first.length > BASH_SUMMARY_MAX) return `${first.slice(0, BASH_SUMMARY_MAX)}…`;
  return rest.length > 0 ? `${first} …` : first;
}

function searchSummary(input: Fields, cwd: string): string {
  const where = textField(input, 'path', 'glob', 'include');
  const pattern = `pattern: "${textField(input, 'pattern')}"`;
  return where ? `${pattern}, path: "${relativePath(where, cwd)}"` : pattern;
}

function patchSummary(input: Fields, cwd: string): string {
  const changes = Array.isArray(input.changes) ? input.changes : [];
  if (changes.length === 1) return relativePath(textField(asFields(changes[0]), 'path'), cwd);
  return counted(changes.length, 'arquivo');
}

function mcpSummary(input: Fields): string {
  const first = Object.values(input).find((value): value is string => typeof value === 'string') ?? '';
  return first.length > MCP_SUMMARY_MAX ? `${first.slice(0, MCP_SUMMARY_MAX)}…` : first;
}

export function toolArguments(name: string, rawInput: unknown, cwd: string): string {
  const input = asFields(rawInput);
  switch (name.toLowerCase()) {
    case 'bash':
      return bashSummary(textField(input, 'command'));
    case 'grep':
    case 'glob':
      return searchSummary(input, cwd);
    case 'webfetch':
      return textField(input, 'url');
    case 'websearch':
      return textField(input, 'query');
    case 'task':
    case 'agent':
      return textField(input, 'description', 'prompt').slice(0, TASK_SUMMARY_MAX);
    case 'patch':
      return patchSummary(input, cwd);
  }
  const path = textField(input, 'file_path', 'filePath', 'notebook_path', 'path');
  if (path) return relativePath(path, cwd);
  return name.startsWith(MCP_PREFIX) ? mcpSummary(input) : '';
}
