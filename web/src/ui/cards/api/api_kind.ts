// API: an HTTP API the user calls from the card and linked agents call
// through their tools, with the card's credentials applied by the program.
import { Globe } from 'lucide-react';
import { registerCardKind } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';
import { API_MIN_SIZE, API_SIZE } from './api_sizes';

registerCardKind({
  list: 'apis',
  node: lazyNode(() => import('./ApiNode').then((module) => module.ApiNode)),
  panel: lazyPanel(() => import('./ApiPanel').then((module) => module.ApiPanel)),
  edge: { className: 'edge-api', label: () => 'API' },
  size: { initial: API_SIZE, min: API_MIN_SIZE },
  dragHandle: '.api-card-header',
  catalogue: {
    name: 'API',
    category: 'Dados',
    color: '#7cc4fa',
    tags: ['HTTP', 'Requisições'],
    description:
      'Requisições HTTP salvas e histórico de chamadas. Os agentes ligados chamam a API sem ver as credenciais.',
    icon: Globe,
  },
  menuItem: '+ API',
  search: 'card',
});
