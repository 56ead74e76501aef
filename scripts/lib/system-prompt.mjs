// The agent's instructions as the program composed them, plus the notes
// that the init's switches ask for.
const LEAN_READS_NOTE =
  'LEITURA ECONÔMICA: localize o trecho com busca (Grep/rg) antes de ler e leia só as linhas necessárias; não imprima arquivos inteiros.';
const READ_ONLY_NOTE =
  'MODO SOMENTE LEITURA: você revisa e não altera arquivos nem executa comandos que mudem o projeto.';

export function systemPromptOf(init) {
  const parts = [typeof init.instructions === 'string' ? init.instructions : ''];
  if (init.leanReads === true) parts.push(LEAN_READS_NOTE);
  if (init.readOnly === true) parts.push(READ_ONLY_NOTE);
  return parts.filter(Boolean).join('\n\n');
}
