// The tools of the "kestrova-workspace" server: the workspace operations the
// assistant asks the program's page to carry out.
import { NOT_BLANK } from './tool-arguments.mjs';

const text = (description) => ({ type: 'string', description });
// What a required text names (an id, a name) is never blank.
const given = (schema) => ({ ...schema, pattern: NOT_BLANK });
const flag = (description) => ({ type: 'boolean', description });
// A whole number the page takes only within its range.
const whole = (minimum, maximum, description) => ({ type: 'integer', minimum, maximum, description });
const ids = (description) => ({ type: 'array', items: { type: 'string' }, description });
// Folders and files must exist on this machine; pages are http(s) (see tool-arguments.mjs).
const folder = (description) => ({ type: 'string', format: 'pasta', description });

const WORKSPACE = text('Id de outro workspace (veja listar_workspaces). Sem ele, o workspace deste chat.');
const LINK_TO = ids('Ids das instâncias (claude, codex, opencode ou cursor) que usam o card.');

const INSTANCE_FIELDS = {
  nome: text('Nome da instância no canvas.'),
  ferramenta: text('claude, codex, opencode, cursor ou shell.'),
  papel: text('Desenvolvedor, Revisor, Testador ou Livre.'),
  instrucoes: text('Instruções permanentes do agente.'),
  modelo: text('Modelo da ferramenta; vazio usa o padrão.'),
  esforco: text('Esforço de raciocínio; vazio usa o padrão.'),
  pasta: folder('Pasta de trabalho (caminho absoluto); vazia usa a do workspace.'),
  permissoes_totais: flag('Só false é aceito: permissões totais são ativadas pelo usuário.'),
  leitura_economica: flag('Lê só os trechos necessários dos arquivos.'),
  coordenada: flag('Sessão coordenada (participa das ligações) ou conversa direta.'),
};

const tool = (name, description, properties = {}, required = []) => ({
  name,
  description,
  inputSchema: {
    type: 'object',
    properties: Object.fromEntries(
      Object.entries(properties).map(([key, schema]) => [key, required.includes(key) && schema.type === 'string' ? given(schema) : schema]),
    ),
    ...(required.length ? { required } : {}),
  },
});

export const tools = [
  tool('listar_workspaces', 'Lista os workspaces abertos, com pasta e número de instâncias.'),
  tool('criar_workspace', 'Cria um workspace (uma nova aba).', {
    nome: text('Nome do workspace.'),
    pasta: folder('Pasta do projeto (caminho absoluto); vazia usa a pasta pessoal.'),
    instrucoes: text('Regras do workspace para todos os agentes.'),
  }, ['nome']),
  tool('ver_workspace', 'Mostra instâncias, ligações e cards do workspace, com seus ids.', { workspace: WORKSPACE }),
  tool('editar_workspace', 'Muda o nome, a pasta ou as regras do workspace.', {
    workspace: WORKSPACE,
    nome: text('Novo nome.'),
    pasta: folder('Nova pasta do projeto (caminho absoluto).'),
    instrucoes: text('Novas regras; texto vazio as apaga.'),
  }),
  tool('criar_instancia', 'Cria uma instância (agente ou terminal) no canvas.', {
    workspace: WORKSPACE,
    ...INSTANCE_FIELDS,
  }, ['ferramenta']),
  tool('editar_instancia', 'Muda as configurações de uma instância.', {
    workspace: WORKSPACE,
    id: text('Id da instância.'),
    ...INSTANCE_FIELDS,
  }, ['id']),
  tool('remover_instancia', 'Remove uma instância e tudo o que a liga.', {
    workspace: WORKSPACE,
    id: text('Id da instância.'),
  }, ['id']),
  tool('ligar_instancias', 'Liga duas instâncias (ou atualiza a ligação no mesmo sentido).', {
    workspace: WORKSPACE,
    origem: text('Id da instância de origem.'),
    destino: text('Id da instância de destino.'),
    modo: text('manual, forward, review ou audit.'),
    ativa: flag('Se a ligação automática começa ativa (padrão true).'),
    instrucoes: text('Instruções da ligação.'),
    contexto: text('Contexto passado junto.'),
    max_rodadas: whole(1, 3, 'Máximo de rodadas de revisão, de 1 a 3.'),
  }, ['origem', 'destino']),
  tool('remover_ligacao', 'Remove uma ligação.', { workspace: WORKSPACE, id: text('Id da ligação.') }, ['id']),
  tool('criar_banco', 'Cria um card de banco de dados (somente leitura, salvo escrita pedida).', {
    workspace: WORKSPACE,
    alias: text('Apelido do banco: letras, números, hífen ou sublinhado.'),
    tipo: text('postgres, mysql, sqlite ou redis.'),
    url: text('URL de conexão postgresql:// ou mysql://.'),
    host: text('Servidor.'),
    porta: whole(1, 65535, 'Porta.'),
    banco: text('Nome do banco.'),
    usuario: text('Usuário.'),
    senha: text('Senha, só quando o usuário a informou.'),
    arquivo: text('Caminho absoluto do arquivo SQLite.'),
    escrita: flag('Permite escrita.'),
    producao: flag('Banco de produção.'),
    descricao: text('Para que serve, para os agentes.'),
    ligar_a: LINK_TO,
  }, ['alias']),
  tool('criar_arquivos', 'Cria um card de arquivo ou pasta de referência.', {
    workspace: WORKSPACE,
    caminho: { type: 'string', format: 'caminho', description: 'Caminho absoluto do arquivo ou da pasta.' },
    descricao: text('Para que serve, para os agentes.'),
    ligar_a: LINK_TO,
  }, ['caminho']),
  tool('criar_navegador', 'Cria um card de navegador.', {
    workspace: WORKSPACE,
    nome: text('Nome do card.'),
    url: { type: 'string', format: 'pagina', description: 'Página inicial, http:// ou https://.' },
    descricao: text('Para que serve, para os agentes.'),
    ligar_a: LINK_TO,
  }),
  tool('criar_nota', 'Cria uma nota pessoal no canvas.', {
    workspace: WORKSPACE,
    titulo: text('Título.'),
    texto: text('Texto da nota.'),
  }),
  tool('ligar_card', 'Dá a uma instância acesso a um card.', {
    workspace: WORKSPACE,
    card: text('Id do card.'),
    instancia: text('Id da instância.'),
  }, ['card', 'instancia']),
  tool('desligar_card', 'Tira de uma instância o acesso a um card.', {
    workspace: WORKSPACE,
    card: text('Id do card.'),
    instancia: text('Id da instância.'),
  }, ['card', 'instancia']),
  tool('remover_card', 'Remove um card do canvas.', { workspace: WORKSPACE, card: text('Id do card.') }, ['card']),
];
