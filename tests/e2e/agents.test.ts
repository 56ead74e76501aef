// Agent instances on the canvas against the real back end, with the test
// adapter standing in for the agent tool: a task streamed back with a tool
// call, a permission and questions answered in the node, a forward link drawn
// on the canvas, and what a page reload keeps.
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
  toolCall,
} from './support/agent_page';
import { fitAll, instanceCard } from './support/canvas_page';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const TASK = 'Corrija a saudação do README';
const RELOAD_TASK = 'Publique o pacote';
const ADAPTER_FAILS = 'Falha no adaptador do destino';
const ADAPTER_ERROR = 'O adaptador parou: falha simulada.';

const question = (id: string, text: string, multiSelect: boolean, labels: string[]) => ({
  id,
  question: text,
  multiSelect,
  options: labels.map((label) => ({ label })),
  allowOther: true,
  secret: false,
});
const QUESTIONS = [
  question('deploy', 'Onde publicar?', false, ['Homologação', 'Produção']),
  question('extras', 'O que mais?', true, ['Testes', 'Documentação']),
];

const event = (type: string, payload: Record<string, unknown>) => ({ emit: { type, payload } });
const usesTool = (id: string, name: string, input: Record<string, unknown>, result: Record<string, unknown>) => [
  event('tool_use', { id, name, input }),
  event('tool_result', { id, ...result }),
];

// What the agent does with the task: each answer it reports ends with a tool
// call, so the conversation keeps it as an entry of its own.
const PLAN = {
  echo: false,
  tasks: [
    {
      match: TASK,
      actions: [
        event('text', { text: 'Vou corrigir ' }),
        event('text', { text: 'a saudação.' }),
        ...usesTool(
          'edit-1',
          'Edit',
          { file_path: 'README.md', old_string: 'ola mundo', new_string: 'Olá, mundo!' },
          { diff: '--- a/README.md\n+++ b/README.md\n@@ -3,2 +3,2 @@\n # Projeto\n-ola mundo\n+Olá, mundo!\n' },
        ),
        { ask: { requestId: 'perm-1', toolName: 'Bash', input: { command: 'npm test' } }, say: 'Permissão: ' },
        ...usesTool('bash-1', 'Bash', { command: 'npm test' }, { text: '3 testes passaram' }),
        { ask: { requestId: 'ask-1', toolName: 'AskUserQuestion', input: {}, questions: QUESTIONS }, say: 'Respostas: ' },
        ...usesTool('read-1', 'Read', { file_path: 'CHANGELOG.md' }, { text: 'v1', lines: 1 }),
        event('result', { error: false, text: 'Saudação corrigida.', errors: [] }),
      ],
    },
    // What Claude Code says without a login, to a task handed on by the link.
    {
      match: ['RESPOSTA DA INSTÂNCIA ANTERIOR', 'Sem conta no destino'],
      actions: [event('result', { error: true, text: '', errors: ['Not logged in · Please run /login'] })],
    },
    // The adapter of the task's target fails: an error of no flow.
    {
      match: ['RESPOSTA DA INSTÂNCIA ANTERIOR', ADAPTER_FAILS],
      actions: [event('error', { message: ADAPTER_ERROR })],
    },
    {
      match: RELOAD_TASK,
      actions: [
        { ask: { requestId: 'perm-2', toolName: 'Bash', input: { command: 'npm publish' } }, say: 'Permissão: ' },
        event('result', { error: false, text: 'Publicado.', errors: [] }),
      ],
    },
  ],
};

describe('agent instances on the canvas', () => {
  const home = new DataHome();
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify(PLAN));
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

  it('opens a coordinated session and streams a task with its tool call and diff', async () => {
    ana = await createAgentInstance(page, 'Ana');
    await openAgentSession(ana);
    await sendTask(ana, 'Ana', TASK);
    await entries(ana, 'Tarefa').getByText(TASK).waitFor();
    await entries(ana, 'Resposta').getByText('Vou corrigir a saudação.').waitFor();
    await expect.poll(() => toolCall(ana, 'Update').locator('.diff-line').allInnerTexts()).toEqual([
      ' 3 # Projeto',
      ' 4-ola mundo',
      ' 4+Olá, mundo!',
    ]);
  });

  it('answers the permission request in the node', async () => {
    await permissionPrompt(ana).getByText('Permissão: Bash').waitFor();
    expect(await statusPill(ana).textContent()).toContain('permissão');
    await allowRequest(ana);
    await entries(ana, 'Resposta').getByText('Permissão: permitido').waitFor();
  });

  it('answers the questions with a choice, several choices and a typed answer', async () => {
    const form = ana.getByRole('form', { name: 'O agente tem perguntas', exact: true });
    await form.getByText('0 de 2 respondidas').waitFor();
    await form.getByRole('radiogroup', { name: 'Onde publicar?', exact: true }).getByRole('radio', { name: 'Produção', exact: true }).click();
    await form.getByText('1 de 2 respondidas').waitFor();
    const answer = form.getByRole('button', { name: 'Responder', exact: true });
    expect(await answer.isDisabled()).toBe(true);
    await form.getByRole('group', { name: 'O que mais?', exact: true }).getByRole('checkbox', { name: 'Testes', exact: true }).click();
    await form.getByLabel('Resposta para: O que mais?').fill('Changelog');
    await answer.click();
    await form.waitFor({ state: 'detached' });
    await entries(ana, 'Resposta')
      .getByText('Respostas: {"deploy":["Produção"],"extras":["Testes","Changelog"]}')
      .waitFor();
  });

  it('shows the result and the session ready again', async () => {
    await entries(ana, 'Resposta').getByText('Saudação corrigida.').waitFor();
    await statusPill(ana).getByText('pronto').waitFor();
    expect(await ana.getByRole('textbox', { name: 'Tarefa para Ana', exact: true }).isEnabled()).toBe(true);
  });

  it('links a second agent in forward mode through the link panel', async () => {
    bruno = await createAgentInstance(page, 'Bruno');
    await fitAll(page);
    await drawLink(page, ana, bruno);
    const panel = linkPanel(page);
    await chooseOption(panel, 'Funcionamento da ligação', 'Encaminhar ao terminar');
    await panel.getByRole('button', { name: 'Ativar automação', exact: true }).click();
    await panel.getByText('Automático · ativo').waitFor();
    await panel.getByRole('button', { name: 'Fechar ligação', exact: true }).click();
    // Both ends now take part in the links.
    await bruno.getByText('Sessão coordenada · ligações automáticas').waitFor();
    await openAgentSession(bruno);
  });

  it('passes the finished work on to the linked agent', async () => {
    await sendTask(ana, 'Ana', 'Publique a versão 2');
    await entries(bruno, 'Tarefa').filter({ hasText: 'Publique a versão 2' }).waitFor();
    await statusPill(bruno).getByText('pronto').waitFor();
  });

  it('shows the report of the finished flow once the setting is on', async () => {
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    await page.getByRole('switch', { name: /^Relatório do fluxo/ }).check();
    await page.getByRole('button', { name: 'Configurações', exact: true }).click();
    const report = entries(ana, 'Relatório do fluxo').last();
    await report.getByText('Fluxo concluído · 2 etapas').waitFor();
    expect(await report.locator('dt').allInnerTexts()).toEqual(['Tempo', 'Tokens novos', 'Leitura de cache']);
    await report.getByText('Uso do plano indisponível: a CLI não informou os limites (conta por API key ou leitura recusada).').waitFor();
    expect(await report.locator('tbody td:first-child').allInnerTexts()).toEqual(['Ana', 'Bruno']);
  });

  it('after a page reload the conversation and the link history hold what the back end kept', async () => {
    await page.reload();
    await page.locator('.app').waitFor();
    ana = instanceCard(page, 'Ana');
    // The session still runs: the node takes it up by itself, with its whole conversation.
    await statusPill(ana).getByText('pronto').waitFor();
    await entries(ana, 'Resposta').getByText('Vou corrigir a saudação.').waitFor();
    await toolCall(ana, 'Update').waitFor();
    await entries(ana, 'Resposta').getByText('Saudação corrigida.').waitFor();
    await entries(ana, 'Relatório do fluxo').last().getByText('Fluxo concluído · 2 etapas').waitFor();
    await page.locator('.edge-label').click();
    const panel = linkPanel(page);
    // Only the flow that went through the link, each step in words.
    await panel.locator('details', { hasText: 'Ana · Resposta' }).filter({ hasText: 'Publique a versão 2' }).waitFor();
    await panel.locator('details', { hasText: 'Bruno · Trabalhando' }).first().waitFor();
    const history = await panel.locator('.link-history').innerText();
    expect(history).not.toContain('Saudação corrigida.');
    expect(history).not.toContain('"rootId"');
    await panel.getByRole('button', { name: 'Fechar ligação', exact: true }).click();
  });

  it('after a page reload the session that kept running is taken up again', async () => {
    await sendTask(ana, 'Ana', 'olá de novo');
    await entries(ana, 'Resposta').getByText('olá de novo').waitFor();
    await statusPill(ana).getByText('pronto').waitFor();
  });

  it('a permission request still pending after a reload is asked again and answered', async () => {
    await sendTask(ana, 'Ana', RELOAD_TASK);
    await permissionPrompt(ana).getByText('Permissão: Bash').waitFor();
    await page.reload();
    await page.locator('.app').waitFor();
    ana = instanceCard(page, 'Ana');
    await statusPill(ana).getByText('permissão').waitFor();
    await allowRequest(ana);
    await entries(ana, 'Resposta').getByText('Publicado.').waitFor();
    await statusPill(ana).getByText('pronto').waitFor();
  });

  it('the link history tells of an answer refused for want of a login, with the way to Contas', async () => {
    bruno = instanceCard(page, 'Bruno');
    // The published package went on to Bruno, who asks first.
    await permissionPrompt(bruno).getByText('Permissão: Bash').waitFor();
    await allowRequest(bruno);
    await sendTask(ana, 'Ana', 'Sem conta no destino');
    await statusPill(bruno).getByText('sem login').waitFor();
    await page.locator('.edge-label').click();
    const refused = linkPanel(page).locator('details', { hasText: 'Bruno · Sem login' });
    await refused.getByText('O Claude Code não está conectado a uma conta. Entre em Configurações › Contas e tente de novo.').waitFor();
    expect(await linkPanel(page).locator('.link-history').innerText()).not.toMatch(/"(error|rootId|costUsd)"/);
    await refused.getByRole('button', { name: 'Abrir Contas', exact: true }).click();
    await page.locator('.settings-nav').getByRole('button', { name: 'Contas', exact: true }).and(page.locator('[aria-current="page"]')).waitFor();
    await page.keyboard.press('Escape');
  });

  it('the link history tells of an error of the target’s adapter, which belongs to no flow', async () => {
    await sendTask(ana, 'Ana', ADAPTER_FAILS);
    await statusPill(bruno).getByText('erro').waitFor();
    // The node whose session failed keeps saying why, beside its notice that closes by itself.
    const reason = bruno.getByRole('note', { name: 'Motivo do erro', exact: true });
    await reason.getByText(ADAPTER_ERROR, { exact: true }).waitFor();
    await page.locator('.edge-label').click();
    await linkPanel(page).locator('details', { hasText: 'Bruno · Erro' }).getByText(ADAPTER_ERROR, { exact: true }).waitFor();
    await linkPanel(page).getByRole('button', { name: 'Fechar ligação', exact: true }).click();
  });
});
