// Database cards against the real back end and real PostgreSQL and Redis
// servers on loopback: a PostgreSQL card tested from its panel, a Redis card
// tested, its keys browsed and a value opened.
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it } from 'vitest';
import { chooseOption } from './support/agent_page';
import { PostgresServer, RedisServer } from '../scripts/fixtures/database-servers.mjs';
import { DataHome, openPage, useKestrova } from './support/kestrova';

// A client run may wait on a loaded machine.
const ANSWERED = { timeout: 60_000 };

interface StoredDatabase {
  alias: string;
  engine?: string;
  host: string;
  port: number;
  database: string;
}

describe('database cards', () => {
  const home = new DataHome();
  const kestrova = useKestrova(home);
  const postgres = new PostgresServer();
  const redis = new RedisServer();
  let postgresDown: string | null = null;
  let redisDown: string | null = null;
  let page: Page;
  let problems: string[];

  const panel = () => page.getByRole('complementary', { name: 'Banco de dados', exact: true });
  const node = (name: string) => page.locator('.workspace-canvas:not([hidden])').getByLabel(name, { exact: true });
  const stored = () => (home.storedSnapshot()?.workspaces[0] as { databases?: StoredDatabase[] } | undefined)?.databases ?? [];
  const fill = async (label: string, value: string) => {
    await panel().getByLabel(label, { exact: true }).fill(value);
    await panel().getByLabel(label, { exact: true }).press('Enter');
  };

  beforeAll(async () => {
    [postgresDown, redisDown] = await Promise.all([postgres.start(), redis.start()]);
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    const catalogue = page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
    await catalogue.getByRole('button', { name: 'Ativar Bancos de dados neste workspace', exact: true }).click();
    await catalogue.waitFor({ state: 'detached' });
  }, 300_000);
  afterAll(() => Promise.all([postgres.stop('SIGINT'), redis.stop('SIGTERM')]));
  afterEach(() => expect(problems).toEqual([]));

  it('tests a PostgreSQL card with the stored connection', async (context) => {
    context.skip(postgresDown !== null, `PostgreSQL não subiu: ${postgresDown}`);
    await page.locator('.workspace-canvas:not([hidden]) .database-node').first().click();
    await panel().waitFor();
    // Without a keyring, the panel says where the password goes instead.
    await panel()
      .getByText(
        'Vale a partir da próxima tarefa, mesmo com a sessão aberta. Sem o chaveiro do sistema, a senha fica num arquivo que só o seu usuário pode ler, e vai para o chaveiro do sistema quando ele voltar.',
      )
      .waitFor();

    await fill('Apelido', 'Banco Local!');
    await fill('Servidor', ' 127.0.0.1 ');
    await fill('Porta', String(postgres.port));
    await fill('Senha', PostgresServer.PASSWORD);
    await expect.poll(stored).toMatchObject([{ alias: 'banco_local', host: '127.0.0.1', port: postgres.port }]);
    // Without a keyring the save went through: the secrets wait in a private file, which the status bar names.
    await page.getByText(/senhas e tokens ficam em/).waitFor();
    expect(await page.locator('.toast', { hasText: 'Não foi possível salvar' }).count()).toBe(0);
    await node('Banco banco_local').getByText(`postgres@127.0.0.1:${postgres.port}/postgres`).waitFor();

    await panel().getByRole('button', { name: 'Testar conexão', exact: true }).click();
    const status = panel().locator('.database-check');
    await status.waitFor(ANSWERED);
    expect(await status.getAttribute('class')).toContain('database-ok');
    expect(await status.textContent()).toMatch(/^PostgreSQL 15\.\d+/);

    await fill('Senha', 'errada');
    await panel().getByRole('button', { name: 'Testar conexão', exact: true }).click();
    await panel().locator('.database-check.database-failed').waitFor(ANSWERED);
    expect(await status.textContent()).toContain('password authentication failed');
  });

  it('tests a Redis card, browses its keys and opens a value', async (context) => {
    context.skip(redisDown !== null, `Redis não subiu: ${redisDown}`);
    for (const words of [
      ['SET', 'usuario:1', 'Ana'],
      ['SET', 'usuario:2', 'Bia', 'EX', '90'],
      ['RPUSH', 'fila', 'a', 'b'],
      ['SET', 'outro', 'x'],
    ])
      expect(redis.admin(...words).ok).toBe(true);

    // The open panel lies over the canvas's toolbar.
    await panel().getByRole('button', { name: 'Fechar banco', exact: true }).click();
    await page.getByRole('button', { name: 'Plugins', exact: true }).click();
    await page.getByRole('menuitem', { name: '+ Banco', exact: true }).click();
    await panel().getByRole('heading', { name: 'Sem apelido', exact: true }).waitFor();
    await chooseOption(panel(), 'Tipo de banco', 'Redis');
    await expect.poll(() => stored().at(-1)).toMatchObject({ engine: 'redis', port: 6379, database: '0' });
    await fill('Apelido', 'cache');
    await fill('Servidor', '127.0.0.1');
    await fill('Porta', String(redis.port));
    await fill('Senha', RedisServer.PASSWORD);

    await panel().getByRole('button', { name: 'Testar conexão', exact: true }).click();
    await panel().locator('.database-check.database-ok').waitFor(ANSWERED);
    expect(await panel().locator('.database-check').textContent()).toMatch(/^Redis \d+\.\d+\.\d+$/);

    const keys = panel().getByRole('region', { name: 'Chaves do Redis', exact: true });
    await keys.getByLabel('Padrão das chaves').fill('  usuario:*  ');
    await keys.getByRole('button', { name: 'Buscar', exact: true }).click();
    const found = keys.getByRole('list', { name: 'Chaves encontradas', exact: true });
    await found.waitFor(ANSWERED);
    expect(await found.getByRole('button').allTextContents()).toEqual(['usuario:1', 'usuario:2']);

    await found.getByRole('button', { name: 'usuario:2', exact: true }).click();
    const value = keys.getByRole('group', { name: 'Valor de usuario:2', exact: true });
    await value.waitFor(ANSWERED);
    expect(await value.textContent()).toMatch(/^string · Expira em (90|8\d) sBia$/);

    await keys.getByLabel('Padrão das chaves').fill('nada:*');
    await keys.getByRole('button', { name: 'Buscar', exact: true }).click();
    await keys.getByText('Nenhuma chave com esse padrão.').waitFor(ANSWERED);
  });
});
