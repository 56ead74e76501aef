import { describe, expect, it } from 'vitest';
import { folderSummaries } from './folder_summaries';
import { consultText, filesText, pdfText, type FolderIndex, type FolderInfo, type FolderSummary } from './folder_view';

const summary = (patch: Partial<FolderSummary> = {}): FolderSummary => ({
  exists: true,
  isFile: false,
  files: 4,
  truncated: false,
  names: [],
  pdfs: 0,
  indexed: 0,
  ...patch,
});
const info = (patch: Partial<FolderInfo> = {}): FolderInfo => ({ ...summary(patch), indexing: false, problem: '', ...patch });

describe('a folder card', () => {
  it.each([
    [info(), ''],
    [info({ pdfs: 3, indexed: 1 }), '1 de 3 PDFs pesquisáveis'],
    [info({ pdfs: 3, indexed: 1, indexing: true }), 'extraindo texto dos PDFs…'],
    [info({ pdfs: 3, indexed: 3 }), '3 PDFs pesquisáveis'],
    [info({ pdfs: 1, indexed: 1 }), '1 PDF pesquisável'],
  ])('PDF line of %o is "%s"', (folder, text) => {
    expect(pdfText(folder)).toBe(text);
  });

  it.each([
    [info({ files: 0 }), 'Pasta vazia'],
    [info({ files: 1 }), '1 arquivo'],
    [info({ files: 5000, truncated: true }), '5000+ arquivos'],
    [info({ files: 7, pdfs: 2, indexed: 2 }), '7 arquivos · 2 PDFs pesquisáveis'],
  ])('files line of %o is "%s"', (folder, text) => {
    expect(filesText(folder)).toBe(text);
  });

  it('counts who consults it', () => {
    expect([0, 1, 2].map(consultText)).toEqual(['Ligue a um terminal para dar acesso', '1 instância consulta', '2 instâncias consultam']);
  });
});

describe('the folder summaries', () => {
  // A folder whose PDFs get their text when indexed; `stuck` PDFs never do,
  // for the reason `problem` gives.
  function folders(pdfs: number, stuck = 0, problem = '') {
    let indexed = 0;
    const calls: string[] = [];
    const published: [string, string][] = [];
    let finishIndex = () => {};
    const loop = folderSummaries({
      summary: async (path) => {
        calls.push(`summary ${path}`);
        return summary({ pdfs, indexed });
      },
      index: (path) => {
        calls.push(`index ${path}`);
        return new Promise<FolderIndex>((resolve) => {
          finishIndex = () => {
            indexed = pdfs - stuck;
            resolve({ pdfs, indexed, failed: problem ? stuck : 0, problem });
          };
        });
      },
      publish: (path, folder) =>
        published.push([path, folder.indexing ? 'extraindo' : [pdfText(folder), folder.problem].filter(Boolean).join(' · ')]),
    });
    return { loop, calls, published, finish: () => finishIndex() };
  }
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));

  it('indexes PDFs without text once per path and asks again when it ends', async () => {
    const { loop, calls, published, finish } = folders(3);
    loop.askAll(['/docs', '/docs', '']);
    await settle();
    loop.askAll(['/docs']);
    await settle();
    expect(calls).toEqual(['summary /docs', 'index /docs', 'summary /docs']);
    finish();
    await settle();
    expect(calls).toEqual(['summary /docs', 'index /docs', 'summary /docs', 'summary /docs']);
    expect(published).toEqual([
      ['/docs', 'extraindo'],
      ['/docs', 'extraindo'],
      ['/docs', '3 PDFs pesquisáveis'],
    ]);
  });

  it('does not index again a PDF that has no text after its indexing', async () => {
    const { loop, calls, published, finish } = folders(3, 2);
    const asked = loop.ask('/docs');
    await settle();
    finish();
    await asked;
    expect(calls).toEqual(['summary /docs', 'index /docs', 'summary /docs']);
    expect(published.at(-1)).toEqual(['/docs', '1 de 3 PDFs pesquisáveis']);
  });

  it('shows why PDFs got no text, and tries them again at the next ask', async () => {
    const problem = 'Não foi possível extrair o texto de a.pdf: o arquivo não pôde ser lido.';
    const { loop, calls, published, finish } = folders(2, 1, problem);
    let asked = loop.ask('/docs');
    await settle();
    finish();
    await asked;
    expect(published.at(-1)).toEqual(['/docs', `1 de 2 PDFs pesquisáveis · ${problem}`]);
    asked = loop.ask('/docs');
    await settle();
    expect(published.at(-1)).toEqual(['/docs', 'extraindo']);
    finish();
    await asked;
    expect(calls.filter((call) => call.startsWith('index'))).toEqual(['index /docs', 'index /docs']);
    expect(published.at(-1)).toEqual(['/docs', `1 de 2 PDFs pesquisáveis · ${problem}`]);
  });

  it('skips paths it knows and ignores failures', async () => {
    const calls: string[] = [];
    const loop = folderSummaries({
      summary: async (path) => {
        calls.push(path);
        throw new Error('falhou');
      },
      index: async () => ({ pdfs: 0, indexed: 0, failed: 0, problem: '' }),
      publish: () => calls.push('published'),
    });
    loop.askAll(['/a', '/b'], (path) => path === '/a');
    await settle();
    expect(calls).toEqual(['/b']);
  });
});
