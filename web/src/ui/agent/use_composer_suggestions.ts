// The composer's suggestion menu as React state: the context at the caret, the
// file list fetched each time a mention opens, the model catalogue fetched the
// first time an argument opens, and the highlighted item.
import { useEffect, useState } from 'react';
import { isCatalogTool, type CatalogModel } from '../../core/agent/model_catalog';
import { isShell } from '../../core/commands/bridge';
import { agent_files } from '../../core/commands/agents';
import { composerCatalogue, effortLevels } from '../../core/composer/composer_catalogue';
import { withFolders } from '../../core/composer/path_ranking';
import { suggestionContext, suggestionMenu, type SuggestionContext, type SuggestionMenu } from '../../core/composer/suggestions';
import { errorText } from '../../core/error_text';

export interface Suggestions {
  context: SuggestionContext | null;
  // Null when no menu shows: no context, or neither items nor a note.
  menu: SuggestionMenu | null;
  highlight: number;
  move: (step: 1 | -1) => void;
  setHighlight: (index: number) => void;
}

interface Input {
  id: string;
  tool: string;
  model: string;
  text: string;
  caret: number;
  dismissed: string | null;
}

export function useComposerSuggestions({ id, tool, model, text, caret, dismissed }: Input): Suggestions {
  const context = suggestionContext(text, caret, dismissed);
  const [paths, setPaths] = useState<string[] | null>(null);
  const [mentionError, setMentionError] = useState('');
  const [catalogue, setCatalogue] = useState<CatalogModel[] | null>(null);
  const [highlighted, setHighlighted] = useState({ key: '', index: 0 });

  const mentionOpen = context?.kind === 'mention';
  useEffect(() => {
    if (!mentionOpen || !isShell()) return;
    let current = true;
    agent_files(id).then(
      (list) => {
        if (!current) return;
        setPaths(withFolders(list));
        setMentionError('');
      },
      (error) => current && setMentionError(errorText(error)),
    );
    return () => {
      current = false;
    };
  }, [mentionOpen, id]);

  const argumentOpen = context?.kind === 'argument';
  // Claude Code's models are fixed; the other catalogues come from the desktop application.
  const wantsCatalogue = argumentOpen && catalogue === null && (isShell() || !isCatalogTool(tool));
  useEffect(() => {
    if (!wantsCatalogue) return;
    let current = true;
    void composerCatalogue(tool).then((models) => current && setCatalogue(models));
    return () => {
      current = false;
    };
  }, [wantsCatalogue, tool]);

  const found = context
    ? suggestionMenu(context, { catalogue, efforts: effortLevels(tool, model, catalogue), paths, mentionError })
    : null;
  const menu = found && (found.items.length > 0 || found.note) ? found : null;
  // The highlight goes back to the first item whenever the kind or word changes.
  const key = context ? `${context.kind}:${context.word}` : '';
  const index = highlighted.key === key ? highlighted.index : 0;
  const count = menu?.items.length ?? 0;
  const setHighlight = (next: number) => setHighlighted({ key, index: next });
  const move = (step: 1 | -1) => count > 0 && setHighlight((index + step + count) % count);
  return { context, menu, highlight: Math.min(index, Math.max(0, count - 1)), move, setHighlight };
}
