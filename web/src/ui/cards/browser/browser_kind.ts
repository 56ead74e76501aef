// Browser: a headless browser per card that the user watches and drives on
// the canvas and that linked agents drive with their browser tools.
import { Globe } from 'lucide-react';
import { browser_stop } from '../../../core/commands/cards';
import { registerCardKind } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';
import { BROWSER_MIN_SIZE, BROWSER_SIZE } from './browser_sizes';

registerCardKind({
  list: 'browsers',
  node: lazyNode(() => import('./BrowserNode').then((module) => module.BrowserNode)),
  panel: lazyPanel(() => import('./BrowserPanel').then((module) => module.BrowserPanel)),
  edge: { className: 'browser-edge', label: () => 'navegador' },
  size: { initial: BROWSER_SIZE, min: BROWSER_MIN_SIZE },
  dragHandle: '.browser-header',
  catalogue: {
    name: 'Browser',
    category: 'Navegação',
    color: '#8ab4f8',
    tags: ['Navegador', 'Interface'],
    description: 'Um navegador em card no workspace: o agente ligado abre, clica e testa a interface enquanto você acompanha ao vivo.',
    icon: Globe,
  },
  menuItem: '+ Navegador',
  onRemove: browser_stop,
});
