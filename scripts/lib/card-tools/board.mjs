// The board tools of the "kestrova-quadro" server: the workspace's kanban board.
const text = (description) => ({ type: 'string', description });

export const tools = [
  {
    name: 'quadro_listar',
    description: 'Lista as colunas e os cards do quadro de tarefas do workspace, com filtros opcionais.',
    inputSchema: {
      type: 'object',
      properties: {
        coluna: text('Nome ou id da coluna cujos cards listar.'),
        responsavel: text('"você" para os seus cards, ou o nome de outro agente.'),
        card: text('Id de um card para vê-lo inteiro, com os comentários.'),
      },
    },
  },
  {
    name: 'quadro_criar',
    description: 'Cria um card no quadro de tarefas. Sem coluna, ele vai para a primeira.',
    inputSchema: {
      type: 'object',
      properties: {
        titulo: text('Título curto da tarefa.'),
        descricao: text('O que deve ser feito.'),
        prioridade: text('baixa, média ou alta.'),
        coluna: text('Nome ou id da coluna.'),
      },
      required: ['titulo'],
    },
  },
  {
    name: 'quadro_mover',
    description: 'Move um card para o fim de outra coluna (não para a coluna final).',
    inputSchema: {
      type: 'object',
      properties: { card: text('Id do card (veja em quadro_listar).'), coluna: text('Nome ou id da coluna.') },
      required: ['card', 'coluna'],
    },
  },
  {
    name: 'quadro_comentar',
    description: 'Comenta um card: progresso, dúvidas ou o resultado.',
    inputSchema: {
      type: 'object',
      properties: { card: text('Id do card (veja em quadro_listar).'), texto: text('O comentário.') },
      required: ['card', 'texto'],
    },
  },
];
