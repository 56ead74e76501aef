// Kestrova's own releases, newest first. The first one is the version this
// interface is built with.
export interface ReleaseNote {
  version: string;
  date: string;
  tag: string;
  changes: string[];
}

export const RELEASE_NOTES: readonly ReleaseNote[] = [
  {
    version: 'v0.1.0',
    date: '13 de dezembro de 2026',
    tag: 'Primeira versão',
    changes: [
      'Workspaces em abas: crie em branco, a partir de um modelo ou como cópia de outro, renomeie, defina a pasta do projeto e exclua sem tocar nos arquivos.',
      'Os workspaces são salvos automaticamente, com cópia de segurança e histórico, e voltam como estavam ao abrir o Kestrova de novo.',
      'Temas Claro, Grafite e Escuro, com seis cores de destaque que também valem para o canvas e o terminal.',
      'Instruções globais e por workspace, que acompanham o contexto das ligações.',
      'Roda no Linux: janela própria ou, sem tela, pelo navegador com kestrova --serve.',
    ],
  },
];
