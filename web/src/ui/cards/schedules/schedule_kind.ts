// Agendamentos: a prompt, optionally with an API answer, sent to linked
// agents at set times.
import { Clock } from 'lucide-react';
import { registerCardKind } from '../card_registry';
import { ScheduleNode } from './ScheduleNode';
import { SchedulePanel } from './SchedulePanel';

registerCardKind({
  list: 'schedules',
  node: ScheduleNode,
  panel: SchedulePanel,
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
