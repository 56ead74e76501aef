// A code card on a real git repository against the real back end: its changes
// on the canvas, the full-window viewer at a line with its change marks, diff
// and live reload, both searches, a file with keys behind "Mostrar", and a
// snippet sent to a linked agent's composer.
import { appendFileSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import type { Locator, Page } from 'playwright-core';
import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { createAgentInstance, openAgentSession, programWithTestAdapter } from './support/agent_page';
import { git, gitWorkspace } from './support/git_repos';
import { DataHome, openPage, useKestrova } from './support/kestrova';
import { escapeRegExp } from './support/shell_page';

const LINES = Array.from({ length: 30 }, (_, index) => `// linha ${String(index + 1).padStart(2, '0')}`);

describe('code cards', () => {
  const home = new DataHome();
  const repo = join(home.root, 'loja');
  const main = join(repo, 'src', 'main.rs');
  writeFileSync(join(home.root, '.gitconfig'), '[user]\n\tname = Ana\n\temail = ana@exemplo.com\n[init]\n\tdefaultBranch = main\n');
  mkdirSync(join(repo, 'src'), { recursive: true });
  mkdirSync(join(repo, 'docs'));
  writeFileSync(main, `${LINES.join('\n')}\n`);
  writeFileSync(join(repo, 'docs', 'guia.md'), '# Guia\n');
  writeFileSync(join(repo, 'src', 'lib.rs'), 'pub fn total(itens: &[u32]) -> u32 {\n    itens.iter().sum() // soma\n}\n');
  writeFileSync(join(repo, '.env'), 'SEGREDO=abc\n');
  git(home, repo, 'init', '-q');
  git(home, repo, 'add', '.');
  git(home, repo, 'commit', '-q', '-m', 'Primeira versão');
  // One line changed since the commit.
  writeFileSync(main, `${LINES.map((line, index) => (index === 2 ? '// linha 03 alterada' : line)).join('\n')}\n`);
  gitWorkspace(home, repo);
  vi.stubEnv('KESTROVA_BIN', programWithTestAdapter(join(home.root, 'bin')));
  vi.stubEnv('KESTROVA_TEST_ADAPTER_PLAN', JSON.stringify({ echo: false, tasks: [] }));
  const kestrova = useKestrova(home);
  let page: Page;
  let problems: string[];
  let ana: Locator;

  beforeAll(async () => {
    ({ page, problems } = await openPage(kestrova.browser, kestrova.backend.url));
    await page.locator('.app').waitFor();
  });
  afterAll(() => vi.unstubAllEnvs());
  afterEach(() => expect(problems).toEqual([]));

  const node = () => page.locator('.workspace-canvas:not([hidden]) .code-node');
  const viewer = () => page.getByRole('dialog', { name: 'Código loja', exact: true });
  const editorLines = () => viewer().locator('.cm-content .cm-line').allTextContents();
  const selected = () => page.evaluate(() => window.getSelection()?.toString() ?? '');
  const search = async (mode: 'Nome' | 'Conteúdo', text: string) => {
    await viewer().getByRole('group', { name: 'Buscar por', exact: true }).getByRole('button', { name: mode, exact: true }).click();
    await viewer().getByLabel('Buscar no código').fill(text);
    await viewer().getByLabel('Buscar no código').press('Enter');
  };
  // The hit shown as `path`, or `path:line`.
  const hit = (shown: string) =>
    viewer()
      .getByLabel('Resultados da busca')
      .getByRole('button')
      .filter({ has: page.locator('.code-hit-path', { hasText: new RegExp(`^${escapeRegExp(shown)}$`) }) });

  it('shows the branch and the changed file on the canvas and links an instance', async () => {
    ana = await createAgentInstance(page, 'Ana');
    await openAgentSession(ana);
    await page.getByRole('button', { name: 'Plugins e integrações', exact: true }).click();
    const catalogue = page.getByRole('dialog', { name: 'Plugins e integrações', exact: true });
    await catalogue.getByRole('button', { name: 'Ativar Código neste workspace', exact: true }).click();
    await catalogue.waitFor({ state: 'detached' });
    await expect.poll(() => node().count()).toBe(1);
    await expect.poll(() => node().locator('.tag').allInnerTexts()).toEqual(['main', '1 alteração']);
    expect(await node().locator('.code-recent button').innerText()).toMatch(/^M\s*main\.rs\s*(agora|há \d+ min)$/);

    await node().locator('.code-header strong').click();
    const panel = page.getByRole('complementary', { name: 'Código', exact: true });
    await panel.getByLabel('Nome').fill(' loja ');
    await panel.getByLabel('Nome').press('Enter');
    await panel.getByLabel('Ligar Ana').check();
    await expect.poll(() => node().locator('footer').innerText()).toBe('1 instância ligada');
  });

  it('opens a changed file with its marks and its diff', async () => {
    // Its name goes on with the change's letter and age.
    await node()
      .getByRole('button')
      .filter({ has: page.locator('.code-file', { hasText: /^main\.rs$/ }) })
      .click();
    await viewer().waitFor();
    await expect.poll(editorLines).toEqual([...LINES.slice(0, 2), '// linha 03 alterada', ...LINES.slice(3), '']);
    await viewer().getByText('1 trecho alterado').waitFor();
    expect(await viewer().locator('.code-marks .code-mark-modified').count()).toBe(1);

    await viewer().getByRole('button', { name: 'Diff', exact: true }).click();
    expect(await viewer().getByLabel('Diff').locator('.removed').allInnerTexts()).toEqual(['-// linha 03']);
    expect(await viewer().getByLabel('Diff').locator('.added').allInnerTexts()).toEqual(['+// linha 03 alterada']);
    await viewer().getByRole('button', { name: 'Diff', exact: true }).click();
  });

  it('finds files by name and lines by content, and opens a hit at its line', async () => {
    await search('Nome', 'GUIA');
    await viewer().getByText('1 resultado').waitFor();
    await hit('docs/guia.md').click();
    await expect.poll(editorLines).toEqual(['# Guia', '']);
    expect(await viewer().getByRole('list', { name: 'Arquivos abertos', exact: true }).getByRole('listitem').allInnerTexts()).toEqual(['main.rs', 'guia.md']);

    await search('Conteúdo', 'linha 25');
    await hit('src/main.rs:25').click();
    await expect.poll(selected).toBe('// linha 25');

    await search('Conteúdo', 'SEGREDO');
    await viewer().getByText('Nada encontrado').waitFor();
    await viewer().getByLabel('Buscar no código').fill('');
    await viewer().getByRole('list', { name: 'Arquivos do projeto', exact: true }).waitFor();
  });

  it('says a typed search waits for Enter, and lines the count up with the hits', async () => {
    const field = viewer().getByLabel('Buscar no código');
    const hint = viewer().getByText('Pressione Enter para buscar.');
    await viewer().getByRole('group', { name: 'Buscar por', exact: true }).getByRole('button', { name: 'Nome', exact: true }).click();
    await field.fill('guia');
    await hint.waitFor();
    await field.press('Enter');
    const count = viewer().getByText('1 resultado');
    await count.waitFor();
    expect(await hint.count()).toBe(0);
    // Where the text itself starts, inside any padding.
    const textLeft = (shown: Locator) =>
      shown.evaluate((element) => {
        const range = document.createRange();
        range.selectNodeContents(element);
        return Math.round(range.getBoundingClientRect().left);
      });
    expect(await textLeft(count)).toBe(await textLeft(hit('docs/guia.md').locator('.code-hit-path')));
    await field.fill('');
    await viewer().getByRole('list', { name: 'Arquivos do projeto', exact: true }).waitFor();
  });

  it('reloads the shown file when it changes on disk, keeping the caret', async () => {
    writeFileSync(main, `${LINES.map((line, index) => (index === 2 ? '// linha 03 alterada' : index === 9 ? '// LINHA 10' : line)).join('\n')}\n`);
    appendFileSync(main, '// linha 31\n');
    await expect.poll(editorLines).toContain('// linha 31');
    expect((await editorLines())[9]).toBe('// LINHA 10');
    await viewer().getByText('3 trechos alterados').waitFor();
    expect(await viewer().locator('.cm-activeLine').innerText()).toBe('// linha 25');
  });

  it('keeps a file with keys behind "Mostrar" and never sends it', async () => {
    await search('Nome', 'env');
    await hit('.env').click();
    await viewer().getByText('Este arquivo pode ter senhas ou chaves.', { exact: false }).waitFor();
    const send = viewer().getByRole('button', { name: 'Enviar para…', exact: true });
    expect(await send.getAttribute('title')).toBe('Arquivos com senhas ou chaves não podem ser enviados aos agentes');
    await viewer().getByRole('button', { name: 'Mostrar', exact: true }).click();
    await expect.poll(editorLines).toEqual(['SEGREDO=abc', '']);
    await viewer().locator('.cm-content').selectText();
    expect(await send.isDisabled()).toBe(true);
    await viewer().getByRole('button', { name: 'Fechar .env', exact: true }).click();
  });

  it('lines the tree up at its left, a folder\u2019s icon over its neighbours\u2019', async () => {
    await viewer().getByLabel('Buscar no código').fill('');
    const tree = viewer().getByRole('list', { name: 'Arquivos do projeto', exact: true });
    const row = (name: string) => tree.getByRole('button', { name, exact: true });
    const left = (icon: Locator) => icon.evaluate((svg) => svg.getBoundingClientRect().left);
    const start = await row('docs').evaluate((button) => button.getBoundingClientRect().left);
    // The chevron, then the folder's icon; a file's icon alone.
    expect((await left(row('docs').locator('svg').first())) - start).toBe(8);
    expect(await left(row('docs').locator('svg.lucide-folder'))).toBe(await left(row('.env').locator('svg.lucide-file')));
  });

  it('colours code so that every token reads on the editor\u2019s background', async () => {
    // The search button does what Enter does.
    await viewer().getByRole('group', { name: 'Buscar por', exact: true }).getByRole('button', { name: 'Nome', exact: true }).click();
    await viewer().getByLabel('Buscar no código').fill('lib.rs');
    await viewer().getByRole('button', { name: 'Buscar', exact: true }).click();
    await hit('src/lib.rs').click();
    const contrasts = () =>
      viewer()
        .locator('.cm-editor')
        .evaluate((editor) => {
          const rgb = (color: string) => color.match(/[\d.]+/g)!.slice(0, 3).map(Number);
          const luminance = (color: string) => {
            const [r, g, b] = rgb(color).map((value) => {
              const c = value / 255;
              return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
            });
            return 0.2126 * r + 0.7152 * g + 0.0722 * b;
          };
          const back = luminance(getComputedStyle(editor).backgroundColor);
          return Array.from(editor.querySelectorAll('.cm-line span')).map((span) => {
            const fore = luminance(getComputedStyle(span).color);
            return { text: span.textContent, ratio: (Math.max(fore, back) + 0.05) / (Math.min(fore, back) + 0.05) };
          });
        });
    // The parser colours the file in steps: the name and the comment at its end come last.
    await expect.poll(async () => (await contrasts()).map((token) => token.text)).toEqual(expect.arrayContaining(['total', '// soma']));
    expect((await contrasts()).filter((token) => token.ratio < 4.5)).toEqual([]);
  });

  it('sends the selected lines to the prompt of a linked instance', async () => {
    await page.keyboard.press('Escape');
    await viewer().waitFor({ state: 'detached' });

    await node().getByRole('button', { name: 'Abrir', exact: true }).click();
    await search('Conteúdo', 'linha 03');
    await hit('src/main.rs:3').click();
    await expect.poll(selected).toBe('// linha 03 alterada');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+ArrowDown');
    await page.keyboard.press('Shift+End');
    const send = viewer().getByRole('button', { name: 'Enviar para…', exact: true });
    expect(await send.getAttribute('title')).toBe('Mandar o trecho selecionado para o prompt de uma instância');
    await send.click();
    await viewer().getByRole('menuitem', { name: /^Ana/ }).click();
    await viewer().getByText('Trecho src/main.rs:3-5 enviado para o prompt de Ana.').waitFor();

    await page.keyboard.press('Escape');
    await viewer().waitFor({ state: 'detached' });
    expect(await ana.getByRole('textbox', { name: 'Tarefa para Ana', exact: true }).inputValue()).toBe(
      'src/main.rs:3-5\n```rs\n// linha 03 alterada\n// linha 04\n// linha 05\n```',
    );
    expect(readFileSync(main, 'utf8')).toContain('// linha 31');
  });
});
