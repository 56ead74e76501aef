// The tools of an API card's "kestrova-api-<name>" server: the user's saved
// requests and calls the program makes with the card's credentials.
const text = (description) => ({ type: 'string', description });

export const tools = [
  {
    name: 'api_listar',
    description: 'Mostra a API (URL base, permissão) e as requisições salvas pelo usuário.',
    inputSchema: { type: 'object', properties: {} },
  },
  {
    name: 'api_requisitar',
    description:
      'Faz uma requisição HTTP à API. A autenticação é aplicada pelo Kestrova. ' +
      'Use salva para partir de uma requisição salva; os demais campos a substituem.',
    inputSchema: {
      type: 'object',
      properties: {
        salva: text('Nome ou id de uma requisição salva (veja em api_listar).'),
        metodo: text('GET, POST, PUT, PATCH, DELETE, HEAD ou OPTIONS.'),
        caminho: text('Caminho relativo à URL base, por exemplo /pedidos?status=aberto.'),
        query: { type: 'object', description: 'Parâmetros acrescentados à query string.' },
        headers: { type: 'object', description: 'Headers desta chamada (nome: valor).' },
        corpo: { description: 'Corpo da requisição: texto, ou um valor JSON enviado como JSON.' },
      },
    },
  },
];
