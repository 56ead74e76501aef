// Databases: PostgreSQL, MySQL, SQLite or Redis reached by linked agents
// through the engine's own client, with the access the user chose.
import { Database } from 'lucide-react';
import type { DatabaseCard } from '../../../core/model/types';
import { registerCardKind } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';

registerCardKind({
  list: 'databases',
  node: lazyNode(() => import('./DatabaseNode').then((module) => module.DatabaseNode)),
  panel: lazyPanel(() => import('./DatabasePanel').then((module) => module.DatabasePanel)),
  edge: { className: 'database-edge', label: (card) => ((card as DatabaseCard).write ? 'lê e grava' : 'somente leitura') },
  catalogue: {
    name: 'Bancos de dados',
    category: 'Dados',
    color: '#7fb2e5',
    tags: ['PostgreSQL', 'MySQL', 'SQLite', 'Redis'],
    description:
      'Cards de PostgreSQL, MySQL, SQLite e Redis com apelido (local, produção…): o agente conecta pela CLI do banco com a permissão que você escolher.',
    icon: Database,
  },
  menuItem: '+ Banco',
});
