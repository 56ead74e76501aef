// The tools of a log card's server: read, search and wait on what the
// Kestrova follows for the user.
export const tools = [
  {
    name: 'log_ler',
    description: 'Lê as últimas linhas do log; com apenas_novas, só as que chegaram desde a sua última leitura.',
    inputSchema: {
      type: 'object',
      properties: {
        linhas: { type: 'integer', minimum: 1, maximum: 1000, description: 'Quantas linhas, de 1 a 1000 (padrão 150).' },
        apenas_novas: { type: 'boolean', description: 'Só as linhas novas desde a sua última leitura.' },
      },
    },
  },
  {
    name: 'log_buscar',
    description: 'Procura linhas que contêm um texto (sem diferenciar maiúsculas) e mostra o contexto ao redor.',
    inputSchema: {
      type: 'object',
      properties: {
        padrao: { type: 'string', minLength: 1, description: 'O texto a buscar; alternativas separadas por "|".' },
        contexto: {
          type: 'integer',
          minimum: 0,
          maximum: 10,
          description: 'Linhas antes e depois de cada ocorrência, de 0 a 10 (padrão 2).',
        },
        limite: {
          type: 'integer',
          minimum: 1,
          maximum: 200,
          description: 'Quantas ocorrências mostrar, as mais recentes, de 1 a 200 (padrão 40).',
        },
      },
      required: ['padrao'],
    },
  },
  {
    name: 'log_aguardar',
    description: 'Espera aparecer no log uma linha com o texto, por exemplo "ready" depois de reiniciar.',
    inputSchema: {
      type: 'object',
      properties: {
        padrao: { type: 'string', minLength: 1, description: 'O texto a aguardar; alternativas separadas por "|".' },
        segundos: { type: 'integer', minimum: 1, maximum: 55, description: 'Quanto esperar, de 1 a 55 segundos (padrão 30).' },
      },
      required: ['padrao'],
    },
  },
];
