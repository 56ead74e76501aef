// A browser failure as the agent reads it: Portuguese first, then the
// driver's own first line without its colour codes and call log.
const ANSI = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

export function browserFailure(error) {
  const message = String(error?.message ?? error).replace(ANSI, '');
  const detail = message.split('\nCall log:')[0].trim().split('\n')[0];
  if (error?.name === 'TimeoutError') return `O navegador não concluiu a ação a tempo. Detalhe: ${detail}`;
  if (/Target (page, context or browser|closed)|has been closed|Browser closed/i.test(message))
    return `O navegador ou a aba foi fechado. Chame a ferramenta de novo para abrir o navegador do card. Detalhe: ${detail}`;
  return `Falha no navegador. Detalhe: ${detail}`;
}
