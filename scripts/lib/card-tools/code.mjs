// The tool of a code card's server: points the user's code viewer at a file
// and line. It never returns the file's content.
export const tools = [
  {
    name: 'codigo_abrir',
    description:
      'Abre o painel de código do usuário no arquivo e na linha indicados, para mostrar um trecho a ele. Não devolve o conteúdo.',
    inputSchema: {
      type: 'object',
      properties: {
        arquivo: { type: 'string', description: 'O arquivo, relativo à pasta do card.' },
        linha: { type: 'integer', minimum: 1, description: 'A linha, a partir de 1 (padrão 1).' },
      },
      required: ['arquivo'],
    },
  },
];
