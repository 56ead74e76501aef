// Docker cards against the real back end and a private Docker engine with a
// loopback registry: an image built and pushed from the panel once the user
// confirms the push plan; an agent's push, through the real card tool server,
// refused and then allowed in the "Pedido do Docker" box; and "Log ao vivo"
// making a log card that follows the compose logs of a chosen service.
import { mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { chooseOption, createAgentInstance, entries, openAgentSession, programWithTestAdapter, sendTask } from './support/agent_page';
import { DockerEngine } from './support/docker_engine';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { tab, toastText } from './support/shell_page';

const engine = await DockerEngine.start();

const TASK = 'Envie a imagem do site';
const PLAN = {
  echo: false,
  tasks: [
    {
      match: TASK,
      actions: [
        { mcpCall: { server: 'kestrova-docker-site', tool: 'docker_push', arguments: {} } },
        // No text of its own: the answer keeps the tool's reply.
        { emit: { type: 'result', payload: { error: false, text: '', errors: [] } } },
      ],
    },
  ],
};

// The page's desktop notifications, kept where the test can read them.
function recordNotifications() {
  const shown: string[] = [];
  Object.assign(window, { shownNotifications: shown });
  window.Notification = class {
    static permission = 'granted';
    static requestPermission = async () => 'granted';
    constructor(title: string, options?: NotificationOptions) {
      shown.push(`${title} ${options?.body ?? ''}`);
    }
  } as unknown as typeof Notification;
}

if (typeof engine === 'string') {
  describe('Docker cards', () => it.skip(`sem motor Docker: ${engine}`));
} else {
  describe('Docker cards', () => {
    const home = new DataHome();
    const site = join(home.root, 'site');
    const shop = join(home.root, 'loja');
    Object.assign(home.extraEnv, engine.env);
    vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
    // The cards' real tool server beside the test adapter.
    symlinkSync(resolve(dirname(fileURLToPath(import.meta.url)), '../../scripts/card-mcp.mjs'), join(home.root, 'bin', 'scripts', 'card-mcp.mjs'));
    vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify(PLAN));
    const kestrova = useKestrova(home);
    let page: Page;
    let problems: string[];

    const image = (name: string) => `${engine.registry}/${name}:1`;
    const canvas = () => page.locator('.workspace-canvas:not([hidden])');
    const panel = () => page.getByRole('complementary', { name: 'Docker', exact: true });
    const notifications = () => page.evaluate(() => (window as unknown as { shownNotifications: string[] }).shownNotifications);

    async function turnOnDocker(): Promise<void> {
      await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
      const catalogue = page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
      await catalogue.getByRole('button', { name: 'Ativar Docker neste workspace', exact: true }).click();
      await catalogue.waitFor({ state: 'detached' });
      await panel().waitFor();
    }

    async function fill(label: string, value: string): Promise<void> {
      await panel().getByLabel(label, { exact: true }).fill(value);
      await panel().getByLabel(label, { exact: true }).press('Tab');
    }

    beforeAll(async () => {
      mkdirSync(site);
      writeFileSync(join(site, 'Dockerfile'), 'FROM scratch\nCOPY hello.txt /hello.txt\n');
      writeFileSync(join(site, 'hello.txt'), 'olá\n');
      mkdirSync(shop);
      writeFileSync(join(shop, 'compose.yaml'), 'services: {}\n');
      engine.installCompose(home.root, 'live');
      const workspace = (id: string, name: string, cwd: string) => ({ id, name, cwd, instructions: '', nodes: [], edges: [] });
      home.writeAppFile(
        'workspaces.json',
        JSON.stringify({ version: 1, global: '', active: 'w-site', workspaces: [workspace('w-site', 'Site', site), workspace('w-loja', 'Loja', shop)] }),
      );
      ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
      await page.addInitScript(recordNotifications);
      await page.reload();
      await page.locator('.app').waitFor();
    });
    afterAll(async () => {
      vi.unstubAllEnvs();
      await engine.stop();
    });
    afterEach(() => expect(problems).toEqual([]));

    it('builds an image from the panel and pushes it once the user confirms the plan', async () => {
      await turnOnDocker();
      await fill('Nome', 'Site');
      await fill('Imagem', image('site'));
      await panel().getByText(`A imagem ${image('site')} ainda não existe nesta máquina. Faça o build.`).waitFor({ timeout: 30_000 });
      // An image card offers only build and push.
      expect(await panel().locator('.docker-actions button').allTextContents()).toEqual(['Build', 'Push', 'Log ao vivo']);

      await panel().getByRole('button', { name: 'Build', exact: true }).click();
      const output = panel().locator('.docker-output');
      await vi.waitFor(async () => expect(await output.locator('strong').textContent()).toMatch(/^Build concluído · \d+\.\d s$/), {
        timeout: 120_000,
      });
      await panel().locator('.docker-status', { hasText: `- ${image('site')} · ` }).waitFor({ timeout: 30_000 });

      // Cancelled: nothing leaves the machine.
      const confirm = panel().getByRole('group', { name: 'Confirmar push', exact: true });
      await panel().getByRole('button', { name: 'Push', exact: true }).click();
      await confirm.getByText('Enviar estas imagens com o seu docker login?').waitFor();
      expect(await confirm.locator('li').allTextContents()).toEqual([`${image('site')} → ${engine.registry}`]);
      await confirm.getByRole('button', { name: 'Cancelar', exact: true }).click();
      await confirm.waitFor({ state: 'detached' });
      expect(await engine.tags('site')).toEqual([]);

      await panel().getByRole('button', { name: 'Push', exact: true }).click();
      await confirm.getByRole('button', { name: 'Enviar', exact: true }).click();
      await vi.waitFor(async () => expect(await output.locator('strong').textContent()).toMatch(/^Push concluído/), { timeout: 120_000 });
      expect(await output.locator('pre').textContent()).toMatch(new RegExp(`^${image('site')} → ${engine.registry}\\n[^]*digest: sha256:`));
      expect(await engine.tags('site')).toEqual(['1']);
      await vi.waitFor(async () => expect(await notifications()).toEqual(['Push do Docker concluído As imagens foram enviadas ao registry.']), {
        timeout: 30_000,
      });
    });

    it('lets an agent push only after the user allows it in the "Pedido do Docker" box', async () => {
      await engine.docker('tag', image('site'), image('agente'));
      await fill('Imagem', image('agente'));
      await chooseOption(panel(), 'Permissão do Docker', 'Controle liberado');
      // The panel lies over the canvas's corner, where new instances are made.
      await panel().getByRole('button', { name: 'Fechar Docker', exact: true }).click();
      const ana = await createAgentInstance(page, 'Ana');
      await canvas().getByLabel('Docker Site').click();
      await panel().getByRole('checkbox', { name: 'Acesso de Ana', exact: true }).check();
      await panel().getByRole('button', { name: 'Fechar Docker', exact: true }).click();
      await openAgentSession(ana);

      const box = page.getByRole('alertdialog', { name: 'Pedido do Docker', exact: true });
      const detail = `${image('agente')} → ${engine.registry}\nUsa o docker login desta máquina.`;
      await sendTask(ana, 'Ana', TASK);
      await box.getByText('Ana quer enviar a imagem para o registry no Docker "Site"').waitFor({ timeout: 30_000 });
      expect(await box.locator('.docker-request-detail').textContent()).toBe(detail);
      await box.getByRole('button', { name: 'Recusar', exact: true }).click();
      await box.waitFor({ state: 'detached' });
      await entries(ana, 'Resposta').getByText('erro: O usuário recusou.').waitFor({ timeout: 30_000 });
      expect(await engine.tags('agente')).toEqual([]);

      await sendTask(ana, 'Ana', TASK);
      await box.getByRole('button', { name: 'Permitir', exact: true }).click({ timeout: 30_000 });
      await box.waitFor({ state: 'detached' });
      await entries(ana, 'Resposta')
        .getByText(`O usuário permitiu. Envio iniciado em segundo plano: ${image('agente')} → ${engine.registry}`)
        .waitFor({ timeout: 30_000 });
      await vi.waitFor(async () => expect(await engine.tags('agente')).toEqual(['1']), { timeout: 120_000 });
      await vi.waitFor(async () => expect((await notifications()).at(-1)).toBe('Push do Docker concluído As imagens foram enviadas ao registry.'), {
        timeout: 30_000,
      });
    });

    it('makes a log card that follows the compose logs of the chosen service', async () => {
      await tab(page, 'Loja').click();
      await turnOnDocker();
      await fill('Nome', 'Loja');
      const service = panel().getByRole('button', { name: 'Serviço', exact: true });
      await service.waitFor({ timeout: 30_000 });
      await service.click();
      expect(await panel().getByRole('listbox', { name: 'Serviço', exact: true }).locator('.picker-option-label').allTextContents()).toEqual([
        'Todos os serviços',
        'web',
        'db',
      ]);
      await panel().getByRole('option', { name: /^web/ }).click();
      await panel().getByRole('button', { name: 'Log ao vivo', exact: true }).click();
      await vi.waitFor(async () => expect(await toastText(page)).toBe('Card de log criado. Clique em iniciar nele para acompanhar os logs ao vivo.'));

      const logPanel = page.getByRole('complementary', { name: 'Log', exact: true });
      const command = `docker compose -f ${join(shop, 'compose.yaml')} logs -f --tail 200 web`;
      expect(await logPanel.getByLabel('Nome').inputValue()).toBe('Loja · web');
      expect(await logPanel.getByLabel('Comando').inputValue()).toBe(command);
      expect(await logPanel.getByLabel('Pasta', { exact: true }).inputValue()).toBe(shop);

      // The panel lies over the canvas's right edge, where the card's buttons may be.
      await logPanel.getByRole('button', { name: 'Fechar log', exact: true }).click();
      const log = canvas().locator('.log-node');
      await log.getByRole('button', { name: 'Iniciar log', exact: true }).click();
      await vi.waitFor(
        async () =>
          expect(await log.locator('.log-line').allTextContents()).toEqual([
            `── iniciando: ${command} ──`,
            'web-1  | servidor pronto',
            'web-1  | GET /saude 200',
          ]),
        { timeout: 30_000 },
      );
      await log.getByRole('button', { name: 'Parar log', exact: true }).click();
      await vi.waitFor(async () => expect((await log.locator('.log-line').allTextContents()).at(-1)).toBe('── parado ──'), {
        timeout: 30_000,
      });
    });
  });
}
