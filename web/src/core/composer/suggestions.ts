// The composer's suggestion menu: which context the text and caret are in, the
// items offered there and what choosing one does to the text.
import { effortLabel } from '../agent/effort_levels';
import type { CatalogModel } from '../agent/model_catalog';
import { rankPaths } from './path_ranking';
import { commandSuggestions, type SlashCommand } from './slash_commands';

export type SuggestionContext =
  | { kind: 'argument'; command: 'model' | 'effort'; word: string }
  | { kind: 'command'; word: string }
  // `at` is the index of the "@" being typed.
  | { kind: 'mention'; word: string; at: number };

export interface Suggestion {
  label: string;
  hint: string;
  detail: string;
  value: string;
}

export interface SuggestionSources {
  // Null while the catalogue loads.
  catalogue: readonly CatalogModel[] | null;
  efforts: readonly string[];
  // Null before the first listing answered.
  paths: readonly string[] | null;
  mentionError: string;
}

export interface SuggestionMenu {
  label: string;
  items: Suggestion[];
  note: string;
}

// `dismissed` is the text at which the user closed the menu with Escape.
export function suggestionContext(text: string, caret: number, dismissed: string | null): SuggestionContext | null {
  if (text === dismissed || text.slice(caret).trim() !== '') return null;
  const before = text.slice(0, caret);
  const argument = /^\/(model|effort)\s+(\S*)$/i.exec(before);
  if (argument) return { kind: 'argument', command: argument[1].toLowerCase() as 'model' | 'effort', word: argument[2] };
  const command = /^\/(\S*)$/.exec(before);
  if (command) return { kind: 'command', word: command[1] };
  const mention = /(?:^|\s)@(\S*)$/.exec(before);
  if (mention) return { kind: 'mention', word: mention[1], at: before.length - mention[1].length - 1 };
  return null;
}

const DEFAULT_ITEM: Suggestion = { label: 'padrão', hint: '', detail: 'Padrão da CLI', value: 'padrão' };

function argumentItems(command: 'model' | 'effort', word: string, sources: SuggestionSources): Suggestion[] {
  const offered =
    command === 'model'
      ? (sources.catalogue ?? []).map((model) => ({ label: model.model, hint: '', detail: model.displayName, value: model.model }))
      : sources.efforts.map((level) => ({ label: level, hint: '', detail: effortLabel(level), value: level }));
  const typed = word.toLowerCase();
  return [DEFAULT_ITEM, ...offered].filter((item) => `${item.label} ${item.detail}`.toLowerCase().includes(typed));
}

export function suggestionMenu(context: SuggestionContext, sources: SuggestionSources): SuggestionMenu {
  switch (context.kind) {
    case 'argument': {
      const model = context.command === 'model';
      return {
        label: model ? 'Modelos' : 'Níveis de esforço',
        items: argumentItems(context.command, context.word, sources),
        note: model && sources.catalogue === null ? 'Carregando modelos…' : '',
      };
    }
    case 'command':
      return {
        label: 'Comandos',
        items: commandSuggestions(context.word).map((command) => ({
          label: `/${command.name}`,
          hint: command.hint,
          detail: command.description,
          value: command.name,
        })),
        note: '',
      };
    case 'mention': {
      const items = rankPaths(sources.paths ?? [], context.word).map((path) => ({ label: path, hint: '', detail: '', value: path }));
      const empty = sources.mentionError || (sources.paths ? 'Nenhum arquivo encontrado.' : 'Carregando arquivos…');
      return { label: 'Arquivos da instância', items, note: items.length ? '' : empty };
    }
  }
}

export type SuggestionChoice =
  | { kind: 'text'; text: string; caret: number }
  | { kind: 'run'; command: SlashCommand }
  | { kind: 'apply'; command: 'model' | 'effort'; value: string };

const TAKES_ARGUMENT = new Set(['model', 'effort']);

// Tab or Enter on an item (a mouse press counts as Enter).
export function chooseSuggestion(
  context: SuggestionContext,
  item: Suggestion,
  text: string,
  caret: number,
  key: 'Tab' | 'Enter',
): SuggestionChoice {
  switch (context.kind) {
    case 'argument':
      return { kind: 'apply', command: context.command, value: item.value };
    case 'command': {
      const command = item.value as SlashCommand;
      if (key === 'Enter' && !TAKES_ARGUMENT.has(command)) return { kind: 'run', command };
      const next = `/${command}${TAKES_ARGUMENT.has(command) ? ' ' : ''}`;
      return { kind: 'text', text: next, caret: next.length };
    }
    case 'mention': {
      // A folder stays open for typing further into it.
      const inserted = `@${item.value}${item.value.endsWith('/') ? '' : ' '}`;
      return { kind: 'text', text: text.slice(0, context.at) + inserted + text.slice(caret), caret: context.at + inserted.length };
    }
  }
}
