// The memory card against the real back end and a stand-in ai-memory found in
// its data folder: turned on while its server is stopped, the server started
// from the settings dialog (the program's own supervised child), the web
// panel's password copied, the consolidation settings saved to ai-memory's
// variables file, and the panel's project and per-instance access.
import { spawnSync } from 'node:child_process';
import { chmodSync, copyFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import type { Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { DataHome, openPage, useKestrova } from './support/kestrova';

const STANDIN = resolve(dirname(fileURLToPath(import.meta.url)), '../fixtures/ai-memory/ai-memory');

// A port the system had free a moment ago.
function freePort(): number {
  const probe = spawnSync(process.execPath, ['-e', "const s=require('net').createServer().listen(0,'127.0.0.1',()=>{console.log(s.address().port);s.close()})"]);
  return Number(probe.stdout.toString().trim());
}

describe('the memory card', () => {
  const home = new DataHome();
  const memory = join(home.root, 'memoria');
  const port = freePort();
  const address = `http://127.0.0.1:${port}`;
  mkdirSync(memory, { recursive: true });
  copyFileSync(STANDIN, join(memory, 'ai-memory'));
  chmodSync(join(memory, 'ai-memory'), 0o755);
  writeFileSync(join(memory, 'auth-token'), 'senha-do-teste\n');
  writeFileSync(
    join(memory, 'projects.json'),
    JSON.stringify([
      { workspace_name: 'default', project_name: 'loja', page_count: 3 },
      { workspace_name: 'time', project_name: 'outro', page_count: 1 },
    ]),
  );
  Object.assign(home.extraEnv, { AI_MEMORY_DATA_DIR: memory, AI_MEMORY_SERVER_URL: address });
  const agent = { id: 'i1', type: 'terminal', position: { x: 0, y: 0 }, data: { name: 'Ana', tool: 'claude', role: 'Revisora', instructions: '', cwd: home.root } };
  const shell = { id: 'i2', type: 'terminal', position: { x: 700, y: 0 }, data: { name: 'Zsh', tool: 'shell', shell: 'zsh', role: 'Livre', instructions: '', cwd: home.root } };
  const workspace = { id: 'w1', name: 'Minha Loja', cwd: home.root, instructions: '', nodes: [agent, shell], edges: [] };
  home.writeAppFile('workspaces.json', JSON.stringify({ version: 1, global: '', active: 'w1', workspaces: [workspace] }));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: kestrova.backend.url });
    await page.locator('.app').waitFor();
  });
  afterEach(() => expect(problems).toEqual([]));
  // The server the program started lives on after it, as a user's would.
  afterAll(() => {
    try {
      process.kill(JSON.parse(readFileSync(join(memory, 'serve.json'), 'utf8')).pid);
    } catch {
      // it never started
    }
  });

  const card = () => page.locator('.workspace-canvas:not([hidden]) .memory-card');
  const panel = () => page.getByRole('complementary', { name: 'Memória do workspace', exact: true });
  const dialog = () => page.locator('.memory-settings');
  const stored = () => home.storedSnapshot()?.workspaces[0] as { memory?: { workspace: string; project: string; links: Record<string, string> } } | undefined;

  it('turns on with ai-memory installed and tells that its server is offline', async () => {
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    await page.getByRole('button', { name: 'Ativar AI Memory neste workspace', exact: true }).click();
    await panel().waitFor();
    await card().getByText('Servidor do ai-memory offline').waitFor();
    expect(await panel().getByRole('alert').textContent()).toBe(`O servidor do ai-memory não respondeu em ${address}. Inicie o servidor e atualize. Atualizar`);
    await vi.waitFor(() => expect(stored()?.memory).toMatchObject({ workspace: 'default', links: {} }));
  });

  it('starts the server from the settings dialog and copies the web password', async () => {
    await panel().getByRole('button', { name: 'Configurar ai-memory', exact: true }).click();
    await dialog().getByText(`Versão 0.9.3, em ${join(memory, 'ai-memory')}`).waitFor();
    await dialog().getByText('Servidor desligado').waitFor();
    await dialog().getByRole('button', { name: 'Iniciar servidor', exact: true }).click();
    await dialog().getByText('Servidor ligado').waitFor({ timeout: 30_000 });
    expect(await dialog().locator('.memory-server code').textContent()).toBe(address);
    await dialog().getByRole('button', { name: 'Copiar senha', exact: true }).click();
    await dialog().getByText('Senha copiada').waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe('senha-do-teste');
  });

  it('saves the consolidation settings to ai-memory’s own variables file', async () => {
    await dialog().getByRole('button', { name: 'Provedor de IA', exact: true }).click();
    await dialog().getByRole('option', { name: /Compatível com OpenAI/ }).click();
    const save = dialog().getByRole('button', { name: 'Salvar', exact: true });
    expect(await save.isDisabled()).toBe(false);
    await dialog().getByLabel('URL base').fill(`${address}/v1`);
    await dialog().getByLabel('Chave (LLM_API_KEY)').fill('sk-teste');
    await save.click();
    await dialog().getByText('Configuração salva. O servidor foi reiniciado.').waitFor();
    const variables = readFileSync(join(home.root, '.config', 'ai-memory', 'env'), 'utf8');
    expect(variables).toContain('AI_MEMORY_LLM_PROVIDER="openai-compat"');
    expect(variables).toContain('LLM_API_KEY="sk-teste"');
    expect(await dialog().getByLabel('Chave (LLM_API_KEY)').getAttribute('placeholder')).toBe('Configurada, termina em …este. Deixe vazio para manter.');
    // The close mark is drawn as large as the other dialogs' ones.
    const close = dialog().getByRole('button', { name: 'Fechar', exact: true });
    expect(await close.locator('svg').evaluate((mark) => mark.getBoundingClientRect().width)).toBeGreaterThanOrEqual(14);
    await close.click();
  });

  it('Escape closes the settings dialog as "Fechar" does, after an open list, and leaves the panel under it', async () => {
    await panel().getByRole('button', { name: 'Configurar ai-memory', exact: true }).click();
    await dialog().getByText('Servidor ligado').waitFor();
    await dialog().getByRole('button', { name: 'Provedor de IA', exact: true }).click();
    await dialog().getByRole('listbox').waitFor();
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().getByRole('listbox').count()).toBe(0);
    expect(await dialog().count()).toBe(1);
    // Wherever the keyboard is: the focus that a disabled button dropped lies on the page itself.
    await page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
    await page.keyboard.press('Escape');
    await expect.poll(() => dialog().count()).toBe(0);
    await panel().waitFor();
  });

  it("picks a server's project and gives each agent its access", async () => {
    await panel().getByRole('button', { name: 'Atualizar', exact: true }).last().click();
    await card().getByText('Projeto novo: criado na primeira gravação').waitFor();
    await panel().getByRole('button', { name: 'Projeto da memória', exact: true }).click();
    await panel().getByRole('option', { name: /loja/ }).first().click();
    await card().getByText('3 páginas').waitFor();
    expect(await panel().getByText(/Sem acesso, a instância/).textContent()).toContain('O terminal de shell não usam a memória.');

    await panel().getByRole('button', { name: 'Acesso de Ana', exact: true }).click();
    await panel().getByRole('option', { name: /Leitura e escrita/ }).click();
    await card().getByText('1 grava').waitFor();
    await page.locator('.react-flow__edge.memory-edge').waitFor();
    await vi.waitFor(() => expect(stored()?.memory).toMatchObject({ workspace: 'default', project: 'loja', links: { i1: 'write' } }));

    await panel().getByRole('button', { name: 'Acesso de Ana', exact: true }).click();
    await panel().getByRole('option', { name: /Sem acesso/ }).click();
    await card().getByText('Ligue a um terminal para dar acesso').waitFor();
    await expect.poll(() => page.locator('.react-flow__edge.memory-edge').count()).toBe(0);
  });
});
