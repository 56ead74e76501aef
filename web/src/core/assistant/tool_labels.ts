// How a tool call of the assistant reads in its chat: the operation's label
// and what it was about.
const LABELS: Record<string, string> = {
  ver_workspace: 'Leu o workspace',
  listar_workspaces: 'Listou os workspaces',
  criar_workspace: 'Criou workspace',
  editar_workspace: 'Editou o workspace',
  criar_instancia: 'Criou instância',
  editar_instancia: 'Editou instância',
  remover_instancia: 'Removeu instância',
  ligar_instancias: 'Ligou instâncias',
  remover_ligacao: 'Removeu ligação',
  criar_banco: 'Criou banco de dados',
  criar_arquivos: 'Criou card de arquivos',
  criar_navegador: 'Criou navegador',
  criar_nota: 'Criou nota',
  ligar_card: 'Ligou card',
  desligar_card: 'Desligou card',
  remover_card: 'Removeu card',
};

const SUBJECT_KEYS = ['nome', 'alias', 'caminho', 'titulo'];

// "mcp__kestrova-workspace__criar_instancia" with {nome: "Dev"} reads "Criou instância: Dev".
export function toolLine(name: string, input: unknown): string {
  const cut = name.lastIndexOf('__');
  const bare = cut >= 0 ? name.slice(cut + 2) : name;
  const label = LABELS[bare] ?? bare;
  const fields = input && typeof input === 'object' ? (input as Record<string, unknown>) : {};
  const subject = SUBJECT_KEYS.map((key) => fields[key]).find((value): value is string => typeof value === 'string' && value !== '');
  return subject ? `${label}: ${subject}` : label;
}
