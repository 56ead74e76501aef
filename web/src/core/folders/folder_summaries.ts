// The shell's folder summaries: each folder card path asked once, again when
// the window regains focus or a panel asks; PDFs without text are indexed,
// one indexing per path at a time, and the summary asked again after it,
// with what the indexing could not extract.
import type { FolderIndex, FolderInfo, FolderSummary } from './folder_view';

export interface FolderSummarySource {
  summary(path: string): Promise<FolderSummary>;
  index(path: string): Promise<FolderIndex>;
  publish(path: string, info: FolderInfo): void;
}

export function folderSummaries(source: FolderSummarySource) {
  const indexing = new Set<string>();
  // After its own indexing a path is not indexed again by the same ask, so a
  // PDF without any text cannot keep the loop going.
  const ask = async (path: string, mayIndex = true, problem = ''): Promise<void> => {
    let summary: FolderSummary;
    try {
      summary = await source.summary(path);
    } catch {
      return;
    }
    const missing = summary.indexed < summary.pdfs;
    source.publish(path, { ...summary, indexing: missing && (mayIndex || indexing.has(path)), problem });
    if (!missing || !mayIndex || indexing.has(path)) return;
    indexing.add(path);
    let failed = '';
    try {
      failed = (await source.index(path)).problem ?? '';
    } catch {
      // The summary asked next tells what was indexed.
    } finally {
      indexing.delete(path);
    }
    await ask(path, false, failed);
  };
  return {
    ask,
    // Every distinct path, or only those without a summary yet.
    askAll(paths: Iterable<string>, known: (path: string) => boolean = () => false): void {
      for (const path of new Set(paths)) if (path && !known(path)) void ask(path);
    },
  };
}
