// A browser failure as the agent reads it: what happened and what to do in
// Portuguese first, then the driver's own first line, without its colour
// codes and call log, marked as the driver's English.
const ANSI = /\u001b\[[0-9;?]*[ -/]*[@-~]/g;

const LOOK = 'Veja a página com browser_snapshot e tente de novo.';

// The first that matches the driver's message says what happened.
const KINDS = [
  {
    test: (message) => /Unknown key: "([^"]*)"/.exec(message),
    lead: (match) =>
      `A tecla "${match[1]}" não existe. Use nomes como Enter, Tab, Escape, Backspace, ArrowDown ou F5, e combinações como Control+A ou Shift+Tab.`,
  },
  {
    test: (message) => /Target (page, context or browser|closed)|has been closed|Browser closed/i.test(message),
    lead: () => 'O navegador ou a aba foi fechado. Chame a ferramenta de novo para abrir o navegador do card.',
  },
  {
    test: (message) => /net::ERR_[A-Z_]+/.exec(message),
    lead: (match) =>
      `O navegador não conseguiu abrir o endereço (${match[0]}). Confira se o endereço está certo e se o servidor dele está no ar.`,
  },
  {
    test: (message, error) => error?.name === 'TimeoutError',
    lead: () => `O navegador não concluiu a ação a tempo. ${LOOK}`,
  },
];

export function browserFailure(error) {
  const message = String(error?.message ?? error).replace(ANSI, '');
  const detail = message.split('\nCall log:')[0].trim().split('\n')[0];
  let lead = `O navegador não conseguiu fazer isso. ${LOOK}`;
  for (const kind of KINDS) {
    const match = kind.test(message, error);
    if (match) {
      lead = kind.lead(match);
      break;
    }
  }
  return `${lead}\n\nDetalhe do Playwright (em inglês): ${detail}`;
}
