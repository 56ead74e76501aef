// Following an expanded developer: when its work is handed along a forward
// link, the expanded view moves to the agent that receives it. The test
// adapter stands in for the agent tool and answers each task with its text.
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import {
  chooseOption,
  createAgentInstance,
  drawLink,
  entries,
  linkPanel,
  openAgentSession,
  programWithTestAdapter,
  sendTask,
} from './support/agent_page';
import { fitAll } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

describe('following an expanded agent', () => {
  const home = new DataHome();
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify({ echo: false }));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];
  let ana: Locator;
  let bruno: Locator;

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => vi.unstubAllEnvs());
  afterEach(() => expect(problems).toEqual([]));

  it('links a developer to a second agent in forward mode', async () => {
    ana = await createAgentInstance(page, 'Ana');
    bruno = await createAgentInstance(page, 'Bruno');
    await fitAll(page);
    await drawLink(page, ana, bruno);
    const panel = linkPanel(page);
    await chooseOption(panel, 'Funcionamento da ligação', 'Encaminhar ao terminar');
    await panel.getByRole('button', { name: 'Ativar automação', exact: true }).click();
    await panel.getByRole('button', { name: 'Fechar ligação', exact: true }).click();
    await openAgentSession(ana);
    await openAgentSession(bruno);
  });

  it('moves the expanded view to the agent the finished work is delivered to', async () => {
    await ana.getByRole('button', { name: 'Expandir Ana', exact: true }).click();
    await ana.getByRole('button', { name: 'Acompanhar fluxo automaticamente', pressed: true, exact: true }).waitFor();
    await sendTask(ana, 'Ana', 'Escreva o changelog');
    await entries(bruno, 'Tarefa').filter({ hasText: 'Escreva o changelog' }).waitFor();
    await bruno.getByRole('button', { name: 'Restaurar Bruno', exact: true }).waitFor();
    expect(await ana.getByRole('button', { name: 'Expandir Ana', exact: true }).count()).toBe(1);
  });

  it('with following off, the view stays where it is', async () => {
    await bruno.getByRole('button', { name: 'Restaurar Bruno', exact: true }).click();
    await ana.getByRole('button', { name: 'Expandir Ana', exact: true }).click();
    await ana.getByRole('button', { name: 'Acompanhar fluxo automaticamente', exact: true }).click();
    await ana.getByRole('button', { name: 'Acompanhar fluxo automaticamente', pressed: false, exact: true }).waitFor();
    await sendTask(ana, 'Ana', 'Revise o README');
    // Bruno's answer comes after the delivery that would have moved the view.
    await entries(bruno, 'Resposta').filter({ hasText: 'Revise o README' }).waitFor({ state: 'attached' });
    expect(await ana.getByRole('button', { name: 'Restaurar Ana', exact: true }).count()).toBe(1);
  });
});
