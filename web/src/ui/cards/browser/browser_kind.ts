// Browser: a headless browser per card that the user watches and drives on
// the canvas and that linked agents drive with their browser tools.
import { Globe } from 'lucide-react';
import { browser_stop } from '../../../core/commands/cards';
import { registerCardKind } from '../card_registry';
import { lazyPanel } from '../lazy_panel';
import { BROWSER_MIN_SIZE, BrowserNode } from './BrowserNode';

registerCardKind({
  list: 'browsers',
  node: BrowserNode,
  panel: lazyPanel(() => import('./BrowserPanel').then((module) => module.BrowserPanel)),
  edge: { className: 'browser-edge', label: () => 'navegador' },
  size: { initial: { width: 640, height: 460 }, min: BROWSER_MIN_SIZE },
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
