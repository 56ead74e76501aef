// A developer, two reviewers and a tester linked on the canvas against the
// real back end, with the test adapter standing in for the agent tool: one
// task goes through the joint review and the tests to the flow's end, and
// each node shows how far the round is.
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  allowRequest,
  chooseOption,
  createAgentInstance,
  drawLink,
  entries,
  linkPanel,
  openAgentSession,
  permissionPrompt,
  programWithTestAdapter,
  sendTask,
  statusPill,
} from './support/agent_page';
import { fitAll } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const TASK = 'Implemente a busca por nome';

const result = (text: string) => ({ emit: { type: 'result', payload: { error: false, text, errors: [], reads: 1 } } });
// A reviewer asks before it answers, so the test sees the round wait for it.
const askThenAnswer = (requestId: string, text: string) => [
  { ask: { requestId, toolName: 'Read', input: { file_path: 'busca.ts' } }, say: 'Leitura: ' },
  result(text),
];

// Each prompt is known by its heading and, for the reviews, its link's instructions.
const PLAN = {
  echo: false,
  tasks: [
    { match: ['REVISÃO AUTOMÁTICA', 'Foco em segurança'], actions: askThenAnswer('rui', 'KESTROVA_APPROVED\nConferi busca.ts.') },
    { match: ['REVISÃO AUTOMÁTICA', 'Foco em clareza'], actions: askThenAnswer('rita', 'KESTROVA_APPROVED\nNomes claros.') },
    { match: 'INSTRUÇÃO PARA TESTES', actions: [result('KESTROVA_TESTS_PASSED\nSuíte verde.')] },
    { match: TASK, actions: [result('KESTROVA_IMPLEMENTED\nBusca implementada em busca.ts.')] },
  ],
};

// The node's one progress entry of the round, as the page keeps it up to date.
const progress = (card: Locator, text: string) => entries(card, 'Fluxo').filter({ hasText: text });

describe('a joint review on the canvas', () => {
  const home = new DataHome();
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify(PLAN));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];
  let dora: Locator;
  let rui: Locator;
  let rita: Locator;
  let teo: Locator;

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => vi.unstubAllEnvs());
  afterEach(() => expect(problems).toEqual([]));

  const automate = async (from: Locator, to: Locator, mode: string, instructions: string) => {
    await drawLink(page, from, to);
    const panel = linkPanel(page);
    await chooseOption(panel, 'Funcionamento da ligação', mode);
    await panel.getByLabel('Instrução da ligação').fill(instructions);
    await panel.getByRole('button', { name: 'Ativar automação', exact: true }).click();
    await panel.getByText('Automático · ativo').waitFor();
    await panel.getByRole('button', { name: 'Fechar ligação', exact: true }).click();
  };

  it('links a developer to two reviewers and a tester', async () => {
    dora = await createAgentInstance(page, 'Dora', 'Claude Code', undefined, 'Desenvolvedor');
    rui = await createAgentInstance(page, 'Rui', 'Claude Code', undefined, 'Revisor');
    rita = await createAgentInstance(page, 'Rita', 'Codex CLI', undefined, 'Revisor');
    teo = await createAgentInstance(page, 'Téo', 'Codex CLI', undefined, 'Testador');
    await fitAll(page);
    await automate(dora, rui, 'Revisar e devolver correções', 'Foco em segurança');
    await automate(dora, rita, 'Revisar e devolver correções', 'Foco em clareza');
    await automate(dora, teo, 'Encaminhar ao terminar', 'Rode a suíte');
    for (const card of [dora, rui, rita, teo]) await openAgentSession(card);
  });

  it('sends the work to both reviewers at once and the developer waits for them', async () => {
    await sendTask(dora, 'Dora', TASK);
    await permissionPrompt(rui).waitFor();
    await permissionPrompt(rita).waitFor();
    await progress(dora, 'Pareceres recebidos: 0/2. Aguardando os revisores da rodada 1.').waitFor();
    await statusPill(dora).getByText('aguardando revisões').waitFor();
    await entries(rui, 'Tarefa').filter({ hasText: 'REVISÃO AUTOMÁTICA · rodada 1/3' }).waitFor();
    await entries(rita, 'Tarefa').filter({ hasText: 'REVISÃO AUTOMÁTICA · rodada 1/3' }).waitFor();
  });

  it('counts the first verdict in every participant', async () => {
    await allowRequest(rui);
    for (const card of [dora, rui, rita]) await progress(card, 'Pareceres recebidos: 1/2. Aguardando os demais revisores.').waitFor();
  });

  it('releases the tests once both approved, and completes the flow', async () => {
    await allowRequest(rita);
    await entries(dora, 'Fluxo').filter({ hasText: 'Etapa de revisão concluída. Liberando testes uma única vez por destino.' }).waitFor();
    await entries(teo, 'Tarefa').filter({ hasText: 'IMPLEMENTAÇÃO RECEBIDA PARA TESTES' }).waitFor();
    const complete = 'Todos os resultados de testes foram recebidos e declarados aprovados.';
    for (const card of [dora, teo]) await entries(card, 'Fluxo').filter({ hasText: complete }).first().waitFor();
    for (const card of [dora, rui, rita]) await progress(card, 'Revisões e testes concluídos.').waitFor();
    await statusPill(dora).getByText('pronto').waitFor();
  });
});
