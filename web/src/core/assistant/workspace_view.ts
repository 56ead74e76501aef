// What the assistant reads of the workspaces: the list of them, and one
// workspace with its instances, links and the cards within its reach.
import type { Workspace } from '../model/types';

const linkedTo = (workspace: Workspace, links: string[]) =>
  links.map((id) => ({ id, nome: workspace.nodes.find((node) => node.id === id)?.data.name ?? id }));

export function workspacesList(workspaces: Workspace[], own: string) {
  return workspaces.map((workspace) => ({
    id: workspace.id,
    nome: workspace.name,
    pasta: workspace.cwd,
    instancias: workspace.nodes.length,
    deste_chat: workspace.id === own,
  }));
}

export function workspaceView(workspace: Workspace) {
  return {
    id: workspace.id,
    nome: workspace.name,
    pasta: workspace.cwd,
    regras: workspace.instructions,
    instancias: workspace.nodes.map(({ id, data }) => ({
      id,
      nome: data.name ?? '',
      ferramenta: data.tool ?? '',
      papel: data.role ?? '',
      instrucoes: data.instructions ?? '',
      modelo: data.model ?? '',
      esforco: data.effort ?? '',
      pasta: data.cwd ?? '',
      coordenada: data.coordinated === true,
      leitura_economica: data.leanReads === true,
      permissoes_totais: data.bypassPermissions === true,
    })),
    ligacoes: workspace.edges.map((edge) => ({
      id: edge.id,
      origem: edge.source,
      destino: edge.target,
      modo: edge.data?.mode ?? 'manual',
      ativa: edge.data?.enabled === true,
      instrucoes: edge.data?.instructions ?? '',
    })),
    // The password never leaves the card.
    bancos: (workspace.databases ?? []).map((card) => ({
      id: card.id,
      tipo: card.engine ?? 'postgres',
      alias: card.alias,
      host: card.host,
      porta: card.port,
      banco: card.database,
      usuario: card.user,
      escrita: card.write === true,
      producao: card.production === true,
      descricao: card.description,
      ligado_a: linkedTo(workspace, card.links),
    })),
    arquivos: (workspace.folders ?? []).map((card) => ({
      id: card.id,
      caminho: card.path,
      descricao: card.description,
      ligado_a: linkedTo(workspace, card.links),
    })),
    navegadores: (workspace.browsers ?? []).map((card) => ({
      id: card.id,
      nome: card.name,
      url: card.url,
      ligado_a: linkedTo(workspace, card.links),
    })),
    notas: (workspace.notes ?? []).map((card) => ({ id: card.id, titulo: card.title })),
    memoria: workspace.memory
      ? {
          projeto: `${workspace.memory.workspace}/${workspace.memory.project}`,
          ligado_a: linkedTo(workspace, Object.keys(workspace.memory.links)),
        }
      : null,
  };
}
