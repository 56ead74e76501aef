// Logs: a command's output or a growing file followed live, read by linked agents.
import { ScrollText } from 'lucide-react';
import { log_remove } from '../../../core/commands/cards';
import type { LogCard } from '../../../core/model/types';
import { registerCardKind, type CardPanel } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';
import { LOG_MIN_SIZE, LOG_SIZE } from './log_sizes';

registerCardKind({
  list: 'logs',
  node: lazyNode(() => import('./LogNode').then((module) => module.LogNode)),
  panel: lazyPanel(() => import('./LogPanel').then((module) => module.LogPanel as CardPanel)),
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
