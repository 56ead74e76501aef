// Agendamentos: a prompt, optionally with an API answer, sent to linked
// agents at set times.
import { Clock } from 'lucide-react';
import { registerCardKind } from '../card_registry';
import { lazyNode, lazyPanel } from '../lazy_parts';

registerCardKind({
  list: 'schedules',
  node: lazyNode(() => import('./ScheduleNode').then((module) => module.ScheduleNode)),
  panel: lazyPanel(() => import('./SchedulePanel').then((module) => module.SchedulePanel)),
  edge: { className: 'edge-schedule', label: () => 'agenda' },
  catalogue: {
    name: 'Agendamentos',
    category: 'Automação',
    color: '#b08cf5',
    tags: ['Prompt', 'Horário'],
    description: 'Manda um prompt para os agentes ligados em horários definidos, com a resposta de uma API se quiser.',
    icon: Clock,
  },
  menuItem: '+ Agendamento',
  search: 'card',
});
