// The tools of a Docker card's server: status and logs always; the others
// only when the user gave the card control, and a push only after the user
// allows it.
const servico = { type: 'string', description: 'Serviço do compose; vazio para todos.' };
const withService = (description) => ({
  description,
  inputSchema: { type: 'object', properties: { servico } },
});

export const tools = [
  { name: 'docker_status', ...withService('Mostra os containers do compose (ou a imagem do card) e o último push.') },
  {
    name: 'docker_logs',
    description: 'Lê as últimas linhas dos logs dos serviços.',
    inputSchema: {
      type: 'object',
      properties: {
        servico,
        linhas: { type: 'integer', minimum: 1, maximum: 2000, description: 'Quantas linhas, de 1 a 2000 (padrão 200).' },
      },
    },
  },
  { name: 'docker_subir', ...withService('Sobe os serviços (docker compose up -d). Só com controle liberado.') },
  { name: 'docker_parar', ...withService('Para os serviços. Só com controle liberado.') },
  { name: 'docker_reiniciar', ...withService('Reinicia os serviços. Só com controle liberado.') },
  { name: 'docker_build', ...withService('Faz o build das imagens. Só com controle liberado.') },
  {
    name: 'docker_push',
    ...withService('Envia as imagens do projeto para o registry depois que o usuário permitir. Só com controle liberado.'),
  },
];
