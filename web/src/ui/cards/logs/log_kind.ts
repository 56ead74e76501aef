// Logs: a command's output or a growing file followed live, read by linked agents.
import { ScrollText } from 'lucide-react';
import type { ComponentType } from 'react';
import { log_remove } from '../../../core/commands/cards';
import type { CardBase, LogCard, Workspace } from '../../../core/model/types';
import { registerCardKind } from '../card_registry';
import { LogNode } from './LogNode';
import { LogPanel } from './LogPanel';
import { LOG_MIN_SIZE, LOG_SIZE } from './log_sizes';

registerCardKind({
  list: 'logs',
  node: LogNode,
  panel: LogPanel as ComponentType<{ workspace: Workspace; card: CardBase }>,
  edge: { className: 'log-edge', label: (card) => (card as LogCard).name || 'log' },
  size: { initial: LOG_SIZE, min: LOG_MIN_SIZE },
  dragHandle: '.log-header',
  catalogue: {
    name: 'Logs',
    category: 'Projeto',
    color: '#7bc67b',
    tags: ['Terminal', 'Arquivo', 'Erros'],
    description: 'Acompanhe ao vivo a saída de um comando ou um arquivo de log; os agentes ligados leem, buscam e ficam sabendo de erros novos.',
    icon: ScrollText,
  },
  menuItem: '+ Log',
  onRemove: log_remove,
});
